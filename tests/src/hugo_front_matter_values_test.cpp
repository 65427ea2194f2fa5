// Front matter values as Hugo 0.111 reads them where they decide whether and where a page is
// published: flags, outputs, dates and the texts of an address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct ValueCase {
    const char* source;  // below content/
    const char* front;   // YAML lines after the title; TOML when it begins with "+"
    bool published;
};

// The page's file in the output of a plain site: index.html in the folder of its name.
fs::path output_file(std::string_view source) {
    std::string folder(source.substr(0, source.rfind('.')));
    for (const std::string_view index : {"/_index", "/index"}) {
        if (folder.ends_with(index)) folder.resize(folder.size() - index.size());
    }
    return fs::path(folder) / "index.html";
}

class HugoValueTree : public HugoTree {
protected:
    // Writes the pages, imports them and checks that the new site and Hugo publish those that Hugo
    // publishes; gives the report.
    std::string import_and_check(std::span<const ValueCase> cases) {
        write_plain_site();
        write("layouts/_default/list.html", "x");
        std::vector<Published> outputs;
        for (const ValueCase& page : cases) {
            write(fs::path("content") / page.source, page_text(page.front));
            outputs.push_back({output_file(page.source), page.published, page.source});
        }
        const std::string report = import_site();
        expect_published_as_hugo(outputs);
        return report;
    }
};

// Checked against what Hugo 0.111 publishes.
const ValueCase kFlagCases[] = {
    // Hugo's boolean conversion reads a list or a table as false.
    {"f/draft-list.md", "draft: [true]\n", true},
    {"f/draft-table.md", "draft: {a: 1}\n", true},
    {"f/draft-toml-list.md", "+draft = [true]\n", true},
    {"f/headless-table/index.md", "headless: {a: 1}\n", true},
    {"s/_index.md", "cascade:\n  draft: [yes]\n", true},
    {"s/a.md", "", true},
    {"u/_index.md", "draft: [yes]\n", true},
    {"u/b.md", "", true},
    // A block scalar keeps its line break: "true\n" is no text Go reads as true.
    {"f/draft-block.md", "draft: |\n  true\n", true},
    {"f/draft-folded.md", "draft: >\n  true\n", true},
    {"f/draft-stripped.md", "draft: |-\n  true\n", false},
    // Without a draft key, published = false is a draft.
    {"f/published-false.md", "published: false\n", false},
    {"f/published-null.md", "published: ~\n", false},
    {"f/published-quoted.md", "published: \"False\"\n", false},
    {"f/published-one.md", "published: 1\n", true},
    {"f/published-date.md", "published: 2020-01-01\n", true},
    {"f/published-list.md", "published: [false]\n", true},
    {"f/published-toml-zero.md", "+published = 0\n", true},
    {"f/published-and-draft.md", "published: false\ndraft: false\n", true},
    {"q/_index.md", "cascade:\n  published: false\n", false},
    {"q/a.md", "", false},
};

TEST_F(HugoValueTree, FlagsAsHugoReadsThem) {
    const std::string report = import_and_check(kFlagCases);
    EXPECT_EQ(report.find("Problems"), std::string::npos) << report;
    EXPECT_NE(report.find("content/f/published-false.md: Hugo did not publish it (published = false): imported as a draft"),
              std::string::npos)
        << report;
    EXPECT_NE(page("f/published-false/index.md").find("\n# published = false\n"), std::string::npos) << page("f/published-false/index.md");
}

// Hugo takes the outputs of the page's kind when the page names none.
const ValueCase kOutputCases[] = {
    {"o/empty.md", "outputs: []\n", true},     {"o/null.md", "outputs: ~\n", true},
    {"o/text.md", "outputs: \"\"\n", true},    {"o/table.md", "outputs: {a: html}\n", true},
    {"o/toml.md", "+outputs = []\n", true},    {"o/json.md", "outputs: [json]\n", false},
    {"c/_index.md", "cascade:\n  outputs: []\n", true}, {"c/a.md", "", true},
    // Cascades Hugo takes in either order, which give an HTML page either way.
    {"h/_index.md", "cascade: [{outputs: []}, {_target: {kind: page}, outputs: [HTML, json]}]\n", true}, {"h/a.md", "", true},
};

