// qel import hugo: the new project's settings, front matter, the old-address check, the report,
// and whole imports of a fixture site that must stay untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <fstream>

#include "embedded.h"
#include "hugo_import.h"
#include "hugo_built_site.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// One row for the with_base_url cases. The name becomes the test's name, so each name must be
// unique and a valid identifier. The row holds the settings text, the address passed in, and the
// whole text expected back.
struct BaseUrlCase {
    const char* name;
    const char* text;
    const char* base_url;
    const char* expected;
};

class HugoBaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(HugoBaseUrl, ReplacesTheCommentedLine) {
    EXPECT_EQ(hugo::with_base_url(GetParam().text, GetParam().base_url), GetParam().expected);
}

const BaseUrlCase kBaseUrlCases[] = {
    {"FirstOfTheLines", "a = 1\n#base-url = \"x\"\n#base-url = \"https://example.com/\"\n#base-url = \"https://example.com/\"\n",
     "https://x.org", "a = 1\n#base-url = \"x\"\nbase-url = \"https://x.org/\"\n#base-url = \"https://example.com/\"\n"},
    {"OtherCommentStays", "# base-url = \"https://example.com/\"\n", "https://x.org/", "# base-url = \"https://example.com/\"\n"},
    {"Escaped", "#base-url = \"https://example.com/\"", "https://x.org/\"q", "base-url = \"https://x.org/\\\"q/\""},
    {"NoLine", "title = \"t\"\n", "https://x.org/", "title = \"t\"\n"},
};

// Names each instance after its row, so a failure names the case rather than its index.
INSTANTIATE_TEST_SUITE_P(Cases, HugoBaseUrl, ::testing::ValuesIn(kBaseUrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HugoStarter, HasTheBaseUrlLine) {
    // The starter's qel.toml must hold the line as a whole line of its own, bounded by newlines,
    // so an edit to the starter or to the constant fails here.
    const std::string& settings = embedded::files("starters").at("minimal/qel.toml");
    EXPECT_EQ(hugo::STARTER_BASE_URL_LINE.size(), 34u);
    EXPECT_NE(settings.find(::fmt::format("\n{}\n", hugo::STARTER_BASE_URL_LINE)), std::string::npos) << settings;
}

TEST(HugoSettings, TitleAndLanguages) {
    // An empty title is still written as title = "" rather than skipped. The comment line above
    // title is kept in place.
    HugoSite site;
    site.site_title = "";
    const std::vector<std::string> languages{"en", "fi"};
    const auto text = hugo::edited_settings("# The title\ntitle = \"old\"\n", site, languages);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("# The title\ntitle = \"\"\n"), std::string::npos) << *text;
    // Each given language appears in the list in the given order, written as a TOML array.
    EXPECT_NE(text->find("autodetect-lang = [\"en\", \"fi\"]"), std::string::npos) << *text;
    // A title key with no value cannot be edited, so no text comes back. This also holds with an
    // empty language list.
    EXPECT_FALSE(hugo::edited_settings("title = ", site, {}));
    // The result is the offset of the newline that ends "a = 1", which is 5, just before "[x]".
    // The same call gives nullopt when the text has no table.
    EXPECT_EQ(hugo::find_first_toml_table("a = 1\n[x]\n"), 5u);
    EXPECT_EQ(hugo::find_first_toml_table("a = 1\n"), std::nullopt);
}


TEST(HugoSettings, UnreadableSettingsStopTheImport) {
    test_support::TempFolder temp;
    // A folder where the file should be makes the read fail, so the import stops with this
    // diagnostic instead of going on.
    fs::create_directories(temp.path() / "qel.toml");
    auto read = hugo::read_new_settings(temp.path());
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(read));
    EXPECT_EQ(std::get<Diagnostic>(read).code, 9001);
    EXPECT_EQ(std::get<Diagnostic>(read).message, "the new qel.toml can't be read");
}

