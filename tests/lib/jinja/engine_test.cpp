// The engine's own behaviour: error values and their positions, undefined values, the work
// limit, host objects and the environment's callbacks.
#include <gtest/gtest.h>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

using jinja::ErrorKind;
using jinja::Value;

// Result of one render. When `error` is set, `output` is left empty, so a test checks `error`
// before it reads `output`.
struct Rendered {
  std::string output;
  std::optional<jinja::Error> error;
};

// Registers `source` under `name` and renders it with `context` parsed as JSON. It returns the
// first failure, whether from parsing the template or from rendering it. The parsed context is
// dereferenced unchecked, so every caller must pass JSON that parses. Registering under the same
// name again replaces the earlier template in `env`.
Rendered render(jinja::Environment& env, const std::string& source, const char* context = "{}",
                const std::string& name = "page.html") {
  // Parse errors come back from `add_template` itself. Returning them here lets syntax tests read
  // them from the same `Rendered` as render-time errors.
  if (auto r = env.add_template(name, source); !r) return {"", r.error()};
  auto out = env.render(name, *jinja::value_from_json(context));
  if (!out) return {"", out.error()};
  return {*out, std::nullopt};
}

// Each call builds a fresh Environment, so no template, undefined mode or work limit carries over
// from another test.
Rendered render(const std::string& source, const char* context = "{}") {
  jinja::Environment env;
  return render(env, source, context);
}

// Column of the error's span start in the source, counted in characters from 1.
std::size_t column_of(const std::string& source, const jinja::Error& e) {
  // `value()` needs the error to carry a span. Worked example: in "a\nb\nc\n<h1>{{ page.titel
  // }}</h1>\n" the span starts at offset 13, the 'p' of `page`. The search from 12 back finds the
  // newline at 5, so the line starts at 6, and 13 - 6 + 1 = 8.
  std::size_t start = e.span.value().start;
  std::size_t line_start = source.rfind('\n', start == 0 ? 0 : start - 1);
  line_start = (line_start == std::string::npos || start == 0) ? 0 : line_start + 1;
  return start - line_start + 1;
}

// The span starts at `page`, not at `titel`, so the column is 8: the column of the whole dotted
// expression.
TEST(Errors, UndefinedAttributeNamesTemplateLineAndColumn) {
  std::string source = "a\nb\nc\n<h1>{{ page.titel }}</h1>\n";
  auto r = render(source, R"({"page": {"title": "T"}})");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, ErrorKind::UndefinedError);
  EXPECT_EQ(r.error->detail, "`page.titel` is undefined");
  EXPECT_EQ(r.error->template_name, "page.html");
  EXPECT_EQ(r.error->line, 4u);
  EXPECT_EQ(column_of(source, *r.error), 8u);
}

// Each detail quotes the template text of the undefined part, not the whole tag. A value stored by
// `set` and printed later names where it was made ("from page.html:1"). Filter arguments such as
// `attribute='nope'` or `groupby(0)` are quoted by the key alone.
TEST(Errors, UndefinedNamesTheWholeExpression) {
  struct Row {
    const char* source;
    const char* detail;
  };
  const Row rows[] = {
      {"{{ pagee.title }}", "`pagee.title` is undefined"},
      {"{{ pagee }}", "`pagee` is undefined"},
      {"{{ page['x'].y }}", "`page['x'].y` is undefined"},
      {"{{ page.title ~ page.nope }}", "`page.nope` is undefined"},
      {"{{ page.nope|upper }}", "`page.nope` is undefined"},
      {"{% for x in page.list %}{% endfor %}", "`page.list` is undefined"},
      {"{% set t = page.sub %}\n{{ t }}", "`page.sub` is undefined (from page.html:1)"},
      {"{{ []|first }}", "`first item of an empty sequence` is undefined"},
      {"{{ ('x' if false) ~ 'y' }}", "`'x' if false` is undefined"},
      {"{{ ['a', page.nope]|join }}", "`page.nope` is undefined"},
      {"{{ [page]|join(attribute='nope') }}", "`nope` is undefined"},
      {"{% include page.nav ignore missing %}", "`page.nav` is undefined"},
      {"{{ [page]|sum(attribute='count') }}", "`count` is undefined"},
      {"{{ [page, page]|groupby('city')|list }}", "`city` is undefined"},
      {"{{ [3, 1]|groupby(0)|list }}", "`0` is undefined"},
      {"{% extends page.layout %}", "`page.layout` is undefined"},
  };
  // Every row gets a `page` that has only `title`, so any other attribute of it is undefined.
  for (const Row& row : rows) {
    auto r = render(row.source, R"({"page": {"title": "T"}})");
    ASSERT_TRUE(r.error) << row.source;
    EXPECT_EQ(r.error->kind, ErrorKind::UndefinedError) << row.source;
    EXPECT_EQ(r.error->detail, row.detail) << row.source;
  }
}

TEST(Errors, SyntaxErrorsCarryTheirLine) {
  std::string source = "{% if x %}\nok\n{% endfi %}\n";
  auto r = render(source);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, ErrorKind::SyntaxError);
  EXPECT_EQ(r.error->line, 3u);
  EXPECT_EQ(r.error->template_name, "page.html");
  EXPECT_NE(r.error->detail.find("endfi"), std::string::npos);

  // Each source breaks one grammar rule: the order of plain, `*` and `**` arguments, a missing
  // operand, a `for` without `in`, an unclosed string, an `if` without a condition, an unclosed
  // tag, or a block never ended.
  for (const char* bad : {"{{ f(*a, b) }}", "{{ f(**a, *b) }}", "{{ f(**a, k=1) }}", "{{ 1 + }}", "{% for x %}{% endfor %}", "{{ 'open }}", "{% if %}", "{{ x", "{% block a %}"}) {
    auto e = render(bad);
    ASSERT_TRUE(e.error) << bad;
    EXPECT_EQ(e.error->kind, ErrorKind::SyntaxError) << bad;
  }
  // An unclosed tag is reported on the line where it opens (2), not on the last line of the
  // source.
  auto unclosed = render("a\n{{ x\n\n");
  ASSERT_TRUE(unclosed.error);
  EXPECT_EQ(unclosed.error->line, 2u);
  // Deep nesting and long chains are refused, so that neither parsing nor rendering overflows
  // the stack.
  std::string sum = "1", conditional = "1", attributes = "x";
  // Each string grows to 50,000 steps, far beyond anything the parser accepts.
  for (int i = 0; i < 50000; ++i) {
    sum += " + 1";
    conditional += " if x else 1";
    attributes += ".a";
  }
  // These are 5,000 nested parentheses and 50,000-step chains of `+`, conditional and attribute
  // access. Each one must fail as a syntax error, not crash. Only the first 20 characters go into
  // a failure message, to keep it readable.
  for (const std::string& deep : {std::string(5000, '(') + "1" + std::string(5000, ')'), sum, conditional, attributes}) {
    auto r = render("{{ " + deep + " }}");
    ASSERT_TRUE(r.error) << deep.substr(0, 20);
    EXPECT_EQ(r.error->kind, ErrorKind::SyntaxError) << deep.substr(0, 20);
  }
  // One "1" plus 499 appended " + 1" makes 500 ones, so the expression evaluates to 500. This
  // shows a chain of that length stays under the limit.
  std::string long_sum = "1";
  for (int i = 1; i < 500; ++i) long_sum += " + 1";
  auto long_enough = render("{{ " + long_sum + " }}");
  // gtest evaluates a streamed failure message only when the assertion fails, so `describe()` runs
  // only when `error` is set. The same holds for every such message in this file.
  ASSERT_FALSE(long_enough.error) << long_enough.error->describe();
  EXPECT_EQ(long_enough.output, "500");
  // The C++ literal yields the template text `'\x4'`: a hex escape with a single digit. This gets
  // its own kind, BadEscape, not SyntaxError.
  auto escape = render("{{ '\\x4' }}");
  ASSERT_TRUE(escape.error);
  EXPECT_EQ(escape.error->kind, ErrorKind::BadEscape);
}

