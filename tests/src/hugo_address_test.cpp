// The address plan: the address Hugo served each page at, its folder in the new project, and the
// aliases that keep old addresses working.
#include <gtest/gtest.h>

#include <fstream>

#include "hugo.h"
#include "hugo_addresses.h"
#include "hugo_settings.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Checked against the addresses Hugo 0.111 wrote for slugs of these texts.
TEST(HugoCleanUrlPath, Characters) {
    struct Case {
        const char* text;
        bool lower;
        bool remove_accents;
        const char* expected;
    };
    const Case cases[] = {
        {"Hello World!", true, false, "hello-world"},
        {"a - b", true, false, "a-b"},
        {"a- b a -b a !- b", true, false, "a-b-a-b-a-b"},
        {"Ö/a+b", true, false, "ö/a+b"},
        {"Ö/a+b", false, false, "Ö/a+b"},
        {"  trimmed  ", true, false, "trimmed"},
        {"x a ", true, false, "x-a"},
        {"/posts/x a /", true, false, "/posts/x-a-/"},
        {"tab\tand\nline\u00a0x\u2003y", true, false, "tab-and-line-x-y"},
        {"a  b", true, false, "a-b"},
        {"50% off", true, false, "50-off"},
        {"100%25 A%2Fb a%zz x%2", true, false, "100%25-a%2fb-azz-x2"},
        {"x?y#z&w a@b\\c ~_.", true, false, "xy#zw-a@b\\c-~_."},
        {"a|b*c\"d'e(f)g[h]i{j}k<l>m,n;o:p=q$r^s`t", true, false, "abcdefghijklmnopqrst"},
        {"ΑΒΓ ½ Ⅻ", true, false, "αβγ"},
        {"straße", false, false, "straße"},
        {"İ", true, false, "i"},
        {"e\u0301a", true, false, "e\u0301a"},
        {"Über Café e\u0301a", true, true, "uber-cafe-ea"},
        {"Über", false, true, "Uber"},
    };
    for (const Case& c : cases) EXPECT_EQ(hugo::sanitized_path(c.text, c.lower, c.remove_accents), c.expected) << c.text;
}