TEST(HugoReport, EveryBlockInItsColumns) {
    // Every field of the report is set, so every block is printed. Labels sit in a 14-character
    // column and their lines are indented to match it. Keys and shortcode names are sorted by byte
    // order, so "Summary" comes before "categories". Shortcode problems gain the content/ prefix.
    // The project folder has a space, so the rerun command quotes it. The oldpublic advice appears
    // here, where the addresses were read from public/.
    ImportReport report;
    report.hugo_folder = "blog";
    report.project_folder = "blog qel";
    report.site.settings_files = {"hugo.toml"};
    report.page_count = 41;
    report.list_page_count = 3;
    report.page_file_count = 12;
    report.static_file_count = 5;
    report.alias_pairs = {{"/old/", "/new/"}};
    report.commented_keys = {{"categories", 2}, {"Summary", 1}};
    report.veln_counts = {{"img", 4}, {"comment", 1}};
    report.old_id_headings = 2;
    report.changed_links = 1;
    report.comment_service = "https://c.example/quillarbet/list";
    report.caption_lines = {"\"Lake\": a.jpg, b.jpg"};
    report.shortcode_problems = {"a.md:3: note"};
    report.skipped = {"search.md: the old search; /search/ now goes to /all/"};
    report.old_addresses = {"/", "/gone/"};
    report.missing_addresses = {1};
    report.addresses_from_public = true;
    report.build_errors = 1;
    report.build_warnings = 1;
    EXPECT_EQ(hugo::write_hugo_report(report),
              "Imported 41 pages and 3 list pages from blog/ into blog qel/\n"
              "  Settings      from hugo.toml\n"
              "  Files         12 page files, 5 from static/\n"
              "  Aliases       1 old addresses redirect to the new ones:\n"
              "                  /old/ \u2192 /new/\n"
              "  Front matter  kept as comments, qel doesn't use: Summary (1), categories (2)\n"
              "  Veln's        Veln Quorvane's shortcodes converted: comment (1), img (4)\n"
              "                img \u2192 Markdown images, alt text as the caption; comment \u2192 <!-- -->;\n"
              "                inc \u2192 the file as a code block; listzips \u2192 links\n"
              "  Headings      2 keep their Hugo id as old-id, so old links work; 1 links changed to qel's ids\n"
              "  Comments      from https://c.example/quillarbet/list, in templates/page.html, on pages that were type = \"post\";\n"
              "                the others have allow-comments = false\n"
              "  Captions      the same text under different images; check them:\n"
              "                  \"Lake\": a.jpg, b.jpg\n"
              "  Shortcodes    1 not converted; edit these by hand:\n"
              "                  content/a.md:3: note\n"
              "  Skipped       1:\n"
              "                  search.md: the old search; /search/ now goes to /all/\n"
              "\n"
              "Old addresses: 1 of 2 work (every file in blog/public/).\n"
              "  Missing pages: 1\n"
              "    /gone/\n"
              "  To keep serving them from a copy of the old site in oldpublic/, import again:\n"
              "    rm -r 'blog qel' && qel import hugo blog 'blog qel' --oldpublic\n"
              "\n"
              "Build: 1 errors, 1 warnings.\n");
}

// Addresses worked out for pages that settings qel doesn't follow may have moved count as neither
// working nor missing.
TEST(HugoReport, AddressesNotKnownDontWork) {
    // Indices 0 and 1 are unknown and 2 is missing, so no address counts as working: 0 of 3. The
    // unknown ones get their own group after the missing pages. The note in brackets says the
    // addresses were worked out, since addresses_from_public is left false.
    ImportReport report;
    report.hugo_folder = "blog";
    report.project_folder = "blog-qel";
    report.old_addresses = {"/", "/a/", "/gone/"};
    report.missing_addresses = {2};
    report.unknown_addresses = {0, 1};
    const std::string text = hugo::write_hugo_report(report);
    EXPECT_NE(text.find("Old addresses: 0 of 3 work (worked out from the content; build the Hugo site into public/ for a full check).\n"
                        "  Missing pages: 1\n"
                        "    /gone/\n"
                        "  Not known, as settings qel doesn't follow may have moved them (see Problems): 2\n"
                        "    /\n"
                        "    /a/\n"
                        "\nBuild: "),
              std::string::npos)
        << text;
}

// An old address and the file under the output folder that should serve it.
struct OutputPathCase {
    const char* address;
    const char* path;
};

class HugoOutputPath : public ::testing::TestWithParam<OutputPathCase> {};

