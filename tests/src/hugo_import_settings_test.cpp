// Whole imports of small Hugo trees whose settings decide where Hugo published pages, or whether:
// content and settings folders, languages, taxonomies, aliases and addresses the file system
// can't hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hugo_import.h"
#include "hugo_tree.h"
#include "paths.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// ---- Settings the import doesn't read

TEST_F(HugoTree, ContentFolderOfTheDefaultLanguageIsRead) {
    // Two languages each name their own content folder, and en is the default, so the import reads
    // content/en alone; the Finnish page under content/fi is neither counted nor copied, and the
    // report says how to bring it in.
    write("hugo.toml", "title = \"T\"\ndefaultContentLanguage = \"en\"\n[languages.en]\ncontentDir = \"content/en\"\n"
                       "[languages.fi]\ncontentDir = \"content/fi\"\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    write("content/fi/tietoa.md", "+++\ntitle = \"Tietoa\"\n+++\nTeksti.\n");
    const std::string report = import_site();
    // The count is 1 because only about.md lies inside content/en; tietoa.md sits in the Finnish
    // folder, which is not read.
    EXPECT_TRUE(report.starts_with("Imported 1 pages and 0 list pages")) << report;
    // The language folder drops out of the path: content/en/about.md becomes the bundle
    // content/about/index.md at the top of the new project's content.
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "about" / "index.md"));
    // The advice sits indented under the Settings line, names the setting by its full key,
    // languages.fi.contentDir, and tells the reader to rename the pages NAME.fi.md inside the
    // folder that was read.
    EXPECT_NE(report.find("  Settings      from hugo.toml\n"
                          "                  content of language fi is in content/fi (languages.fi.contentDir): not read; "
                          "qel reads one content folder, so copy its pages into content/en as NAME.fi.md and import again\n"),
              std::string::npos)
        << report;
}