TEST(Errors, ErrorInsideAnIncludeKeepsTheInnermostCause) {
  jinja::Environment env;
  ASSERT_TRUE(env.add_template("nav.html", "ok\n{{ missing.x }}"));
  auto r = render(env, "first\n{% include 'nav.html' %}");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, ErrorKind::BadInclude);
  EXPECT_EQ(r.error->template_name, "page.html");
  EXPECT_EQ(r.error->line, 2u);
  const jinja::Error& inner = r.error->innermost();
  EXPECT_EQ(inner.kind, ErrorKind::UndefinedError);
  EXPECT_EQ(inner.template_name, "nav.html");
  EXPECT_EQ(inner.line, 2u);
}

// A missing template found through an include is reported as TemplateNotFound directly, not
// wrapped in BadInclude, at the line of the include tag.
TEST(Errors, MissingTemplates) {
  jinja::Environment env;
  auto lookup = env.get_template("nope.html");
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().kind, ErrorKind::TemplateNotFound);
  EXPECT_EQ(lookup.error().detail, "template \"nope.html\" does not exist");
  auto r = render(env, "{% include 'nav.html' %}");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, ErrorKind::TemplateNotFound);
  EXPECT_EQ(r.error->line, 1u);
}

// Each source makes one mistake, matched to its kind. Integer overflow, repeating a string a huge
// number of times, and ranges of 2,000,000 items or of nearly the full 64-bit span all fail as
// InvalidOperation rather than wrapping or running out of memory. Passing a keyword the macro
// lacks counts as TooManyArguments.
TEST(Errors, KindsOfCommonMistakes) {
  struct Row {
    const char* source;
    ErrorKind kind;
  };
  const Row rows[] = {
      {"{{ 1|nosuchfilter }}", ErrorKind::UnknownFilter},
      {"{{ 1 is nosuchtest }}", ErrorKind::UnknownTest},
      {"{{ nosuchfunction() }}", ErrorKind::UnknownFunction},
      {"{{ 'x'.nosuchmethod() }}", ErrorKind::UnknownMethod},
      {"{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}", ErrorKind::TooManyArguments},
      {"{% macro m(a) %}{% endmacro %}{{ m(b=2) }}", ErrorKind::TooManyArguments},
      {"{{ range() }}", ErrorKind::MissingArgument},
      {"{% for a, b in [1] %}{% endfor %}", ErrorKind::CannotUnpack},
      {"{{ 1 / 0 }}", ErrorKind::InvalidOperation},
      {"{{ 'a' + 1 }}", ErrorKind::InvalidOperation},
      {"{{ {[1]: 2} }}", ErrorKind::NonKey},
      {"{{ {'a b': 1}|xmlattr }}", ErrorKind::InvalidOperation},
      {"{{ 9223372036854775807 + 1 }}", ErrorKind::InvalidOperation},
      {"{{ 'x' * 1000000000000 }}", ErrorKind::InvalidOperation},
      {"{{ range(2000000)|length }}", ErrorKind::InvalidOperation},
      {"{% for x in [1] %}{{ loop([]) }}{% endfor %}", ErrorKind::InvalidOperation},
      {"{{ 5() }}", ErrorKind::InvalidOperation},
      {"{{ '%d' % 'x' }}", ErrorKind::InvalidOperation},
      {"{{ '%s %s' % ('a',) }}", ErrorKind::InvalidOperation},
      {"{{ '%s' % ('a', 'b') }}", ErrorKind::InvalidOperation},
      {"{{ '%(k)s' % {'j': 1} }}", ErrorKind::InvalidOperation},
      {"{{ range(-9223372036854775807, 9223372036854775807)|length }}", ErrorKind::InvalidOperation},
  };
  for (const Row& row : rows) {
    auto r = render(row.source);
    ASSERT_TRUE(r.error) << row.source;
    EXPECT_EQ(r.error->kind, row.kind) << row.source << ": " << r.error->describe();
    EXPECT_EQ(r.error->line, 1u) << row.source;
  }
  // The host reads the name in front of " is unknown" to suggest importing a macro of that name.
  auto unknown = render("{{ toc() }}");
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->detail, "toc is unknown");
}

// With a default Environment, undefined values may be tested and used as conditions. Trace: the
// `if` prints nothing, `is defined` gives False, `default` gives 'd', the inline if over
// `page.a.b.c` gives 'n', and both comparisons with `missing` give False.
TEST(Undefined, SemiStrictAllowsTestsAndConditions) {
  auto r = render(
      "{% if page.subtitle %}x{% endif %}{{ page.subtitle is defined }} {{ page.subtitle|default('d') }} "
      "{{ 'y' if page.a.b.c else 'n' }} {{ missing == none }} {{ missing is eq 1 }}",
      R"({"page": {}})");
  ASSERT_FALSE(r.error) << r.error->describe();
  EXPECT_EQ(r.output, "False d n False False");
}

// In Strict mode, truth tests, `not`, comparisons, the `eq` test, iteration and attribute access
// on an undefined value all fail with UndefinedError.
TEST(Undefined, StrictRejectsEveryUseButTheDefinedTests) {
  jinja::Environment env;
  env.set_undefined_mode(jinja::UndefinedMode::Strict);
  for (const char* source : {"{% if missing %}{% endif %}", "{{ missing.attr is defined }}", "{{ not missing }}",
                             "{{ missing == 1 }}", "{{ missing is eq 1 }}", "{% for x in missing %}{% endfor %}"}) {
    auto r = render(env, source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->kind, ErrorKind::UndefinedError) << source;
  }
  // Only `is defined`, `is undefined` and the `default` filter may touch an undefined value in
  // Strict mode.
  auto ok = render(env, "{{ missing is defined }} {{ missing is undefined }} {{ missing|default('d') }}");
  ASSERT_FALSE(ok.error) << ok.error->describe();
  EXPECT_EQ(ok.output, "False True d");
}