// The query is dropped. An address ending in a slash maps to its index.html. An address with a
// file name keeps it. "/about", without a slash, maps to a plain file "about" and not to
// about/index.html.
TEST_P(HugoOutputPath, OfAnAddress) { EXPECT_EQ(hugo::url_to_output_path(GetParam().address), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(Cases, HugoOutputPath,
                         ::testing::Values(OutputPathCase{"/", "index.html"}, OutputPathCase{"/posts/hello/?x=1", "posts/hello/index.html"},
                                           OutputPathCase{"/feed.xml", "feed.xml"}, OutputPathCase{"/about", "about"},
                                           OutputPathCase{"/?p=12", "index.html"}));

// page_name is always "my-page"; the front matter test below shows the title "My page" worked out
// from it. The default front matter is an empty table.
HugoPage page_with(std::string source, HugoPageKind kind, HugoValue front_matter = HugoValue{HugoTable{}}) {
    HugoPage page;
    page.source_path = std::move(source);
    page.page_name = "my-page";
    page.page_kind = kind;
    page.hugo_front_matter = std::move(front_matter);
    return page;
}

// A HugoTable keeps entries in the order given, so the front matter keys are written and commented
// in that order.
HugoValue table(std::vector<std::pair<std::string, HugoValue>> entries) {
    HugoTable out;
    for (auto& [key, value] : entries) out.emplace_back(key, std::move(value));
    return HugoValue{std::move(out)};
}

HugoValue text(std::string value) { return HugoValue{std::move(value)}; }

TEST(HugoOldAddresses, WorkedOutFromTheContent) {
    // The first page is a draft and so is left out. The third page has one relative alias and one
    // alias starting with a slash.
    std::vector<HugoPage> pages{page_with("d.md", HugoPageKind::page, table({{"Draft", text("true")}})),
                                page_with("posts/_index.md", HugoPageKind::list_page),
                                page_with("p.md", HugoPageKind::page, table({{"aliases", HugoValue{HugoList{text("old.html"), text("/old/post")}}}}))};
    pages[0].old_url = "/d/";
    pages[1].old_url = "/posts/";
    pages[2].old_url = "/p/";
    // The instant is later than any date these pages give, so only the draft is kept back.
    hugo::mark_publication(pages, HugoSite{}, Instant{4102444800, 0});
    // No public/ folder exists at this path, so the addresses are worked out from the pages and
    // from Hugo's default outputs.
    const auto [addresses, from_public] = hugo::scan_old_public("/nonexistent-hugo", pages);
    EXPECT_FALSE(from_public);
    // With Hugo's own settings it wrote the lists of its taxonomies, the feeds of every list and a sitemap too.
    EXPECT_EQ(addresses, (std::vector<std::string>{"/", "/categories/", "/categories/index.xml", "/index.xml", "/old/post/", "/p/", "/posts/",
                                                   "/posts/index.xml", "/sitemap.xml", "/tags/", "/tags/index.xml"}));
}

TEST(HugoOldAddresses, ReadFromPublicAndChecked) {
    test_support::TempFolder temp;
    // A dot file, a plain index, a feed, a nested index and a file whose name only ends in
    // index.html.
    for (const char* file : {"public/index.html", "public/index.xml", "public/posts/hello/index.html", "public/.htaccess",
                             "public/myindex.html"}) {
        temp.write(file, "");
    }
    const auto [addresses, from_public] = hugo::scan_old_public(temp.path(), {});
    // A file whose name is exactly index.html becomes its folder's address. myindex.html stays a
    // file address. .htaccess is left out.
    EXPECT_TRUE(from_public);
    EXPECT_EQ(addresses, (std::vector<std::string>{"/", "/index.xml", "/myindex.html", "/posts/hello/"}));
    temp.write("new/index.html", "");
    temp.write("new/about/index.html", "");
    const std::vector<std::string> wanted{"/", "/about", "/about/", "/x/"};
    // /about maps to the plain file new/about, but that path is a folder, so /about is missing
    // while /about/ works. /x/ has nothing. The result is the indices of the wanted addresses that
    // are missing: 1 and 3.
    EXPECT_EQ(hugo::missing_addresses(wanted, temp.path() / "new"), (std::vector<std::size_t>{1, 3}));
}

// The site, layouts and report are shared by every write made through one fixture, so the report
// counts add up across writes.
struct FrontMatterFixture {
    HugoSite site;
    LayoutScan layouts;
    ImportReport report;

    // The page with the dates and tags the import finds for it before it writes it.
    std::string write(const HugoPage& page, bool templating = false, std::string_view body = "") {
        // The passes work on a vector and change it in place, so the page is copied and the
        // caller's page stays as it was.
        std::vector<HugoPage> dated{page};
        hugo::find_page_dates(dated, site);
        // Later than every date the pages give: only drafts are kept back.
        hugo::mark_publication(dated, site, Instant{4102444800, 0});
        hugo::find_page_tags(dated, site);
        // "proj" is the project name; the front page test below shows it used as the title of the
        // home page.
        const hugo::FrontMatterInputs inputs{site, "proj", layouts, templating, std::nullopt};
        return hugo::write_page_front_matter(dated.front(), body, inputs, report);
    }
};

TEST(HugoFrontMatter, MapsTheKnownKeys) {
    FrontMatterFixture fixture;
    // Keys in both cases, an empty date, both publishDate and lastmod, a single tag given as text,
    // keys qel doesn't use, and a key holding a newline.
    HugoPage page = page_with("p.md", HugoPageKind::page,
                              table({{"Title", text("A \"q\"")},
                                     {"date", text("")},
                                     {"publishDate", text("2024-05-01")},
                                     {"lastmod", text("2024-05-01T10:00:00Z")},
                                     {"draft", text("true")},
                                     {"tags", text("boats")},
                                     {"cover", text("https://x/c.jpg")},
                                     {"Summary", text("s")},
                                     {"categories", HugoValue{HugoList{text("a")}}},
                                     {"bad\nkey", text("x")}}));
    page.page_aliases = {"/old/"};
    // Title is read as title and its quotes are escaped. The empty date is ignored. publishDate
    // gives published, written as the date, its ISO week and its weekday: 1 May 2024 is a
    // Wednesday in week 18. One tag as text becomes a one-item list. Aliases come from
    // page_aliases. Unknown keys are commented out in their given order, and the key with the
    // newline is quoted and escaped.
    EXPECT_EQ(fixture.write(page, true),
              "+++\nallow-templating = true\ntitle = \"A \\\"q\\\"\"\npublished = \"2024-05-01 w18 Wed\"\ndraft = true\n"
              "tags = [\"boats\"]\naliases = [\"/old/\"]\n# From Hugo, not used by qel:\n"
              "# cover = \"https://x/c.jpg\"\n# Summary = \"s\"\n# categories = [\"a\"]\n# \"bad\\nkey\" = \"x\"\n+++\n");
    // Each commented key is counted once per page that has it.
    EXPECT_EQ(fixture.report.commented_keys.at("Summary"), 1u);
}

TEST(HugoFrontMatter, FrontPageTitleFromTheProject) {
    FrontMatterFixture fixture;
    // With a comment address known, the home page still gets no allow-comments line.
    fixture.layouts.comment_address = "https://c/quillarbet/list";
    EXPECT_EQ(fixture.write(page_with("_index.md", HugoPageKind::home), true),
              "+++\ntitle = \"proj\"\nallow-templating = true\ntemplate = \"list.html\"\n+++\n");
    // The page of kind page gets allow-comments = false first. The tags value is a list holding
    // only an empty list, and it writes no tags line. With templating off there is no
    // allow-templating line.
    EXPECT_EQ(fixture.write(page_with("a.md", HugoPageKind::page, table({{"tags", HugoValue{HugoList{HugoValue{HugoList{}}}}}}))),
              "+++\nallow-comments = false\ntitle = \"My page\"\n+++\n");
}

// ---- The report

TEST(HugoReport, MissingAddressGroupsAndLimits) {
    // Relative and absolute folder paths print the same way: the report uses the folders as given.
    ImportReport report;
    report.hugo_folder = "/abs/blog";
    report.project_folder = "/abs/blog-qel";
    // There are 31 page addresses plus one feed and one .html page, and all 33 are missing.
    for (int n = 0; n < 31; ++n) report.old_addresses.push_back("/p" + std::to_string(n) + "/");
    report.old_addresses.push_back("/feed.xml");
    report.old_addresses.push_back("/old.html");
    for (std::size_t n = 0; n < report.old_addresses.size(); ++n) report.missing_addresses.push_back(n);
    report.old_id_headings = 0;
    report.changed_links = 3;
    report.problems = {"a"};
    const std::string text = hugo::write_hugo_report(report);
    // A Problems block appears with its count, in the same column layout as the others.
    EXPECT_NE(text.find("  Problems      1:\n                  a\n"), std::string::npos);
    // The .html address counts as a page and the .xml one as another file, so there are 32 missing
    // pages and 1 missing other file.
    EXPECT_NE(text.find("Old addresses: 0 of 33 work (worked out from the content; build the Hugo site into public/ for a full check).\n"
                        "  Missing pages: 32\n    /p0/\n"),
              std::string::npos);
    // Missing addresses are listed in the order given, not sorted, and only the first 30 are
    // shown. /p0/ to /p29/ are printed, then "and 2 more" covers /p30/ and /old.html.
    EXPECT_NE(text.find("    /p29/\n    ... and 2 more\n  Missing other files: 1\n    /feed.xml\n\nBuild: 0 errors, 0 warnings.\n"),
              std::string::npos)
        << text;
    // With old_id_headings at 0 the Headings block is left out, even though changed_links is 3.
    EXPECT_EQ(text.find("Headings"), std::string::npos);
    // Here the addresses were not read from public/ and the report offers no rerun with
    // --oldpublic.
    EXPECT_EQ(text.find("import again"), std::string::npos);
}

// ---- Whole imports

using test_support::set_writable;
using test_support::tree_contents;

// Each test gets its own copy of the harbour site, so it can make that copy read-only.
class HugoImport : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(QEL_SOURCE_DIR) / "tests" / "hugo-sites" / "harbour", hugo(), fs::copy_options::recursive);
    }
    // Makes the copy writable again before temp_ is destroyed after TearDown, so the temporary
    // folder can be removed.
    void TearDown() override { set_writable(hugo(), true); }

    fs::path hugo() const { return temp_.path() / "harbour"; }
    fs::path project() const { return temp_.path() / "new-site"; }

    std::variant<ImportOutcome, Diagnostic> run(ImportOptions options = {}) {
        // Every run is given the same date, with hints off and the same project path.
        return hugo::import_hugo(hugo(), project().string(), options, HintLevel::Off, CivilDate{2026, 12, 13});
    }

    test_support::TempFolder temp_;
};

