/*
 * Tests how templates are loaded from a project's templates/ folder, rendered and turned into
 * placed diagnostics. TemplateProject writes files into a fresh temporary project and loads them
 * through Templates::new_ with a default config titled "Harbor" and an empty page listing.
 * render_text and render_failure call render_named_template, which returns either the output text
 * or a Diagnostic, and each helper fails the test when it gets the other one. The cases cover
 * escaping by file extension, value formatting, error codes with their lines, columns and "Did you
 * mean" notes, and which files loading skips. They also cover reference scanning, reachability,
 * extends cycles and the render state that lives in the calling thread.
 */
#include "render.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "codes.h"
#include "debug.h"
#include "temp_folder.h"

namespace qel::render {
namespace {

namespace fs = std::filesystem;

// Each instance owns its own temporary project folder. Files are written in binary mode so bytes
// such as invalid UTF-8 reach the disk unchanged.
class TemplateProject {
public:
    void write(const std::string& name, const std::string& text) {
        fs::path file = folder_.path() / "templates" / name;
        // Creates any subfolders in the name, e.g. "partials/nav.html".
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // Each call loads the folder anew, so files written after an earlier load are picked up.
    LoadedTemplates load() const { return Templates::new_(config(), {}, folder_.path()); }
    Config config() const {
        Config config = config::default_config(folder_.path());
        config.title = "Harbor";
        return config;
    }
    const fs::path& root() const { return folder_.path(); }

private:
    test_support::TempFolder folder_;
};

jinja::Value page_map(std::string title) {
    jinja::ValueMap page;
    page.set("title", std::move(title));
    return page;
}

// Expects the render to fail. If it gives text instead, the test fails with that text and the
// function returns an empty Diagnostic, so the caller's checks fail without throwing.
Diagnostic render_failure(const LoadedTemplates& loaded, std::string_view name, jinja::Value page = page_map("T")) {
    auto result = render_named_template(loaded.templates, name, page_context(std::move(page)));
    EXPECT_TRUE(std::holds_alternative<Diagnostic>(result)) << std::get<std::string>(result);
    return std::holds_alternative<Diagnostic>(result) ? std::get<Diagnostic>(result) : Diagnostic{};
}

std::string render_text(const LoadedTemplates& loaded, std::string_view name, jinja::Value page = page_map("T")) {
    auto result = render_named_template(loaded.templates, name, page_context(std::move(page)));
    if (auto* failure = std::get_if<Diagnostic>(&result)) {
        // Prints the unexpected diagnostic through the program's own diagnostic renderer and
        // returns empty text.
        ADD_FAILURE() << codes::render_diagnostic(*failure, 2);
        return {};
    }
    return std::get<std::string>(result);
}

// Only names that end exactly in a lowercase markup extension are HTML-escaped. A bare "html"
// counts, but an uppercase name, a trailing ".bak" or a folder called "partials.html" do not.
TEST(AutoEscapeForName, EscapesMarkupExtensionsOnlyCaseSensitive) {
    struct Case {
        std::string_view name;
        jinja::AutoEscape mode;
    };
    const Case cases[] = {
        {"page.html", jinja::AutoEscape::Html},         {"old.htm", jinja::AutoEscape::Html},
        {"a.xhtml", jinja::AutoEscape::Html},           {"feed.xml", jinja::AutoEscape::Html},
        {"logo.svg", jinja::AutoEscape::Html},          {"news.rss", jinja::AutoEscape::Html},
        {"content/feed.atom", jinja::AutoEscape::Html}, {"html", jinja::AutoEscape::Html},
        {"PAGE.HTML", jinja::AutoEscape::None},         {"style.css", jinja::AutoEscape::None},
        {"robots.txt", jinja::AutoEscape::None},        {"content/blog/post/index.md", jinja::AutoEscape::None},
        {"page.html.bak", jinja::AutoEscape::None},     {"partials.html/nav", jinja::AutoEscape::None},
    };
    for (const Case& c : cases) EXPECT_EQ(auto_escape_for_name(c.name), c.mode) << c.name;
}

TEST(FormatValue, WritesEachKindOfValue) {
    jinja::ValueMap map;
    map.set("a", 1);
    struct Case {
        std::string label;
        jinja::Value value;
        jinja::AutoEscape mode;
        std::string expected;
    };
    const Case cases[] = {
        {"none", jinja::Value::none(), jinja::AutoEscape::Html, ""},
        {"true", jinja::Value(true), jinja::AutoEscape::Html, "true"},
        {"false", jinja::Value(false), jinja::AutoEscape::None, "false"},
        {"safe text", jinja::Value::safe("<b>&</b>"), jinja::AutoEscape::Html, "<b>&</b>"},
        {"text in html", jinja::Value("a<b & \"c\" 'd'"), jinja::AutoEscape::Html,
         "a&lt;b &amp; &quot;c&quot; &#39;d&#39;"},
        {"text unescaped", jinja::Value("a<b"), jinja::AutoEscape::None, "a<b"},
        {"integer", jinja::Value(42), jinja::AutoEscape::Html, "42"},
        {"float", jinja::Value(1.5), jinja::AutoEscape::Html, "1.5"},
        {"list", jinja::Value(jinja::ValueList{jinja::Value("<")}), jinja::AutoEscape::Html, "[&#39;&lt;&#39;]"},
        {"map", jinja::Value(map), jinja::AutoEscape::None, "{'a': 1}"},
        {"undefined", jinja::Value(), jinja::AutoEscape::Html, ""},
    };
    for (const Case& c : cases) {
        // Starts from "x" to show that format_value appends to the output instead of replacing it.
        std::string out = "x";
        ASSERT_TRUE(format_value(out, c.mode, c.value).ok()) << c.label;
        EXPECT_EQ(out, "x" + c.expected) << c.label;
    }
}

TEST(Templates, PrintsSiteAndProgramGlobalsWithTruthValuesInLowerCase) {
    TemplateProject project;
    project.write("page.html", "{{ site.base_url }}|{{ qel.version }}|{{ site.title }}|{{ site.text_width }}|"
                               "{{ site | list | join(',') }}|{{ 1 == 1 }}\n");
    LoadedTemplates loaded = project.load();
    EXPECT_TRUE(loaded.diagnostics.empty());
    // base_url is empty in the default config. The site map's keys print in sorted order, and a
    // comparison prints as "true" in lower case.
    EXPECT_EQ(render_text(loaded, "page.html"), "|0.1.43|Harbor|42|base_url,lang,text_width,title,wide_width|true\n");
}

TEST(Templates, EscapesByTheTemplatesExtensionAndKeepsSafeText) {
    TemplateProject project;
    project.write("feed.xml", "{{ page.title }}{{ page.content }}");
    project.write("style.css", "{{ page.title }}");
    LoadedTemplates loaded = project.load();
    jinja::ValueMap page;
    page.set("title", "a<b");
    page.set("content", jinja::Value::safe("<p>x</p>"));
    // feed.xml is escaped as markup, but safe text still passes through unchanged.
    EXPECT_EQ(render_text(loaded, "feed.xml", page), "a&lt;b<p>x</p>");
    EXPECT_EQ(render_text(loaded, "style.css", page), "a<b");
}

TEST(Templates, TrimsBlockLinesAndKeepsTheFinalLineBreak) {
    TemplateProject project;
    project.write("page.html", "<ul>\n  {% if page.title %}\n<li>{{ page.title }}</li>\n  {% endif %}\n</ul>\n");
    // A line that holds only a block tag is dropped along with its indentation, while the
    // template's final line feed stays.
    EXPECT_EQ(render_text(project.load(), "page.html"), "<ul>\n<li>T</li>\n</ul>\n");
}

TEST(Templates, MisspeltPageFieldIsPlacedWithANote) {
    TemplateProject project;
    project.write("page.html", "<html>\n<body>\n<main>\n<h1>{{ page.titel }}</h1>\n");
    LoadedTemplates loaded = project.load();
    Diagnostic failure = render_failure(loaded, "page.html");
    EXPECT_EQ(failure.code, 3002);
    EXPECT_EQ(failure.message, "undefined value: `page.titel` is undefined");
    EXPECT_EQ(failure.path, (project.root() / "templates" / "page.html").string());
    EXPECT_EQ(failure.line, 4u);
    // Column 8 is the first character of page.titel in "<h1>{{ page.titel }}</h1>", counted from
    // 1.
    EXPECT_EQ(failure.column, 8u);
    EXPECT_EQ(failure.notes, std::vector<std::string>{"Did you mean page.title?"});
}

// Carries the loaded templates into the worker thread and brings its results back. The results are
// read from that thread's own state before the thread ends.
struct SmallStackRender {
    const LoadedTemplates* loaded;
    Diagnostic failure;
    std::string link_base_after;
    std::vector<debug::DebugUse> debug_uses;
};

void* render_on_small_stack(void* argument) {
    auto* run = static_cast<SmallStackRender*>(argument);
    // The render state is per thread, so the worker starts its own page render instead of seeing
    // the test thread's.
    begin_page_render("/blog/");
    run->failure = render_failure(*run->loaded, "page.html");
    run->link_base_after = current_page_dir().link_base;
    run->debug_uses = debug::take_debug_entries();
    return nullptr;
}

TEST(Templates, EndlessRecursionRunsOutOfWorkEvenFromASmallStack) {
    TemplateProject project;
    project.write("page.html", "{% debug %}{% macro again(n) %}{{ again(n + 1) }}{% endmacro %}\n{{ again(0) }}");
    LoadedTemplates loaded = project.load();
    // A thread with a small stack would overflow long before the engine's depth guard.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 128 KiB is a small thread stack.
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    SmallStackRender run{&loaded, {}, {}, {}};
    ASSERT_EQ(pthread_create(&thread, &attributes, render_on_small_stack, &run), 0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    EXPECT_EQ(run.failure.code, 3005);
    EXPECT_EQ(run.failure.message, "stopped: the template did too much work. Is there an endless loop?");
    EXPECT_EQ(run.failure.path, (project.root() / "templates" / "page.html").string());
    EXPECT_EQ(run.failure.line, 1u);
    // The render state went to the render's thread and came back.
    EXPECT_EQ(run.link_base_after, "/blog/");
    EXPECT_EQ(run.debug_uses, (std::vector<debug::DebugUse>{{"page.html", 1}}));
}

// The program's filters and functions pay for what they read, like the engine's own: with the
// work limit made small, a loop that hands one of them a big value again and again runs out,
// while the same loop over small values does not.
TEST(Templates, ProgramFiltersAndFunctionsCostWorkByWhatTheyRead) {
    // Each case feeds a filter or function a 10,000-element value 200 times, which reads 2,000,000
    // elements in all. That is more than the limit of 1,000,000 set below.
    const char* big_values[] = {
        "{% set s = '!' * 10000 %}{% for i in range(200) %}{{ s|slug }}{% endfor %}",
        "{% set s = ' ' * 10000 ~ '2024-05-06' %}{% for i in range(200) %}{{ s|date }}{% endfor %}",
        "{% set l = [{'updated_iso': '2024-01-01'}] * 10000 %}{% for i in range(200) %}{{ l|newest_date }}{% endfor %}",
        "{% set l = range(10000)|list %}{% for i in range(200) %}{{ paginate(l, 5).number }}{% endfor %}",
    };
    for (const char* source : big_values) {
        TemplateProject project;
        project.write("page.html", source);
        LoadedTemplates loaded = project.load();
        // Sets the work limit on this load's environment only, since every project loads its own.
        loaded.templates.env->set_fuel(1'000'000);
        EXPECT_EQ(render_failure(loaded, "page.html").code, 3005) << source;
    }
    TemplateProject project;
    project.write("page.html", "{% set l = [{'updated_iso': '2024-01-01'}] %}{% for i in range(200) %}"
                               "{{ '!'|slug }}{{ '2024-05-06'|date }}{{ l|newest_date }}{{ paginate(l, 5).number }}"
                               "{% endfor %}");
    LoadedTemplates loaded = project.load();
    loaded.templates.env->set_fuel(1'000'000);
    // The same four calls on one-element values stay within the same limit.
    EXPECT_NE(render_text(loaded, "page.html"), "");
}

struct ErrorCase {
    std::string label;
    std::string page_html;
    std::uint16_t code;
    std::string message;
    std::string file;
    // Empty line and column mean the diagnostic carries no position.
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
    std::vector<std::string> notes;
};

// Makes gtest print a failing case by its label.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.label; }

class TemplateErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TemplateErrors, BecomePlacedDiagnostics) {
    const ErrorCase& c = GetParam();
    TemplateProject project;
    // base.html and nav.html give the cases something to extend and include. nav.html's undefined
    // page.menu is meant to fail inside the include.
    project.write("base.html", "<html>\n{% block main %}{% endblock %}\n</html>\n");
    project.write("nav.html", "<nav>\n{{ page.menu }}\n</nav>\n");
    project.write("page.html", c.page_html);
    LoadedTemplates loaded = project.load();
    jinja::ValueMap page;
    page.set("title", "T");
    page.set("items", jinja::ValueList{page_map("A")});
    // A template that fails to load never renders, so its first load diagnostic is checked
    // instead.
    Diagnostic failure = loaded.diagnostics.empty() ? render_failure(loaded, "page.html", page) : loaded.diagnostics[0];
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.path, (project.root() / "templates" / c.file).string());
    EXPECT_EQ(failure.line, c.line);
    EXPECT_EQ(failure.column, c.column);
    EXPECT_EQ(failure.notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateErrors,
    ::testing::Values(
        ErrorCase{"LoopVariable", "{% for p in page.items %}{{ p.titel }}{% endfor %}", 3002,
                  "undefined value: `p.titel` is undefined", "page.html", 1, 29, {"Did you mean p.title?"}},
        ErrorCase{"SiteField", "{{ site.titel }}", 3002, "undefined value: `site.titel` is undefined", "page.html", 1,
                  4, {"Did you mean site.title?"}},
        ErrorCase{"OtherHead", "{{ pagee.title }}", 3002, "undefined value: `pagee.title` is undefined", "page.html",
                  1, 4, {}},
        ErrorCase{"TopLevelName", "{{ pagee }}", 3002, "undefined value: `pagee` is undefined", "page.html", 1, 4,
                  {"Did you mean page?"}},
        ErrorCase{"FarFromEveryName", "{{ page.subtitle_text }}", 3002,
                  "undefined value: `page.subtitle_text` is undefined", "page.html", 1, 4, {}},
        ErrorCase{"SiteKeyIsNotAPageName", "{{ page.subtitel }}", 3002,
                  "undefined value: `page.subtitel` is undefined", "page.html", 1, 4, {}},
        ErrorCase{"LongNameAllowsAQuarter", "{{ page.publishd_isoo }}", 3002,
                  "undefined value: `page.publishd_isoo` is undefined", "page.html", 1, 4,
                  {"Did you mean page.published_iso?"}},
        ErrorCase{"EndlessMacro", "\n{% macro again() %}{{ again() }}{% endmacro %}\n{{ again() }}", 3005,
                  "stopped: the template did too much work. Is there an endless loop?", "page.html", 2, 23, {}},
        ErrorCase{"UnknownEndTag", "<main>\n{% if page.title %}\n{% endfi %}\n</main>\n", 3001,
                  "Encountered unknown tag 'endfi'. Jinja was looking for the following tags: 'elif' or 'else' or "
                  "'endif'. The innermost block that needs to be closed is 'if'.",
                  "page.html", 3, 4, {}},
        ErrorCase{"MissingInclude", "<main>\n{% include 'footer.html' %}\n", 3003,
                  "template \"footer.html\" does not exist; templates/ has: base.html, nav.html, page.html",
                  "page.html", 2, 4, {}},
        ErrorCase{"InsideAnInclude", "<main>\n{% include 'nav.html' %}\n", 3002,
                  "undefined value: `page.menu` is undefined", "nav.html", 2, 4, {}},
        ErrorCase{"InsideTheBaseTemplate",
                  "{% extends 'base.html' %}{% block main %}{{ page.title | nofilter }}{% endblock %}", 3002,
                  "No filter named 'nofilter'.", "page.html", 1, 45, {}}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.label; });

TEST(TemplateErrors, BodyLinesAreShiftedBelowTheFrontMatter) {
    TemplateProject project;
    LoadedTemplates loaded = project.load();
    fs::path page_file = project.root() / "content" / "blog" / "index.md";
    std::vector<Diagnostic> diagnostics;
    ASSERT_TRUE(debug::rewrite_debug_tags(loaded.templates, "content/blog/index.md", "Intro\nSee {{ page.titel }}.\n",
                                          TemplateOrigin{page_file, 5}, diagnostics));
    Diagnostic failure = render_failure(loaded, "content/blog/index.md");
    EXPECT_EQ(failure.path, page_file.string());
    EXPECT_EQ(failure.line, 6u);
    // Column 8 is after "See {{ " on the body line.
    EXPECT_EQ(failure.column, 8u);
    // A body that fails to compile is reported with its shifted line and is marked broken.
    ASSERT_FALSE(debug::rewrite_debug_tags(loaded.templates, "content/blog/index.md", "a\n{% if %}",
                                           TemplateOrigin{page_file, 5}, diagnostics));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].code, 3001);
    EXPECT_EQ(diagnostics[0].line, 6u);
    EXPECT_TRUE(loaded.templates.broken.contains("content/blog/index.md"));
}

TEST(TemplateErrors, SpansInTheRewrittenTextStayInsideTheKeptText) {
    TemplateProject project;
    // The call that replaces a debug tag is longer than the tag, so later spans move right.
    project.write("page.html", "\u00e9{% debug %}{{ page.titel }}");
    Diagnostic failure = render_failure(project.load(), "page.html");
    EXPECT_EQ(failure.line, 1u);
    // Column 29 is just past the 28 characters that remain. Columns count characters, so the
    // two-byte é counts once.
    EXPECT_EQ(failure.column, 29u);  // the end of the kept text
    std::string accents;
    for (int i = 0; i < 30; ++i) accents += "\u00e9";
    // The span, 36, falls on the second byte of the ninth accent of the kept text.
    project.write("page.html", "{% debug  %}{{ x }}" + accents);
    failure = render_failure(project.load(), "page.html");
    EXPECT_EQ(failure.line, 1u);
    EXPECT_EQ(failure.column, 28u);
}

TEST(TemplateErrors, WithoutTemplateOrOriginThereIsNoPosition) {
    TemplateProject project;
    LoadedTemplates loaded = project.load();
    jinja::Error error(jinja::ErrorKind::UndefinedError, "`pagee` is undefined");
    error.template_name = "elsewhere.html";
    error.line = 3;
    // elsewhere.html was never loaded, so there is no origin to give a path or line. The note is
    // still taken from the name in the message.
    Diagnostic diagnostic = explain_template_error(loaded.templates, error, 3002);
    EXPECT_EQ(diagnostic.path, std::nullopt);
    EXPECT_EQ(diagnostic.line, std::nullopt);
    EXPECT_EQ(diagnostic.notes, std::vector<std::string>{"Did you mean page?"});
    jinja::Error bare(jinja::ErrorKind::UndefinedError);
    // A bare error has no message of its own, so its kind description is used as both parts.
    EXPECT_EQ(explain_template_error(loaded.templates, bare, 3002).message, "undefined value: undefined value");
    EXPECT_TRUE(explain_template_error(loaded.templates, bare, 3002).notes.empty());
}

// A render that ran out of work while its output grew past 150,000,000 bytes.
jinja::Error grown_page_error() {
    jinja::Error error(jinja::ErrorKind::OutOfFuel);
    // 150,000,000 bytes is about 143.05 MiB, which the message shows as "143 MB".
    error.written = 150'000'000;
    return error;
}

TEST(TemplateErrors, EveryKindGetsItsCodeAndMessage) {
    TemplateProject project;
    project.write("page.html", "p");
    LoadedTemplates loaded = project.load();
    using jinja::ErrorKind;
    // These kinds keep the code the caller passes in, 3002, and use the engine's description as
    // the message with no note.
    const ErrorKind passed_on[] = {
        ErrorKind::NonPrimitive,   ErrorKind::NonKey,           ErrorKind::InvalidOperation, ErrorKind::TooManyArguments,
        ErrorKind::MissingArgument, ErrorKind::UnknownFilter,   ErrorKind::UnknownTest,      ErrorKind::UnknownFunction,
        ErrorKind::UnknownMethod,  ErrorKind::BadEscape,        ErrorKind::BadSerialization, ErrorKind::BadInclude,
        ErrorKind::EvalBlock,      ErrorKind::CannotUnpack,     ErrorKind::WriteFailure,     ErrorKind::InvalidDelimiter,
        ErrorKind::UnknownBlock};
    for (ErrorKind kind : passed_on) {
        Diagnostic diagnostic = explain_template_error(loaded.templates, jinja::Error(kind), 3002);
        EXPECT_EQ(diagnostic.code, 3002) << jinja::kind_description(kind);
        EXPECT_EQ(diagnostic.message, jinja::kind_description(kind));
        EXPECT_TRUE(diagnostic.notes.empty());
    }
    struct Case {
        jinja::Error error;
        std::uint16_t code;
        std::string message;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {jinja::Error(ErrorKind::SyntaxError), 3001, "syntax error", {}},
        {jinja::Error(ErrorKind::TemplateNotFound), 3003, "template not found; templates/ has: page.html", {}},
        {jinja::Error(ErrorKind::OutOfFuel, "x"), 3005,
         "stopped: the template did too much work. Is there an endless loop?", {}},
        {grown_page_error(), 3005, "stopped: the page's HTML grew past 143 MB", {}},
        {jinja::Error(ErrorKind::UndefinedError, "`page.titel` is undefined (from base.html line 3)"), 3002,
         "undefined value: `page.titel` is undefined (from base.html line 3)", {"Did you mean page.title?"}},
        {jinja::Error(ErrorKind::UndefinedError, "no attribute (`site.lng` is undefined, from a.html line 1)"), 3002,
         "undefined value: no attribute (`site.lng` is undefined, from a.html line 1)", {"Did you mean site.lang?"}},
        {jinja::Error(ErrorKind::UndefinedError, "`pags"), 3002, "undefined value: `pags", {"Did you mean page?"}},
        {jinja::Error(ErrorKind::UndefinedError, "page.titel is undefined"), 3002,
         "undefined value: page.titel is undefined", {}},
        // A page name that is undefined on this page (`value` outside a for-each page).
        {jinja::Error(ErrorKind::UndefinedError, "`page.value` is undefined"), 3002,
         "undefined value: `page.value` is undefined", {}},
    };
    for (const Case& c : cases) {
        Diagnostic diagnostic = explain_template_error(loaded.templates, c.error, 3002);
        EXPECT_EQ(diagnostic.code, c.code) << c.message;
        EXPECT_EQ(diagnostic.message, c.message);
        EXPECT_EQ(diagnostic.notes, c.notes) << c.message;
    }
    // The innermost engine error decides.
    jinja::Error outer(ErrorKind::BadInclude, "could not render include");
    // An include failure wrapping an out-of-work error gets code 3005 from the wrapped error.
    outer.cause = std::make_shared<jinja::Error>(ErrorKind::OutOfFuel);
    EXPECT_EQ(explain_template_error(loaded.templates, outer, 3002).code, 3005);
}

TEST(Loading, LeavesOutHiddenAndBackupFilesAndNamesBySlashPath) {
    TemplateProject project;
    project.write("page.html", "p");
    project.write(".hidden.html", "h");
    project.write("page.html~", "b");
    project.write(".git/config.html", "g");
    project.write("partials/nav.html", "n");
    project.write("partials/old~/x.html", "o");
    LoadedTemplates loaded = project.load();
    EXPECT_TRUE(loaded.diagnostics.empty());
    // Dotfiles, dot folders and names ending in "~", including folders, are skipped without a
    // diagnostic. Names use forward slashes relative to templates/.
    EXPECT_EQ(template_names(loaded.templates), (std::vector<std::string>{"page.html", "partials/nav.html"}));
    // Each loaded name records the file it came from, for placing later errors.
    EXPECT_EQ(loaded.templates.origins.at("partials/nav.html").origin_file,
              project.root() / "templates" / "partials" / "nav.html");
    EXPECT_EQ(render_text(loaded, "partials/nav.html"), "n");
}

TEST(Loading, ANonUtf8FileIsUnreadableAndMissingLater) {
    TemplateProject project;
    project.write("base.html", "caf\xE9");
    project.write("page.html", "{% extends 'base.html' %}");
    LoadedTemplates loaded = project.load();
    ASSERT_EQ(loaded.diagnostics.size(), 1u);
    EXPECT_EQ(loaded.diagnostics[0].code, 2005);
    EXPECT_EQ(loaded.diagnostics[0].message, "can't read: stream did not contain valid UTF-8");
    EXPECT_EQ(loaded.diagnostics[0].path, (project.root() / "templates" / "base.html").string());
    // An unreadable file is left out entirely, so rendering it, or a page that extends it, reports
    // it as missing (3003).
    EXPECT_EQ(render_failure(loaded, "base.html").code, 3003);
    EXPECT_EQ(render_failure(loaded, "page.html").code, 3003);
}

TEST(Loading, WithoutATemplatesFolderOnlyTheRegistrationsExist) {
    TemplateProject project;
    LoadedTemplates loaded = project.load();
    EXPECT_TRUE(loaded.diagnostics.empty());
    EXPECT_TRUE(template_names(loaded.templates).empty());
    // With no templates folder the list after "has: " is empty.
    EXPECT_EQ(render_failure(loaded, "page.html").message, "template \"page.html\" does not exist; templates/ has: ");
}

TEST(Loading, LinksOutOfTheProjectAndSpecialFilesAreNotRead) {
    TemplateProject project;
    test_support::TempFolder outside;
    std::ofstream(outside.path() / "id_rsa") << "secret";
    project.write("page.html", "{% include 'key.html' %}");
    fs::create_symlink(outside.path() / "id_rsa", project.root() / "templates" / "key.html");
    fs::create_directory_symlink(outside.path(), project.root() / "templates" / "shared");
    ASSERT_EQ(mkfifo((project.root() / "templates" / "pipe.html").c_str(), 0600), 0);
    LoadedTemplates loaded = project.load();
    // Three findings: the link to a file outside the project, the named pipe, and the file reached
    // through the linked outside folder. Each has code 2005, and none of these files is loaded.
    ASSERT_EQ(loaded.diagnostics.size(), 3u);
    EXPECT_EQ(loaded.diagnostics[0].message, "symbolic link points outside the project; it is not read");
    EXPECT_EQ(loaded.diagnostics[0].path, (project.root() / "templates" / "key.html").string());
    EXPECT_EQ(loaded.diagnostics[1].message, "can't read: not a regular file");
    EXPECT_EQ(loaded.diagnostics[2].path, (project.root() / "templates" / "shared" / "id_rsa").string());
    for (const Diagnostic& diagnostic : loaded.diagnostics) EXPECT_EQ(diagnostic.code, 2005);
    EXPECT_EQ(render_failure(loaded, "page.html").code, 3003);
}

TEST(Loading, LinksToTheProjectsDotfilesAreNotRead) {
    TemplateProject project;
    std::ofstream(project.root() / ".env") << "TOKEN=secret";
    fs::create_directories(project.root() / ".git");
    std::ofstream(project.root() / ".git" / "config") << "[remote]";
    project.write("page.html", "{% include 'env.html' %}");
    // The links resolve inside the project, but to dotfiles, which are still refused.
    fs::create_symlink("../.env", project.root() / "templates" / "env.html");
    fs::create_directory_symlink("../.git", project.root() / "templates" / "git");
    LoadedTemplates loaded = project.load();
    ASSERT_EQ(loaded.diagnostics.size(), 2u);
    EXPECT_EQ(loaded.diagnostics[0].message,
              "symbolic link points to '.env', a dotfile of the project that is not published; it is not read");
    EXPECT_EQ(loaded.diagnostics[1].path, (project.root() / "templates" / "git" / "config").string());
    EXPECT_EQ(loaded.diagnostics[1].message,
              "symbolic link points to '.git/config', a dotfile of the project that is not published; it is not read");
    EXPECT_EQ(render_failure(loaded, "page.html").code, 3003);
}

TEST(Loading, AFolderLinkCycleIsWalkedOnce) {
    TemplateProject project;
    project.write("a/page.html", "p");
    // "up" links back to templates/. Walking it again finds only folders already walked, so each
    // file is listed once.
    fs::create_directory_symlink("..", project.root() / "templates" / "a" / "up");
    std::vector<fs::path> files;
    walk_folder(project.root() / "templates", files);
    EXPECT_EQ(files, std::vector<fs::path>{project.root() / "templates" / "a" / "page.html"});
}

TEST(Loading, StyleSheetsAreCheckedWithTheirTemplateCodeBlanked) {
    TemplateProject project;
    // The template code is blanked before the CSS check, so this file passes as CSS.
    project.write("style.css", "body { max-width: {{ site.text_width }}em; }\n{% if x %}p { }{% endif %}\n");
    project.write("broken.CSS", "p { }\na { color: red;\n");
    // The rest of the file after an unclosed {{ is not CSS; the template error is enough.
    project.write("open.css", "a { color: red; }\nb {{ x\n} } }\n");
    // Not a style sheet, so its unclosed brace is never checked as CSS.
    project.write("page.html", "a { color: red;");
    LoadedTemplates loaded = project.load();
    ASSERT_EQ(loaded.diagnostics.size(), 2u);
    const Diagnostic& finding = loaded.diagnostics[0];
    EXPECT_EQ(finding.code, 2110);
    // open.css gets only its template syntax error, with no CSS finding.
    EXPECT_EQ(loaded.diagnostics[1].code, 3001);
    EXPECT_EQ(loaded.diagnostics[1].path, (project.root() / "templates" / "open.css").string());
    EXPECT_EQ(finding.path, (project.root() / "templates" / "broken.CSS").string());
    EXPECT_EQ(finding.line, 2u);
    EXPECT_EQ(finding.column, 3u);
}

TEST(BlankTemplateCode, KeepsOffsetsAndLineFeeds) {
    struct Case {
        std::string_view text;
        std::string_view blanked;
    };
    const Case cases[] = {
        {"a{{ x }}b", "a       b"},
        {"{% if \u00e9 %}\n{# c #}", "           \n       "},
        {"a { b }", "a { b }"},
        {"x{{ open\nrest }", "x       \n      "},
        {"{", "{"},
    };
    for (const Case& c : cases) EXPECT_EQ(blank_template_code(c.text), c.blanked) << c.text;
}

TEST(TemplateReferences, NamesOfQuotedReferencesInOrder) {
    struct Case {
        std::string_view text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"{% include 'nav.html' %}", {"nav.html"}},
        {"{% extends \"base.html\" %}", {"base.html"}},
        {"{% import 'macros.html' as m %}", {"macros.html"}},
        {"{%- from \"macros.html\" import toc -%}", {"macros.html"}},
        {"{%+ include 'a.html' %}{% include \"b.html\" ignore missing %}", {"a.html", "b.html"}},
        {"{% include name %}", {}},
        {"{% include ['a.html', 'b.html'] %}", {"a.html"}},
        {"{% include 'open %}", {}},
        {"{% includes 'x.html' %}{% if 'x.html' %}", {}},
        {"{% include 'a.html'", {"a.html"}},
        {"{# {% include 'old.html' %} #}{% include 'new.html' %}", {"new.html"}},
        {"{% raw %}{% include 'shown.html' %}{% endraw %}{% include 'used.html' %}", {"used.html"}},
        {"{%- raw -%}{% include 'shown.html' %}", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(template_references(c.text), c.names) << c.text;
}

TEST(Reachable, FollowsReferencesAndHoldsATemplateOnlyInACycle) {
    TemplateProject project;
    project.write("page.html", "{% extends 'base.html' %}");
    project.write("base.html", "{% include 'nav.html' %}{% include 'gone.html' %}");
    project.write("nav.html", "<nav></nav>");
    project.write("a.html", "{% include 'b.html' %}");
    project.write("b.html", "{% include 'a.html' %}");
    project.write("broken.html", "{% include 'nav.html' %}{% if %}");
    LoadedTemplates loaded = project.load();
    const auto& reachable = loaded.templates.reachable;
    using Names = std::set<std::string>;
    // Reachable sets are transitive and include names with no file, such as gone.html.
    EXPECT_EQ(reachable.at("page.html"), (Names{"base.html", "gone.html", "nav.html"}));
    EXPECT_EQ(reachable.at("nav.html"), Names{});
    // A template is in its own set only through a cycle.
    EXPECT_EQ(reachable.at("a.html"), (Names{"a.html", "b.html"}));
    // A template with a syntax error keeps the references found in it and is marked broken.
    EXPECT_EQ(reachable.at("broken.html"), Names{"nav.html"});
    EXPECT_EQ(loaded.templates.broken, Names{"broken.html"});
    // Dependencies are the reachable set plus the template itself. An unknown name depends only on
    // itself.
    EXPECT_EQ(template_dependencies(loaded.templates, "page.html"),
              (Names{"base.html", "gone.html", "nav.html", "page.html"}));
    EXPECT_EQ(template_dependencies(loaded.templates, "none.html"), Names{"none.html"});
}

TEST(Loading, ExtendsCyclesAreReportedOnceEachAndTheirTemplatesAreBroken) {
    TemplateProject project;
    project.write("self.html", "x\n{% extends 'self.html' %}");
    project.write("b.html", "{% extends 'c.html' %}");
    project.write("c.html", "{% extends \"d.html\" %}");
    // d.html's extends comes after a block tag but is still top-level, so it closes the cycle b →
    // c → d → b.
    project.write("d.html", "{% block x %}{% endblock %}{% extends 'b.html' %}");
    project.write("leaf.html", "{% extends 'b.html' %}");
    // Only a quoted name in an extends tag at the top level counts: these may never run.
    project.write("maybe.html", "{% if false %}{% extends 'maybe.html' %}{% endif %}");
    project.write("named.html", "{% extends name %}");
    LoadedTemplates loaded = project.load();
    ASSERT_EQ(loaded.diagnostics.size(), 2u);
    const Diagnostic& circle = loaded.diagnostics[0];
    EXPECT_EQ(circle.code, 3001);
    // Each cycle is reported once, at one member, listing the chain in order.
    EXPECT_EQ(circle.message, "extends cycle: 'b.html' extends 'c.html', which extends 'd.html', which extends 'b.html'");
    EXPECT_EQ(circle.path, (project.root() / "templates" / "b.html").string());
    EXPECT_EQ(loaded.diagnostics[1].message, "extends cycle: 'self.html' extends itself");
    EXPECT_EQ(loaded.diagnostics[1].line, 2u);
    // Every member of a cycle is broken. leaf.html only extends into the cycle, so it stays
    // loadable and still depends on b.html.
    EXPECT_EQ(loaded.templates.broken, (std::set<std::string>{"b.html", "c.html", "d.html", "self.html"}));
    EXPECT_TRUE(template_dependencies(loaded.templates, "leaf.html").contains("b.html"));
}

TEST(TemplateNames, LeaveOutPageBodies) {
    TemplateProject project;
    project.write("page.html", "p");
    LoadedTemplates loaded = project.load();
    std::vector<Diagnostic> diagnostics;
    ASSERT_TRUE(debug::rewrite_debug_tags(loaded.templates, "content/a/index.md", "x", TemplateOrigin{"a", 5},
                                          diagnostics));
    // Page bodies added through rewrite_debug_tags are templates too, but template_names lists
    // only files from templates/.
    EXPECT_EQ(template_names(loaded.templates), std::vector<std::string>{"page.html"});
}

TEST(RenderState, CellsAreTheCallingThreadsAcrossARender) {
    TemplateProject project;
    project.write("page.html", "{{ page.title }}");
    LoadedTemplates loaded = project.load();
    begin_page_render("/blog/");
    // Fills every per-thread cell before the render, to show that the render leaves them as they
    // are.
    current_page_dir().listed.push_back(std::make_shared<const std::vector<std::size_t>>(std::vector<std::size_t>{3}));
    set_pagination_state("/blog/", 2);
    pagination_state().page_count = 5;
    skip_reason() = "draft";
    render_text(loaded, "page.html");
    EXPECT_EQ(current_page_dir().link_base, "/blog/");
    EXPECT_EQ(listed_page_indices(take_dependencies()), std::set<std::size_t>{3});
    EXPECT_EQ(pagination_state().page_count, 5u);
    EXPECT_EQ(take_skip_reason(), "draft");
    EXPECT_EQ(take_skip_reason(), std::nullopt);
    // Starting a new page clears the recorded dependencies.
    begin_page_render("/");
    EXPECT_TRUE(take_dependencies().empty());
    // Setting the pagination state resets the page count to 1 and sets the page number.
    set_pagination_state("/x/", 3);
    EXPECT_EQ(pagination_state().page_count, 1u);
    EXPECT_EQ(pagination_state().page, 3u);
}

}  // namespace
}  // namespace qel::render