TEST(Undefined, InlineIfWithoutElsePrintsNothingAndTestsFalseInEveryMode) {
  // The same expectations must hold in both modes.
  for (auto mode : {jinja::UndefinedMode::SemiStrict, jinja::UndefinedMode::Strict}) {
    jinja::Environment env;
    env.set_undefined_mode(mode);
    // Trace: the loop prints "1," then "2". `v` comes from an inline if without else, so it prints
    // as empty brackets, is not defined, takes the default, is false in `if` and true under `not`.
    auto r = render(env,
                    "{% for x in [1, 2] %}{{ x }}{{ ',' if not loop.last }}{% endfor %} {% set v = 'v' if false %}"
                    "[{{ v }}] {{ v is defined }} {{ v|default('d') }} {% if v %}t{% else %}f{% endif %} {{ not v }}");
    ASSERT_FALSE(r.error) << r.error->describe();
    EXPECT_EQ(r.output, "1,2 [] False d f True");
    // Anything else keeps the error of an undefined value.
    for (const char* source : {"{{ ('x' if false) ~ 'y' }}", "{{ ('x' if false) + 1 }}", "{{ ('x' if false).a }}",
                               "{% for c in ('x' if false) %}{% endfor %}", "{{ ('x' if false)|upper }}"}) {
      auto failed = render(env, source);
      ASSERT_TRUE(failed.error) << source;
      EXPECT_EQ(failed.error->kind, ErrorKind::UndefinedError) << source;
    }
  }
}

TEST(Namespaces, RefuseValuesThatHoldThemselvesOrNestWithoutEnd) {
  for (const char* source :
       {"{% set ns = namespace(a=1) %}{% set ns.me = [ns] %}",
        "{% set ns = namespace() %}{% set ns.me = namespace(inner={'k': ns}) %}",
        "{% set ns = namespace(x=[]) %}{% for i in range(100000) %}{% set ns.x = [ns.x] %}{% endfor %}"}) {
    auto r = render(source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->kind, ErrorKind::InvalidOperation) << source;
    EXPECT_EQ(r.error->line, 1u) << source;
  }
  // Parts shared by a value are walked once, so doubling a value each pass stays cheap.
  auto shared = render(
      "{% set ns = namespace(x=[]) %}{% for i in range(900) %}{% set ns.x = [ns.x, ns.x] %}{% endfor %}"
      "{{ ns.x|length }}");
  // After 900 passes `ns.x` is still a two-item list, so `length` gives 2. Walking its shared
  // halves again at every level would take on the order of 2^900 steps.
  ASSERT_FALSE(shared.error) << shared.error->describe();
  EXPECT_EQ(shared.output, "2");
}

TEST(Fuel, EndlessRecursionStopsQuickly) {
  jinja::Environment env;
  ASSERT_TRUE(env.add_template("self.html", "{% include 'self.html' %}"));
  ASSERT_TRUE(env.add_template("imports.html", "{% import 'imports.html' as me %}"));
  const char* sources[] = {"{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}", "{% include 'self.html' %}",
                           "{% import 'imports.html' as m %}", "{% block a %}{{ self.a() }}{% endblock %}",
                           "{% macro f(n) %}{% for i in [1] %}{% filter upper %}{{ (f(n + 1)|lower ~ 'x')|trim }}"
                           "{% endfilter %}{% endfor %}{% endmacro %}{{ f(0) }}"};
  for (const char* source : sources) {
    auto r = render(env, source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->innermost().kind, ErrorKind::OutOfFuel) << source;
    EXPECT_FALSE(r.error->innermost().template_name.empty()) << source;
    EXPECT_EQ(r.error->innermost().line, 1u) << source;
  }
}

TEST(Errors, ExtendsCyclesStopAtTheExtendsTag) {
  jinja::Environment env;
  env.set_fuel(200'000'000);
  ASSERT_TRUE(env.add_template("self.html", "{% extends 'self.html' %}"));
  ASSERT_TRUE(env.add_template("a.html", "{% block b %}{% endblock %}{% extends name %}"));
  ASSERT_TRUE(env.add_template("b.html", "\n{% extends 'a.html' %}"));
  ASSERT_TRUE(env.add_template("leaf.html", "{% extends 'self.html' %}"));
  auto r = render(env, "{% extends 'a.html' %}", R"({"name": "b.html"})", "page.html");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, ErrorKind::InvalidOperation);
  EXPECT_EQ(r.error->message(), "extends cycle: 'a.html' extends 'b.html', which extends 'a.html'");
  EXPECT_EQ(r.error->template_name, "b.html");
  EXPECT_EQ(r.error->line, 2u);
  // Quoted names are followed before anything renders.
  auto cycle = env.extends_cycle("self.html");
  ASSERT_TRUE(cycle);
  EXPECT_EQ(cycle->templates, std::vector<std::string>{"self.html"});
  EXPECT_EQ(cycle->error.kind, ErrorKind::SyntaxError);
  EXPECT_EQ(cycle->error.message(), "extends cycle: 'self.html' extends itself");
  EXPECT_EQ(cycle->error.template_name, "self.html");
  // leaf.html reaches a cycle but is not part of one, so nothing is reported for it. a.html
  // extends a variable name, which the static check does not follow.
  EXPECT_FALSE(env.extends_cycle("leaf.html"));
  EXPECT_FALSE(env.extends_cycle("a.html"));
}

TEST(Fuel, LongLoopsRunOutOfWork) {
  jinja::Environment env;
  env.set_fuel(200'000'000);
  // The nested loops would run 100,000 × 100,000 passes, far more than the 200,000,000 units
  // allowed. A 1,000-pass loop on the same Environment still fits.
  auto r = render(env, "{% for a in range(100000) %}{% for b in range(100000) %}{{ b }}{% endfor %}{% endfor %}");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind, ErrorKind::OutOfFuel);
  EXPECT_EQ(r.error->template_name, "page.html");
  EXPECT_EQ(r.error->line, 1u);
  EXPECT_FALSE(render(env, "{% for i in range(1000) %}{{ i }}{% endfor %}").error);
}