TEST_F(HugoImport, WritesTheProjectAndLeavesTheHugoSiteAlone) {
    const auto before = tree_contents(hugo());
    // With the site read-only, any write into it makes the import fail or changes the tree
    // compared after the run.
    set_writable(hugo(), false);
    auto outcome = run();
    ASSERT_TRUE(std::holds_alternative<ImportOutcome>(outcome)) << std::get<Diagnostic>(outcome).message;
    EXPECT_EQ(tree_contents(hugo()), before);
    const auto& imported = std::get<ImportOutcome>(outcome);
    EXPECT_EQ(imported.exit_status, 0) << imported.report_text;
    EXPECT_TRUE(imported.report_text.starts_with("Imported 12 pages and 4 list pages from")) << imported.report_text;
    EXPECT_NE(imported.report_text.find("\nOld addresses: "), std::string::npos);
    // The import must not leave the starter's own pages, or the progress entry for them, in the
    // new project.
    EXPECT_FALSE(fs::exists(project() / "content" / "hello"));
    EXPECT_FALSE(fs::exists(project() / ".qel" / "progress" / "starter-pages"));
    const std::string list_template = test_support::read_all(project() / "templates" / "list.html");
    // The list template must take pages from every depth ("**"), not only the folder's own level
    // ("*").
    EXPECT_NE(list_template.find("pages(\"**\")"), std::string::npos) << list_template;
    EXPECT_EQ(list_template.find("pages(\"*\")"), std::string::npos) << list_template;
    std::ifstream report(project() / "hugo-import.txt");
    // The report is also saved as hugo-import.txt, with the same text the outcome returns.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(report), {}), imported.report_text);
    for (const auto& entry : fs::recursive_directory_iterator(project())) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
    }

    // A second run into the project the first run made fails with diagnostic 7003, and the site is
    // still untouched.
    auto again = run();
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(again));
    EXPECT_EQ(std::get<Diagnostic>(again).code, 7003);
    EXPECT_EQ(tree_contents(hugo()), before);
}