class HugoPlan : public ::testing::Test {
protected:
    void write(const fs::path& relative, std::string_view text) {
        const fs::path path = temp_.path() / "content" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Each page as "source old new-folder aliases...".
    std::vector<std::string> plan(std::string_view settings = "") {
        auto parsed = hugo::parse_toml_document(settings);
        site_ = hugo::site_from_settings(std::get<HugoValue>(parsed));
        report_ = {};
        hugo::ContentFiles files = hugo::read_content_pages(hugo::HugoFolder{fs::canonical(temp_.path()), site_}, report_);
        // Later than every date the pages give: only drafts are kept back.
        hugo::mark_publication(files.pages, site_, Instant{4102444800, 0});
        hugo::hugo_permalink(files.pages, site_, report_);
        pages_ = std::move(files.pages);
        std::vector<std::string> lines;
        for (const HugoPage& page : pages_) {
            std::string line = page.source_path + " " + page.old_url + " " + page.new_folder;
            for (const std::string& alias : page.page_aliases) line += " " + alias;
            lines.push_back(line);
        }
        return lines;
    }

    test_support::TempFolder temp_;
    HugoSite site_;
    ImportReport report_;
    std::vector<HugoPage> pages_;
};

using Lines = std::vector<std::string>;

TEST_F(HugoPlan, SectionAndSlug) {
    write("posts/hello.md", "+++\n+++\n");
    EXPECT_EQ(plan(), Lines{"posts/hello.md /posts/hello/ posts/hello"});
    write("posts/hello.md", "+++\nslug = \"Hi There\"\n+++\n");
    EXPECT_EQ(plan(), Lines{"posts/hello.md /posts/hi-there/ posts/hi-there"});
    EXPECT_EQ(plan("uglyURLs = true"), Lines{"posts/hello.md /posts/hi-there.html posts/hi-there /posts/hi-there.html"});
    EXPECT_EQ(report_.alias_pairs, (std::vector<std::pair<std::string, std::string>>{{"/posts/hi-there.html", "/posts/hi-there/"}}));
}

TEST_F(HugoPlan, PermalinkPatterns) {
    write("posts/day.md", "+++\ntitle = \"A Day\"\ndate = 2021-03-04T10:00:00Z\n+++\n");
    write("posts/undated.md", "+++\ntitle = \"A Day\"\n+++\n");
    write("posts/later.md", "---\ntitle: Later\npublishdate: \"2020-12-31 10:00\"\n---\n");
    write("posts/named.md", "+++\ntitle = \"T\"\nslug = \"My Slug\"\ndate = \"2021-03-04\"\n+++\n");
    write("Posts/upper.md", "+++\ntitle = \"U\"\n+++\n");
    write("posts/pub.md", "---\ntitle: Pub\npubdate: 2021-05-06\n---\n");
    write("posts/old.md", "---\ntitle: Old\ndate: \"0099-02-03\"\n---\n");
    // As Hugo 0.111 gives them: the date may come from pubdate; a page without a date it can read
    // (a time needs its seconds) has the zero time, year 1; a year is written without leading zeros.
    EXPECT_EQ(plan("[permalinks]\nposts = \"/:year/:month/:slug/\""),
              (Lines{"Posts/upper.md /posts/upper/ posts/upper",
                     "posts/day.md /2021/03/a-day/ posts/day /2021/03/a-day/",
                     "posts/later.md /1/01/later/ posts/later /1/01/later/",
                     "posts/named.md /2021/03/my-slug/ posts/my-slug /2021/03/my-slug/",
                     "posts/old.md /99/02/old/ posts/old /99/02/old/",
                     "posts/pub.md /2021/05/pub/ posts/pub /2021/05/pub/",
                     "posts/undated.md /1/01/a-day/ posts/undated /1/01/a-day/"}));
}

TEST_F(HugoPlan, PermalinkTokens) {
    write("blog/deep/x.md", "+++\ntitle = \"The Title\"\ndate = 2021-03-04\nslug = \"S l\"\n+++\n");
    const std::pair<const char*, const char*> cases[] = {
        {":monthname/:day", "/march/04/"},
        {":yearday/:weekday/:weekdayname", "/63/4/thursday/"},
        {":title/:filename/:contentbasename", "/the-title/x/x/"},
        {":slugorfilename/:slugorcontentbasename", "/s-l/s-l/"},
        {":section/:sections", "/blog/blog/"},
        {"/x/:year.html", "/x/2021.html/"},
        {"/x/:year/../:slug", "/x/s-l/"},
        {"/50%25/:slug+:year/", "/50/s-l-2021/"},
        {"/50%/:slug/", "/blog/deep/s-l/"},
        {"a::year", "/a2021/"},
        // Hugo refuses to build with a token it doesn't know; its text is cleaned as any other.
        {"/x/:Year/:unknown", "/x/year/unknown/"},
    };
    for (const auto& [pattern, expected] : cases) {
        const Lines lines = plan(std::string("[permalinks]\nblog = \"") + pattern + "\"");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(std::string("blog/deep/x.md ") + expected + " ")) << pattern << ": " << lines[0];
    }
}

// The new folder is named after the slug only where Hugo's address was made with it; else after
// the file, as for a page without a slug.
TEST_F(HugoPlan, TheFolderTakesTheSlugOnlyWhereHugosAddressDid) {
    write("blog/deep/x.md", "+++\ntitle = \"The Title\"\ndate = 2021-03-04\nslug = \"S l\"\n+++\n");
    const std::pair<const char*, const char*> cases[] = {
        {"", "blog/deep/s-l"},
        {"[permalinks]\nblog = \"/:slug/\"", "blog/deep/s-l"},
        {"[permalinks]\nblog = \"/:year/:slugorfilename\"", "blog/deep/s-l"},
        {"[permalinks]\nblog = \"/50%/:title/\"", "blog/deep/s-l"},
        {"[permalinks]\nblog = \"/:year/:month/:title/\"", "blog/deep/x"},
        {"[permalinks]\nblog = \"/:section/:filename/\"", "blog/deep/x"},
        {"[permalinks]\nother = \"/:title/\"", "blog/deep/s-l"},
    };
    for (const auto& [settings, folder] : cases) {
        ASSERT_EQ(plan(settings).size(), 1u);
        EXPECT_EQ(pages_.front().new_folder, folder) << settings;
    }
}