// Hugo reads a language's content folder inside the site's for the default language too: there
// content/fi/tietoa.md is the page /fi/tietoa/ as well.
TEST_F(HugoTree, LanguageFolderInsideTheContentFolderIsReadForTheDefaultLanguageToo) {
    // No contentDir is given for en, so the default content folder is content, and content/fi lies
    // inside it; both pages are therefore read, which gives 2 pages.
    write("hugo.toml", "title = \"T\"\n[languages.en]\nweight = 1\n[languages.fi]\ncontentDir = \"content/fi\"\n");
    write("content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    write("content/fi/tietoa.md", "+++\ntitle = \"Tietoa\"\n+++\nTeksti.\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.starts_with("Imported 2 pages and 0 list pages")) << report;
    // tietoa.md is read as an ordinary page of a section named fi, so it lands at
    // content/fi/tietoa/index.md rather than becoming a Finnish translation.
    EXPECT_TRUE(fs::is_regular_file(project() / "content/fi/tietoa/index.md"));
    // The advice about languages.fi.contentDir still appears, because the Finnish folder was only
    // read as part of the default one and not as Finnish content.
    EXPECT_NE(report.find("content of language fi is in content/fi (languages.fi.contentDir): not read;"), std::string::npos)
        << report;
}

// Hugo merges every file of the settings folder, each under its name: the languages file gives
// the content folder.
TEST_F(HugoTree, SettingsFilesOfTheSettingsFolderAreRead) {
    // Four files make up the settings folder. The report lists them sorted by name, so hugo.toml
    // comes first, then languages.toml, menus.yaml and params.toml.
    write("config/_default/hugo.toml", "title = \"T\"\n");
    write("config/_default/languages.toml", "[en]\ncontentDir = \"content/en\"\n");
    // The contentDir here lands under params, since every file merges under its own name; it must
    // not move the content folder to docs.
    write("config/_default/params.toml", "contentDir = \"docs\"\n");
    // A YAML file among TOML ones is listed as well, so the file's format does not decide whether
    // it is read.
    write("config/_default/menus.yaml", "main: []\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("Imported 1 pages and 0 list pages from "), std::string::npos) << report;
    // The Files line follows the Settings line directly, so no advice line was written in between.
    EXPECT_NE(report.find("  Settings      from config/_default/hugo.toml, config/_default/languages.toml, config/_default/menus.yaml, "
                          "config/_default/params.toml\n  Files "),
              std::string::npos)
        << report;
    // The import also builds the new site: about.md, read from content/en, is published at
    // about/index.html.
    EXPECT_TRUE(fs::is_regular_file(project() / "public/about/index.html"));
}

// One case per place where a top-level contentDir is written: name becomes the test's suffix, and
// settings_file is the path below the site folder.
struct FollowedAdviceCase {
    const char* name;
    const char* settings_file;
};

// Joins the HugoTree fixture with gtest's parameter interface, so each case runs with a fresh
// tree.
class HugoTreeFollowedAdvice : public HugoTree, public ::testing::WithParamInterface<FollowedAdviceCase> {};

// The pages were read from the folder the languages file names, so there is nothing to advise.
TEST_P(HugoTreeFollowedAdvice, IsNotGivenAgain) {
    // The top-level contentDir ends in a slash while languages.toml gives none. Both must be taken
    // as the same folder, or the report would give advice that was already followed.
    write(GetParam().settings_file, "title = \"T\"\ncontentDir = \"content/en/\"\n");
    write("config/_default/languages.toml", "[en]\ncontentDir = \"content/en\"\nweight = 1\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const std::string report = import_site();
    // The whole header is expected in one piece: the import line, then Settings naming both files,
    // then Files straight after, with no advice line. The site folder is temp_/site.
    EXPECT_NE(report.find(::fmt::format("Imported 1 pages and 0 list pages from {} into {}\n  Settings      from {}, "
                                        "config/_default/languages.toml\n  Files ",
                                        paths::folder_display(temp_.path() / "site"), paths::folder_display(project()),
                                        GetParam().settings_file)),
              std::string::npos)
        << report;
}

// The two cases put the top-level contentDir in the settings folder's hugo.toml and in the site's
// own hugo.toml.
const FollowedAdviceCase kFollowedAdviceCases[] = {
    {"AtTheTopOfTheSettingsFolder", "config/_default/hugo.toml"},
    {"AtTheTopOfHugoToml", "hugo.toml"},
};

// The generator returns each case's name, so gtest reports
// Cases/HugoTreeFollowedAdvice.IsNotGivenAgain/AtTheTopOfHugoToml; the names must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeFollowedAdvice, ::testing::ValuesIn(kFollowedAdviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What Hugo published that the new site has in another form

// Hugo served the default language below /en/ as well; those addresses and links to the files of
// page bundles there keep working.
TEST_F(HugoTree, DefaultLanguageInItsSubfolder) {
    // Taxonomies, terms, feeds and the sitemap are disabled, so when Hugo is present the
    // comparison covers only pages and list pages.
    write("hugo.toml", "title = \"T\"\ndefaultContentLanguageInSubdir = true\n"
                       "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    // Each kind gets a one-character layout, so Hugo renders the home page, the list pages and the
    // single pages without warnings.
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    write("content/_index.fi.md", "+++\ntitle = \"Koti\"\n+++\n");
    write("content/posts/_index.md", "+++\ntitle = \"Posts\"\n+++\n");
    write("content/posts/_index.fi.md", "+++\ntitle = \"Kirjoitukset\"\n+++\n");
    // The link points into bundle b through the old /en/ prefix; the import must rewrite it to the
    // bundle file's new top-level address.
    write("content/posts/a.md", "+++\ntitle = \"A\"\n+++\nSee [the notes](/en/posts/b/notes.txt).\n");
    write("content/posts/a.fi.md", "+++\ntitle = \"AF\"\n+++\nTeksti.\n");
    write("content/posts/b/index.md", "+++\ntitle = \"B\"\n+++\nText.\n");
    write("content/posts/b/notes.txt", "notes");
    // Hugo builds before the import runs. The import reads what Hugo published under the site's
    // public folder, as the canonical-link cases show, and the result also decides the Missing
    // pages check.
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_NE(report.find("  Settings      from hugo.toml\n                  defaultContentLanguageInSubdir = true: Hugo served language "
                          "en below /en/; here its pages are at the top and their /en/ addresses redirect to them\n"),
              std::string::npos)
        << report;
    // Each of the four English addresses below /en/, covering the home page, the list page, a page
    // and a bundle, must hold a redirect page with a meta refresh.
    for (const char* alias : {"en/index.html", "en/posts/index.html", "en/posts/a/index.html", "en/posts/b/index.html"}) {
        EXPECT_NE(published(alias).find("<meta http-equiv=\"refresh\""), std::string::npos) << alias;
    }
    // Only the /en/ prefix is removed; the rest of the path to notes.txt stays as it was.
    EXPECT_NE(page("posts/a/index.md").find("See [the notes](/posts/b/notes.txt)."), std::string::npos) << page("posts/a/index.md");
    // The single link in a.md is counted once under Links.
    EXPECT_NE(report.find("  Links         1 links to files of pages at their old addresses changed to the new ones\n"), std::string::npos)
        << report;
    // The report ends with the build of the new site, which must have no errors and no warnings.
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
    // Missing pages can only be judged against Hugo's output, so this check runs only when Hugo
    // built the site.
    if (with_hugo) {
        EXPECT_EQ(report.find("Missing pages"), std::string::npos) << "every page Hugo published is served: " << report;
    }
}

// A documentation site in three languages, each in its own content folder, the default one below
// /en/: Hugo published the files of a section beside its list page, at /en/trip/map.png, and the
// links that led there lead to the files' new place.
TEST_F(HugoTree, LinksToTheFilesOfSectionsInTheDefaultLanguagesSubfolder) {
    // Three languages, each in its own folder below content, with the default one served below
    // /en/ as in the earlier case.
    write("hugo.toml", "title = \"Docs\"\ndefaultContentLanguageInSubdir = true\n"
                       "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"
                       "[languages.en]\ncontentDir = \"content/en\"\nweight = 1\n[languages.fr]\ncontentDir = \"content/fr\"\nweight = 2\n"
                       "[languages.de]\ncontentDir = \"content/de\"\nweight = 3\n");
    // The layouts print only the page content, so the check on Hugo's HTML finds map.svg only
    // where a page's link led to it.
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) {
        write(layout, "{{ .Content }}");
    }
    // On Hugo's home page at /en/, ../en/trip/map.svg resolves to /en/trip/map.svg. The new home
    // page is at /, so the link must become trip/map.svg.
    write("content/en/_index.md", "---\ntitle: Home\n---\n![The map](../en/trip/map.svg)\n");
    // map.svg is relative to the list page itself and stays as it is. The absolute link loses /en/
    // but keeps its query ?v=2.
    write("content/en/trip/_index.md", "---\ntitle: Trip\n---\n![The map](map.svg) and [the route](/en/trip/route.txt?v=2).\n");
    write("content/en/trip/map.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"/>\n");
    write("content/en/trip/route.txt", "route");
    // The url puts About at /about/, where ../en/trip/map.svg resolves to /en/trip/map.svg; from
    // /about/ the new /trip/map.svg is ../trip/map.svg.
    write("content/en/about.md", "---\ntitle: About\nurl: /about/\n---\n![The map](../en/trip/map.svg)\n");
    // Intro was at /en/guide/intro/, where ../../trip/map.svg resolves to /en/trip/map.svg. At its
    // new /guide/intro/ the same text resolves to /trip/map.svg, so it is left unchanged.
    write("content/en/guide/intro.md", "---\ntitle: Intro\n---\n![The map](../../trip/map.svg)\n");
    // The French and German trees hold only a list page each, with no files, so the only section
    // files are the English ones.
    write("content/fr/trip/_index.md", "---\ntitle: Voyage\n---\nTexte.\n");
    write("content/de/trip/_index.md", "---\ntitle: Reise\n---\nText.\n");
    // hugo_output gives Hugo's output folder when Hugo built the site. This checks that Hugo put
    // the section's files beside its list page below en/ and that each page's link to map.svg
    // survived.
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* file : {"en/trip/map.svg", "en/trip/route.txt"}) EXPECT_TRUE(fs::exists(*hugo / file)) << file;
        for (const char* page : {"en/index.html", "about/index.html", "en/guide/intro/index.html"}) {
            EXPECT_NE(test_support::read_all(*hugo / page).find("map.svg"), std::string::npos) << page;
        }
    }
    const std::string report = import_site();
    // The home page's link, traced as above, becomes trip/map.svg.
    EXPECT_NE(page("index.md").find("\n![The map](trip/map.svg)\n"), std::string::npos) << page("index.md");
    EXPECT_NE(page("trip/index.md").find("\n![The map](map.svg) and [the route](/trip/route.txt?v=2).\n"), std::string::npos)
        << page("trip/index.md");
    EXPECT_NE(page("about/index.md").find("\n![The map](../trip/map.svg)\n"), std::string::npos) << page("about/index.md");
    EXPECT_NE(page("guide/intro/index.md").find("\n![The map](../../trip/map.svg)\n"), std::string::npos)
        << page("guide/intro/index.md");
    // Only route.txt counts as an absolute link to a file at its old address. The home and About
    // links are the 2 relative ones changed, while Intro's link and the trip page's own map.svg
    // kept their text.
    EXPECT_NE(report.find("  Links         1 links to files of pages at their old addresses changed to the new ones\n"
                          "                2 relative links changed to lead where they led on the Hugo site\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// post holds pages but no _index.md. Its deep subfolder is named nowhere, docs has its own list
// page, and drafts holds only a draft, so only content/post/ is reported.
TEST_F(HugoTree, SectionsWithoutListPageAreNamed) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/post/one.md", "+++\ntitle = \"One\"\n+++\nText.\n");
    write("content/post/deep/two.md", "+++\ntitle = \"Two\"\n+++\nText.\n");
    write("content/docs/_index.md", "+++\ntitle = \"Docs\"\n+++\n");
    write("content/docs/a.md", "+++\ntitle = \"A\"\n+++\nText.\n");
    write("content/drafts/d.md", "+++\ntitle = \"D\"\ndraft = true\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Sections      1 section Hugo listed that has no page here; where you want one,\n"
                          "                add an index.md with template = \"list.html\":\n"
                          "                  content/post/\n"),
              std::string::npos)
        << report;
}

// ---- Hugo's taxonomies

struct TermPageCase {
    const char* hugo_output;  // where Hugo published the term's page
    const char* output;       // the new site's page, or the redirect from the old address
    const char* text;         // the term page's own text
    const char* page;         // the title of a page of the term; empty for none
};

// The fi news term moves from fi/tags/news/ to tags/news/fi/, while series/intro, which exists
// only in Finnish, moves up to series/intro/. Categories and series list no pages, so their page
// is empty.
const TermPageCase kTermPageCases[] = {
    {"tags/news/index.html", "tags/news/index.html", "News text.", "A"},
    {"fi/tags/news/index.html", "tags/news/fi/index.html", "Uutisteksti.", "AF"},
    {"categories/guides/index.html", "categories/guides/index.html", "Guide text.", ""},
    {"fi/series/intro/index.html", "series/intro/index.html", "Johdantoteksti.", ""},
};

// A tag's own page and the tags page at the same address made the new project fail to build.
TEST_F(HugoTree, TermPagesWithTheirOwnTextAreImported) {
    // A taxonomy with terms in two languages, as Hugo publishes it.
    write("hugo.toml", "title = \"T\"\nbaseURL = \"https://example.org/\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n"
                       "[taxonomies]\ntag = \"tags\"\ncategory = \"categories\"\nseries = \"series\"\n"
                       "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    // The list layout prints a term's title, its text and a link for each of its pages, so Hugo's
    // term pages hold the text and titles that are checked below.
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "<h1>{{ .Title }}</h1>{{ .Content }}{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}");
    write("layouts/index.html", "");
    // Page A is in all three taxonomies, while its Finnish version AF carries only the news tag.
    write("content/posts/a.md", "+++\ntitle = \"A\"\ntags = [\"news\"]\ncategories = [\"guides\"]\nseries = [\"intro\"]\n+++\nA.\n");
    write("content/posts/a.fi.md", "+++\ntitle = \"AF\"\ntags = [\"news\"]\n+++\nAF.\n");
    write("content/tags/news/_index.md", "+++\ntitle = \"All the news\"\n+++\nNews text.\n");
    write("content/tags/news/_index.fi.md", "+++\ntitle = \"Uutiset\"\n+++\nUutisteksti.\n");
    write("content/categories/guides/_index.md", "+++\ntitle = \"Guides\"\n+++\nGuide text.\n");
    // series/intro has only a Finnish text file, so the new site takes the term's address from it.
    write("content/series/intro/_index.fi.md", "+++\ntitle = \"Johdanto\"\n+++\nJohdantoteksti.\n");
    // Hugo builds before the import, as in the other cases, and its result decides the comparisons
    // with Hugo's term pages below.
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_NE(report.find("\nBuild: 0 errors, 0 warnings.\n"), std::string::npos) << report;
    // The four term pages are listed sorted by their content path; _index.fi.md sorts before
    // _index.md because f comes before m. Categories and series keep only their text, and the news
    // pages put their text above the tagged pages.
    EXPECT_NE(report.find("  Taxonomies    4 pages of Hugo's taxonomies, each with its text:\n"
                          "                  content/categories/guides/_index.md \u2192 /categories/guides/: its text alone: "
                          "qel lists pages by their tags only\n"
                          "                  content/series/intro/_index.fi.md \u2192 /series/intro/: its text alone: "
                          "qel lists pages by their tags only\n"
                          "                  content/tags/news/_index.fi.md \u2192 /tags/news/fi/: its text above the fi pages tagged news\n"
                          "                  content/tags/news/_index.md \u2192 /tags/news/: its text above the pages tagged news\n"),
              std::string::npos)
        << report;
    // For each term the new page at output must hold the term's own text and, where page is set, a
    // link whose text is that page's title.
    for (const TermPageCase& term : kTermPageCases) {
        const std::string html = published(term.output);
        EXPECT_NE(html.find(term.text), std::string::npos) << term.output << ": " << html;
        if (*term.page) {
            // "\">A</a>" matches the end of a link whose text is exactly the title, so a title
            // that appears only in the body does not count.
            EXPECT_NE(html.find(::fmt::format("\">{}</a>", term.page)), std::string::npos) << term.output << ": " << html;
        }
        if (with_hugo) {
            // Hugo's own page at the old address must hold the same text, and the new site must
            // have a file at that old address too.
            const std::string theirs = test_support::read_all(temp_.path() / "site/public" / term.hugo_output);
            EXPECT_NE(theirs.find(term.text), std::string::npos) << term.hugo_output;
            EXPECT_TRUE(fs::is_regular_file(project() / "public" / term.hugo_output)) << "the old address works: " << term.hugo_output;
        }
    }
    // The imported term page is switched to the tags template and kept out of listings.
    EXPECT_NE(page("tags/news/index.md").find("\ntemplate = \"tags.html\"\nlisted = false\n"), std::string::npos) << page("tags/news/index.md");
    // The import writes a tags page even though the site had no content/tags/_index.md.
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "tags" / "index.md")) << "the tags page";
}

