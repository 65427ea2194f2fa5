// Whole imports of small Hugo trees, each holding something that went wrong on a real site: what
// the import can't carry over stays as it was and is named in the report, and nothing Hugo kept
// back is published.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hugo_built_site.h"
#include "hugo_import.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class HugoTree : public ::testing::Test {
protected:
    void write(const fs::path& relative, std::string_view text) const { temp_.write(fs::path("site") / relative, text); }

    // Imports the tree; gives the report.
    std::string import_site() {
        auto outcome = hugo::import_hugo(temp_.path() / "site", project().string(), {}, HintLevel::Off, CivilDate{2026, 1, 1});
        if (const auto* failure = std::get_if<Diagnostic>(&outcome)) {
            ADD_FAILURE() << failure->message;
            return {};
        }
        return std::get<ImportOutcome>(outcome).report_text;
    }

    fs::path project() const { return temp_.path() / "new"; }
    std::string page(const fs::path& relative) const { return test_support::read_all(project() / "content" / relative); }
    std::string published(const fs::path& relative) const { return test_support::read_all(project() / "public" / relative); }

    test_support::TempFolder temp_;
};

// A theme's own figure takes its picture from link=; an image without an address would be
// published as <img src="">.
TEST_F(HugoTree, FigureAndImageWithoutSourceStayAndAreReported) {
    write("hugo.toml", "title = \"T\"\n");
    write("layouts/shortcodes/figure.html", "<img src=\"{{ .Get \"link\" }}\">");
    write("layouts/shortcodes/img.html", "{{/* by Veln Quorvane */}}");
    write("content/post.md",
          "+++\ntitle = \"P\"\n+++\n{{< figure link=\"/sphere.jpg\" alt=\"Sphere\" >}}\n\n{{< figure src=\" \" >}}\n\n"
          "{{< img alt=\"Lake\" >}}\n\n{{< figure src=\"a.jpg\" alt=\"A\" >}}\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Shortcodes    3 not converted; edit these by hand:\n"
                          "                  content/post.md:4: figure (no src)\n"
                          "                  content/post.md:6: figure (no src)\n"
                          "                  content/post.md:8: img (no src)\n"),
              std::string::npos)
        << report;
    const std::string body = page("post/index.md");
    EXPECT_NE(body.find("{{< figure link=\"/sphere.jpg\" alt=\"Sphere\" >}}"), std::string::npos) << body;
    EXPECT_NE(body.find("![A](a.jpg)"), std::string::npos) << body;
    EXPECT_EQ(published("post/index.html").find("src=\"\""), std::string::npos);
}

TEST_F(HugoTree, ClosingTagsWithWhiteSpaceAfterTheDelimiter) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/code.md", "+++\ntitle = \"Code\"\n+++\n{{< highlight go >}}\nx := 1\n{{</ highlight >}}\n\n"
                             "{{< highlight go >}}\ny := 2\n{{< / highlight >}}\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("Shortcodes"), std::string::npos) << report;
    EXPECT_TRUE(page("code/index.md").ends_with("+++\n\n```go\nx := 1\n```\n\n```go\ny := 2\n```\n")) << page("code/index.md");
}