TEST_F(HugoImport, MissingFolderCreatesNothing) {
    // A site folder that doesn't exist gives 7009, and the project folder is not created.
    auto outcome = hugo::import_hugo(temp_.path() / "nowhere", project().string(), {}, HintLevel::Off, CivilDate{2026, 1, 1});
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(outcome));
    EXPECT_EQ(std::get<Diagnostic>(outcome).code, 7009);
    EXPECT_FALSE(fs::exists(project()));
}

TEST_F(HugoImport, OldPublicWithoutPublicFolderIsANote) {
    // Asking for --oldpublic when the site has no public/ only adds a note to the report; the
    // import still succeeds.
    ImportOptions options;
    options.oldpublic = true;
    auto outcome = run(options);
    ASSERT_TRUE(std::holds_alternative<ImportOutcome>(outcome));
    EXPECT_NE(std::get<ImportOutcome>(outcome).report_text.find(
                  "--oldpublic: the Hugo site has no public/ folder; build it with hugo first"),
              std::string::npos);
}

// On a diagnostic it records a test failure and returns an empty outcome, so the calling test goes
// on and fails on its own checks.
ImportOutcome import_small_site(const fs::path& site, const fs::path& project) {
    auto outcome = hugo::import_hugo(site, project.string(), {}, HintLevel::Off, CivilDate{2026, 1, 1});
    if (const auto* failure = std::get_if<Diagnostic>(&outcome)) {
        ADD_FAILURE() << failure->message;
        return {};
    }
    return std::get<ImportOutcome>(std::move(outcome));
}