// The tags page of the new site carries the settings of its own; the author's text stays.
TEST_F(HugoTree, TheAuthorsTagsPageKeepsItsText) {
    // The author wrote a tags page of their own; the import must add its settings without losing
    // the author's title or text.
    write("hugo.toml", "title = \"T\"\n");
    write("content/tags/_index.md", "+++\ntitle = \"Topics\"\n+++\nPick a topic.\n");
    write("content/post.md", "+++\ntitle = \"P\"\ntags = [\"boats\"]\n+++\nText.\n");
    const std::string report = import_site();
    // The title stays first, and the template, listed and for-each settings follow it inside the
    // same front matter.
    EXPECT_TRUE(page("tags/index.md").starts_with("+++\ntitle = \"Topics\"\ntemplate = \"tags.html\"\nlisted = false\n"
                                                  "for-each = \"tags\"\n+++\n"))
        << page("tags/index.md");
    EXPECT_TRUE(page("tags/index.md").ends_with("\nPick a topic.\n")) << page("tags/index.md");
    const std::string tags = published("tags/index.html");
    EXPECT_NE(tags.find("Pick a topic."), std::string::npos) << tags;
    // The tags page lists each tag with its number of pages: boats has one.
    EXPECT_NE(tags.find(">boats</a> (1)"), std::string::npos) << tags;
    // The term page for boats is generated with a Tag: heading, since the site gave it no
    // _index.md.
    EXPECT_NE(published("tags/boats/index.html").find("<h1>Tag: boats</h1>"), std::string::npos);
    EXPECT_NE(report.find("                  content/tags/_index.md \u2192 /tags/: the tags page, its text above the list of tags\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// The link to /harbour/ leads to no page of the new site, so the build reports exactly one error.
TEST_F(HugoTree, BuildErrorsAreNamedAndTheTagsFolderIsNoEmptySection) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/post/one.md", "+++\ntitle = \"One\"\ntags = [\"boats\"]\n+++\nSee [the harbour](/harbour/).\n");
    write("content/tags/boats/_index.md", "+++\ntitle = \"Boats\"\n+++\nAbout boats.\n");
    const std::string report = import_site();
    // The error names the imported content/post/one/index.md and a line in that file, not the
    // site's content/post/one.md.
    EXPECT_NE(report.find(::fmt::format("\nBuild: 1 errors, 0 warnings.\n  {}:6: error[qel5001 broken-link]: link to /harbour/ goes nowhere\n",
                                        paths::relative_display(project() / "content" / "post" / "one" / "index.md"))),
              std::string::npos)
        << report;
    // Only content/post/ is named as a section without a page, and the Taxonomies heading follows
    // it at once. content/tags/, which holds only a term's _index.md, is not counted as an empty
    // section.
    EXPECT_NE(report.find("  Sections      1 section Hugo listed that has no page here; where you want one,\n"
                          "                add an index.md with template = \"list.html\":\n"
                          "                  content/post/\n"
                          "  Taxonomies"),
              std::string::npos)
        << report;
}

// ---- Old addresses that several pages want

// Hugo gives an alias to the page it renders last, and never takes a page's own address for an
// alias; its redirect pages name their target in the canonical link.
TEST_F(HugoTree, SharedAliasesGoWhereHugoSentThem) {
    write("hugo.toml", "title = \"T\"\nbaseURL = \"https://example.org/\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"
                       "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/index.html", "");
    // b and c both want /old/. Hugo renders c last, so /old/ leads to /c/ and b's alias is the one
    // left out.
    write("content/b.md", "+++\ntitle = \"B\"\naliases = [\"/old/\"]\n+++\nB.\n");
    write("content/c.md", "+++\ntitle = \"C\"\naliases = [\"/old/\"]\n+++\nC.\n");
    // /fi/z/ is the Finnish page z's own address, so Hugo keeps it for z and a's alias is dropped;
    // in the new site that page lives at /z/.
    write("content/a.fi.md", "+++\ntitle = \"A\"\naliases = [\"/fi/z/\"]\n+++\nA.\n");
    write("content/z.fi.md", "+++\ntitle = \"Z\"\n+++\nZ.\n");
    // Which page wins depends on Hugo's actual render order, so without Hugo the case is skipped
    // rather than guessed.
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    // ASSERT stops here if Hugo's build failed, since the later checks read Hugo's public folder.
    ASSERT_TRUE(built_by_hugo());
    const std::string report = import_site();
    EXPECT_NE(report.find("                  a.fi.md: alias /fi/z/ left out, it redirects to /z/ (it was that page's own address)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  b.md: alias /old/ left out, it redirects to /c/ (as on the old site)\n"), std::string::npos)
        << report;
    // Hugo's redirect at /old/ names /c/ in its canonical link.
    EXPECT_NE(test_support::read_all(temp_.path() / "site/public/old/index.html").find("href=\"https://example.org/c/\""),
              std::string::npos);
    // The new site's redirects name the same targets as Hugo's: /c/ for /old/ and /z/ for /fi/z/.
    EXPECT_NE(published("old/index.html").find("href=\"https://example.org/c/\""), std::string::npos) << published("old/index.html");
    EXPECT_NE(published("fi/z/index.html").find("href=\"https://example.org/z/\""), std::string::npos) << published("fi/z/index.html");
}

// A canonical link tag, written as it might appear in Hugo's output; name becomes the test's
// suffix.
struct CanonicalLinkCase {
    const char* name;
    const char* link;
};

class HugoTreeCanonicalLink : public HugoTree, public ::testing::WithParamInterface<CanonicalLinkCase> {};

// Hugo does not run here: a hand-written public/old/index.html in the site stands for its output.
// Its canonical link names /b/, so a.md, which would otherwise keep the address as the first page
// that wants it, loses the alias.
TEST_P(HugoTreeCanonicalLink, NamesTheAliasTarget) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/a.md", "+++\ntitle = \"A\"\naliases = [\"/old/\"]\n+++\nA.\n");
    write("content/b.md", "+++\ntitle = \"B\"\naliases = [\"/old/\"]\n+++\nB.\n");
    // The page is nothing more than a doctype, a title and the case's link tag inside the head.
    write("public/old/index.html", ::fmt::format("<!DOCTYPE html>\n<html><head><title>b</title>{}</head></html>\n", GetParam().link));
    const std::string report = import_site();
    EXPECT_NE(report.find("                  a.md: alias /old/ left out, it redirects to /b/ (as on the old site)\n"), std::string::npos)
        << report;
}