TEST_F(HugoTree, HeadlessBundleBecomesADraft) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/homepage/index.md", "---\nheadless: true\n---\n");
    write("content/homepage/work.md", "---\ntitle: Work\n---\nPrivate fragment.\n");
    write("content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(page("homepage/index.md").find("\ndraft = true\n"), std::string::npos) << page("homepage/index.md");
    EXPECT_EQ(report.find("headless (1)"), std::string::npos) << "the key is used, not kept as a comment";
    EXPECT_NE(report.find("homepage/index.md: a headless bundle, which Hugo didn't publish; imported as a draft"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public" / "homepage"));
    EXPECT_NE(report.find("\nOld addresses: 1 of 1 work"), std::string::npos) << report;
}

TEST_F(HugoTree, ReferenceInAnotherLetterCase) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/functions/safeHTML.md", "+++\ntitle = \"safeHTML\"\n+++\nText.\n");
    write("content/post.md", "+++\ntitle = \"P\"\n+++\nSee [it]({{< relref \"functions/safehtml\" >}}).\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("Shortcodes"), std::string::npos) << report;
    EXPECT_NE(page("post/index.md").find("See [it](/functions/safehtml/)."), std::string::npos) << page("post/index.md");
}

// Hugo numbers from 1 (intro, intro-1, intro-2), we from 2: the third heading's old id would be
// the second heading's id.
TEST_F(HugoTree, ThreeHeadingsWithOneTextKeepHugosIdsOnce) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n## Intro\n\nOne.\n\n## Intro\n\nTwo.\n\n## Intro\n\nThree.\n");
    write("content/q.md", "+++\ntitle = \"Q\"\n+++\n[third](/p/#intro-2)\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
    std::vector<std::string> ids = test_support::element_ids(published("p/index.html"));
    std::erase_if(ids, [](const std::string& id) { return !id.starts_with("intro"); });
    EXPECT_EQ(ids, (std::vector<std::string>{"intro", "intro-1", "intro-2"}));
    const std::string html = published("p/index.html");
    EXPECT_LT(html.find("id=\"intro-2\""), html.find("Three."));
    EXPECT_GT(html.find("id=\"intro-2\""), html.find("Two."));
    EXPECT_NE(page("q/index.md").find("[third](/p/#intro-2)"), std::string::npos);
}

struct RawHtmlCase {
    const char* name;
    const char* settings;
    const char* listed;
};

class HugoTreeRawHtml : public HugoTree, public ::testing::WithParamInterface<RawHtmlCase> {};

// Hugo writes "raw HTML omitted" unless the settings allow it; the new site publishes the HTML.
TEST_P(HugoTreeRawHtml, PagesWithHtmlHugoLeftOutAreListed) {
    write("hugo.toml", GetParam().settings);
    write("content/html.md", "+++\ntitle = \"H\"\n+++\nAn inclusion as a <script> tag.\n");
    write("content/comment.md", "+++\ntitle = \"C\"\n+++\nText <!--more--> more.\n\n<!-- a note -->\n");
    write("content/code.md", "+++\ntitle = \"K\"\n+++\n{{< highlight html >}}\n<div>x</div>\n{{< /highlight >}}\n`<b>`\n");
    write("content/inline.md", "+++\ntitle = \"I\"\n+++\n{{< unknown >}}\n<style>p {}</style>\n{{< /unknown >}}\n");
    const std::string report = import_site();
    EXPECT_NE(report.find(GetParam().listed), std::string::npos) << report;
}

const RawHtmlCase kRawHtmlCases[] = {
    {"HugoLeftItOut", "title = \"T\"\n",
     "  Raw HTML      1 pages hold HTML that Hugo left out (\"raw HTML omitted\"); qel publishes it,\n"
     "                so look at these before publishing:\n"
     "                  content/html.md\n\nOld addresses"},
    {"HugoPublishedIt", "title = \"T\"\n[markup.goldmark.renderer]\nunsafe = true\n", "  Shortcodes    1 not converted; edit these by hand:\n"
                                                                                       "                  content/inline.md:4: unknown\n\nOld addresses"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeRawHtml, ::testing::ValuesIn(kRawHtmlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Settings the import doesn't read

TEST_F(HugoTree, ContentFolderOfTheDefaultLanguageIsRead) {
    write("hugo.toml", "title = \"T\"\ndefaultContentLanguage = \"en\"\n[languages.en]\ncontentDir = \"content/en\"\n"
                       "[languages.fi]\ncontentDir = \"content/fi\"\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    write("content/fi/tietoa.md", "+++\ntitle = \"Tietoa\"\n+++\nTeksti.\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.starts_with("Imported 1 pages and 0 list pages")) << report;
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "about" / "index.md"));
    EXPECT_NE(report.find("  Settings      from hugo.toml\n"
                          "                  content of language fi is in content/fi (languages.fi.contentDir): not read; "
                          "qel reads one content folder, so copy its pages into content/en as NAME.fi.md and import again\n"),
              std::string::npos)
        << report;
}

TEST_F(HugoTree, LanguageFolderInsideTheContentFolderIsNoSection) {
    write("hugo.toml", "title = \"T\"\n[languages.en]\nweight = 1\n[languages.fi]\ncontentDir = \"content/fi\"\n");
    write("content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    write("content/fi/tietoa.md", "+++\ntitle = \"Tietoa\"\n+++\nTeksti.\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.starts_with("Imported 1 pages and 0 list pages")) << report;
    EXPECT_FALSE(fs::exists(project() / "content" / "fi"));
    EXPECT_NE(report.find("content of language fi is in content/fi (languages.fi.contentDir): not read;"), std::string::npos)
        << report;
}

TEST_F(HugoTree, SettingsFilesBesideTheOneReadAreNamed) {
    write("config/_default/hugo.toml", "title = \"T\"\n");
    write("config/_default/languages.toml", "[en]\ncontentDir = \"content/en\"\n");
    write("config/_default/params.toml", "contentDir = \"docs\"\n");
    write("config/_default/menus.yaml", "main: []\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Settings      from config/_default/hugo.toml\n"
                          "                  content of language en is in content/en (languages.en.contentDir in "
                          "config/_default/languages.toml): not read; set contentDir = \"content/en\" at the top of "
                          "config/_default/hugo.toml and import again\n"
                          "                  config/_default/menus.yaml: not read, only config/_default/hugo.toml is; move any "
                          "contentDir, languages, permalinks or markup settings into that file and import again\n"
                          "                  contentDir = \"docs\" is set in config/_default/params.toml, which was not read; "
                          "set it at the top of config/_default/hugo.toml and import again\n"),
              std::string::npos)
        << report;
}

// ---- What Hugo published that the new site has in another form

TEST_F(HugoTree, SectionsWithoutListPageAreNamed) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/post/one.md", "+++\ntitle = \"One\"\n+++\nText.\n");
    write("content/post/deep/two.md", "+++\ntitle = \"Two\"\n+++\nText.\n");
    write("content/docs/_index.md", "+++\ntitle = \"Docs\"\n+++\n");
    write("content/docs/a.md", "+++\ntitle = \"A\"\n+++\nText.\n");
    write("content/drafts/d.md", "+++\ntitle = \"D\"\ndraft = true\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Sections      1 sections Hugo listed that have no page here; where you want one,\n"
                          "                add an index.md with template = \"list.html\":\n"
                          "                  content/post/\n"),
              std::string::npos)
        << report;
}