TEST(Fuel, BigValuesCostWork) {
  jinja::Environment env;
  // With 10,000 units, each source builds, pads or walks about 20,000 items or characters in one
  // step, or prints 50 × 1,000 characters. So work is charged by size, not by the number of
  // template steps.
  env.set_fuel(10'000);
  for (const char* source : {"{{ range(20000)|length }}", "{{ 'x' * 20000 }}", "{{ [1] * 20000 }}", "{{ 'x'|center(20000) }}",
                             "{{ 'x'|indent(20000, true) }}", "{{ range(10)|slice(20000)|length }}",
                             "{{ ('x' * 5000)|replace('x', 'yy') }}", "{{ range(500)|unique|list|length }}",
                             "{% set s = 'x' * 1000 %}{% for i in range(50) %}{{ s }}{% endfor %}"}) {
    auto r = render(env, source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->kind, ErrorKind::OutOfFuel) << source;
  }
  // Literal template text costs work too: 50 passes of 1,000 dots is 50,000 characters, above the
  // limit of 10,000.
  auto text = render(env, "{% for i in range(50) %}" + std::string(1000, '.') + "{% endfor %}");
  ASSERT_TRUE(text.error);
  EXPECT_EQ(text.error->kind, ErrorKind::OutOfFuel);
}

// An out-of-work error tells how much of the work went to output: most of it for a page
// that printed a big text many times, none for a loop that printed nothing.
TEST(Fuel, OutOfWorkCountsTheOutputWritten) {
  jinja::Environment env;
  env.set_fuel(10'000);
  const std::string context = R"({"text": ")" + std::string(1000, 'x') + "\"}";
  auto printed = render(env, "{% for i in range(50) %}{{ text }}{% endfor %}", context.c_str());
  ASSERT_TRUE(printed.error);
  EXPECT_EQ(printed.error->kind, ErrorKind::OutOfFuel);
  // More than 5,000 written means the printed text took most of the 10,000 units before the stop.
  EXPECT_GT(printed.error->written, 5'000u);
  auto looped = render(env, "{% for i in range(100000) %}{% endfor %}");
  ASSERT_TRUE(looped.error);
  EXPECT_EQ(looped.error->kind, ErrorKind::OutOfFuel);
  // An empty loop writes nothing, so all of its work is counted as loop passes.
  EXPECT_EQ(looped.error->written, 0u);
}

// Values that grow without end, or that one call makes huge, run out of work long before they
// run out of memory.
TEST(Fuel, GrowingValuesRunOutOfWork) {
  jinja::Environment env;
  env.set_fuel(10'000'000);
  // The first five sources double a text or list 64 times, through `~`, `+`, `%` formatting or
  // `join`. The last two make one call with a huge indent or batch size. All must stop with
  // OutOfFuel under 10,000,000 units.
  for (const char* source :
       {"{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}",
        "{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s + ns.s %}{% endfor %}",
        "{% set ns = namespace(l=[1]) %}{% for i in range(64) %}{% set ns.l = ns.l + ns.l %}{% endfor %}",
        "{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = '%s%s' % (ns.s, ns.s) %}{% endfor %}",
        "{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = [ns.s, ns.s]|join %}{% endfor %}",
        "{{ [[1, 2], {'a': 3}]|tojson(indent=1000000000) }}", "{{ [1]|batch(1000000000, 'x')|list|length }}"}) {
    auto r = render(env, source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->innermost().kind, ErrorKind::OutOfFuel) << source;
  }
  // A small indent still works on the same Environment and gives the expected layout.
  EXPECT_EQ(render(env, "{{ [1, [2]]|tojson(indent=2) }}").output, "[\n  1,\n  [\n    2\n  ]\n]");
}

// What a filter, test, operator or host function reads costs work: a loop that reads a big text
// or list whole again and again runs out, one that reads only an end, a character or a short
// slice of it does not.
struct ReadingCase {
  const char* name;
  const char* body;  // run 200 times
  // True when reading the data whole on every pass must exhaust the work limit. For example, 200
  // passes over 10,000 items is 2,000,000 units against a limit of 1,000,000.
  bool reads_whole;
};

// Makes gtest print the case name rather than the raw bytes of the struct.
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

class Reading : public testing::TestWithParam<ReadingCase> {};

TEST_P(Reading, CostsWorkByWhatIsRead) {
  jinja::Environment env;
  env.set_fuel(1'000'000);
  // The host callback ignores the value it is given and returns only the argument count. Any cost
  // in the host cases therefore comes from the engine handing a big value over, not from the
  // callback reading it.
  auto host = [](jinja::CallContext&, const jinja::Arguments& args) -> jinja::Result<Value> {
    return Value(args.positional.size());
  };
  env.add_filter("host_filter", host);
  env.add_test("host_test", host);
  env.add_function("host_function", host);
  // A text of 10,000 characters, one of 3,000 unclosed tags, two equal lists of 10,000 items.
  std::string items = "[0";
  // Builds the JSON list "[0,1,...,9999]" used for both `big` and `same`.
  for (int i = 1; i < 10'000; ++i) items += "," + std::to_string(i);
  items += "]";
  // The text is 9,999 'x' followed by one non-ASCII character. It is 10,000 characters long but
  // longer in bytes, so reaching its end means walking it.
  const std::string context = R"({"text": ")" + std::string(9'999, 'x') + R"(é", "tags": ")" + std::string(3'000, '<') +
                              R"(", "big": )" + items + R"(, "same": )" + items + "}";
  const ReadingCase& c = GetParam();
  // The namespace is needed by the NamespaceAttribute case. Every body runs inside the same
  // 200-pass loop.
  auto r = render(env, std::string("{% set ns = namespace() %}{% for i in range(200) %}") + c.body + "{% endfor %}",
                  context.c_str());
  if (c.reads_whole) {
    ASSERT_TRUE(r.error) << c.body;
    EXPECT_EQ(r.error->innermost().kind, ErrorKind::OutOfFuel) << c.body;
  } else {
    EXPECT_FALSE(r.error) << c.body << ": " << r.error->describe();
  }
}