TEST_F(HugoValueTree, OutputsAsHugoReadsThem) {
    const std::string report = import_and_check(kOutputCases);
    EXPECT_NE(report.find("content/o/json.md: Hugo did not publish it (outputs = [json] holds no HTML): imported as a draft"),
              std::string::npos)
        << report;
}

// Go's zero time, 0001-01-01 00:00:00 UTC, is no date for Hugo: no expiry, and no date shown.
const ValueCase kZeroDateCases[] = {
    {"z/date.md", "date: 0001-01-01\n", true},
    {"z/publish.md", "publishDate: 0001-01-01\n", true},
    {"z/expiry.md", "expiryDate: 0001-01-01\n", true},
    {"z/expiry-toml.md", "+expiryDate = 0001-01-01\n", true},
    {"z/expiry-utc.md", "expiryDate: 0001-01-01T00:00:00Z\n", true},
    {"z/expiry-offset.md", "expiryDate: 0001-01-01T00:00:00+01:00\n", false},
    {"z/expiry-second.md", "expiryDate: 0001-01-01T00:00:01Z\n", false},
    {"z/then-expired.md", "date: 0001-01-01\nexpiryDate: 2020-01-01\n", false},
};

TEST_F(HugoValueTree, ZeroDatesAreNoDates) {
    const std::string report = import_and_check(kZeroDateCases);
    EXPECT_EQ(page("z/date/index.md").find("published ="), std::string::npos) << page("z/date/index.md");
    EXPECT_EQ(report.find("Problems"), std::string::npos) << report;
}

// In a time zone east of UTC, 0001-01-01 is a moment before Go's zero time, and has passed.
TEST_F(HugoTree, ZeroDateInATimeZoneIsADate) {
    write_plain_site("timeZone = \"Europe/Berlin\"\n");
    write("content/expiry.md", "---\ntitle: E\nexpiryDate: 0001-01-01\n---\nSecret.\n");
    import_site();
    EXPECT_FALSE(fs::exists(project() / "public/expiry/index.html"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "expiry/index.html"));
    }
}

// Hugo keeps the line break a block scalar ends with: a slug's makes its address end in "-/",
// and a title keeps it. A slug loses a '-' at either end.
TEST_F(HugoTree, SlugsAndTitlesKeepTheirLineBreak) {
    write_plain_site();
    write("content/p/block.md", "---\ntitle: B\nslug: |\n  my-slug\n---\nText.\n");
    write("content/p/kept.md", "---\ntitle: K\nslug: |+\n  kept\n\n---\nText.\n");
    write("content/p/dashes.md", "---\ntitle: D\nslug: \"-dashed-\"\n---\nText.\n");
    write("content/p/title.md", "---\ntitle: |\n  Title Block\n---\nText.\n");
    const bool built = built_by_hugo();
    const std::string report = import_site();
    EXPECT_NE(page("p/my-slug/index.md").find("\naliases = [\"/p/my-slug-/\"]\n"), std::string::npos) << page("p/my-slug/index.md");
    EXPECT_NE(page("p/kept/index.md").find("\naliases = [\"/p/kept-/\"]\n"), std::string::npos) << page("p/kept/index.md");
    EXPECT_EQ(page("p/dashed/index.md").find("aliases"), std::string::npos) << page("p/dashed/index.md");
    EXPECT_TRUE(page("p/title/index.md").starts_with("+++\ntitle = \"\"\"\nTitle Block\n\"\"\"\n")) << page("p/title/index.md");
    if (built) {
        for (const char* address : {"p/my-slug-/index.html", "p/kept-/index.html", "p/dashed/index.html"}) {
            EXPECT_TRUE(fs::exists(temp_.path() / "site/public" / address)) << address;
        }
        EXPECT_EQ(report.find("Missing"), std::string::npos) << report;
    }
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// Under a permalink pattern without a slug Hugo's addresses don't show a page's slug, and the
// new site's don't either: the page's folder and its bundle's files go by the file's name.
TEST_F(HugoTree, ASlugHugoDidntShowIsNoAddress) {
    write_plain_site("[permalinks]\nposts = \"/:year/:month/:title/\"\nnotes = \"/:title/\"\n");
    write("content/posts/day.html", "---\ntitle: Day\ndate: 2019-01-05\nslug: unseen-day\n---\n<p>Text.</p>\n");
    write("content/notes/trip/index.md", "---\ntitle: Trip\nslug: unseen-trip\nheadless: true\n---\nText.\n");
    write("content/notes/trip/map.png", "png");
    import_site();
    EXPECT_TRUE(fs::exists(project() / "content/posts/day/index.md"));
    EXPECT_TRUE(fs::exists(project() / "content/notes/trip/map.png"));
    const std::optional<fs::path> hugo = hugo_output();
    for (const fs::path& folder : {project() / "public", hugo.value_or(project() / "public")}) {
        EXPECT_TRUE(fs::exists(folder / "2019/01/day/index.html")) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(entry.path().string().find("unseen"), std::string::npos) << entry.path();
            EXPECT_EQ(test_support::read_all(entry.path()).find("unseen"), std::string::npos) << entry.path();
        }
    }
}