TEST(HugoImportSmall, SiteFilesTagsAndConflicts) {
    test_support::TempFolder temp;
    temp.write("blog/hugo.toml", "title = \"Blog\"\nbaseURL = \"https://blog.example\"\n");
    temp.write("blog/content/_index.md", "+++\n+++\nWelcome\n");
    temp.write("blog/content/posts/one.md", "---\ntitle: One\ntags: [boats]\n---\n# Fish & Chips\n");
    temp.write("blog/content/trip/index.md", "+++\ntitle = \"Trip\"\n+++\n");
    temp.write("blog/content/trip/pic.jpg", "jpg");
    temp.write("blog/content/My Files/notes.txt", "notes");
    temp.write("blog/content/favicon.ico", "content icon");
    temp.write("blog/static/favicon.ico", "static icon");
    temp.write("blog/static/robots.txt", "robots");
    // The link in static/ points to a file outside the site; its target must not be copied into
    // the project.
    fs::create_symlink(temp.write("secret.txt", "password"), temp.path() / "blog" / "static" / "leak.txt");
    const fs::path project = temp.path() / "blog-new";
    const std::string text = import_small_site(temp.path() / "blog", project).report_text;
    // The page files are pic.jpg, notes.txt and content's favicon.ico. From static/, only
    // robots.txt is copied: the favicon clashes with content's and the link is skipped.
    EXPECT_NE(text.find("  Files         3 page files, 1 from static/\n"), std::string::npos) << text;
    // When content/ and static/ hold the same name, the file from content/ wins and the report
    // names the one not copied.
    EXPECT_NE(text.find("static/favicon.ico: not copied, content/favicon.ico already exists"), std::string::npos) << text;
    EXPECT_EQ(test_support::read_all(project / "content" / "favicon.ico"), "content icon");
    EXPECT_EQ(test_support::read_all(project / "content" / "robots.txt"), "robots");
    EXPECT_FALSE(fs::exists(project / "content" / "leak.txt"));
    // Hugo published it at /My Files/notes.txt, which the old copy keeps.
    EXPECT_EQ(test_support::read_all(project / "oldpublic" / "My Files" / "notes.txt"), "notes");
    EXPECT_EQ(test_support::read_all(project / "content" / "trip" / "pic.jpg"), "jpg");
    EXPECT_TRUE(fs::is_regular_file(project / "content" / "index.xml"));
    EXPECT_TRUE(fs::is_regular_file(project / "content" / "tags" / "index.md"));
    EXPECT_TRUE(fs::is_regular_file(project / "templates" / "tags.html"));
    // The ampersand is dropped from Hugo's id and leaves two hyphens, fish--chips, which is kept
    // as old-id.
    EXPECT_NE(test_support::read_all(project / "content" / "posts" / "one" / "index.md").find("# Fish & Chips {old-id=fish--chips}"),
              std::string::npos);
    const std::string settings = test_support::read_all(project / "qel.toml");
    EXPECT_NE(settings.find("title = \"Blog\""), std::string::npos) << settings;
    // The baseURL from hugo.toml becomes base-url with a slash added.
    EXPECT_NE(settings.find("\nbase-url = \"https://blog.example/\"\n"), std::string::npos) << settings;
    // The site has a single language, so no autodetect-lang line is written.
    EXPECT_EQ(settings.find("autodetect-lang"), std::string::npos);
    // The import also builds the new site, so files copied from static/ reach public/.
    EXPECT_TRUE(fs::is_regular_file(project / "public" / "robots.txt"));
}

// Hugo publishes language versions without a page of the default language; the new site builds
// them without an error.
TEST(HugoImportSmall, FolderOfLanguageVersionsOnly) {
    // Three languages are set up, but every page has only fi or sv versions, and one fi page moves
    // through its url key.
    test_support::TempFolder temp;
    temp.write("site/hugo.toml", "title = \"Site\"\n[languages.en]\n[languages.fi]\n[languages.sv]\n");
    temp.write("site/content/two.fi.md", "+++\ntitle = \"Kaksi\"\n+++\nKaksi.\n");
    temp.write("site/content/two.sv.md", "+++\ntitle = \"Två\"\n+++\nTvå.\n");
    temp.write("site/content/moved.fi.md", "+++\ntitle = \"Siirretty\"\nurl = \"/siirretty/\"\n+++\nSiirretty.\n");
    const fs::path project = temp.path() / "new";
    const ImportOutcome imported = import_small_site(temp.path() / "site", project);
    EXPECT_EQ(imported.exit_status, 0) << imported.report_text;
    // Hugo wrote a front page for each language; the new site has none without a page file. Nor has
    // it the lists of Hugo's taxonomies, their feeds and the sitemap of each language.
    EXPECT_NE(imported.report_text.find("Old addresses: 4 of 25 work"), std::string::npos) << imported.report_text;
    // The missing pages are printed in sorted order: the front page of each other language and the
    // taxonomy lists.
    EXPECT_NE(imported.report_text.find("  Missing pages: 8\n    /categories/\n    /fi/\n    /fi/categories/\n    /fi/tags/\n    /sv/\n"
                                        "    /sv/categories/\n    /sv/tags/\n    /tags/\n"),
              std::string::npos)
        << imported.report_text;
    // This part of the other-files list shows the missing sitemaps and feeds of each language.
    EXPECT_NE(imported.report_text.find("    /en/sitemap.xml\n    /fi/categories/index.xml\n    /fi/index.xml\n    /fi/sitemap.xml\n"),
              std::string::npos)
        << imported.report_text;
    // two.fi.md becomes the folder's index.md with lang = "fi" written right after the title.
    EXPECT_TRUE(test_support::read_all(project / "content/two/index.md").starts_with("+++\ntitle = \"Kaksi\"\nlang = \"fi\"\n"));
    // The url key places the page at its new folder, and its file keeps the .fi part in its name.
    EXPECT_TRUE(fs::is_regular_file(project / "content/siirretty/index.fi.md"));
    for (const char* output : {"two/index.html", "two/sv/index.html", "fi/two/index.html", "sv/two/index.html", "siirretty/index.html"}) {
        EXPECT_TRUE(fs::is_regular_file(project / "public" / output)) << output;
    }
}