// The last lambda makes each case's `name` the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reading,
    testing::Values(ReadingCase{"WordCount", "{{ text|wordcount }}", true},
                    ReadingCase{"TextLength", "{{ text|length }}", true},
                    ReadingCase{"StripTags", "{{ tags|striptags|length }}", true},
                    ReadingCase{"LowerTest", "{{ text is lower }}", true},
                    ReadingCase{"TextIn", "{{ 'y' in text }}", true},
                    ReadingCase{"InTest", "{{ 'y' is in text }}", true},
                    ReadingCase{"CountMethod", "{{ text.count('y') }}", true},
                    ReadingCase{"LastCharacterByIndex", "{{ text[-1] }}", true},
                    ReadingCase{"SliceFromTheEnd", "{{ text[-2:] }}", true},
                    ReadingCase{"RandomCharacter", "{{ text|random|length }}", true},
                    ReadingCase{"FormatPrecision", "{{ '%.1s' % text }}{{ '{:.1}'.format(text) }}", true},
                    ReadingCase{"DictKey", "{{ {text: 1}|length }}", true},
                    ReadingCase{"EqualLists", "{{ big == same }}", true},
                    ReadingCase{"EqualityTest", "{{ big is eq(same) }}", true},
                    ReadingCase{"ItemIn", "{{ 5000 in big }}", true},
                    ReadingCase{"IndexMethod", "{{ big.index(9999) }}", true},
                    ReadingCase{"Max", "{{ big|max }}", true},
                    ReadingCase{"Sum", "{{ big|sum }}", true},
                    ReadingCase{"LoopChanged", "{{ loop.changed(big) }}", true},
                    ReadingCase{"NamespaceAttribute", "{% set ns.x = big %}", true},
                    ReadingCase{"HostFilter", "{{ text|host_filter }}", true},
                    ReadingCase{"HostTest", "{{ big is host_test }}", true},
                    ReadingCase{"HostFunction", "{{ host_function(text) }}", true},
                    ReadingCase{"FirstCharacter", "{{ text|first }}", false},
                    ReadingCase{"LastCharacter", "{{ text|last }}", false},
                    ReadingCase{"CharacterByIndex", "{{ text[3] }}", false},
                    ReadingCase{"SliceFromTheStart", "{{ text[:3] }}", false},
                    ReadingCase{"Truncate", "{{ text|truncate(20) }}", false},
                    ReadingCase{"IterableTest", "{{ text is iterable }}", false},
                    ReadingCase{"EndItems", "{{ big|first }}{{ big|last }}{{ big|random is number }}", false},
                    ReadingCase{"ListLength", "{{ big|length }}{{ big[:3]|length }}", false}),
    [](const testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

// A list or namespace holding one big text many times is charged for the text it would print
// before that text is made: the render stops with nearly nothing written.
TEST(Fuel, PrintingBigValuesIsChargedBeforeTheTextIsMade) {
  jinja::Environment env;
  env.set_fuel(1'000'000);
  const std::string context = R"({"text": ")" + std::string(10'000, 'x') + R"("})";
  // Each source would make about 1,000 × 10,000 = 10,000,000 characters, ten times the limit.
  // Fewer than 100,000 written shows the charge was made before the text was built.
  for (const char* source : {"{{ [text] * 1000 }}", "{{ namespace(x=[text] * 1000) }}", "{{ [text] * 1000 ~ '' }}",
                             "{{ ([text] * 1000)|join }}", "{{ ('{0}' * 1000).format(text) }}",
                             "{{ ('%s' * 1000) % ((text,) * 1000) }}", "{{ ([text] * 1000)|tojson }}"}) {
    auto r = render(env, source, context.c_str());
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->innermost().kind, ErrorKind::OutOfFuel) << source;
    EXPECT_LT(r.error->innermost().written, 100'000u) << source;
  }
}

// Running out of work in a doubly recursive macro costs about as much time as any render does:
// a call costs about what a pass of a loop does.
TEST(Fuel, MacroCallsCostWork) {
  jinja::Environment env;
  env.set_fuel(150'000);
  // A 1,000-pass empty loop fits in 150,000 units, but 1,000 calls of an empty macro do not. The
  // doubly recursive `f(40)` would make about 2^41 calls.
  EXPECT_FALSE(render(env, "{% for i in range(1000) %}{% endfor %}").error);
  for (const char* source : {"{% macro f() %}{% endmacro %}{% for i in range(1000) %}{{ f() }}{% endfor %}",
                             "{% macro f(n) %}{% if n %}{{ f(n - 1) }}{{ f(n - 1) }}{% endif %}{% endmacro %}{{ f(40) }}"}) {
    auto r = render(env, source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->innermost().kind, ErrorKind::OutOfFuel) << source;
  }
}

// Conversions that can't be done are errors, never a crash or an undefined result.
TEST(Errors, ImpossibleConversionsAreInvalidOperations) {
  // Pairs of source and the text the error description must contain: int bases outside 2–36 other
  // than 0, and floats too big or not finite for an integer.
  const std::pair<const char*, const char*> cases[] = {
      {"{{ '1'|int(base=-1) }}", "int() base must be >= 2 and <= 36, or 0"},
      {"{{ '1'|int(base=37) }}", "int() base must be >= 2 and <= 36, or 0"},
      {"{{ '%d' % 1e20 }}", "cannot convert 1e+20 (float) to an integer"},
      {"{{ '%i' % -1e300 }}", "cannot convert -1e+300 (float) to an integer"},
      {"{{ 'abc'|truncate(1e400) }}", "cannot convert inf (float) to an integer"},
      {"{{ 'abc'|center(-1e19) }}", "cannot convert -1e+19 (float) to an integer"},
  };
  for (const auto& [source, message] : cases) {
    auto r = render(source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->kind, ErrorKind::InvalidOperation) << source;
    EXPECT_NE(r.error->describe().find(message), std::string::npos) << source << ": " << r.error->describe();
  }
  // Trace: 'ff' in base 16 is 255. 9.2e18 still fits in a signed 64-bit integer. -3.7 truncates
  // toward zero to -3.
  EXPECT_EQ(render("{{ 'ff'|int(base=16) }} {{ '%d' % 9.2e18 }} {{ '%d' % -3.7 }}").output, "255 9200000000000000000 -3");
}

// Integer powers take a few steps whatever the exponent, and overflow is an error.
TEST(Errors, IntegerPowersAreExactOrOverflow) {
  // The results are exact: 3^39 = 4052555153018976267 fits in 64 bits, and (-2)^63 is exactly the
  // smallest 64-bit integer. 1, -1 and 0 to huge exponents come back at once.
  EXPECT_EQ(render("{{ 1 ** 66666666666666 }} {{ (-1) ** 66666666666667 }} {{ 0 ** 9223372036854775807 }} "
                   "{{ 3 ** 39 }} {{ (-2) ** 63 }} {{ 7 ** 0 }}")
                .output,
            "1 -1 0 4052555153018976267 -9223372036854775808 1");
  // 2^63 is one past the largest 64-bit integer, and 3^40 is about 1.2e19. Both must report
  // integer overflow, as must 2 to the largest exponent.
  for (const char* source : {"{{ 2 ** 63 }}", "{{ 3 ** 40 }}", "{{ 2 ** 9223372036854775807 }}"}) {
    auto r = render(source);
    ASSERT_TRUE(r.error) << source;
    EXPECT_NE(r.error->describe().find("integer overflow"), std::string::npos) << r.error->describe();
  }
}

// A page-like host object: a map whose keys are its fields plus a method.
class PageObject : public jinja::Object {
 public:
  // Map shape: iteration, `length`, `items`, printing and `tojson` all follow `keys()`, in its
  // order.
  jinja::ObjectShape shape() const override { return jinja::ObjectShape::Map; }
  std::string type_name() const override { return "PageObject"; }
  // Any other name gives no value, so the template sees it as undefined, as `page.nope is defined`
  // shows.
  std::optional<Value> attribute(std::string_view name) const override {
    if (name == "title") return Value("Tugboat");
    if (name == "draft") return Value(false);
    return std::nullopt;
  }
  std::vector<Value> keys() const override { return {Value("draft"), Value("title")}; }
  jinja::Result<Value> call_method(jinja::CallContext&, std::string_view name, const jinja::Arguments& args) const override {
    if (name != "related") return jinja::Error(ErrorKind::UnknownMethod, "page has no method " + std::string(name) + "()");
    // The method binds one argument, `n`. When it is not passed, the bound slot is undefined and
    // the method returns 5.
    auto a = jinja::bind_arguments(args, {"n"}, 0);
    if (!a) return a.take_error();
    return Value((*a)[0].is_undefined() ? 5 : (*a)[0].as_int());
  }
};

// A context holding host objects by name.
Value object_context(std::initializer_list<std::pair<const char*, std::shared_ptr<jinja::Object>>> objects) {
  // Each name becomes a string key of the context map, and its object becomes the value.
  jinja::ValueMap context;
  for (const auto& [name, object] : objects) context.set(Value(name), Value(object));
  return Value(std::move(context));
}

TEST(HostObjects, AnswerLookupKeysLengthTruthMethodsAndPrinting) {
  jinja::Environment env;
  Value context = object_context({{"page", std::make_shared<PageObject>()}});
  ASSERT_TRUE(env.add_template(
      "t", "{{ page.title }} {{ page['title'] }} {{ page|length }} {{ page is mapping }} {% if page %}true{% endif %} "
           "{% for k in page %}{{ k }},{% endfor %} {{ page.related() }} {{ page.related(n=2) }} {{ page.nope is defined }} "
           "{{ page }} {{ page|items|list }} {{ page|tojson }}"));
  auto out = env.render("t", context);
  ASSERT_TRUE(out) << out.error().describe();
  // Trace: two keys give length 2, the object is truthy and a mapping, `related()` gives 5 and
  // `related(n=2)` gives 2. Printing, `items` and `tojson` all list draft before title.
  EXPECT_EQ(*out,
            "Tugboat Tugboat 2 True true draft,title, 5 2 False {'draft': False, 'title': 'Tugboat'} "
            "[('draft', False), ('title', 'Tugboat')] {\"draft\": false, \"title\": \"Tugboat\"}");

  ASSERT_TRUE(env.add_template("m", "{{ page.foo() }}"));
  auto failed = env.render("m", context);
  ASSERT_FALSE(failed);
  // The method's own kind and detail reach the template author unchanged, and the engine adds the
  // template name.
  EXPECT_EQ(failed.error().kind, ErrorKind::UnknownMethod);
  EXPECT_EQ(failed.error().detail, "page has no method foo()");
  EXPECT_EQ(failed.error().template_name, "m");
}

// A sequence-like host object of three numbers, and a plain one with one attribute.
class Numbers : public jinja::Object {
 public:
  // Seq shape: iteration, `sum`, `in`, slicing and printing go through `item` and `length`.
  jinja::ObjectShape shape() const override { return jinja::ObjectShape::Seq; }
  std::string type_name() const override { return "Numbers"; }
  std::optional<Value> item(const Value& key) const override {
    // Only keys 0 to 2 exist. Yet `nums[-1]` prints 20, so a negative index is turned into 2 using
    // `length()` before `item` is asked.
    if (!key.is_int() || key.as_int() < 0 || key.as_int() > 2) return std::nullopt;
    return Value(key.as_int() * 10);
  }
  std::optional<std::size_t> length() const override { return 3; }
};

class Plain : public jinja::Object {
 public:
  // No shape is given, so the object is neither a mapping nor iterable. It prints as "<Plain>" and
  // is still true in `if`.
  std::string type_name() const override { return "Plain"; }
  std::optional<Value> attribute(std::string_view name) const override {
    return name == "x" ? std::optional<Value>(Value(1)) : std::nullopt;
  }
};

TEST(HostObjects, SequenceAndPlainShapes) {
  jinja::Environment env;
  Value context = object_context({{"nums", std::make_shared<Numbers>()}, {"plain", std::make_shared<Plain>()}});
  ASSERT_TRUE(env.add_template(
      "t", "{% for n in nums %}{{ n }},{% endfor %} {{ nums|length }} {{ nums[-1] }} {{ nums[1:]|list }} {{ nums|sum }} "
           "{{ nums }} {{ nums is sequence }} {{ 20 in nums }} {{ plain.x }} {{ plain }} {{ plain is mapping }} "
           "{{ plain is iterable }} {% if plain %}true{% endif %}"));
  auto out = env.render("t", context);
  ASSERT_TRUE(out) << out.error().describe();
  EXPECT_EQ(*out, "0,10,20, 3 20 [10, 20] 30 [0, 10, 20] True True 1 <Plain> False False true");
  ASSERT_TRUE(env.add_template("loop", "{% for x in plain %}{% endfor %}"));
  // Looping over the shapeless object is an InvalidOperation, not an empty loop.
  auto failed = env.render("loop", context);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::InvalidOperation);
}

// A map-shaped object that lists a key twice, as a page does whose own field shadows a built-in one.
class TwiceListed : public jinja::Object {
 public:
  jinja::ObjectShape shape() const override { return jinja::ObjectShape::Map; }
  std::string type_name() const override { return "TwiceListed"; }
  std::optional<Value> attribute(std::string_view name) const override {
    return name == "summary" ? std::optional<Value>(Value("S")) : std::nullopt;
  }
  // The same key is listed twice. Printing shows it twice and `length` counts 2, so neither
  // removes repeats.
  std::vector<Value> keys() const override { return {Value("summary"), Value("summary")}; }
};

TEST(HostObjects, PrintingShowsEveryListedKey) {
  jinja::Environment env;
  ASSERT_TRUE(env.add_template("t", "{{ page }} {{ page|length }}"));
  auto out = env.render("t", object_context({{"page", std::make_shared<TwiceListed>()}}));
  ASSERT_TRUE(out) << out.error().describe();
  EXPECT_EQ(*out, "{'summary': 'S', 'summary': 'S'} 2");
}

// Each source stores a loop object, a macro or a caller inside a namespace that also holds
// `probe`, which ties the stored value back to the render's scopes. Once a render returns, the use
// count must be back to 1, this test's own pointer. So nothing from the render still holds
// `probe`.
TEST(HostObjects, NothingOfARenderOutlivesIt) {
  auto probe = std::make_shared<Plain>();
  jinja::Environment env;
  for (const char* source :
       {"{% set ns = namespace(p=probe) %}{% for x in [1] %}{% set ns.l = loop %}{% endfor %}",
        "{% set ns = namespace(p=probe) %}{% for x in [[1]] recursive %}{% set ns.l = loop %}"
        "{% if x is iterable %}{{ loop(x) }}{% endif %}{% endfor %}",
        "{% set ns = namespace(p=probe) %}{% macro m() %}{{ ns }}{% endmacro %}{% set ns.m = m %}",
        "{% macro m(ns) %}{% set ns.c = caller %}{% endmacro %}"
        "{% for i in [1] %}{% set ns = namespace(p=probe) %}{% call m(ns) %}x{% endcall %}{% endfor %}"}) {
    // Registering "t" again replaces the previous source, so each pass renders only its own
    // source.
    ASSERT_TRUE(env.add_template("t", source));
    ASSERT_TRUE(env.render("t", object_context({{"probe", probe}}))) << source;
    EXPECT_EQ(probe.use_count(), 1) << source;
  }
}

TEST(Environment, RegisteredFunctionsFiltersTestsAndGlobals) {
  jinja::Environment env;
  env.add_function("twice", [](jinja::CallContext&, const jinja::Arguments& args) -> jinja::Result<Value> {
    auto a = jinja::bind_arguments(args, {"x"}, 1);
    if (!a) return a.take_error();
    return Value((*a)[0].as_int() * 2);
  });
  env.add_filter("shout", [](jinja::CallContext&, const jinja::Arguments& args) -> jinja::Result<Value> {
    // A filter receives an undefined value as its input without an error and decides for itself
    // what to do. Here it returns "(nothing)".
    if (args.positional[0].is_undefined()) return Value("(nothing)");
    return Value(jinja::to_display(args.positional[0]) + "!");
  });
  env.add_test("big", [](jinja::CallContext&, const jinja::Arguments& args) -> jinja::Result<Value> {
    return Value(args.positional[0].as_int() > 100);
  });
  env.add_global("site", *jinja::value_from_json(R"({"title": "S"})"));
  // Trace: 21 × 2 = 42, 'hi' gains '!', `missing` gives "(nothing)", 500 > 100 is True, the
  // global's title is S, and `x=1` gives 2.
  auto r = render(env, "{{ twice(21) }} {{ 'hi'|shout }} {{ missing|shout }} {{ 500 is big }} {{ site.title }} {{ twice(x=1) }}");
  ASSERT_FALSE(r.error) << r.error->describe();
  EXPECT_EQ(r.output, "42 hi! (nothing) True S 2");
  auto too_many = render(env, "{{ twice(1, 2) }}");
  ASSERT_TRUE(too_many.error);
  EXPECT_EQ(too_many.error->kind, ErrorKind::TooManyArguments);
  EXPECT_EQ(too_many.error->line, 1u);
}

TEST(Environment, ArgumentsConvertToCounts) {
  // Ints, floats with no fraction, and bools convert: true counts as 1.
  EXPECT_EQ(*jinja::to_unsigned(Value(5)), 5u);
  EXPECT_EQ(*jinja::to_unsigned(Value(3.0)), 3u);
  EXPECT_EQ(*jinja::to_unsigned(Value(true)), 1u);
  // Negative, fractional, string, none and too-large values are each refused as InvalidOperation.
  // An undefined value gives UndefinedError instead.
  for (const Value& bad : {Value(-1), Value(2.5), Value(-0.5), Value("3"), Value::none(), Value(1e30)}) {
    auto r = jinja::to_unsigned(bad);
    ASSERT_FALSE(r) << jinja::to_repr(bad);
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidOperation) << jinja::to_repr(bad);
  }
  EXPECT_EQ(jinja::to_unsigned(Value::undefined({"n", "", 0})).error().kind, ErrorKind::UndefinedError);
}