// The forms cover double quotes with an absolute address, single quotes with href before rel,
// capitals without quotes, several rel tokens with a scheme-relative address, and a minified
// root-relative path. Every one must yield /b/.
const CanonicalLinkCase kCanonicalLinkCases[] = {
    {"Quoted", "<link rel=\"canonical\" href=\"https://example.org/b/\">"},
    {"SingleQuotesHrefFirst", "<link href='/b/' rel='canonical'>"},
    {"CapitalsWithoutQuotes", "<LINK REL=Canonical HREF=https://example.org/b/>"},
    {"SeveralRelationsNoScheme", "<link rel=\"alternate canonical\" href=\"//example.org/b/\" />"},
    {"Minified", "<link rel=canonical href=/b/>"},
};

// As above, each case's name becomes its test suffix.
INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeCanonicalLink, ::testing::ValuesIn(kCanonicalLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A headless bundle is never rendered, so the page Hugo rendered at the same address holds it; the
// files both published there race, and Hugo's site held either from build to build.
TEST_F(HugoTree, AHeadlessBundleLeavesItsAddressToThePageHugoRenderedThere) {
    // Posts take their address from their title, so both index.md pages, titled index, want
    // /index/.
    write_plain_site("[permalinks]\nposts = \"/:title/\"\n");
    // The headless bundle is never rendered, so Hugo's /index/ page comes from the other bundle,
    // while both bundles publish a data.txt there.
    write("content/posts/notes/index.md", marked_page("index", "headless: true\n"));
    write("content/posts/notes/data.txt", "notes\n");
    // The folder name fi.no holds a dot; the expected report shows the new address uses fi-no.
    write("content/posts/what/fi.no/index.md", marked_page("index"));
    write("content/posts/what/fi.no/data.txt", "fi.no\n");
    // Hugo's /index/ page holds the rendered bundle's text, but its data.txt may come from either
    // bundle, so both contents are accepted.
    if (const auto hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "index/index.html").find("Text of index."), std::string::npos);
        const std::string file = test_support::read_all(*hugo / "index/data.txt");
        EXPECT_TRUE(file == "notes\n" || file == "fi.no\n") << file;
    }
    const std::string report = import_site();
    // The headless page's title address becomes an alias it is refused, because it was the fi-no
    // page's own address on the old site.
    EXPECT_NE(report.find("                  posts/notes/index.md: alias /index/ left out, it redirects to /posts/what/fi-no/ "
                          "(it was that page's own address)\n"),
              std::string::npos)
        << report;
    // The redirect at /index/ uses a relative target: from /index/, ../posts/what/fi-no/ reaches
    // the page.
    EXPECT_NE(published("index/index.html").find("url=../posts/what/fi-no/"), std::string::npos) << published("index/index.html");
    // Both bundle files are named, and neither is copied, since the file Hugo's site served there
    // changed between builds.
    EXPECT_NE(report.find("                  /index/data.txt: not copied to this old address: Hugo published each of "
                          "content/posts/notes/data.txt, content/posts/what/fi.no/data.txt there, and which one its site held "
                          "differs from build to build\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/index/data.txt"));
}

