/*
 * Tests the build step that renders templated files from content/. Each file's body, after its +++
 * front matter, is rendered as a template with a `page` value. The result goes to one of three
 * places: the output set, the rendered pages (for HTML outputs), or the skipped statistics. The
 * TemplatedFiles fixture roots a SiteFixture at a temporary folder, writes templates into
 * templates/, and queues TemplatedFile entries directly. run() then builds the template
 * environment, adds a `skip` function and runs the templated phase. Tests then check outputs,
 * source claims, recorded inputs and collected diagnostics.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "paths.h"
#include "render.h"
#include "site_fixture.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::SiteFixture;
using Strings = std::vector<std::string>;

class TemplatedFiles : public testing::Test {
protected:
    // Creates templates/ up front because std::ofstream makes no folders, so write_template can
    // open files there directly.
    TemplatedFiles() {
        fixture.config.root = project.path();
        fs::create_directories(project.path() / "templates");
    }

    void write_template(const std::string& name, const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement, so the template
        // is on disk before run() builds the environment.
        std::ofstream(project.path() / "templates" / name) << text;
    }

    // A templated file content/{source} whose text is a front matter block and `body`.
    void add_file(const std::string& source, const std::string& front, const std::string& body) {
        // Entries are appended straight to the fixture's list; no content scan runs, so file,
        // source, output and url are all set by hand here.
        TemplatedFile& file = fixture.templated.emplace_back();
        file.file = project.path() / "content" / source;
        file.source = source;
        file.output = source;
        file.url = "/";
        // Worked example: front "" and body "{{ x }}" (7 bytes) give text "+++\n+++\n{{ x }}" of
        // 15 bytes. body_start is then 15 - 7 = 8, the offset just past the closing +++ line.
        file.text = "+++\n" + front + "+++\n" + body;
        file.body_start = file.text.size() - body.size();
        // Front matter is not parsed here: any front text containing "title" sets the title to
        // "Feed", the only title these tests use.
        if (front.find("title") != std::string::npos) file.front.title = "Feed";
    }

    SiteBuild& run() {
        SiteBuild& site = fixture.site();
        // The environment must exist before a function can be added to it, and the function must
        // be in place before the templated files are rendered below.
        build::build_template_environment(site);
        // skip() stores its reason through render::skip_reason() and then fails the call with
        // InvalidOperation; SkipGivesThePathBack shows this is counted as a skip, not an error.
        site.templates->env->add_function("skip", [](jinja::CallContext&, const jinja::Arguments&) -> jinja::Result<jinja::Value> {
            render::skip_reason() = "nothing to list";
            return jinja::Error(jinja::ErrorKind::InvalidOperation, "skipped");
        });
        build::add_templated_copied_and_old_files(site);
        return site;
    }

    std::string generated(SiteBuild& site, const std::string& output) {
        // at() throws when the output is missing and std::get throws when it is not a
        // GeneratedOutput, so either case fails the test.
        return std::get<GeneratedOutput>(site.outputs.at(output)).bytes.unpack();
    }

    test_support::TempFolder project;
    SiteFixture fixture;
};

// The page value carries the front-matter title, the url, the source as content/<source> and an
// empty extra. The expected url is /feed.xml, not the "/" that add_file sets. The output is
// tracked as depending on its source, the extended template and the settings file, and claims its
// source.
TEST_F(TemplatedFiles, RenderedWithThePageValue) {
    write_template("feed.xml", "<feed>{% block items %}{% endblock %}</feed>");
    add_file("feed.xml", "title = \"Feed\"\n",
             "{% extends \"feed.xml\" %}{% block items %}{{ page.title }} {{ page.url }} {{ page.source }} "
             "{{ page.extra | length }}{% endblock %}");
    SiteBuild& site = run();
    EXPECT_TRUE(fixture.diags.errors.empty()) << testing::PrintToString(fixture.diags.errors);
    EXPECT_EQ(generated(site, "feed.xml"), "<feed>Feed /feed.xml content/feed.xml 0</feed>");
    const OutputInputs& inputs = site.result.inputs.at("feed.xml");
    EXPECT_EQ(inputs.sources, std::set<SharedPath>{project.path() / "content" / "feed.xml"});
    EXPECT_EQ(inputs.templates, std::set<SharedPath>{project.path() / "templates" / "feed.xml"});
    EXPECT_TRUE(inputs.settings_file);
    EXPECT_EQ(site.result.claims.sources.at("feed.xml"), project.path() / "content" / "feed.xml");
}

// Without a title key, page.title is undefined rather than an empty string.
TEST_F(TemplatedFiles, UntitledFileHasNoTitle) {
    add_file("a.txt", "", "{{ page.title is defined }}");
    EXPECT_EQ(generated(run(), "a.txt"), "false");
}

// An upper-case .HTM output is treated as a page: it joins site.rendered with url /PAGE.HTM and no
// template name, and is kept out of the output set.
TEST_F(TemplatedFiles, HtmlOutputsJoinTheRenderedPages) {
    add_file("PAGE.HTM", "", "<p>{{ page.url }}</p>");
    SiteBuild& site = run();
    ASSERT_EQ(site.rendered.size(), 1U);
    EXPECT_EQ(site.rendered[0].output_path, "PAGE.HTM");
    EXPECT_EQ(site.rendered[0].url, "/PAGE.HTM");
    EXPECT_EQ(site.rendered[0].html, "<p>/PAGE.HTM</p>");
    EXPECT_FALSE(site.rendered[0].template_name);
    EXPECT_FALSE(site.outputs.contains("PAGE.HTM"));
}

// The stylesheet is still written, but its unclosed rule draws one css-syntax warning placed in
// the written file under public/, not in the content source.
TEST_F(TemplatedFiles, StyleSheetsAreChecked) {
    add_file("style.css", "", "{% for x in [1] %}\np { color: red;\n{% endfor %}");
    SiteBuild& site = run();
    EXPECT_TRUE(site.outputs.contains("style.css"));
    ASSERT_EQ(fixture.diags.warnings.size(), 1U);
    const std::string& warning = fixture.diags.warnings[0];
    EXPECT_NE(warning.find("warning[qel2110 css-syntax]: "), std::string::npos) << warning;
    EXPECT_TRUE(warning.ends_with("\n  At public/style.css:1:3")) << warning;
}

// In preview the warning names the file written in the preview folder, shown as relative_display
// shows it.
TEST_F(TemplatedFiles, StyleSheetFindingsInThePreviewNameTheFileWritten) {
    fixture.options.preview = true;
    fixture.options.output_dir = project.path() / ".qel/cache/preview";
    add_file("style.css", "", "p { color: red;");
    run();
    ASSERT_EQ(fixture.diags.warnings.size(), 1U);
    const std::string& warning = fixture.diags.warnings[0];
    const std::string written = paths::relative_display(project.path() / ".qel/cache/preview/style.css");
    EXPECT_TRUE(warning.ends_with("\n  At " + written + ":1:3")) << warning;
}

// A skip drops the output and its source claim, records the output path with the reason skip()
// stored, and reports no error.
TEST_F(TemplatedFiles, SkipGivesThePathBack) {
    add_file("feed.xml", "", "{{ skip() }}");
    SiteBuild& site = run();
    EXPECT_FALSE(site.outputs.contains("feed.xml"));
    EXPECT_FALSE(site.result.claims.sources.contains("feed.xml"));
    ASSERT_EQ(site.result.stats.skipped.size(), 1U);
    EXPECT_EQ(site.result.stats.skipped[0].output_path, "feed.xml");
    EXPECT_EQ(site.result.stats.skipped[0].reason, "nothing to list");
    EXPECT_TRUE(fixture.diags.errors.empty());
}

TEST_F(TemplatedFiles, FailuresAreReportedAndKeepTheClaim) {
    add_file("a.txt", "", "line\n{{ missing.name }}");
    add_file("b.txt", "", "{% if %}");
    SiteBuild& site = run();
    EXPECT_FALSE(site.outputs.contains("a.txt"));
    EXPECT_TRUE(site.result.claims.sources.contains("a.txt"));
    EXPECT_TRUE(site.result.claims.sources.contains("b.txt"));
    ASSERT_EQ(fixture.diags.errors.size(), 2U);
    EXPECT_NE(fixture.diags.errors[0].find("a.txt:4:"), std::string::npos) << fixture.diags.errors[0];
    EXPECT_NE(fixture.diags.errors[1].find("[qel3001 template-syntax]"), std::string::npos) << fixture.diags.errors[1];
}

TEST_F(TemplatedFiles, DebugUsesAreReportedOncePerPlace) {
    write_template("part.html", "{% debug %}\n{% debug %}");
    add_file("a.txt", "", "{% include \"part.html\" %}{% include \"part.html\" %}");
    add_file("b.txt", "", "x\n{% include \"part.html\" %}{% debug %}");
    run();
    const std::string text = "{% debug %} shows output only in 'qel preview'; nothing is written here\n  Remove it "
                             "before publishing.";
    const std::string part = (project.path() / "templates" / "part.html").string();
    // Placed in the files: the body of b.txt starts on its third line.
    EXPECT_EQ(fixture.diags.warnings, (Strings{(project.path() / "content" / "b.txt").string() + ":4: warning[qel3006 debug]: " + text,
                                               part + ":1: warning[qel3006 debug]: " + text,
                                               part + ":2: warning[qel3006 debug]: " + text}));
}

}  // namespace
}  // namespace qel