TEST(Environment, FormatterAndAutoEscapeCallbacks) {
  jinja::Environment env;
  std::vector<std::string> asked;
  // The callback records each name it is asked about. Names ending in ".html" get HTML escaping,
  // and every other name gets none.
  env.set_auto_escape_callback([&](std::string_view name) {
    asked.emplace_back(name);
    return name.ends_with(".html") ? jinja::AutoEscape::Html : jinja::AutoEscape::None;
  });
  // The formatter drops `none` and leaves every other value to the default formatter, which
  // applies the escape mode.
  env.set_formatter([](std::string& out, jinja::AutoEscape mode, const Value& v) -> jinja::Result<void> {
    if (v.is_none()) return {};
    return jinja::format_default(out, mode, v);
  });
  // Trace: '<' is escaped to "&lt;", none prints nothing, and a value marked safe is not escaped.
  auto html = render(env, "{{ '<' }}{{ none }}|{{ '<b>'|safe }}", "{}", "a.html");
  auto text = render(env, "{{ '<' }}{{ none }}", "{}", "a.css");
  EXPECT_EQ(html.output, "&lt;|<b>");
  EXPECT_EQ(text.output, "<");
  // The callback is asked once per template, with its name, in render order.
  EXPECT_EQ(asked, (std::vector<std::string>{"a.html", "a.css"}));
}