// ---- Heading ids in the written pages

TEST(HugoHeadingPass, KeepsHugoIdsAndMovesLinks) {
    test_support::TempFolder temp;
    const fs::path content = temp.path() / "content";
    temp.write("content/a/index.md",
               "+++\ntitle = \"A\"\n+++\n## Intro\n\n## Intro\n\n## Intro\n\n## Fish & Chips {.x}\r\n\n## Same\n\n"
               "[see](#intro-1) [up](#top)\n");
    temp.write("content/b/index.md",
               "+++\n+++\n[../a/#fish--chips](../a/#fish--chips) <a href=\"/old-a/#intro-2\">x</a> <a href=/a/#intro-1>y</a>\n");
    // Page c has a heading named Top, so its link to #top is valid and the file must stay byte for
    // byte the same.
    temp.write("content/c/index.md", "+++\n+++\n## Top\n\n[t](#top)\n");
    std::vector<HugoPage> pages(3);
    pages[0].new_folder = "a";
    pages[1].new_folder = "b";
    pages[2].new_folder = "c";
    ImportReport report;
    report.alias_pairs = {{"/old-a/", "/a/"}};
    const auto c_before = test_support::read_all(content / "c" / "index.md");
    // The pass returns nothing on success.
    ASSERT_FALSE(hugo::convert_hugo_headings(pages, content, "github", report));
    // Hugo's intro-2 is our id of the second heading: as an old id it would be doubled, so the
    // second and third headings take Hugo's ids, and links to them stay as they were.
    EXPECT_EQ(test_support::read_all(content / "a" / "index.md"),
              "+++\ntitle = \"A\"\n+++\n## Intro\n\n## Intro {#intro-1}\n\n## Intro {#intro-2}\n\n"
              "## Fish & Chips {.x old-id=fish--chips}\n\n## Same\n\n[see](#intro-1) [up](#)\n");
    EXPECT_EQ(test_support::read_all(content / "b" / "index.md"),
              "+++\n+++\n[../a/#fish--chips](../a/#fish-chips) <a href=\"/old-a/#intro-2\">x</a> <a href=/a/#intro-1>y</a>\n");
    EXPECT_EQ(test_support::read_all(content / "c" / "index.md"), c_before);
    // Three headings are counted: the two that took Hugo's ids and the one with old-id. Two links
    // changed: #top on page a and the fish link on page b.
    EXPECT_EQ(report.old_id_headings, 3u);
    EXPECT_EQ(report.changed_links, 2u);
}

// A page of many headings of one text and an HTML block that links to each: every link is placed
// in the block without a search of the block.
TEST(HugoHeadingPass, ManyHeadingsAndLinksToThem) {
    // Ten thousand headings of the same text, and a block with one link for each of Hugo's
    // numbered ids from 1 to 9999.
    constexpr std::size_t headings = 10000;
    std::string links = "<div>\n";
    for (std::size_t n = 1; n < headings; ++n) links += ::fmt::format("<a href=\"#ab-{}\">{}</a>\n", n, n);
    std::string text = "+++\n+++\n" + links + "</div>\n\n";
    for (std::size_t n = 0; n < headings; ++n) text += "## A.B\n\n";
    test_support::TempFolder temp;
    temp.write("content/a/index.md", text);
    std::vector<HugoPage> pages(1);
    pages[0].new_folder = "a";
    ImportReport report;
    ASSERT_FALSE(hugo::convert_hugo_headings(pages, temp.path() / "content", "github", report));
    const std::string marked = test_support::read_all(temp.path() / "content/a/index.md");
    // Our ids of the repeated heading go a-b, a-b-2, a-b-3 ...; Hugo's ab, ab-1, ab-2 ...
    EXPECT_NE(marked.find("<div>\n<a href=\"#a-b-2\">1</a>\n<a href=\"#a-b-3\">2</a>\n"), std::string::npos);
    EXPECT_NE(marked.find("<a href=\"#a-b-10000\">9999</a>\n</div>"), std::string::npos);
    // Every heading differs from Hugo's id, the first included (ab against a-b), so all of them
    // carry old-id.
    EXPECT_TRUE(marked.ends_with("## A.B {old-id=ab-9998}\n\n## A.B {old-id=ab-9999}\n\n"));
    // All 10000 headings have an old-id, and all 9999 links were changed.
    EXPECT_EQ(report.old_id_headings, headings);
    EXPECT_EQ(report.changed_links, headings - 1);
}