// Checked against Hugo 0.111: a section's table entry makes its pages and its list ugly; a page
// names its section as its folder is written, while the table's names are lower-cased.
TEST_F(HugoPlan, UglyUrlsPerSection) {
    write("posts/_index.md", "+++\n+++\n");
    write("posts/deep/_index.md", "+++\n+++\n");
    write("posts/deep/a.md", "+++\n+++\n");
    write("News/b.md", "+++\n+++\n");
    write("top.md", "+++\naliases = [\"/old/\"]\n+++\n");
    const std::string table = "[uglyURLs]\nposts = true\nnews = true\n";
    const Lines ugly{"News/b.md /news/b/ news/b", "posts/_index.md /posts.html posts /posts.html",
                     "posts/deep/_index.md /posts/deep.html posts/deep /posts/deep.html",
                     "posts/deep/a.md /posts/deep/a.html posts/deep/a /posts/deep/a.html", "top.md /top/ top /old/"};
    EXPECT_EQ(plan(table), ugly);
    EXPECT_EQ(plan("uglyURLs = \"true\"\n").back(), "top.md /top.html top /top.html /old.html");
    for (const char* no : {"uglyURLs = 1\n", "uglyURLs = \"yes\"\n", "uglyURLs = [\"posts\"]\n", "[uglyURLs]\nposts = 1\n"}) {
        EXPECT_EQ(plan(no)[1], "posts/_index.md /posts/ posts") << no;
    }
}

// Checked against Hugo 0.111: in a site of several languages on one host, /en/ redirected to the
// front page of the default language at the top.
TEST_F(HugoPlan, TheDefaultLanguagesFolderLeadsToTheFrontPage) {
    write("_index.md", "+++\n+++\n");
    write("about.fi.md", "+++\n+++\n");
    const std::string languages = "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n";
    EXPECT_EQ(plan(languages), (Lines{"_index.md /  /en/", "about.fi.md /fi/about/ about /fi/about/"}));
    EXPECT_EQ(plan("disableLanguages = ['fi']\n" + languages)[0], "_index.md / ");
    EXPECT_EQ(plan(languages + "baseURL = 'https://en.example/'\n")[0], "_index.md / ");
    EXPECT_TRUE(report_.problems.empty());
    fs::remove(temp_.path() / "content/_index.md");
    plan(languages);
    EXPECT_EQ(report_.problems, Lines{"/en/: Hugo redirected it to the front page, which the Hugo site has no page file of; to keep "
                                      "it, add aliases = [\"/en/\"] to content/index.md"});
}

// Checked against Hugo 0.111: a front page for every language it published, and a list for every
// top section of a language's pages, in lower case where no page file of that language stands for it.
TEST_F(HugoPlan, ListsHugoWroteWithoutAPageFile) {
    for (const char* file : {"posts/a.md", "Docs/_index.md", "Docs/b.fi.md", "News/deep/c.md", "d.md"}) write(file, "+++\n+++\n");
    write("Old/f.md", "+++\ndraft = true\n+++\n");
    write("Old/e.md", "+++\ndraft = true\n+++\n");
    const std::string languages = "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n[languages.sv]\nweight = 3\ndisabled = true\n";
    plan("[uglyURLs]\nnews = true\n" + languages);
    EXPECT_EQ(hugo::list_addresses(pages_, site_), (Lines{"/", "/docs/", "/fi/", "/fi/docs/", "/news.html", "/posts/"}));
    plan("disableKinds = ['section']\ndefaultContentLanguageInSubdir = true\n" + languages);
    EXPECT_EQ(hugo::list_addresses(pages_, site_), (Lines{"/en/", "/fi/"}));
}