// An address several pages want stays with a page Hugo rendered, also the address of a draft Hugo
// didn't render; where that page is a draft of the new site, or no page Hugo rendered wants it,
// the report says no redirect is written there.
struct AliasKeeperCase {
    // name becomes the test's suffix; pages pairs a path below content with that file's text.
    const char* name;
    std::vector<std::pair<const char*, std::string>> pages;
    // The report's line on the alias left out; none where no page leaves it out.
    const char* line;
    // The folder below the output root without slashes; expect_served looks for
    // address/index.html.
    const char* address;
    // What the new site's file at the address holds, and Hugo's; none where there is no file.
    std::optional<std::string> served;
    // Each optional is a text that must occur in the file; nullopt means the file must not exist
    // at all.
    std::optional<std::string> hugo_served;
};

class HugoTreeAliasKeeper : public HugoTree, public ::testing::WithParamInterface<AliasKeeperCase> {};

TEST_P(HugoTreeAliasKeeper, TheLineSaysWhereTheAddressLeads) {
    const AliasKeeperCase& given = GetParam();
    write_plain_site("[permalinks]\nposts = \"/:title/\"\n");
    // Each pair is written below content, so paths in the cases read as content paths.
    for (const auto& [path, text] : given.pages) write(fs::path("content") / path, text);
    // The file's existence must match whether a text is expected, and when one is expected the
    // file must contain it; by labels the failure with the builder's name.
    const auto expect_served = [&](const fs::path& output, const std::optional<std::string>& held, std::string_view by) {
        const fs::path file = output / given.address / "index.html";
        EXPECT_EQ(fs::exists(file), held.has_value()) << by;
        if (held) EXPECT_NE(test_support::read_all(file).find(*held), std::string::npos) << by << ": " << test_support::read_all(file);
    };
    // Hugo's side is checked only when Hugo built the tree.
    if (const auto hugo = hugo_output()) expect_served(*hugo, given.hugo_served, "Hugo");
    const std::string report = import_site();
    // With a line, it must appear indented as an entry; without one, no alias for this address may
    // be reported left out at all.
    if (given.line) {
        EXPECT_NE(report.find(::fmt::format("                  {}\n", given.line)), std::string::npos) << report;
    } else {
        EXPECT_EQ(report.find(::fmt::format("alias /{}/ left out", given.address)), std::string::npos) << report;
    }
    // The new site is always checked, against served, in its public folder.
    expect_served(project() / "public", given.served, "qel");
}

// Headless h and page p both alias /old/. Headless pages are never rendered, so p counts as the
// first that wants it, and Hugo's redirect points at p's title address /p/.
const AliasKeeperCase kAliasKeeperCases[] = {
    {"HeadlessBundleGivesWay",
     {{"posts/h/index.md", marked_page("H", "headless: true\naliases: [/old/]\n")}, {"posts/p.md", marked_page("P", "aliases: [/old/]\n")}},
     "posts/h/index.md: alias /old/ left out, it redirects to /posts/p/ (the first page that wants it)",
     "old",
     "url=../posts/p/",
     "/p/"},
    {"RacedPageIsADraft",
     {{"posts/a.md", marked_page("Same")}, {"posts/b.md", marked_page("Same")}, {"c.md", marked_page("C", "aliases: [/same/]\n")}},
     "c.md: alias /same/ left out, it stays with posts/a.md (it was that page's own address), which the new site keeps back as a draft, "
     "so no redirect is written there",
     "same",
     std::nullopt,
     "Text of Same."},
    {"NoPageHugoRendered",
     {{"a.md", marked_page("A", "draft: true\naliases: [/old/]\n")}, {"b.md", marked_page("B", "draft: true\naliases: [/old/]\n")}},
     "b.md: alias /old/ left out, it stays with a.md (the first page that wants it), which the new site keeps back as a draft, so no "
     "redirect is written there",
     "old",
     std::nullopt,
     std::nullopt},
    {"DraftHugoKeptBack",
     {{"a.md", marked_page("A", "draft: true\n")}, {"p.md", marked_page("P", "aliases: [/a/]\n")}},
     nullptr,
     "a",
     "url=../p/",
     "/p/"},
};