// ---- The command line

struct UsageCase {
    // The words after the program name, and a part of the error text that must appear.
    const char* name;
    std::vector<std::string> words;
    const char* message;
};

class ImportCommandUsage : public ::testing::TestWithParam<UsageCase> {};

// Every case fails with status 1 and leaves captures/ as the only entry in the folder, so nothing
// was created.
TEST_P(ImportCommandUsage, RefusesBeforeReading) {
    test_support::TempFolder temp;
    temp.write("captures/.keep", "");
    const auto outcome = test_support::run_program(GetParam().words, temp.path(), temp.path() / "captures");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// The NoWords and NoFolder cases share one message. A list with an unknown code fails on that
// option. A folder that doesn't exist gives the 7009 error seen in the library test.
const UsageCase kUsageCases[] = {
    {"NoWords", {"import"}, "what to import? For example: qel import hugo ../my-hugo-site"},
    {"NoFolder", {"import", "hugo"}, "what to import? For example: qel import hugo ../my-hugo-site"},
    {"CapitalHugo", {"import", "Hugo", "x"}, "qel can import from Hugo, not 'Hugo': qel import hugo DIR"},
    {"FourWords", {"import", "hugo", "my", "site", "name"}, "import takes a folder and an optional new name; use quotes"},
    {"UnknownLanguage", {"import", "hugo", "x", "--autodetect-lang=en, xx"}, "--autodetect-lang: "},
    {"UnknownOption", {"import", "hugo", "x", "--old"}, "unknown option --old for 'import'"},
    {"MissingFolder", {"import", "hugo", "nowhere"}, "error[qel7009"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ImportCommandUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The project path as the error names it, and the path the error suggests instead.
struct InsideSiteCase {
    const char* name;
    const char* folder;  // where the command runs
    std::vector<std::string> words;
    const char* project;
    const char* suggested;
};

class ProjectInsideSite : public ::testing::TestWithParam<InsideSiteCase> {};

// The Hugo site is only read: a new project in it, also through a link, is refused before
// anything is written.
TEST_P(ProjectInsideSite, RefusedWithAPlaceThatWorks) {
    // The site is built in the temporary folder, with captures/ beside it.
    test_support::TempFolder temp;
    temp.write("site/hugo.toml", "title = \"T\"\n");
    temp.write("site/content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    temp.write("site/static/robots.txt", "robots");
    temp.write("captures/.keep", "");
    // The link target is relative to the link's own folder, so out points to site/static and
    // out/new lies inside the site.
    fs::create_directory_symlink("site/static", temp.path() / "out");
    const auto before = test_support::tree_contents(temp.path() / "site");
    const InsideSiteCase& param = GetParam();
    const bool from_site = std::string_view(param.folder) == "site";
    // The command runs in the case's folder: either the site itself or the folder above it.
    const auto outcome = test_support::run_program(param.words, temp.path() / param.folder, temp.path() / "captures");
    EXPECT_EQ(outcome.status, 1);
    // The error gives the site as "./" and the suggested command uses "." when the command runs in
    // the site. From the folder above, both use "site".
    EXPECT_EQ(outcome.err, ::fmt::format("error[qel1006 usage]: can't create the new project {} inside the Hugo site {}: the "
                                         "import only reads the Hugo site\n  Put it beside the site: qel import hugo {} {}\n",
                                         param.project, from_site ? "./" : "site/", from_site ? "." : "site", param.suggested));
    EXPECT_EQ(test_support::tree_contents(temp.path() / "site"), before);
    // Only site, captures and the link remain: nothing was created beside the site either.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 3);
}

const InsideSiteCase kInsideSiteCases[] = {
    {"CurrentFolder", "site", {"import", "hugo", "."}, "site-qel/", "../site-qel"},
    {"StaticFolder", ".", {"import", "hugo", "site", "site/static/new"}, "site/static/new/", "new"},
    {"ContentFolder", ".", {"import", "hugo", "site", "site/content/zz"}, "site/content/zz/", "zz"},
    {"TheSiteItself", ".", {"import", "hugo", "site", "site/."}, "site/", "site-qel"},
    {"ThroughALink", ".", {"import", "hugo", "site", "out/new"}, "out/new/", "new"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProjectInsideSite, ::testing::ValuesIn(kInsideSiteCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
