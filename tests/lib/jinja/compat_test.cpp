// Jinja2 behaviours that template authors meet and that once differed here, each checked against
// Jinja2 3.1 by hand; the differential test compares many more when Python is at hand.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

// Checks that jinja::Environment renders as Jinja2 does for a fixed set of templates. Each
// CompatCase holds one or more named templates and the exact text expected. The parameterized test
// adds all of a case's templates to one environment, where a name ending in ".html" turns on HTML
// escaping. It then renders the template whose name sorts last, under an empty context, and
// compares the result. A second test renders single templates that must add without error but fail
// when rendered, each in a fresh environment.
struct CompatCase {
  std::string name;
  std::map<std::string, std::string> templates;  // the last by name ("main...") is rendered
  std::string output;
};

// Parameterized over CompatCase; the fixture adds no state of its own, so each case starts from a
// new Environment built in the test body.
class Jinja2Compat : public testing::TestWithParam<CompatCase> {};

TEST_P(Jinja2Compat, RendersAsJinja2) {
  jinja::Environment env;
  // Escaping is chosen per template name, so it can differ between templates of one case. In the
  // first case, lib.html's macro escapes its output while main.txt does not.
  env.set_auto_escape_callback([](std::string_view name) {
    return name.ends_with(".html") ? jinja::AutoEscape::Html : jinja::AutoEscape::None;
  });
  // Every template is added before rendering because the rendered one imports the others by name.
  // A failure to add stops the case and reports which template failed.
  for (const auto& [name, source] : GetParam().templates) ASSERT_TRUE(env.add_template(name, source)) << name;
  // rbegin() of a std::map gives the greatest key. "main.txt" sorts after "lib.html" because 'm'
  // follows 'l', so the main template is the one rendered. The context is an empty JSON object.
  auto out = env.render(GetParam().templates.rbegin()->first, *jinja::value_from_json("{}"));
  // ASSERT stops the test before *out is read when rendering failed, and it shows the engine's
  // description of the error.
  ASSERT_TRUE(out) << out.error().describe();
  EXPECT_EQ(*out, GetParam().output);
}

// The name generator turns each CompatCase::name into the test's name, so every name must be
// unique and made only of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, Jinja2Compat,
    testing::Values(
        CompatCase{"CallerOfPlainTemplateIsNotEscapedByEscapingMacro",
                   {{"lib.html", "{% macro m1() %}&{{ caller() }}{% endmacro %}"},
                    {"main.txt", "{% from 'lib.html' import m1 %}{% call m1() %}&{% endcall %}"}},
                   "&&"},
        CompatCase{"MacroOutputIsSafeWhereTheCallerEscapes",
                   {{"lib.txt", "{% macro m(x) %}<{{ x }}>{% endmacro %}"},
                    {"main.html", "{% from 'lib.txt' import m %}{{ m('<') }}|{% autoescape false %}{{ m('&') }}"
                                  "{% endautoescape %}|{% macro h() %}{{ '<' }}{% endmacro %}{{ h() }}"}},
                   "<<>|<&>|&lt;"},
        CompatCase{"CommentMinusStripsOnlyBefore", {{"main.txt", "[ {#-#} ] [ {#- x -#} ]"}}, "[ ] []"},
        CompatCase{"UpperCasePrefixes", {{"main.txt", "{{ 0XFF }} {{ 0O17 }} {{ 0B11 }} {{ 0X_f }}"}}, "255 15 3 15"},
        CompatCase{"PercentIntegers",
                   {{"main.txt", "{{ '%X|%x|%o' % (-255, -255, -8) }} {{ '%#o|%#x|%#X|%#06x' % (8, 255, 255, 255) }} "
                                 "{{ '%+d|% d|%.3d|%-5d|%05d' % (5, 5, -5, 42, -42) }}"}},
                   "-FF|-ff|-10 0o10|0xff|0XFF|0x00ff +5| 5|-005|42   |-0042"},
        CompatCase{"PercentStarWidths",
                   {{"main.txt", "[{{ '%*d' % (5, 3) }}] [{{ '%*d' % (-5, 3) }}] [{{ '%.*f' % (2, 3.14159) }}] "
                                 "[{{ '%*.*s' % (6, 2, 'abc') }}]"}},
                   "[    3] [3    ] [3.14] [    ab]"},
        CompatCase{"StringTitleFollowsPython",
                   {{"main.txt", "{{ \"<a href='x'>\".title() }} {{ 'hello_world x1y ßa ǆx ΑΣ'.title() }} "
                                 "{{ 'hello_world x1y'|title }}"}},
                   "<A Href='X'> Hello_World X1Y Ssa ǅx Ας Hello_world X1y"},
        CompatCase{"RepeatedTupleStaysATuple", {{"main.txt", "{{ ('a', 1) * 2 }} {{ 2 * (1,) }} {{ (1,) * -1 }}"}},
                   "('a', 1, 'a', 1) (1, 1) ()"},
        CompatCase{"FloatModuloTakesTheDivisorsSign", {{"main.txt", "{{ 2 % -1.0 }} {{ -2 % 1.0 }} {{ 5.5 % -2 }}"}},
                   "-0.0 0.0 -0.5"},
        CompatCase{"CapitalizeUsesTitleCase", {{"main.txt", "{{ 'ßa'|capitalize }} {{ 'ǆA'.capitalize() }}"}}, "Ssa ǅa"}),
    [](const testing::TestParamInfo<CompatCase>& info) { return info.param.name; });

// Each source must compile, which ASSERT_TRUE on add_template checks, and must then fail at render
// time. No escaping callback is set here, so every case renders as plain text.
TEST(Jinja2Compat, FailsWhereJinja2Fails) {
  for (const char* source : {"{{ (1,) + [2] }}", "{{ [1] + (2,) }}", "{{ [1] in {'k': 1} }}", "{{ {} not in {} }}",
                             "{{ '{:,}'.format('text') }}", "{{ '{:_}'.format('text') }}", "{{ '{0}{}'.format(1, 2) }}",
                             "{{ '{:5}'.format(none) }}", "{{ 'x'|wordwrap(0) }}", "{{ 'x'|urlize(extra_schemes=['a']) }}"}) {
    // A fresh environment for each source, so every iteration registers "main.txt" exactly once
    // and no earlier template is still around.
    jinja::Environment env;
    ASSERT_TRUE(env.add_template("main.txt", source));
    // Only failure is required; the error's content is not compared. The failing source is
    // streamed so the report shows which one rendered.
    EXPECT_FALSE(env.render("main.txt", *jinja::value_from_json("{}"))) << source;
  }
}

}  // namespace