TEST(Environment, TemplatesAreReplacedAndListed) {
  jinja::Environment env;
  ASSERT_TRUE(env.add_template("b.html", "one"));
  ASSERT_TRUE(env.add_template("a.html", "{% include 'b.html' %}"));
  // The include looks up b.html when it renders, so replacing b.html changes what a.html prints.
  EXPECT_EQ(*env.render("a.html", Value::none()), "one");
  ASSERT_TRUE(env.add_template("b.html", "two"));
  EXPECT_EQ(*env.render("a.html", Value::none()), "two");
  // Names come back sorted, even though b.html was added first.
  EXPECT_EQ(env.template_names(), (std::vector<std::string>{"a.html", "b.html"}));
  // A template that fails to parse is refused, and the version registered before stays in use.
  ASSERT_FALSE(env.add_template("b.html", "{% if %}"));
  EXPECT_EQ(*env.render("a.html", Value::none()), "two");
}

TEST(CallContext, ReportsTemplateAndVisibleNames) {
  jinja::Environment env;
  std::vector<std::string> names;
  std::string template_name;
  Value looked_up;
  // The callback copies what the context reports into the locals captured by reference, so they
  // can be checked after the render.
  env.add_function("probe", [&](jinja::CallContext& ctx, const jinja::Arguments&) -> jinja::Result<Value> {
    names = ctx.visible_names();
    template_name = ctx.template_name();
    looked_up = ctx.lookup("item");
    return Value("");
  });
  env.add_global("site", Value("s"));
  ASSERT_TRUE(env.add_template("inc.html", "{% set inner = 1 %}{{ probe() }}"));
  // `probe` runs inside an included template, inside a loop of the including one.
  auto r = render(env, "{% for item in [7] %}{% include 'inc.html' %}{% endfor %}", R"({"page": 1})");
  ASSERT_FALSE(r.error) << r.error->describe();
  EXPECT_EQ(template_name, "inc.html");
  std::sort(names.begin(), names.end());
  // The names seen from the included template include its own `set`, the loop variable and `loop`
  // of the including template, the render context, globals, and functions both registered and
  // built in.
  for (const char* expected : {"inner", "item", "loop", "page", "probe", "site", "range"}) {
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), expected)) << expected;
  }
  // `item` is looked up through the include and holds the int 7.
  EXPECT_TRUE(looked_up.is_int());
}

