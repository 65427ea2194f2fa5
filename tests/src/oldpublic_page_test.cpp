/*
 * Tests what oldpublic::parse_old_page takes from one saved page without reading the disk: its
 * title, its published date from meta tags, entry-date markup or a year/month/day run in the path,
 * and any reason to leave it out. It also tests the word count, the last-modified date,
 * oldpublic::visible_text and links::output_address. Most cases are rows of the PAGE_CASES table,
 * which feed one parameterized test.
 */
#include <gtest/gtest.h>

#include <string>

#include "date.h"
#include "links.h"
#include "oldpublic.h"

namespace qel {
namespace {

// Turns a missing date into "none", so a table row can expect no date as plain text.
std::string date_text(const std::optional<CivilDate>& day) {
    return day ? date::iso_text(DateValue{*day, std::nullopt, std::nullopt}) : "none";
}

struct PageCase {
    const char* name;
    const char* path;
    const char* html;
    const char* title;
    const char* published;
    const char* reason;  // "" for none
};

// Makes gtest print a failing case by its name, not its raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class OldPage : public testing::TestWithParam<PageCase> {};

TEST_P(OldPage, TitleDateAndReason) {
    const PageCase& c = GetParam();
    OldPageRow row = oldpublic::parse_old_page(c.path, c.html);
    EXPECT_EQ(row.title, c.title);
    EXPECT_EQ(date_text(row.published), c.published);
    EXPECT_EQ(row.reason.value_or(""), c.reason);
}

constexpr const char* WORDPRESS = R"(<meta name="generator" content="WordPress 6.1">)";

// An entry-title heading wins; otherwise a single non-empty h1 wins, and two or more give the
// title element. Entities are decoded twice, so "&amp;lt;" ends as "<". A path date needs a valid
// month, and a later run in the path is used after a bad one. Only the exact title "404 Not Found"
// marks a not found page. A folder listing keeps its reason even on a WordPress page.
const PageCase PAGE_CASES[] = {
    {"EntryTitleWins", "a.html",
     R"(<title>Site</title><h1 class="entry-title">The &amp;lt; post</h1><h1>Other</h1>)", "The < post", "none", ""},
    {"TwoHeadingsGiveTheTitleElement", "a.html", "<title> Page &amp; co </title><h1>One</h1><H1 id=x>Two</H1>",
     "Page & co", "none", ""},
    {"EmptyHeadingIsDropped", "a.html", R"(<title>T</title><h1><img src=a.png></h1><h1>Real <b>one</b></h1>)",
     "Real one", "none", ""},
    {"HeadingNeedsItsEnd", "a.html", "<title>T</title><h1>Open", "T", "none", ""},
    {"H1xIsNoHeading", "a.html", "<title>T</title><h1x>No</h1x>", "T", "none", ""},
    {"PublishedTimeMeta", "a.html", R"(<meta property="article:published_time" content="2014-03-02T10:00:00+02:00">)",
     "", "2014-03-02", ""},
    {"BadMetaPassedOver", "a.html",
     R"(<meta property="article:published_time" content="soon"><meta property="article:published_time" content="2015-01-09">)",
     "", "2015-01-09", ""},
    {"BadMetaFallsToPath", "2014/03/02/x.html", R"(<meta property="article:published_time" content="soon">)", "",
     "2014-03-02", ""},
    {"EntryDateTime", "a.html", R"(<time class="published entry-date" datetime="2013-12-31T08:00">x</time>)", "",
     "2013-12-31", ""},
    {"EntryDateText", "a.html", R"(<span class="entry-date">March 2, 2014</span>)", "", "2014-03-02", ""},
    {"EntryDateTextMonthCase", "a.html", R"(<span class="entry-date">DECEMBER 31 +2014</span>)", "", "2014-12-31", ""},
    {"EntryDateTextNeedsThreePieces", "a.html", R"(<span class="entry-date">2nd March 2014</span>)", "", "none", ""},
    {"EntryDateTextOnlyFirst", "a.html",
     R"(<span class="entry-date">soon</span><span class="entry-date">March 2, 2014</span>)", "", "none", ""},
    {"MetaNameDate", "a.html", R"(<meta name="DATE" content="2011-05-06">)", "", "2011-05-06", ""},
    {"PathDate", "blog/2014/03/02/x.html", "", "", "2014-03-02", ""},
    {"PathMonth13", "2014/13/02/x.html", "", "", "none", ""},
    {"PathDateAfterBadRun", "2014/13/02/2015/01/02/x.html", "", "", "2015-01-02", ""},
    {"WordPressArchive", "a.html", R"(<meta name="generator" content="WordPress 6.1"><body class="archive date">)", "",
     "none", "WordPress archive page"},
    {"ArchiveClassWithoutWordPress", "a.html", R"(<body class="archive">)", "", "none", ""},
    {"NotSingular", "a.html", R"(<div id="content" class="a not_singular">)", "", "none", "WordPress list page"},
    {"ThemeFile", "wp-content/themes/x/readme.html", "<title>Readme</title>", "Readme", "none",
     "WordPress theme or plugin file"},
    {"ThemeFileBelow", "blog/wp-includes/a.html", "", "", "none", "WordPress theme or plugin file"},
    {"AtomFeed", "feed.html", "\n  <?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">", "", "none",
     "a feed, not a page"},
    {"XhtmlIsNoFeed", "a.html", "<?xml version=\"1.0\"?><html><title>X</title>", "X", "none", ""},
    {"OneEntryWithPost", "a.html", R"(<article class="hentry"><div class="entry-content">Text</div></article>)", "",
     "none", ""},
    {"OneEntryWithoutPost", "a.html", R"(<article class="hentry">Excerpt</article>)", "", "none", "list of posts"},
    {"TwoEntries", "a.html",
     R"(<div class="entry-content">x</div><article class="hentry"></article><article class="post hentry"></article>)",
     "", "none", "list of posts"},
    {"FolderListing", "files/index.html", "<title>Index of /files/</title>", "Index of /files/", "none",
     "folder listing"},
    {"FolderListingOnWordPress", "files/index.html", "<title>Index of /files/</title><meta name=\"generator\" content=\"WordPress\">",
     "Index of /files/", "none", "folder listing"},
    {"Redirect", "a.html", R"(<meta HTTP-EQUIV="Refresh" content="0; url=/b/">)", "", "none", "redirect"},
    {"NotFound", "a.html", "<title>404 Not Found</title>", "404 Not Found", "none", "not found page"},
    {"NotFoundWithDash", "a.html", "<title>404 - Not Found</title>", "404 - Not Found", "none", ""},
};

// Each instance is named after its case, so the name field must be a unique valid test name.
INSTANTIATE_TEST_SUITE_P(Cases, OldPage, testing::ValuesIn(PAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the entry-content text counts: the nav, the heading, the aside and the script inside the
// post are all left out, giving 3 words. The index.html path becomes its folder's URL.
TEST(OldPageText, WordPressPostCountsOnlyItsBody) {
    const std::string page = std::string("<html><head><title>Blog</title>") + WORDPRESS +
                             R"(</head><body class="single"><nav>Home About Contact</nav>
        <article class="hentry"><h1 class="entry-title">A post</h1>
        <div class="entry-content"><p>One two <b>three</b></p><script>var x = "no words";</script></div>
        </article><aside>Comments and more words</aside></body></html>)";
    OldPageRow row = oldpublic::parse_old_page("2014/03/02/a-post/index.html", page);
    EXPECT_EQ(row.title, "A post");
    EXPECT_EQ(row.words, 3U);
    EXPECT_EQ(row.url, "/2014/03/02/a-post/");
    EXPECT_FALSE(row.reason);
}

TEST(OldPageText, VisibleTextDropsHeadScriptAndStyleButKeepsHeader) {
    // Tags and the head are dropped and entities are decoded twice, so "a&amp;amp;b" becomes
    // "a&b". The header element is kept.
    EXPECT_EQ(oldpublic::visible_text("<HEAD><title>T</title></head><header>Site name</header>\n<p>a&amp;amp;b</p>"
                                      "<script>x<y</script><style>p{}</style>c"),
              "Site name a&b c");
    EXPECT_EQ(oldpublic::visible_text("a<script>never closed"), "a");
    // Only a tag named exactly script is dropped; "scripts" and "script2" keep their text.
    EXPECT_EQ(oldpublic::visible_text("<scripts>kept</scripts> <script2>also</script2>"), "kept also");
}

TEST(OldPageText, LastModified) {
    // The date must follow "Last modified" after spaces or a colon, in any letter case. A dash
    // stops it. A first match without a date is passed over for a later one, and text in the head
    // is not searched.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>Last modified: 2014-03-02</p>", "2014-03-02"},
        {"<p>LAST MODIFIED \n:2014-03-02 by me</p>", "2014-03-02"},
        {"<p>Last Modified - 2014-03-02</p>", "none"},
        {"<p>Last modified soon. Last modified 2015-06-07</p>", "2015-06-07"},
        {"<head><title>Last modified 2014-03-02</title></head>", "none"},
    };
    for (const auto& [html, expected] : cases) {
        EXPECT_EQ(date_text(oldpublic::parse_old_page("a.html", html).modified), expected) << html;
    }
}

TEST(OldPageText, Urls) {
    EXPECT_EQ(links::output_address("index.html"), "/");
    EXPECT_EQ(links::output_address("blog/index.html"), "/blog/");
    EXPECT_EQ(links::output_address("blogindex.html"), "/blogindex.html");
    EXPECT_EQ(links::output_address("blog/2014/x.html"), "/blog/2014/x.html");
}

}  // namespace
}  // namespace qel