// As above, each case's name becomes its test suffix.
INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeAliasKeeper, ::testing::ValuesIn(kAliasKeeperCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A list page's url

// A list page stays with the pages it lists; its url, relative ones below the language's folder as
// Hugo serves them, redirects there. A relative url of a page is below the language's folder too.
TEST_F(HugoTree, UrlsOfListPagesAreOldAddresses) {
    // Two languages, with English at the top and Finnish below /fi/.
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"
                       "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Content }}");
    write("layouts/index.html", "");
    // An absolute url on a list page is taken as an old address: /manual/ must redirect to the
    // list page's place at /docs/.
    write("content/docs/_index.md", "+++\ntitle = \"Docs\"\nurl = \"/manual/\"\n+++\nDocs text.\n");
    // A relative url on the Finnish list page sits below the language folder, so Hugo served it at
    // /fi/kasikirja/.
    write("content/docs/_index.fi.md", "+++\ntitle = \"Ohjeet\"\nurl = \"kasikirja\"\n+++\nOhjeteksti.\n");
    write("content/docs/a.md", "+++\ntitle = \"A\"\ndate = 2024-01-02\n+++\nA.\n");
    // A relative url on a regular page also goes below /fi/, giving Hugo's fi/rel/sivu/.
    write("content/p.fi.md", "+++\ntitle = \"P\"\nurl = \"rel/sivu\"\n+++\nP.\n");
    // Each of these old addresses must be a file both in Hugo's output and in the new site.
    const std::vector<std::string> old_outputs{"manual/index.html", "fi/kasikirja/index.html", "fi/rel/sivu/index.html"};
    if (const auto hugo = hugo_output()) {
        for (const std::string& output : old_outputs) EXPECT_TRUE(fs::is_regular_file(*hugo / output)) << output;
    }
    const std::string report = import_site();
    for (const std::string& output : old_outputs) EXPECT_TRUE(fs::is_regular_file(project() / "public" / output)) << output;
    // The redirects are listed sorted by their old address: /fi/kasikirja/ leads to /docs/fi/ and
    // /manual/ leads to /docs/.
    EXPECT_NE(report.find("                  /fi/kasikirja/ \u2192 /docs/fi/\n                  /manual/ \u2192 /docs/\n"), std::string::npos)
        << report;
    // The list page stayed at /docs/ with its pages, so it links to A.
    EXPECT_NE(published("docs/index.html").find("\">A</a>"), std::string::npos) << "the list page lists its pages";
    // Besides the fi/ address, the new site also has a file at rel/sivu/.
    EXPECT_TRUE(fs::is_regular_file(project() / "public" / "rel" / "sivu" / "index.html")) << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// ---- Addresses no file system can hold

// Hugo can't write them either; each costs the import only that address, named under Problems.
TEST_F(HugoTree, AddressesTooLongForTheFileSystemAreLeftOut) {
    // Notes take their address from their title, so a long title makes a long address.
    write_plain_site("[permalinks]\nnotes = \"/:title/\"\n");
    write("layouts/_default/list.html", "x");
    // A single name of 300 bytes is longer than the 255 bytes that common file systems allow for
    // one path component.
    const std::string long_name(300, 'a');
    // The url is "/" plus 5000 u's plus "/", which is 5002 bytes.
    write("content/posts/url.md", ::fmt::format("+++\ntitle = \"U\"\nurl = \"/{}/\"\n+++\nText.\n", std::string(5000, 'u')));
    write("content/posts/slug.md", ::fmt::format("+++\ntitle = \"S\"\nslug = \"{}\"\n+++\nText.\n", long_name));
    write("content/posts/alias.md",
          ::fmt::format("+++\ntitle = \"A\"\naliases = [\"/old/{}/\", \"/old/short/\"]\n+++\nText.\n", long_name));
    write("content/notes/title.md", ::fmt::format("+++\ntitle = \"{}\"\n+++\nText.\n", long_name));
    const std::string report = import_site();
    // Each problem shows the first 60 bytes of the value and then its full length. "/"+59 u's
    // gives 5002; 60 a's give the 300-byte slug; "/old/"+55 a's gives 306; "/"+59 a's gives 302
    // for the title address.
    for (const std::string& problem :
         {::fmt::format("posts/url.md: url /{}... (5002 bytes) left out, too long for the file system; the page is imported at "
                        "its section's address\n", std::string(59, 'u')),
          ::fmt::format("posts/slug.md: slug {}... (300 bytes) left out, too long for the file system; the page is named after its "
                        "file\n", std::string(60, 'a')),
          ::fmt::format("posts/alias.md: alias /old/{}... (306 bytes) left out, too long for the file system\n", std::string(55, 'a')),
          ::fmt::format("notes/title.md: old address /{}... (302 bytes) left out, too long for the file system\n",
                        std::string(59, 'a'))}) {
        EXPECT_NE(report.find(problem), std::string::npos) << problem << " in " << report;
    }
    // Each page survives at a fallback: the url page at its section's address, the slug page under
    // its file name, the alias page with its short alias kept, and the title note under its file
    // name.
    for (const char* output : {"posts/url/index.html", "posts/slug/index.html", "posts/alias/index.html", "old/short/index.html",
                               "notes/title/index.html"}) {
        EXPECT_TRUE(fs::exists(project() / "public" / output)) << output;
    }
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// An import that fails after it made the new project says what it left and how to start again.
TEST_F(HugoTree, FailedImportNamesWhatItLeftBehind) {
    // write_plain_site is called without extra settings here.
    write_plain_site();
    write("content/a/index.md", "+++\ntitle = \"A\"\n+++\nText.\n");
    // data is a file of bundle a, so the new project gets a file at a/data.
    write("content/a/data", "d");
    // A static file below a folder named as a file of the page's bundle, which the import copied
    // first, can't be copied there.
    write("static/a/data/f", "f");
    // import_hugo is called directly, with the project path as a string and a fixed date, to get
    // its result rather than a report. The result holds either success or a Diagnostic.
    const auto outcome = hugo::import_hugo(temp_.path() / "site", project().string(), {}, HintLevel::Off, CivilDate{2026, 1, 1});
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(outcome));
    // The notes hold exactly one line: the project folder as displayed, and an rm -r command with
    // the path quoted for the shell.
    EXPECT_EQ(std::get<Diagnostic>(outcome).notes,
              (std::vector<std::string>{::fmt::format("The import stopped half-way and left {} behind; remove it to import again: rm -r {}",
                                                      paths::folder_display(project()), paths::shell_quoted_display_path(project()))}));
}


// ---- Settings folders and settings that keep pages back

// Plain `hugo` builds the production environment: the settings of config/production/ count,
// those that keep pages back as well.
TEST_F(HugoTree, SettingsOfTheProductionFolderAreFollowed) {
    // Plain settings plus two folders: production's ignoreFiles must count, and _default is
    // present as well.
    write_plain_site();
    // Each pattern matches a path: 'open' matches posts/open.md and 'secret' matches secret.pdf,
    // while other.md matches neither.
    write("config/production/hugo.toml", "ignoreFiles = ['open', 'secret']\n");
    write("config/_default/params.toml", "subtitle = \"S\"\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("content/posts/other.md", "---\ntitle: Other\n---\nText.\n");
    write("content/secret.pdf", "pdf");
    const std::string report = import_site();
    // Ignored files are listed under Skipped, each with the pattern that matched it.
    EXPECT_NE(report.find("  Skipped       2:\n"
                          "                  posts/open.md: Hugo ignored it (ignoreFiles 'open')\n"
                          "                  secret.pdf: Hugo ignored it (ignoreFiles 'secret')\n"),
              std::string::npos)
        << report;
    // Ignored files are simply skipped; unlike pages Hugo did not publish, none becomes a draft,
    // so the word never appears.
    EXPECT_EQ(report.find("draft"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/open"));
    EXPECT_FALSE(fs::exists(project() / "public/secret.pdf"));
    EXPECT_TRUE(fs::exists(project() / "public/posts/other/index.html"));
    // When Hugo built the site, its output agrees: both ignored files are absent and other.md is
    // published.
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/open/index.html"));
        EXPECT_FALSE(fs::exists(*hugo / "secret.pdf"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/other/index.html"));
    }
}

// A settings file that sets only what keeps nothing back, such as Hugo's defaults, makes no draft.
TEST_F(HugoTree, SettingsFoldersThatKeepNothingBackMakeNoDrafts) {
    // buildFuture and buildExpired are set to false, and the outputs and languages files keep
    // every page, so no setting keeps anything back.
    write_plain_site();
    write("config/production/hugo.toml", "buildFuture = false\nbuildExpired = false\n");
    write("config/_default/outputs.toml", "page = [\"HTML\"]\n");
    write("config/_default/languages.yaml", "en:\n  weight: 1\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    const std::string report = import_site();
    // No draft is reported, and the page is published by both the new site and Hugo.
    EXPECT_EQ(report.find("draft"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project() / "public/posts/open/index.html"));
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "posts/open/index.html"));
}

// The environment's settings move addresses too: with uglyURLs set there, every address Hugo wrote
// keeps working.
TEST_F(HugoTree, UglyAddressesOfTheProductionFolder) {
    // uglyURLs is set only for production, which plain hugo builds, so Hugo wrote
    // posts/hello.html.
    write_plain_site();
    // The posts section has a list page, so a list layout is needed for Hugo to render it.
    write("layouts/_default/list.html", "x");
    write("config/production/hugo.toml", "uglyURLs = true\n");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/hello.md", "---\ntitle: Hello\n---\nText.\n");
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    // The new site keeps the page at /posts/hello/ and publishes a redirect at Hugo's
    // /posts/hello.html.
    EXPECT_NE(report.find("                  /posts/hello.html \u2192 /posts/hello/\n"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project() / "public/posts/hello.html"));
    if (with_hugo) {
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/posts/hello.html"));
        // With Hugo's output present, every address Hugo wrote is served, so the report names
        // nothing missing.
        EXPECT_EQ(report.find("Missing"), std::string::npos) << report;
    }
}

// Settings that qel can't read may have left out any file too: those outside page bundles, which
// the new site would publish whatever became of the pages, are left out.
TEST_F(HugoTree, SettingsQelDoesntFollowKeepFilesOutsideBundlesBack) {
    write_plain_site();
    // The second line, an indented list item after a flow sequence, makes the YAML unreadable, and
    // the report names that file and line.
    write("config/production/hugo.yaml", "ignoreFiles: [secret]\n  - x\n");
    write("content/secret.pdf", "pdf");
    write("content/posts/secret.pdf", "pdf");
    write("content/posts/trip/index.md", "---\ntitle: Trip\n---\nText.\n");
    write("content/posts/trip/map.png", "png");
    const std::string report = import_site();
    EXPECT_NE(report.find("config/production/hugo.yaml: line 2: "), std::string::npos) << report;
    // Both loose PDFs are left out, sorted by path, because the unread settings might have kept
    // them from Hugo's site.
    EXPECT_NE(report.find("                  posts/secret.pdf: left out, Hugo may not have published it (see the settings under "
                          "Problems)\n                  secret.pdf: left out"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/secret.pdf"));
    EXPECT_FALSE(fs::exists(project() / "public/posts/secret.pdf"));
    // The bundle's map.png is still copied into the new project's content, but it is not found in
    // public.
    EXPECT_TRUE(fs::exists(project() / "content/posts/trip/map.png"));
    EXPECT_FALSE(fs::exists(project() / "public/posts/trip/map.png"));
}

// Hugo reads a JSON settings file, also where no other settings file is.
TEST_F(HugoTree, JsonSettingsFilesAreRead) {
    // The JSON file is the site's only settings file, and both ignoreFiles and uglyURLs in it take
    // effect.
    write("hugo.json", "{\n\t\"title\": \"S\",\n\t\"ignoreFiles\": [\"open\"],\n\t\"uglyURLs\": true\n}\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("content/posts/other.md", "---\ntitle: Other\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("                  posts/open.md: Hugo ignored it (ignoreFiles 'open')\n"), std::string::npos) << report;
    // uglyURLs gives other.md the old address /posts/other.html, which is reported as a redirect
    // to /posts/other/.
    EXPECT_NE(report.find("                  /posts/other.html \u2192 /posts/other/\n"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/open"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        // Hugo agrees: open.md was not published, and other.md was written with an ugly address.
        EXPECT_FALSE(fs::exists(*hugo / "posts/open.html"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/other.html"));
    }
}

// Hugo publishes nothing of a disabled language, so none of its addresses gets a redirect.
TEST_F(HugoTree, DisabledLanguagesAreNotPublished) {
    // disableLanguages names "DE" in capitals yet disables de, as the report's reason shows, while
    // fr is disabled by its own disabled flag. en and fi stay published.
    write_plain_site("defaultContentLanguage = \"en\"\ndisableLanguages = [\"DE\"]\n[languages.en]\nweight = 1\n[languages.de]\n"
                     "weight = 2\n[languages.fr]\nweight = 3\ndisabled = true\n[languages.fi]\nweight = 4\n");
    for (const char* language : {"en", "de", "fr", "fi"}) {
        // Each language gets a.<lang>.md with the alias /old-<lang>/; {0} puts the language code
        // into both the title and the alias.
        write(::fmt::format("content/posts/a.{}.md", language), ::fmt::format("---\ntitle: A {0}\naliases: [/old-{0}/]\n---\nText.\n", language));
    }
    const std::string report = import_site();
    // Both disabled languages are imported as drafts, and each names the setting that disabled it.
    EXPECT_NE(report.find("  Not published 2:\n"
                          "                  content/posts/a.de.md: Hugo did not publish it (language de is disabled by "
                          "disableLanguages): imported as a draft\n"
                          "                  content/posts/a.fr.md: Hugo did not publish it (language fr is disabled by "
                          "languages.fr.disabled): imported as a draft\n"),
              std::string::npos)
        << report;
    // English sits at posts/a and Finnish at posts/a/fi, along with the English alias and Hugo's
    // Finnish address fi/posts/a.
    for (const char* served : {"posts/a/index.html", "posts/a/fi/index.html", "old-en/index.html", "fi/posts/a/index.html"}) {
        EXPECT_TRUE(fs::exists(project() / "public" / served)) << served;
    }
    // Nothing is published for de or fr: no translation folders, no language folders and no alias
    // folders.
    for (const char* never : {"posts/a/de", "posts/a/fr", "de", "fr", "old-de", "old-fr"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / never)) << never;
    }
    // The German draft's front matter keeps no aliases key.
    EXPECT_EQ(page("posts/a/index.de.md").find("aliases"), std::string::npos) << page("posts/a/index.de.md");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        // Hugo likewise wrote nothing for de or fr, while it did publish the Finnish page.
        for (const char* never : {"de", "fr", "old-de", "old-fr"}) EXPECT_FALSE(fs::exists(*hugo / never)) << never;
        EXPECT_TRUE(fs::exists(*hugo / "fi/posts/a/index.html"));
    }
}

// Hugo 0.111 matches disableKinds as written: "Section" and "Page" disable nothing, and "rss" no
// feed; the pages stay published.
TEST_F(HugoTree, DisabledKindsMatchAsWritten) {
    // Only the lowercase taxonomy, term and sitemap match. "Section", "Page", "rss" and "HOME"
    // disable nothing, so the home, section and page outputs all exist.
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"sitemap\", \"Section\", \"Page\", \"rss\", \"HOME\"]\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "home");
    write("content/docs/_index.md", "---\ntitle: Docs\n---\nText.\n");
    write("content/docs/guide.md", "---\ntitle: Guide\n---\nText.\n");
    const bool hugo = built_by_hugo();
    const std::string report = import_site();
    // Since nothing that was published is kept back, the report never mentions disableKinds.
    EXPECT_EQ(report.find("disableKinds"), std::string::npos) << report;
    for (const char* output : {"docs/index.html", "docs/guide/index.html", "index.html"}) {
        EXPECT_TRUE(fs::exists(project() / "public" / output)) << output << "\n" << report;
        if (hugo) {
            EXPECT_TRUE(fs::exists(temp_.path() / "site/public" / output)) << output << " by Hugo";
        }
    }
    if (hugo) {
        // "rss" did not disable feeds, so Hugo wrote the docs section's feed.
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/docs/index.xml"));
    }
}

// The site's cascade, kinds Hugo doesn't render and outputs without HTML.
TEST_F(HugoTree, SiteSettingsThatKeepPagesBack) {
    // The cascade marks every page below /secret/ as a draft, and disableKinds now also holds
    // section.
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"section\"]\n"
                       "[[cascade]]\ndraft = true\n[cascade._target]\npath = \"/secret/**\"\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    // A JSON single layout lets Hugo render data.md's only output.
    write("layouts/_default/single.json", "{}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "");
    write("content/secret/a.md", "---\ntitle: S\n---\nText.\n");
    write("content/docs/_index.md", "---\ntitle: Docs\n---\nText.\n");
    write("content/docs/guide.md", "---\ntitle: Guide\n---\nText.\n");
    // This page's only output is JSON, so Hugo wrote no HTML for it.
    write("content/data.md", "---\ntitle: Data\noutputs: [json]\n---\nText.\n");
    const std::string report = import_site();
    // The three pages are listed sorted by path, each with the reason Hugo kept it back, and all
    // three are imported as drafts.
    EXPECT_NE(report.find("  Not published 3:\n"
                          "                  content/data.md: Hugo did not publish it (outputs = [json] holds no HTML): imported as a draft\n"
                          "                  content/docs/_index.md: Hugo did not publish it (disableKinds holds section): imported as a draft\n"
                          "                  content/secret/a.md: Hugo did not publish it (draft = true, from the site's cascade): "
                          "imported as a draft\n"),
              std::string::npos)
        << report;
    // The guide page stays published even though its section's list page is disabled.
    EXPECT_TRUE(fs::exists(project() / "public/docs/guide/index.html"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        // When Hugo ran, none of the three kept-back pages exists in its output, while the guide
        // page does.
        for (const char* kept_back : {"secret/a/index.html", "docs/index.html", "data/index.html"}) {
            EXPECT_FALSE(fs::exists(*hugo / kept_back)) << kept_back;
        }
        EXPECT_TRUE(fs::exists(*hugo / "docs/guide/index.html"));
    }
}

}  // namespace
}  // namespace qel