TEST(Values, DisplayAndEquality) {
  // Floats print as in Python's repr: exponent form from 1e16 up and below 1e-4, with a two-digit
  // exponent, and ".0" on whole numbers.
  EXPECT_EQ(jinja::format_float(0.1), "0.1");
  EXPECT_EQ(jinja::format_float(1e16), "1e+16");
  EXPECT_EQ(jinja::format_float(123456789012345.0), "123456789012345.0");
  EXPECT_EQ(jinja::format_float(1e-5), "1e-05");
  EXPECT_EQ(jinja::format_float(-2.5), "-2.5");
  // Numbers and bools compare by value, so 1, 1.0 and true are all equal, but a string never
  // equals a number.
  EXPECT_TRUE(jinja::values_equal(Value(1), Value(1.0)));
  EXPECT_TRUE(jinja::values_equal(Value(true), Value(1)));
  EXPECT_FALSE(jinja::values_equal(Value("1"), Value(1)));
  jinja::ValueMap map;
  map.set(Value("b"), Value(1));
  map.set(Value("a"), Value(jinja::ValueList{Value("x"), Value::none()}));
  // Setting an existing key replaces its value in place, so "b" still prints first.
  map.set(Value("b"), Value(2));
  EXPECT_EQ(jinja::to_display(Value(map)), "{'b': 2, 'a': ['x', None]}");
  // A one-item tuple prints with a trailing comma.
  EXPECT_EQ(jinja::to_display(Value::tuple({Value(1)})), "(1,)");
}

// Builds `{"x": ` followed by `depth` nested empty lists, giving a context one map level deeper
// than `depth`.
std::string nested_json(std::size_t depth) { return "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}"; }

TEST(Values, NestingDeeperThanTheLimitIsAnErrorNotAStackOverflow) {
  // A 10,000-level document is refused while parsing, not by overflowing the stack.
  auto deep = jinja::value_from_json(nested_json(10000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, ErrorKind::InvalidOperation);
  // Up to the limit (the context map is one level), every walk through a value works.
  auto fine = render("{{ x|length }} {{ x|tojson|length }} {{ x|string|length }} {{ x == [x[0]] }} {{ x < [] }} "
                     "{{ [x, x]|sort|length }} {{ [x, x]|unique|list|length }} {{ x in [x] }}",
                     nested_json(jinja::kMaxValueDepth - 1).c_str());
  ASSERT_FALSE(fine.error) << fine.error->describe();
  // `x` holds one nested list, so its length is 1. Its printed forms have one opening and one
  // closing bracket per level, with no spaces. Sorting keeps both copies, while `unique` merges
  // them into one.
  EXPECT_EQ(fine.output, "1 1998 1998 True False 2 1 True");
  // Templates cannot build deeper values either, not even one level per macro call.
  for (const char* source : {"{{ [[x]]|length }}", "{{ {'k': [x]}|length }}",
                             "{% macro d(n, v) %}{% if n %}{{ d(n - 1, [[[[v]]]]) }}{% else %}{{ v|tojson }}"
                             "{% endif %}{% endmacro %}{{ d(300, []) }}"}) {
    auto r = render(source, nested_json(jinja::kMaxValueDepth - 1).c_str());
    ASSERT_TRUE(r.error) << source;
    EXPECT_EQ(r.error->innermost().kind, ErrorKind::InvalidOperation) << source;
  }
}

TEST(Values, BigMapsFindEveryKeyAndKeepTheirOrder) {
  std::string json = "{";
  // Builds a JSON object of keys k0 to k19999, whose values are their numbers.
  for (int i = 0; i < 20000; ++i) json += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  // A repeated k7 at the end replaces the earlier value but keeps its place and the count of
  // 20,000.
  json += ", \"k7\": \"again\"}";
  auto r = render("{{ m|length }} {{ m.k0 }} {{ m.k7 }} {{ m['k19999'] }} {{ m.k20000 is defined }} {{ m|first }} "
                  "{{ m|list|last }} {{ dict(m, k5='five')|length }} {{ dict(m, k5='five').k5 }}",
                  ("{\"m\": " + json + "}").c_str());
  ASSERT_FALSE(r.error) << r.error->describe();
  // Trace: 20,000 keys. k7 is "again" and k20000 is absent. The first and last keys keep their
  // input order. `dict` replacing k5 keeps the length at 20,000.
  EXPECT_EQ(r.output, "20000 0 again 19999 False k0 k19999 20000 five");
  // Keys that Python counts as equal find each other in an indexed map too.
  jinja::ValueMap map;
  // 100 int keys, followed by keys equal to existing ones.
  for (int i = 0; i < 100; ++i) map.set(Value(i), Value(i));
  map.set(Value(1.0), Value("float"));
  map.set(Value(true), Value("bool"));
  map.set(Value::tuple({Value(1), Value("a")}), Value("tuple"));
  // 1.0 and true equal the key 1 and replace its value, leaving "bool". The tuple is new, so the
  // size is 100 + 1 = 101.
  EXPECT_EQ(map.size(), 101u);
  EXPECT_EQ(jinja::to_display(*map.find(Value(1))), "bool");
  EXPECT_EQ(jinja::to_display(*map.find(Value(2.0))), "2");
  // Tuples match item by item, so (true, 'a') finds (1, 'a'). The string "1" matches nothing.
  EXPECT_EQ(jinja::to_display(*map.find(Value::tuple({Value(true), Value("a")}))), "tuple");
  EXPECT_EQ(map.find(Value("1")), nullptr);
  // A copy has an index of its own: what is added to it is not found in the original.
  jinja::ValueMap copy = map;
  copy.set(Value("new"), Value(1));
  // The copy finds both its new key and the keys it took from the original.
  EXPECT_EQ(jinja::to_display(*copy.find(std::string_view("new"))), "1");
  EXPECT_EQ(jinja::to_display(*copy.find(Value(50))), "50");
  // The original does not see the key added to the copy, and its size stays 101.
  EXPECT_EQ(map.find(std::string_view("new")), nullptr);
  EXPECT_EQ(map.size(), 101u);
}

}  // namespace