// Checked against Hugo 0.111: the index page of a section is named after the section's folder.
TEST_F(HugoPlan, TheIndexPageOfASectionGoesByItsFolder) {
    write("blog/_index.md", "+++\n+++\n");
    write("blog/index.md", "+++\n+++\n");
    EXPECT_EQ(plan("[permalinks]\nblog = \"/:filename/:slugorfilename/\"\n")[1], "blog/index.md /blog/blog/ blog/index /blog/blog/");
    EXPECT_EQ(plan()[1], "blog/index.md /blog/ blog/index /blog/");
}

TEST_F(HugoPlan, KeptCaseAndLanguages) {
    write("Docs/Intro.md", "+++\n+++\n");
    write("fr/about.fi.md", "+++\n+++\n");
    write("_index.fi.md", "+++\n+++\n");
    write("fr/_index.fi.md", "+++\n+++\n");
    EXPECT_EQ(plan("disablePathToLower = true\n[languages.en]\n[languages.fi]"),
              (Lines{"Docs/Intro.md /Docs/Intro/ docs/intro /Docs/Intro/", "_index.fi.md /fi/  /fi/",
                     "fr/_index.fi.md /fi/fr/ fr /fi/fr/", "fr/about.fi.md /fi/fr/about/ fr/about /fi/fr/about/"}));
}

// The new site publishes the one language file of a folder without a main page at the folder's
// own address, so that address is the page's, never an alias of it.
TEST_F(HugoPlan, LanguageOnlyFoldersAreAtTheFolderAddress) {
    write("moved.md", "+++\nurl = \"/old/path/\"\n+++\n");
    write("moved.fi.md", "+++\nurl = \"/siirretty/\"\n+++\n");
    write("both.md", "+++\n+++\n");
    write("both.fi.md", "+++\n+++\n");
    write("two.fi.md", "+++\n+++\n");
    write("two.sv.md", "+++\n+++\n");
    write("english.en.md", "+++\n+++\n");
    write("english.sv.md", "+++\n+++\n");
    plan("defaultContentLanguage = \"de\"\n[languages.de]\n[languages.en]\n[languages.fi]\n[languages.sv]");
    std::vector<std::string> addresses;
    for (const HugoPage& page : pages_) {
        std::string line = page.source_path + " " + hugo::new_address(page);
        for (const std::string& alias : page.page_aliases) line += " " + alias;
        addresses.push_back(line);
    }
    // Of two language files without index.en.md the build could choose neither: the first becomes
    // the folder's index.md.
    EXPECT_EQ(addresses, (Lines{"both.fi.md /both/fi/ /fi/both/", "both.md /both/", "english.en.md /english/ /en/english/",
                                "english.sv.md /english/sv/ /sv/english/", "moved.fi.md /siirretty/", "moved.md /old/path/",
                                "two.fi.md /two/ /fi/two/", "two.sv.md /two/sv/ /sv/two/"}));
    std::vector<std::string> files;
    for (const HugoPage& page : pages_) files.push_back(hugo::language_index_name("content", page).string());
    EXPECT_EQ(files, (Lines{"content/both/index.fi.md", "content/both/index.md", "content/english/index.en.md",
                            "content/english/index.sv.md", "content/siirretty/index.fi.md", "content/old/path/index.md",
                            "content/two/index.md", "content/two/index.sv.md"}));
}

TEST_F(HugoPlan, UrlGivesTheAddressAndTheFolder) {
    write("a.md", "+++\nurl = \"/old/path/\"\n+++\n");
    write("b.md", "+++\nurl = \"/feed.xml\"\n+++\n");
    write("c.fi.md", "+++\nurl = \"/fi/x/\"\n+++\n");
    write("d.md", "+++\nurl = \"/\"\n+++\n");
    write("e.md", "+++\nurl = \"old/!!!/\"\n+++\n");
    write("f.md", "+++\nurl = \"/Über Uns\"\n+++\n");
    EXPECT_EQ(plan("[languages.en]\n[languages.fi]"), (Lines{"a.md /old/path/ old/path", "b.md /feed.xml b", "c.fi.md /fi/x/ x /fi/x/",
                             "d.md / ", "e.md /old/!!!/ e /old/!!!/", "f.md /Über Uns/ uber-uns /Über Uns/"}));
}

