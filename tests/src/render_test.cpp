#include "render.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <string>
#include <vector>

#include "codes.h"
#include "debug.h"
#include "temp_folder.h"

namespace qel::render {
namespace {

namespace fs = std::filesystem;

class TemplateProject {
public:
    void write(const std::string& name, const std::string& text) {
        fs::path file = folder_.path() / "templates" / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    LoadedTemplates load() const { return Templates::new_(config(), folder_.path()); }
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

Diagnostic render_failure(const LoadedTemplates& loaded, std::string_view name, jinja::Value page = page_map("T")) {
    auto result = render_named_template(loaded.templates, name, page_context(std::move(page)));
    EXPECT_TRUE(std::holds_alternative<Diagnostic>(result)) << std::get<std::string>(result);
    return std::holds_alternative<Diagnostic>(result) ? std::get<Diagnostic>(result) : Diagnostic{};
}

std::string render_text(const LoadedTemplates& loaded, std::string_view name, jinja::Value page = page_map("T")) {
    auto result = render_named_template(loaded.templates, name, page_context(std::move(page)));
    if (auto* failure = std::get_if<Diagnostic>(&result)) {
        ADD_FAILURE() << codes::render_diagnostic(*failure, 2);
        return {};
    }
    return std::get<std::string>(result);
}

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
    EXPECT_EQ(render_text(loaded, "page.html"), "|0.1.37|Harbor|42|base_url,lang,text_width,title,wide_width|true\n");
}

TEST(Templates, EscapesByTheTemplatesExtensionAndKeepsSafeText) {
    TemplateProject project;
    project.write("feed.xml", "{{ page.title }}{{ page.content }}");
    project.write("style.css", "{{ page.title }}");
    LoadedTemplates loaded = project.load();
    jinja::ValueMap page;
    page.set("title", "a<b");
    page.set("content", jinja::Value::safe("<p>x</p>"));
    EXPECT_EQ(render_text(loaded, "feed.xml", page), "a&lt;b<p>x</p>");
    EXPECT_EQ(render_text(loaded, "style.css", page), "a<b");
}

TEST(Templates, TrimsBlockLinesAndKeepsTheFinalLineBreak) {
    TemplateProject project;
    project.write("page.html", "<ul>\n  {% if page.title %}\n<li>{{ page.title }}</li>\n  {% endif %}\n</ul>\n");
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
    EXPECT_EQ(failure.column, 8u);
    EXPECT_EQ(failure.notes, std::vector<std::string>{"Did you mean page.title?"});
}

void* render_endless_macro(void* loaded) {
    auto* templates = static_cast<const LoadedTemplates*>(loaded);
    return new Diagnostic(render_failure(*templates, "page.html"));
}

TEST(Templates, EndlessRecursionRunsOutOfWorkEvenFromASmallStack) {
    TemplateProject project;
    project.write("page.html", "{% macro again(n) %}{{ again(n + 1) }}{% endmacro %}\n{{ again(0) }}");
    LoadedTemplates loaded = project.load();
    // A thread with a small stack would overflow long before the engine's depth guard.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, render_endless_macro, &loaded), 0);
    pthread_attr_destroy(&attributes);
    void* result = nullptr;
    pthread_join(thread, &result);
    std::unique_ptr<Diagnostic> failure(static_cast<Diagnostic*>(result));
    EXPECT_EQ(failure->code, 3005);
    EXPECT_EQ(failure->message, "stopped: the template did too much work. Is there an endless loop?");
    EXPECT_EQ(failure->path, (project.root() / "templates" / "page.html").string());
    EXPECT_EQ(failure->line, 1u);
}

TEST(RenderState, CellsAreTheCallingThreadsAcrossARender) {
    TemplateProject project;
    project.write("page.html", "{{ page.title }}");
    LoadedTemplates loaded = project.load();
    begin_page_render("/blog/");
    current_page_dir().listed.insert(3);
    set_pagination_state("/blog/", 2);
    pagination_state().page_count = 5;
    skip_reason() = "draft";
    render_text(loaded, "page.html");
    EXPECT_EQ(current_page_dir().link_base, "/blog/");
    EXPECT_EQ(take_dependencies(), std::set<std::size_t>{3});
    EXPECT_EQ(pagination_state().page_count, 5u);
    EXPECT_EQ(take_skip_reason(), "draft");
    EXPECT_EQ(take_skip_reason(), std::nullopt);
    begin_page_render("/");
    EXPECT_TRUE(take_dependencies().empty());
    set_pagination_state("/x/", 3);
    EXPECT_EQ(pagination_state().page_count, 1u);
    EXPECT_EQ(pagination_state().page, 3u);
}

}  // namespace
}  // namespace qel::render