// Hugo takes any one of several spellings of a key with capitals: where they disagree on a value
// the new page takes, the report says which one it has.
TEST_F(HugoTree, SpellingsThatDisagreeAreNamed) {
    write_plain_site();
    write("content/p/title.md", "---\nTitle: 0x1F\nTITLE: Plain title\nslug: s\nSlug: s\n---\nText.\n");
    write("content/p/tags.md", "---\ntitle: T\nTags: [a]\nTAGS: [b]\ntitle: U\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Problems      2:\n"
                          "                  p/tags.md: Tags and TAGS disagree, and Hugo takes either; qel took Tags\n"
                          "                  p/title.md: Title and TITLE disagree, and Hugo takes either; qel took Title\n"),
              std::string::npos)
        << report;
    EXPECT_NE(page("p/s/index.md").find("title = \"31\""), std::string::npos) << page("p/s/index.md");
    EXPECT_TRUE(fs::exists(project() / "public/p/s/index.html"));
}

// A lastmod in two spellings with capitals that disagree: Hugo takes either from build to build,
// so the new page has no updated date, and the report says why. The lower-case spelling always
// gives way to one with capitals.
TEST_F(HugoTree, LastmodSpellingsThatDisagreeAreLeftOutAndNamed) {
    write_plain_site();
    write("layouts/_default/single.html", "{{ .Lastmod.Format \"2006-01-02\" }}");
    write("content/p/either.md", "---\ntitle: E\ndate: 2020-01-01\nlastMod: 2021-02-02\nLASTMOD: 2022-03-03\n---\nText.\n");
    write("content/p/capitals.md", "---\ntitle: C\ndate: 2020-01-01\nlastmod: 2021-02-02\nLASTMOD: 2022-03-03\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("p/either.md: its lastmod is left out: lastMod and LASTMOD disagree, and Hugo takes either\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("p/capitals.md"), std::string::npos) << report;
    EXPECT_EQ(page("p/either/index.md").find("updated"), std::string::npos) << page("p/either/index.md");
    EXPECT_NE(page("p/capitals/index.md").find("updated = \"2022-03-03"), std::string::npos) << page("p/capitals/index.md");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(test_support::read_all(*hugo / "p/capitals/index.html"), "2022-03-03");
        EXPECT_THAT(test_support::read_all(*hugo / "p/either/index.html"), ::testing::AnyOf("2021-02-02", "2022-03-03"));
    }
}


// A section that Hugo doesn't render, and that is also dated later or expired, keeps back what
// lies below it.
const ValueCase kHidingCases[] = {
    {"x/_index.md", "outputs: [json]\nexpiryDate: 2020-01-01\n", false},
    {"x/a.md", "", false},
    {"y/_index.md", "_build: {render: never}\npublishDate: 2099-01-01\n", false},
    {"y/b.md", "", false},
    {"z/_index.md", "cascade: {_target: {path: /z/b.md}, publishDate: 2099-01-01}\noutputs: [json]\n", false},
    {"z/c.md", "publishDate: 2020-01-01\n", false},
};

TEST_F(HugoValueTree, SectionsNotRenderedAndDatedKeepBackTheirPages) {
    const std::string report = import_and_check(kHidingCases);
    EXPECT_NE(report.find("content/x/a.md: Hugo did not publish it (it lies below content/x/_index.md, which Hugo did not publish)"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace qel