TEST_F(HugoPlan, FolderCollisionsGetANumber) {
    write("posts/hello.md", "+++\n+++\n");
    write("posts/hello/index.md", "+++\n+++\n");
    write("_index.md", "+++\n+++\n");
    write("index.md", "+++\n+++\n");
    write("posts/hello.fi.md", "+++\n+++\n");
    write("notes/a.md", "+++\nslug = \"b\"\n+++\n");
    write("notes/b.md", "+++\n+++\n");
    // In a site of several languages /en/ leads to the front page, as Hugo's redirect did. The
    // bundle takes the place of posts/hello.md, which Hugo passes over. Beside _index.md, index.md
    // is an ordinary page at the front page's address.
    EXPECT_EQ(plan("[languages.en]\n[languages.fi]"),
              (Lines{"_index.md /  /en/", "index.md / index /", "notes/a.md /notes/b/ notes/b", "notes/b.md /notes/b/ notes/b-2 /notes/b/",
                     "posts/hello.fi.md /fi/posts/hello/ posts/hello /fi/posts/hello/", "posts/hello/index.md /posts/hello/ posts/hello"}));
    EXPECT_EQ(report_.problems, (Lines{"notes/b.md and notes/a.md want the same folder; notes/b.md got content/notes/b-2/"}));
}

TEST_F(HugoPlan, HugoAliases) {
    write("posts/hello.md", "+++\naliases = [\"old-name\", \"/x.html\", \"/posts/hello/\", \"/y\", \"/y/\", \"z.htm\"]\n+++\n");
    write("posts/ugly.md", "+++\naliases = \"old-name\"\n+++\n");
    write("posts/bad.md", "+++\naliases = [\"a\", 3, {b = 1}]\n+++\n");
    EXPECT_EQ(plan(), (Lines{"posts/bad.md /posts/bad/ posts/bad",
                             "posts/hello.md /posts/hello/ posts/hello /posts/old-name/ /x.html /y/ /posts/z.htm",
                             "posts/ugly.md /posts/ugly/ posts/ugly /posts/old-name/"}));
    EXPECT_EQ(plan("uglyURLs = true"),
              (Lines{"posts/bad.md /posts/bad.html posts/bad /posts/bad.html",
                     "posts/hello.md /posts/hello.html posts/hello /posts/hello.html /posts/old-name.html /x.html /y.html "
                     "/posts/z.htm.html",
                     "posts/ugly.md /posts/ugly.html posts/ugly /posts/ugly.html /posts/old-name.html"}));
}

// A '..' segment could lead an alias page out of the new project or into the old public folder.
// Hugo cleans an alias as a path, with '..' stopping at the top of the site, so such an alias
// leads where Hugo's did; what is left is no address of a folder and is left out.
TEST_F(HugoPlan, AddressesThatClimbAreLeftOutWithANote) {
    write("a.md", "+++\naliases = [\"../../etc/x\", \"/ok/\", \"/a/..?x\", \"/b/../\"]\nurl = \"/../../up/\"\n+++\n");
    write("b.md", "+++\nslug = \"../../evil\"\n+++\n");
    // Hugo cleans a slug's '..' as a path's: it wrote the page at /evil/.
    EXPECT_EQ(plan(), (Lines{"a.md /a/ a /etc/x/ /ok/", "b.md /evil/ evil"}));
    EXPECT_EQ(report_.problems, (Lines{"a.md: url /../../up/ left out, it holds a '..' segment",
                                       "a.md: alias /a/..?x left out, it holds a '..' segment",
                                       "a.md: alias /b/../ left out, it leads to the front page"}));
}

TEST(HugoPageTitle, TitleOrNameOrNothing) {
    HugoPage page;
    page.page_name = "hello_wörld";
    EXPECT_EQ(hugo::page_title(page), "Hello world");
    page.hugo_front_matter = HugoValue{HugoTable{{"Title", HugoValue{std::string("Given")}}}};
    EXPECT_EQ(hugo::page_title(page), "Given");
    page.hugo_front_matter = HugoValue{HugoTable{{"title", HugoValue{std::string("")}}}};
    page.page_kind = HugoPageKind::home;
    EXPECT_EQ(hugo::page_title(page), "");
}

}  // namespace
}  // namespace qel