TEST_F(HugoTree, StarterFileGivesWayToAPageAtItsAddress) {
    write("hugo.toml", "title = \"T\"\nbaseURL = \"https://example.org/\"\n");
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    write("content/feed.md", "+++\ntitle = \"Feed\"\nurl = \"/feed.xml\"\n+++\nOur feed.\n");
    write("content/news/_index.md", "+++\ntitle = \"News\"\n+++\n");
    write("content/old.md", "+++\ntitle = \"Old\"\nurl = \"/news/index.xml\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("                  content/feed.xml of the starter: left out, feed.md takes its address /feed.xml\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  content/news/index.xml of the starter: left out, old.md takes its address "
                          "/news/index.xml\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "content" / "feed.xml"));
    EXPECT_FALSE(fs::exists(project() / "content" / "news" / "index.xml"));
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "index.xml")) << "the front page's feed stays";
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "index.md"));
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// ---- Files the import can't or mustn't read

TEST_F(HugoTree, LinksOutOfTheSiteAreSkippedWithTheReason) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const fs::path secret = temp_.write("secret.md", "+++\ntitle = \"Secret\"\n+++\npassword\n");
    fs::create_symlink(secret, temp_.path() / "site" / "content" / "leak.md");
    fs::create_symlink(temp_.path() / "nowhere.md", temp_.path() / "site" / "content" / "gone.md");
    write("static/robots.txt", "robots");
    fs::create_symlink(secret, temp_.path() / "site" / "static" / "leak.txt");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Skipped       3:\n"
                          "                  gone.md: a link that leads nowhere\n"
                          "                  leak.md: a link out of the Hugo site\n"
                          "                  static/leak.txt: a link out of the Hugo site\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "content" / "leak"));
    EXPECT_FALSE(fs::exists(project() / "content" / "leak.txt"));
}

TEST_F(HugoTree, PageInLatin1IsConvertedAndOtherBytesAreSkipped) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/cafe.md", "+++\ntitle = \"Caf\xe9\"\n+++\nCaf\xe9 au lait \xa0\xbd.\n");
    write("content/binary.md", std::string("+++\n+++\n\x00\x01\xff\xfe", 12));
    const std::string report = import_site();
    EXPECT_EQ(page("cafe/index.md"), "+++\ntitle = \"Caf\u00e9\"\n+++\n\nCaf\u00e9 au lait \u00a0\u00bd.\n");
    EXPECT_NE(report.find("                  cafe.md: not UTF-8; read as Latin-1 and written as UTF-8\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("                  binary.md: neither UTF-8 nor Latin-1 text\n"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "content" / "binary"));
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

TEST_F(HugoTree, ManyUnknownKeysListTheFirstThirty) {
    write("hugo.toml", "title = \"T\"\n");
    std::string front = "+++\ntitle = \"Keys\"\n";
    for (int n = 100; n < 135; ++n) front += ::fmt::format("k{} = 1\n", n);
    write("content/keys.md", front + "+++\nText.\n");
    const std::string report = import_site();
    std::string listed;
    for (int n = 100; n < 130; ++n) listed += ::fmt::format("{}k{} (1)", n == 100 ? "" : ", ", n);
    EXPECT_NE(report.find(::fmt::format("  Front matter  kept as comments, qel doesn't use: {} and 5 more\n", listed)),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace qel
