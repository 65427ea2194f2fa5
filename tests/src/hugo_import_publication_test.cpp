// Whole imports of small Hugo trees whose pages Hugo kept back, by their front matter, dates or
// settings: nothing Hugo kept back is published, and the report names each such page.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "hugo_import.h"
#include "hugo_tree.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// ---- What Hugo kept back

struct PublicationCase {
    // Joined onto content/ when the page is written, and quoted after "content/" in the report
    // line expected for it, so it is the page's path relative to content/.
    const char* source;     // below content/
    // Pasted verbatim between the title line and the closing +++, so each entry ends with a
    // newline or is empty. An empty entry leaves only the title, as docs/guide.md and
    // old/deep/page.md need, since they are held back by their sections alone.
    const char* front;      // TOML lines after the title
    // Looked up under both the project's public/ and Hugo's -d folder, so one relative path has to
    // name the page's file in both builds.
    const char* output;     // the page's file in both sites' output
    // Read as *reason, so it is never null. The empty text means both sites publish the page. Any
    // other text is the parenthesised reason the report must give, and it means neither output
    // holds the file.
    const char* reason;     // empty when Hugo published the page
};

// Checked against what Hugo 0.111 publishes when it is installed.
const PublicationCase kPublicationCases[] = {
    {"posts/future.md", "date = 2099-01-01\n", "posts/future/index.html", "date 2099-01-01 is in the future"},
    {"posts/later.md", "date = 2020-01-01\npublishDate = 2099-01-01\n", "posts/later/index.html",
     "publishDate 2099-01-01 is in the future"},
    {"posts/expired.md", "expiryDate = 2020-01-01\n", "posts/expired/index.html", "expiryDate 2020-01-01 has passed"},
    {"posts/never.md", "[_build]\nrender = \"never\"\n", "posts/never/index.html", "_build render = never"},
    {"posts/false.md", "[_build]\nrender = false\n", "posts/false/index.html", "_build render = false"},
    {"posts/unlisted.md", "[_build]\nlist = \"never\"\n", "posts/unlisted/index.html", ""},
    {"posts/headless.md", "headless = true\n", "posts/headless/index.html", ""},
    {"posts/plain.md", "date = 2020-01-01\n", "posts/plain/index.html", ""},
    {"docs/_index.md", "[cascade._build]\nrender = \"never\"\n", "docs/index.html", "_build render = never, from its cascade"},
    {"docs/guide.md", "", "docs/guide/index.html", "_build render = never, from the cascade of content/docs/_index.md"},
    {"old/_index.md", "expiryDate = 2020-01-01\n", "old/index.html", "expiryDate 2020-01-01 has passed"},
    {"old/deep/page.md", "", "old/deep/page/index.html", "it lies below content/old/_index.md, which Hugo did not publish"},
};

// Every case goes into one site that is imported once, so the cases depend on each other.
// docs/guide.md and old/deep/page.md have reasons only because of the _index.md entries for their
// sections in the same table.
TEST_F(HugoTree, PagesHugoDidNotPublishAreDrafts) {
    // Taxonomies, terms, feeds and sitemaps are off, so the outputs left to compare are the pages,
    // the sections' lists and the front page.
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n");
    // A layout for single pages, lists and the front page gives every page Hugo publishes an
    // output file, so a missing file can be read as a page kept back.
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    // Holds the expected report lines so they can be sorted and joined in the form the report's
    // block uses.
    std::vector<std::string> lines;
    for (const PublicationCase& page : kPublicationCases) {
        // For example, posts/never.md gets "+++\ntitle = \"P\"\n[_build]\nrender =
        // \"never\"\n+++\nText.\n" and docs/guide.md gets the title alone.
        write(fs::path("content") / page.source, ::fmt::format("+++\ntitle = \"P\"\n{}+++\nText.\n", page.front));
        // Only pages with a reason get a line. The three published cases (unlisted, headless,
        // plain) add none, which leaves nine lines.
        if (*page.reason) lines.push_back(::fmt::format("content/{}: Hugo did not publish it ({}): imported as a draft", page.source, page.reason));
    }
    // The block is matched as one piece, so the expected lines must be in the report's order.
    // Sorted, content/docs/ comes first, then content/old/, and content/posts/ comes last.
    std::ranges::sort(lines);
    const std::string report = import_site();
    // The header carries the count, nine here. Each line after it is indented by the same eighteen
    // spaces, so the whole block must appear contiguously and exactly.
    EXPECT_NE(report.find(::fmt::format("  Not published {}:\n                  {}\n", lines.size(),
                                        ::fmt::join(lines, "\n                  "))),
              std::string::npos)
        << report;
    // Without Hugo installed, every comparison with Hugo's own output is skipped, and only the
    // import's output and report are checked.
    const bool with_hugo = test_support::hugo_installed();
    // Hugo is sent with -d to a folder beside the site rather than to the site's own public/.
    const fs::path hugo_output = temp_.path() / "hugo-public";
    if (with_hugo) {
        // ASSERT ends the test if Hugo fails, since every later by-Hugo check would then test an
        // empty folder. The log is printed on failure.
        ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-d " + hugo_output.string()))
            << test_support::read_all(temp_.path() / "hugo.log");
    }
    // Both sites must agree with the table. A page with no reason exists in each output, and any
    // other page exists in neither.
    for (const PublicationCase& page : kPublicationCases) {
        const bool hugo_published = !*page.reason;
        // No build is run here, so import_site itself must leave a built public/ in the project
        // for these checks to find.
        EXPECT_EQ(fs::exists(project() / "public" / page.output), hugo_published) << page.source;
        if (with_hugo) {
            // The " by Hugo" suffix separates a disagreement in Hugo's own output from a mismatch
            // in the import.
            EXPECT_EQ(fs::exists(hugo_output / page.output), hugo_published) << page.source << " by Hugo";
        }
    }
    // A held-back page gets a comment line with its reason, followed directly by draft = true, so
    // the reason stands just above the flag it explains.
    EXPECT_NE(page("posts/later/index.md").find("\n# Hugo did not publish it: publishDate 2099-01-01 is in the future\ndraft = true\n"),
              std::string::npos)
        << page("posts/later/index.md");
    // publishDate survives only commented out, because draft = true already carries what it
    // decided.
    EXPECT_NE(page("posts/later/index.md").find("\n# publishDate = "), std::string::npos) << "kept as a comment";
    // render never hides a page, but list never only keeps it out of lists. The reason is empty,
    // so the page stays published and is marked listed = false, not draft.
    EXPECT_NE(page("posts/unlisted/index.md").find("\nlisted = false\n"), std::string::npos) << page("posts/unlisted/index.md");
    // The report must not count publishDate among the keys qel doesn't use. Those are listed as
    // "name (count)", as releaseDate (1) is further down, and this key was used to decide the
    // draft.
    EXPECT_EQ(report.find("publishDate ("), std::string::npos) << "the import used it: " << report;
}

// One YAML page under content/p/, and whether both sites publish it.
struct YamlFlagCase {
    // The text up to the first dot or slash names the output folder. yes.md gives p/yes, and
    // headless/index.md gives p/headless.
    const char* page;   // below content/p/
    const char* front;  // YAML lines after the title
    bool published;
};

// Checked against what Hugo 0.111 publishes: YAML's words for true and false without quotes, and
// in quotes only the texts Go reads as booleans.
const YamlFlagCase kYamlFlagCases[] = {
    {"yes.md", "draft: yes\n", false},           {"yes-capital.md", "draft: Yes\n", false},
    {"yes-upper.md", "draft: YES\n", false},     {"on.md", "draft: on\n", false},
    {"on-capital.md", "draft: On\n", false},     {"on-upper.md", "draft: ON\n", false},
    {"y.md", "draft: y\n", false},               {"y-upper.md", "draft: Y\n", false},
    {"true-capital.md", "draft: True\n", false}, {"true-upper.md", "draft: TRUE\n", false},
    {"t.md", "draft: t\n", false},               {"quoted-true.md", "draft: \"True\"\n", false},
    {"quoted-one.md", "draft: \"1\"\n", false},  {"quoted-yes.md", "draft: \"yes\"\n", true},
    {"mixed-case.md", "draft: yES\n", true},     {"no.md", "draft: no\n", true},
    {"off.md", "draft: off\n", true},            {"quoted-on.md", "draft: \"on\"\n", true},
    {"headless/index.md", "headless: yes\n", false},
    {"render-no.md", "_build:\n  render: no\n", false},
    {"render-off.md", "_build:\n  render: Off\n", false},
    {"render-quoted-false.md", "_build:\n  render: \"false\"\n", true},
    {"list-off.md", "_build:\n  list: off\n", true},
    {"future.md", "date: 2099-01-01\n", true},
    // Hugo's boolean conversion takes YAML's integers, in any base, and forced types.
    {"int-one.md", "draft: 1\n", false},        {"int-two.md", "draft: 2\n", false},
    {"hex-one.md", "draft: 0x1\n", false},      {"plus-one.md", "draft: +1\n", false},
    {"zero.md", "draft: 0\n", true},            {"float-one.md", "draft: 1.0\n", true},
    {"beyond-int64.md", "draft: 9223372036854775808\n", true},
    {"null.md", "draft: ~\n", true},
    {"tag-bool.md", "draft: !!bool yes\n", false},
    {"tag-bool-quoted.md", "draft: !!bool \"true\"\n", false},
    {"tag-str.md", "draft: !!str true\n", false},
    {"tag-int.md", "draft: !!int \"1\"\n", false},
    // Aliases, merge keys where they stand, a key given twice and capitals over lower case.
    {"alias.md", "flag: &f true\ndraft: *f\n", false},
    {"merge.md", "<<: {draft: true}\n", false},
    {"merge-after-key.md", "draft: false\n<<: {draft: true}\n", false},
    {"key-after-merge.md", "<<: {draft: true}\ndraft: false\n", true},
    {"twice.md", "draft: false\ndraft: true\n", false},
    {"twice-false.md", "draft: true\ndraft: false\n", true},
    {"capitals.md", "Draft: true\ndraft: false\n", false},
    {"capitals-false.md", "Draft: false\ndraft: true\n", true},
    {"headless-one/index.md", "headless: 1\n", false},
    // _build as a flow mapping, each option decoded as Hugo does.
    {"render-never.md", "_build: {render: never}\n", false},
    {"render-false.md", "_build: {render: false}\n", false},
    {"render-zero.md", "_build: {render: 0}\n", false},
    {"render-quoted-zero.md", "_build: {render: \"0\"}\n", false},
    {"render-float-zero.md", "_build: {render: 0.0}\n", false},
    {"render-link.md", "_build: {render: link}\n", false},
    {"render-capital-key.md", "_build: {Render: never}\n", false},
    {"render-capital-word.md", "_build: {render: Never}\n", true},
    {"render-one.md", "_build: {render: 1}\n", true},
    {"render-null.md", "_build: {render: ~}\n", true},
    {"list-never.md", "_build: {list: never}\n", true},
};

// All cases share one site with buildFuture on, so future.md is published and only the flag under
// test decides each of the other pages.
TEST_F(HugoTree, YamlFlagsAsHugoReadsThem) {
    // buildFuture: on is itself a YAML word that must read as true. If it were read otherwise,
    // future.md would be held back and its case would fail.
    write("hugo.yaml", "title: T\nbuildFuture: on\ndisableKinds: [taxonomy, term, RSS, sitemap]\n");
    // The same three bare layouts as in the TOML table, so every published page leaves a file.
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    for (const YamlFlagCase& flag : kYamlFlagCases) {
        // For example, twice.md becomes "---\ntitle: P\ndraft: false\ndraft: true\n---\nText.\n",
        // with the page path kept below content/p/.
        write(fs::path("content/p") / flag.page, ::fmt::format("---\ntitle: P\n{}---\nText.\n", flag.front));
    }
    // The import and Hugo both read the same written site. When hugo_output gives no path, every
    // by-Hugo comparison below is skipped.
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const YamlFlagCase& flag : kYamlFlagCases) {
        const std::string name(flag.page);
        // find_first_of("./") cuts at the first dot or slash: yes-capital.md gives p/yes-capital,
        // and headless-one/index.md gives p/headless-one.
        const fs::path folder = fs::path("p") / name.substr(0, name.find_first_of("./"));
        // The first check is the project's own build output. It must match the table's answer for
        // Hugo.
        EXPECT_EQ(fs::exists(project() / "public" / folder / "index.html"), flag.published) << flag.front;
        // A held-back page must carry draft = true in its new front matter, and a published one
        // must not. The flag is what keeps the page out of qel's build.
        EXPECT_EQ(page(folder / "index.md").find("\ndraft = true\n") == std::string::npos, flag.published) << flag.front;
        if (hugo) {
            // The same answer is demanded of Hugo, so a table entry that Hugo contradicts fails
            // here and not only in the import.
            EXPECT_EQ(fs::exists(*hugo / folder / "index.html"), flag.published) << flag.front << " by Hugo";
        }
    }
    // list: off reads as false. The page stays published and gets listed = false without being a
    // draft.
    EXPECT_NE(page("p/list-off/index.md").find("\nlisted = false\n"), std::string::npos) << page("p/list-off/index.md");
    // list: never is Hugo's own word for the same thing and gives the same listed = false.
    EXPECT_NE(page("p/list-never/index.md").find("\nlisted = false\n"), std::string::npos) << page("p/list-never/index.md");
    // render: no is reported by its decoded value, false, and not by the spelling written in the
    // file.
    EXPECT_NE(report.find("content/p/render-no.md: Hugo did not publish it (_build render = false): imported as a draft"), std::string::npos)
        << report;
    // A headless bundle gets a reason of its own rather than one phrased as a _build setting.
    EXPECT_NE(report.find("content/p/headless/index.md: Hugo did not publish it (a headless bundle): imported as a draft"),
              std::string::npos)
        << report;
}

// Checked against what Hugo 0.111 shows: aliases give their anchor's value, tags force a type, null
// is no value, a key given twice keeps its last value, and an empty tag is no tag.
TEST_F(HugoTree, ValuesAsHugoReadThem) {
    // Hugo's tags taxonomy gives the pages their tags.
    write("hugo.yaml", "title: T\ndisableKinds: [RSS, sitemap]\n");
    // Shows the title and the tags joined by commas. default slice gives an empty list when tags
    // is missing or null, so Hugo's page can be compared as one string such as "Nil|".
    write("layouts/_default/single.html", "{{ .Title }}|{{ delimit (.Params.tags | default slice) \",\" }}");
    // The list and front page layouts only need to exist, so their text is a bare x.
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "x");
    // One page whose front matter is given whole, title included, so a case can set the title
    // through an anchor or a tag.
    struct Case {
        const char* page;
        const char* front;
        // A '+' splits this text. The part before it must appear as written, and the part after it
        // must follow a newline. Without a '+', no tags may appear at all.
        const char* lines;  // what the new front matter holds
        // When this is null, the comparison with Hugo's rendered page is skipped.
        const char* by_hugo;
    };
    // Each entry targets one rule from the comment above the test: anchors and aliases, !!str, a
    // boolean word as a title, null tags, a repeated key and an empty tag.
    const Case cases[] = {
        {"alias", "name: &t Anchored\ntitle: *t\nlist: &l [a, b]\ntags: *l\n", "title = \"Anchored\"\n+tags = [\"a\", \"b\"]\n",
         "Anchored|a,b"},
        {"str", "title: !!str Hello\n", "title = \"Hello\"\n", "Hello|"},
        {"str-alias", "t: &t !!str 12\ntitle: *t\n", "title = \"12\"\n", "12|"},
        {"boolean-title", "title: yes\n", "title = \"true\"\n", "true|"},
        {"tilde-tags", "title: Nil\ntags: ~\n", "title = \"Nil\"\n", "Nil|"},
        {"null-tags", "title: Nil\ntags: null\n", "title = \"Nil\"\n", "Nil|"},
        {"twice", "title: First\ntitle: Last\n", "title = \"Last\"\n", "Last|"},
        {"empty-tag", "title: E\ntags: [\"\", x]\n", "title = \"E\"\n+tags = [\"x\"]\n", nullptr},
    };
    // For example, twice becomes content/p/twice.md holding "---\ntitle: First\ntitle:
    // Last\n---\nText.\n".
    for (const Case& c : cases) write(::fmt::format("content/p/{}.md", c.page), ::fmt::format("---\n{}---\nText.\n", c.front));
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const Case& c : cases) {
        // Each page is a bundle folder in the new project, p/<name>/index.md.
        const std::string front = page(fs::path("p") / c.page / "index.md");
        std::string lines = c.lines;
        // For alias, the text is "title = \"Anchored\"\n+tags = [\"a\", \"b\"]\n". tags finds the
        // '+', so the title line is checked first, then "\ntags = [\"a\", \"b\"]\n".
        const std::size_t tags = lines.find("+");
        EXPECT_NE(front.find(lines.substr(0, tags)), std::string::npos) << front;
        if (tags != std::string::npos) {
            // Skipping the '+' leaves the tags line, which must start on a line of its own.
            EXPECT_NE(front.find("\n" + lines.substr(tags + 1)), std::string::npos) << front;
        } else {
            // With no '+', as in tilde-tags and null-tags, a null value must leave no tags key
            // behind.
            EXPECT_EQ(front.find("tags"), std::string::npos) << front;
        }
        // Only cases with Hugo's text are compared, and only when Hugo ran.
        if (hugo && c.by_hugo) {
            // For example, boolean-title must read "true|": Hugo shows title: yes as the text
            // true.
            EXPECT_EQ(test_support::read_all(*hugo / "p" / c.page / "index.html"), c.by_hugo);
        }
    }
    // The empty tag is the only problem in the whole import. The count is 1, and the line names
    // the page without content/.
    EXPECT_NE(report.find("  Problems      1:\n                  p/empty-tag.md: tag '' left out, no address can be made of it\n"),
              std::string::npos)
        << report;
    // No build errors or warnings either, so every converted value gives front matter that qel's
    // own build accepts.
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// A draft, headless or _build value whose meaning to Hugo the import can't tell keeps its page
// back, and the report says why: a list or a table in _build (Hugo stops at it), and spellings
// Hugo picks among by chance.
TEST_F(HugoTree, FlagsHugoMayReadEitherWayKeepThePageBack) {
    // Every page below is YAML or TOML with its own flags, on the shared plain site.
    write_plain_site();
    // Draft and DRAFT disagree, and Hugo picks either one, so the page is held back and the report
    // says why.
    write("content/p/spellings.md", "---\ntitle: P\nDraft: true\nDRAFT: false\n---\nSecret.\n");
    // Draft and DRAFT differ in spelling but agree once decoded (true and yes), so the page is a
    // draft with no problem line.
    write("content/p/agreeing.md", "---\ntitle: P\nDraft: true\nDRAFT: yes\n---\nSecret.\n");
    // A list where _build expects a word: Hugo stops at it, so what it decided can't be told.
    write("content/p/build-list.md", "---\ntitle: P\n_build: {render: [never]}\n---\nSecret.\n");
    // _build given as a plain word instead of a table, in TOML.
    write("content/p/build-word.md", "+++\ntitle = \"P\"\n_build = \"never\"\n+++\nSecret.\n");
    // An unknown value for publishResources makes the _build table unreadable too.
    write("content/p/resources.md", "---\ntitle: P\n_build: {publishResources: maybe}\n---\nSecret.\n");
    // The unreadable cascade holds back the section itself and each page below it, and each has
    // its own wording.
    write("content/s/_index.md", "---\ntitle: S\ncascade:\n  _build: {render: [never]}\n---\n");
    write("content/s/a.md", "---\ntitle: A\n---\nSecret.\n");
    const std::string report = import_site();
    // The first entry is a bare prefix that must not appear. The others must each appear whole.
    const std::string problems[] = {
        "p/agreeing.md: ",
        "p/build-list.md: _build = { render = [\"never\"] } can't be read as Hugo reads it; imported as a draft",
        "p/build-word.md: _build = \"never\" can't be read as Hugo reads it; imported as a draft",
        "p/resources.md: _build = { publishResources = \"maybe\" } can't be read as Hugo reads it; imported as a draft",
        "p/spellings.md: Draft and DRAFT disagree, and Hugo takes either; imported as a draft",
        "s/_index.md: _build = { render = [\"never\"] } can't be read as Hugo reads it, from its cascade; imported as a draft",
        "s/a.md: _build = { render = [\"never\"] } can't be read as Hugo reads it, from the cascade of content/s/_index.md; "
        "imported as a draft",
    };
    for (const std::string& problem : problems) {
        // agreeing.md must have no problem line of any wording, so only its "p/agreeing.md: "
        // prefix is searched for.
        if (problem == problems[0]) {
            EXPECT_EQ(report.find(problem), std::string::npos) << "they agree: " << report;
        } else {
            EXPECT_NE(report.find(problem), std::string::npos) << problem << "\n" << report;
        }
    }
    // All six pages, agreeing.md included, are drafts and are missing from public/.
    for (const char* folder : {"p/spellings", "p/agreeing", "p/build-list", "p/build-word", "p/resources", "s/a"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / folder)) << folder;
        // Each page, held back for whatever reason, carries the same draft = true line.
        EXPECT_NE(page(fs::path(folder) / "index.md").find("\ndraft = true\n"), std::string::npos) << folder;
    }
}

// One YAML page under content/d/, and whether both sites publish it on a day before 2099.
struct DateTextCase {
    // Written with .md added, and used unchanged as the output folder below d/.
    const char* page;   // below content/d/
    const char* front;  // front matter lines after the title
    bool published;
};

// Checked against what Hugo 0.111 publishes on a day before 2099: it reads a fraction of a second
// and a zone without its colon, passes over a time without seconds, and then tries the next key.
const DateTextCase kDateTextCases[] = {
    {"fraction", "date: 2099-06-01T10:00:00.000Z\n", false},
    {"fraction-offset", "date: 2099-06-01T10:00:00.5+02:00\n", false},
    {"compact-zone", "date: 2099-06-01T10:00:00+0200\n", false},
    {"no-seconds", "date: 2099-06-01 18:30\n", true},
    {"no-seconds-t", "date: 2099-06-01T18:30\n", true},
    {"then-date", "publishDate: 2099-06-01 18:30\ndate: 2099-06-01\n", false},
    {"past-fraction", "date: 2021-03-04T10:00:00.000Z\n", true},
};

// These cases sit on a plain site, with a list layout so the d/ section renders too.
TEST_F(HugoTree, DatesAsHugoReadsThem) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    for (const DateTextCase& date : kDateTextCases) {
        // For example, no-seconds becomes content/d/no-seconds.md holding "---\ntitle: P\ndate:
        // 2099-06-01 18:30\n---\nText.\n".
        write(fs::path("content/d") / (std::string(date.page) + ".md"), ::fmt::format("---\ntitle: P\n{}---\nText.\n", date.front));
    }
    // TOML reads a date-time with a fraction natively. This one lies in the future, so both sites
    // hold the page back.
    write("content/d/toml-fraction.md", "+++\ntitle = \"P\"\ndate = 2099-06-01T10:00:00.5Z\n+++\nText.\n");
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const DateTextCase& date : kDateTextCases) {
        const fs::path file = fs::path("d") / date.page / "index.html";
        // The project's output must match the table on every case, whether Hugo ran or not.
        EXPECT_EQ(fs::exists(project() / "public" / file), date.published) << date.front;
        if (hugo) {
            // Hugo's own output must give the same answer, so the table is checked against Hugo
            // too.
            EXPECT_EQ(fs::exists(*hugo / file), date.published) << date.front << " by Hugo";
        }
    }
    // The TOML page is checked apart from the table, and it must be absent from both outputs.
    EXPECT_FALSE(fs::exists(project() / "public/d/toml-fraction/index.html"));
    if (hugo) {
        EXPECT_FALSE(fs::exists(*hugo / "d/toml-fraction/index.html"));
    }
    // past-fraction is published with its date rewritten in qel's shown form: 2021-03-04 is a
    // Thursday in ISO week 9, and the .000 fraction drops.
    EXPECT_NE(page("d/past-fraction/index.md").find("\npublished = \"2021-03-04 w09 Thu 10:00:00 Z\"\n"), std::string::npos)
        << page("d/past-fraction/index.md");
    // The reason quotes the date exactly as written, fraction and Z included.
    EXPECT_NE(page("d/fraction/index.md").find("\n# Hugo did not publish it: date 2099-06-01T10:00:00.000Z is in the future\n"),
              std::string::npos)
        << page("d/fraction/index.md");
    // no-seconds is published because Hugo couldn't read its date and ignored it. The new page
    // gets neither a published date nor a draft flag.
    const std::string ignored = page("d/no-seconds/index.md");
    EXPECT_EQ(ignored.find("published ="), std::string::npos) << ignored;
    EXPECT_EQ(ignored.find("draft ="), std::string::npos) << ignored;
    // The unread line survives under the heading for Hugo keys qel doesn't use.
    EXPECT_NE(ignored.find("\n# From Hugo, not used by qel:\n# date = 2099-06-01 18:30\n"), std::string::npos) << ignored;
    // The report says once that the date was left out, and why.
    EXPECT_NE(report.find("\n                  d/no-seconds.md: date 2099-06-01 18:30 left out, Hugo couldn't read it and "
                          "ignored it; it is a comment in the front matter\n"),
              std::string::npos)
        << report;
    // A date already reported as unread is not counted again among the keys qel doesn't use.
    EXPECT_EQ(report.find("date ("), std::string::npos) << "not among the keys qel doesn't use: " << report;
}

// The files of a page Hugo kept back stay unpublished with it, each named in the report; the
// files of a page Hugo only didn't render are published all the same, where Hugo published them,
// the page a draft in a folder below them.
TEST_F(HugoTree, FilesOfPagesHugoKeptBackAreNotPublished) {
    // Two bundles with files: one a draft, one never rendered. A third bundle links to the draft's
    // file.
    write_plain_site();
    // The draft bundle's files are held back with it, as Hugo held them back.
    write("content/posts/trip/index.md", "---\ntitle: Trip\ndraft: true\n---\nSecret.\n");
    write("content/posts/trip/unreleased.png", "png");
    write("content/posts/trip/notes.txt", "notes");
    // render never hides only the page. Hugo still published the bundle's files.
    write("content/posts/never/index.md", "---\ntitle: Never\n_build:\n  render: never\n---\nText.\n");
    write("content/posts/never/kept.txt", "kept");
    // The link to the draft's file is what causes the one build error checked at the end.
    write("content/posts/open/index.md", "---\ntitle: Open\n---\nSee [the notes](../trip/notes.txt).\n");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    // Every bundle file is still imported into content/, but only the never-rendered bundle's file
    // reaches public/.
    for (const char* file : {"posts/trip/unreleased.png", "posts/trip/notes.txt", "posts/never/kept.txt"}) {
        EXPECT_TRUE(fs::exists(project() / "content" / file)) << file;
        // Comparing against a string_view compares the text, not the pointer, so only kept.txt is
        // expected in public/.
        EXPECT_EQ(fs::exists(project() / "public" / file), file == std::string_view("posts/never/kept.txt")) << file;
    }
    // The never-rendered page itself stays unpublished.
    EXPECT_FALSE(fs::exists(project() / "public/posts/never/index.html"));
    // The page moves to unpublished/ below its bundle as a draft, so the bundle folder can keep
    // publishing kept.txt where Hugo did.
    EXPECT_NE(page("posts/never/unpublished/index.md").find("\ndraft = true\n"), std::string::npos);
    if (hugo) {
        // Hugo agrees: the draft's file is missing, the never-rendered bundle's file is present,
        // and its page is missing.
        EXPECT_FALSE(fs::exists(*hugo / "posts/trip/notes.txt"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/never/kept.txt"));
        EXPECT_FALSE(fs::exists(*hugo / "posts/never/index.html"));
    }
    // Both pages sit in one sorted block. The draft's files are named in sorted order after it.
    EXPECT_NE(report.find("  Not published 2:\n"
                          "                  content/posts/never/index.md: Hugo did not publish it (_build render = never): "
                          "imported as a draft in content/posts/never/unpublished/, as its files stay published in "
                          "content/posts/never/ where Hugo published them\n"
                          "                  content/posts/trip/index.md: a draft; its files are not published either: "
                          "notes.txt, unreleased.png\n"),
              std::string::npos)
        << report;
    // The open page still links to the file as written, even though its target isn't published.
    EXPECT_NE(published("posts/open/index.html").find("href=\"../trip/notes.txt\""), std::string::npos);
    // Hugo didn't publish the draft's file either, but a plain build fails on the link: it counts.
    EXPECT_NE(report.find("\nBuild: 1 errors, 0 warnings.\n"), std::string::npos) << report;
    // The build error makes the import exit with status 1.
    EXPECT_EQ(exit_status_, 1) << report;
    // The build explains the broken link by naming the target as a file of a draft.
    EXPECT_NE(report.find("error[qel5001 broken-link]: link to /posts/trip/notes.txt goes nowhere: it is a file of a draft"),
              std::string::npos)
        << "the link to the draft's file: " << report;
}

// On /fr/posts/a/ Hugo's ../b/ led to /fr/posts/b/; the page is at /posts/a/fr/ now, and its
// relative links lead where they led, to pages and files, with their queries and fragments. A file
// beside no section's page keeps its address, so links to it stay as written.
TEST_F(HugoTree, RelativeLinksLeadWhereTheyLedOnTheHugoSite) {
    // Two languages with English as default, so French pages lived under /fr/ on the Hugo site.
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    // In the default language the page lived at /posts/a/, so its links already lead to the same
    // places in the new layout and stay as written.
    write("content/posts/a/index.md", "---\ntitle: A\n---\n[B](../b/) and [the file](../../Other%20Dir/File.txt).\n");
    // The French page lived one folder deeper, at /fr/posts/a/. That is why three ../ reach Other
    // Dir, and why ../b/ led to /fr/posts/b/.
    write("content/posts/a/index.fr.md",
          "---\ntitle: A fr\n---\n[la page B](../b/) et [sa partie](../b/?q=1#partie), ![p](photo.svg), "
          "[c](../c/cfile.txt#x), [le fichier](../../../Other%20Dir/File.txt).\n");
    // A file of the bundle, which Hugo also published beside the French page.
    write("content/posts/a/photo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"/>\n");
    write("content/posts/b.md", "---\ntitle: B\n---\nText.\n");
    write("content/posts/b.fr.md", "---\ntitle: B fr\n---\n## Partie\n\nTexte.\n");
    write("content/posts/c/index.md", "---\ntitle: C\n---\nText.\n");
    write("content/posts/c/cfile.txt", "c");
    // A folder name with a space, which the links spell as %20.
    write("content/Other Dir/File.txt", "file");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        // What the French links reached on the Hugo site: the French b page, the bundle's photo
        // copied under /fr/, and the file outside any section.
        for (const char* led_to : {"fr/posts/b/index.html", "fr/posts/a/photo.svg", "Other Dir/File.txt"}) {
            EXPECT_TRUE(fs::exists(*hugo / led_to)) << led_to;
        }
        // Hugo published cfile.txt only at posts/c/ and not under /fr/, so the French link to it
        // led nowhere and is left unchanged.
        EXPECT_FALSE(fs::exists(*hugo / "fr/posts/c/cfile.txt")) << "that link led nowhere";
    }
    const std::string report = import_site();
    // Only the two links to b change. /fr/posts/b/ becomes /posts/b/fr/, so ../b/ turns into
    // ../b/fr/, and the query and fragment are kept. photo.svg, the c link and the Other Dir link
    // keep their text.
    EXPECT_NE(page("posts/a/index.fr.md")
                  .find("\n[la page B](../b/fr/) et [sa partie](../b/fr/?q=1#partie), ![p](photo.svg), [c](../c/cfile.txt#x), "
                        "[le fichier](../../../Other%20Dir/File.txt).\n"),
              std::string::npos)
        << page("posts/a/index.fr.md");
    // The English page's links are left exactly as written.
    EXPECT_NE(page("posts/a/index.md").find("\n[B](../b/) and [the file](../../Other%20Dir/File.txt).\n"), std::string::npos)
        << page("posts/a/index.md");
    // The count is 2: the two French links to b, and nothing else.
    EXPECT_NE(report.find("  Links         2 relative links changed to lead where they led on the Hugo site\n"),
              std::string::npos)
        << report;
    // The file beside no section's page is published at its old address, space and all.
    EXPECT_EQ(published("Other Dir/File.txt"), "file");
    // The rewritten links build without errors or warnings.
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// YAML front matter and settings as real sites write them, checked against what Hugo 0.111 reads:
// comments after quoted values, escapes, and quoted values an editor wrapped.
TEST_F(HugoTree, YamlAsHugoReadsIt) {
    // A comment follows the quoted baseURL on the same line. The comment must not end up in
    // base-url.
    write("config.yml", "baseURL: \"https://example.org/blog/\" # if your site is in 'https', then make sure ...\n"
                        "title: T\ndisableKinds: [RSS, sitemap]\n");
    // Shows title, date and tags joined, so Hugo's reading of each can be compared as one string.
    write("layouts/_default/single.html", "{{ .Title }}|{{ .Date.Format \"2006-01-02\" }}|{{ delimit (.Params.tags | default slice) \",\" }}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "x");
    // Comments after double- and single-quoted values, in a list too, and after a quoted date.
    write("content/p/comments.md", "---\ntitle: \"Hello world\" # shown as the heading\ntags:\n  - \"one\" # first tag\n"
                                   "  - 'two'\ndate: \"2020-01-02\" # written on\n---\nText.\n");
    write("content/p/escapes.md", "---\ntitle: \"Caf\\u00e9 notes \\x26 \\U0001F44B\"\ntags: [\"a\\tb\"]\n---\nText.\n");
    // A quoted "true" is a text Go reads as a boolean, so the page is a draft even with a comment
    // after it.
    write("content/p/quoted-draft.md", "---\ntitle: Q\ndraft: \"true\" # not ready yet\n---\nSecret.\n");
    // The line break inside the double-quoted value folds into a space, so the front matter reads
    // and draft: true holds the page back.
    write("content/p/wrapped.md", "---\ntitle: \"W\"\ndescription: \"A long description that an editor\n  wrapped onto a second line\"\n"
                                  "draft: true\n---\nSecret.\n");
    const std::string report = import_site();
    // base-url is the quoted value alone, without the comment.
    EXPECT_NE(test_support::read_all(project() / "qel.toml").find("\nbase-url = \"https://example.org/blog/\"\n"), std::string::npos)
        << test_support::read_all(project() / "qel.toml");
    // title and published sit next to each other, and the date comes from a quoted string that had
    // a comment after it.
    EXPECT_NE(page("p/comments/index.md").find("title = \"Hello world\"\npublished = \"2020-01-02"), std::string::npos)
        << page("p/comments/index.md");
    EXPECT_NE(page("p/comments/index.md").find("\ntags = [\"one\", \"two\"]\n"), std::string::npos) << page("p/comments/index.md");
    // The escapes appear decoded in the TOML title, & included.
    EXPECT_NE(page("p/escapes/index.md").find("title = \"Caf\u00e9 notes & \U0001F44B\"\n"), std::string::npos) << page("p/escapes/index.md");
    // Nothing here was left unread or counted as a problem.
    EXPECT_EQ(report.find("couldn't read"), std::string::npos) << report;
    EXPECT_EQ(report.find("Problems"), std::string::npos) << report;
    // Both pages are drafts and missing from public/.
    for (const char* draft : {"quoted-draft", "wrapped"}) {
        EXPECT_NE(page(fs::path("p") / draft / "index.md").find("\ndraft = true\n"), std::string::npos) << draft;
        EXPECT_FALSE(fs::exists(project() / "public/p" / draft)) << draft;
    }
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(test_support::read_all(*hugo / "p/comments/index.html"), "Hello world|2020-01-02|one,two");
        // escapes.md has no date, so Hugo shows its zero day. The tab stays literal in the tag.
        EXPECT_EQ(test_support::read_all(*hugo / "p/escapes/index.html"), "Caf\u00e9 notes &amp; \U0001F44B|0001-01-01|a\tb");
        EXPECT_FALSE(fs::exists(*hugo / "p/quoted-draft"));
        EXPECT_FALSE(fs::exists(*hugo / "p/wrapped"));
    }
}

// Front matter that can't be read may have kept its page back, so the page is never published.
TEST_F(HugoTree, FrontMatterThatCantBeReadIsADraft) {
    // Two pages whose front matter can't be parsed, both holding a draft flag that must not be
    // missed.
    write_plain_site();
    // In the file this is "C:\path" in double quotes. \p is no YAML escape, so the whole front
    // matter fails to parse and draft: true can't be seen.
    write("content/p/escape.md", "---\ntitle: U\ndraft: true\nnote: \"C:\\path\"\n---\nSecret.\n");
    // Org lines with a #+begin_src block that holds a second draft line. qel doesn't follow such
    // blocks, so it can't tell which value Hugo took.
    write("content/p/org.md", "#+title: J\n#+draft: false\n#+begin_src\n#+draft: true\n#+end_src\nSecret.\n");
    const std::string report = import_site();
    // Both problems sit in one sorted block with the count 2. The YAML parser's own message is
    // carried through, line number and all.
    EXPECT_NE(report.find("  Problems      2:\n"
                          "                  p/escape.md: front matter can't be read: line 3: found unknown escape character "
                          "(while parsing a quoted scalar); imported as a draft\n"
                          "                  p/org.md: front matter can't be read: it holds a #+BEGIN_ block, which qel doesn't follow; "
                          "imported as a draft\n"),
              std::string::npos)
        << report;
    // Each unreadable page is imported as a draft and is missing from public/.
    for (const char* draft : {"escape", "org"}) {
        EXPECT_NE(page(fs::path("p") / draft / "index.md").find("\ndraft = true\n"), std::string::npos) << draft;
        EXPECT_FALSE(fs::exists(project() / "public/p" / draft)) << draft;
    }
}

// Hugo's built public/ is no reason to publish a page the import keeps back: one built with
// hugo -D -F -E, or before a page expired, holds drafts, future and expired pages.
TEST_F(HugoTree, PagesInHugosPublicAreStillKeptBack) {
    // The Hugo output written below stands for one built with drafts, future and expired pages all
    // included.
    write_plain_site();
    write("layouts/_default/list.html", "x");
    write("content/posts/draft.md", "+++\ntitle = \"D\"\ndraft = true\n+++\nText.\n");
    write("content/posts/future.md", "+++\ntitle = \"F\"\ndate = 2099-01-01\n+++\nText.\n");
    write("content/posts/expired.md", "+++\ntitle = \"E\"\nexpiryDate = 2020-01-01\n+++\nText.\n");
    // A section whose cascade makes every page below it a draft.
    write("content/hidden/_index.md", "+++\ntitle = \"H\"\n[cascade]\ndraft = true\n+++\n");
    write("content/hidden/page.md", "+++\ntitle = \"P\"\n+++\nText.\n");
    // Files that Hugo's public/ holds only because of -D -F -E.
    const std::vector<std::string> outputs{"posts/draft/index.html", "posts/future/index.html", "posts/expired/index.html",
                                           "hidden/page/index.html"};
    // With Hugo installed, -D -F -E builds drafts, future and expired pages into site/public, and
    // the ASSERT confirms they are there.
    if (test_support::hugo_installed()) {
        ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-D -F -E"));
        for (const std::string& output : outputs) EXPECT_TRUE(fs::exists(temp_.path() / "site/public" / output)) << output;
    } else {
        // Without Hugo, the same files are written by hand, so the import sees the same
        // site/public either way.
        for (const std::string& output : outputs) write(fs::path("public") / output, "<p>Text.</p>");
    }
    const std::string report = import_site();
    // None of these pages reaches the new project's public/.
    for (const std::string& output : outputs) EXPECT_FALSE(fs::exists(project() / "public" / output)) << output;
    // The pages held back by a date or by the cascade are given draft = true by the import.
    for (const char* written : {"posts/future/index.md", "posts/expired/index.md", "hidden/page/index.md"}) {
        EXPECT_NE(page(written).find("\ndraft = true\n"), std::string::npos) << page(written);
    }
    // The reason comes from the page's own date, not from the files found in Hugo's public/.
    EXPECT_NE(report.find("content/posts/future.md: Hugo did not publish it (date 2099-01-01 is in the future)"), std::string::npos)
        << report;
}


// ---- Dates and settings that keep pages back

struct DateFormCase {
    // The toml- prefix picks the syntax through page_front_matter, so each form can be tried in
    // the syntax it belongs to.
    const char* page;   // below content/d/: TOML front matter when it begins with toml-, else YAML
    const char* front;  // front matter lines after the title
    bool published;
};

// Checked against what Hugo 0.111 publishes on a day before 2099: the forms of its date parser,
// TOML's own date-times, Unix seconds, and the keys it takes a date from when another has none.
const DateFormCase kDateFormCases[] = {
    {"rfc3339.md", "date: 2099-06-01T10:00:00Z\n", false},
    {"spaced-zone.md", "date: 2099-06-01 10:00:00 +02:00\n", false},
    {"rfc1123.md", "date: Fri, 01 Jan 2100 00:00:00 +0000\n", false},
    {"rfc1123-gmt.md", "date: Fri, 01 Jan 2100 00:00:00 GMT\n", false},
    {"day-month-year.md", "date: 01 Jan 2100\n", false},
    {"one-digit-day.md", "date: 1 Jan 2100\n", true},
    {"yaml-lower-case.md", "date: 2099-06-01t10:00:00z\n", true},
    {"toml-lower-case.md", "date = 2099-06-01t10:00:00z\n", false},
    {"toml-unix.md", "date = 4102444800\n", false},
    {"toml-text.md", "date = \"01 Jan 2100\"\n", false},
    {"yaml-unix.md", "date: 4102444800\n", false},
    {"pubdate.md", "pubdate: 2099-06-01\n", false},
    {"published.md", "published: 2099-06-01\n", false},
    {"unpublishdate.md", "unpublishdate: 2020-01-01\n", false},
    {"lastmod-only.md", "lastmod: 2099-06-01\n", true},
};

// Picks the syntax by the name's prefix: toml-unix.md gets +++ and title = "P", and every other
// name gets --- and title: P.
std::string page_front_matter(std::string_view name, std::string_view lines) {
    // The lines are pasted before the closing +++, so each one ends with a newline.
    if (name.starts_with("toml-")) return ::fmt::format("+++\ntitle = \"P\"\n{}+++\nText.\n", lines);
    return ::fmt::format("---\ntitle: P\n{}---\nText.\n", lines);
}

// The folder a page of content/d/ has in both sites' output.
fs::path date_page_folder(std::string_view page) { return fs::path("d") / std::string(page.substr(0, page.size() - 3)); }

// Every page goes into one site on the plain setup, with a list layout for the d/ section.
TEST_F(HugoTree, DatesInEveryFormHugoReadsKeepPagesBack) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    // For example, toml-unix.md gets "+++\ntitle = \"P\"\ndate = 4102444800\n+++\nText.\n".
    for (const DateFormCase& date : kDateFormCases) write(fs::path("content/d") / date.page, page_front_matter(date.page, date.front));
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const DateFormCase& date : kDateFormCases) {
        // date_page_folder drops the last three characters, .md, so rfc3339.md gives
        // d/rfc3339/index.html.
        const fs::path file = date_page_folder(date.page) / "index.html";
        EXPECT_EQ(fs::exists(project() / "public" / file), date.published) << date.front;
        if (hugo) {
            EXPECT_EQ(fs::exists(*hugo / file), date.published) << date.front << " by Hugo";
        }
    }
    // The same count of Unix seconds in both syntaxes gives the same reason. The number is quoted
    // as written.
    for (const char* name : {"toml-unix", "yaml-unix"}) {
        const std::string text = page(fs::path("d") / name / "index.md");
        EXPECT_NE(text.find("\n# Hugo did not publish it: date 4102444800 is in the future\ndraft = true\n"), std::string::npos) << text;
    }
    // unpublishdate stands for expiryDate and is reported under its own name.
    EXPECT_NE(report.find("content/d/unpublishdate.md: Hugo did not publish it (unpublishdate 2020-01-01 has passed)"), std::string::npos)
        << report;
    // Lower-case t and z: YAML's date reader rejects them and Hugo published the page, while
    // TOML's own date-time parser takes them.
    EXPECT_NE(report.find("d/yaml-lower-case.md: date 2099-06-01t10:00:00z left out, Hugo couldn't read it"), std::string::npos) << report;
    // 01 Jan 2100 is a form Hugo's date parser reads, so it gets no unread-date line. A one-digit
    // day in that form is published, as Hugo couldn't read it.
    EXPECT_EQ(report.find("d/day-month-year.md: date"), std::string::npos) << "Hugo read it: " << report;
}

// Hugo's date comes from the first key that holds one, which the new page is given; a date in a
// form only Hugo read is no longer said to be unread.
TEST_F(HugoTree, DateFoundThroughAnotherKeyIsKept) {
    // The plain site, with a single layout that shows the date Hugo settled on, down to the
    // minute.
    write_plain_site();
    write("layouts/_default/single.html", "{{ .Date.Format \"2006-01-02 15:04\" }}");
    write("content/p/rfc1123.md", "---\ntitle: R\ndate: Fri, 01 Jan 2021 10:00:00 +0000\n---\nText.\n");
    write("content/p/pubdate.md", "---\ntitle: P\npubdate: 2021-05-06\n---\nText.\n");
    // modified is one of the keys Hugo takes the last-modified date from, and that date serves as
    // the page's date when no other key gives one.
    write("content/p/lastmod.md", "---\ntitle: L\nmodified: 2021-05-07\n---\nText.\n");
    const std::string report = import_site();
    // rfc1123 keeps its time and zone. 2021-01-01 falls in ISO week 53 of 2020, so it shows as
    // w53. The other two dates are days only and show no time.
    const std::pair<const char*, const char*> dates[] = {
        {"rfc1123", "2021-01-01 w53 Fri 10:00:00 Z"}, {"pubdate", "2021-05-06 w18 Thu"}, {"lastmod", "2021-05-07 w18 Fri"}};
    for (const auto& [name, shown] : dates) {
        const std::string text = page(fs::path("p") / name / "index.md");
        EXPECT_NE(text.find(::fmt::format("\npublished = \"{}\"\n", shown)), std::string::npos) << text;
        // The key decided the date, so it is not kept as an unused comment.
        EXPECT_EQ(text.find("# From Hugo"), std::string::npos) << "the key was used: " << text;
    }
    // A date in a form only Hugo read is no longer reported as unread.
    EXPECT_EQ(report.find("couldn't read"), std::string::npos) << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        // Hugo shows the same day and time, in its own zone-free form.
        EXPECT_EQ(test_support::read_all(*hugo / "p/rfc1123/index.html"), "2021-01-01 10:00");
        EXPECT_EQ(test_support::read_all(*hugo / "p/pubdate/index.html"), "2021-05-06 00:00");
        EXPECT_EQ(test_support::read_all(*hugo / "p/lastmod/index.html"), "2021-05-07 00:00");
    }
}

// [frontmatter]: a date and a slug from the file name, and a key of the site's own.
TEST_F(HugoTree, FrontMatterSettingsSayWhereDatesComeFrom) {
    // The date comes from the file name, then the usual keys. publishDate comes from the site's
    // own releaseDate key, then the usual keys.
    write_plain_site("[frontmatter]\ndate = [\":filename\", \":default\"]\npublishDate = [\"releaseDate\", \":default\"]\n");
    write("layouts/_default/single.html", "{{ .Date.Format \"2006-01-02\" }}");
    // The date prefix is also cut from the address, so 2020-02-02-old-news.md publishes at
    // posts/old-news/.
    write("content/posts/2020-02-02-old-news.md", "---\ntitle: Old news\n---\nText.\n");
    // A slug of its own takes the address, while the file name still gives the date.
    write("content/posts/2020-03-03-own-slug.md", "---\ntitle: Own\nslug: mine\n---\nText.\n");
    // A bundle's date comes from its folder's name.
    write("content/posts/2020-04-04-bundle/index.md", "---\ntitle: Bundle\n---\nText.\n");
    // A section's _index.md takes the folder's date, but its address keeps the full folder name.
    write("content/2020-05-05-section/_index.md", "---\ntitle: Section\n---\nText.\n");
    write("content/posts/later.md", "---\ntitle: Later\nreleaseDate: 2099-05-05\n---\nText.\n");
    write("content/posts/released.md", "---\ntitle: Released\nreleaseDate: 2021-05-05\n---\nText.\n");
    const std::string report = import_site();
    // released.md's releaseDate sets only publishDate, so Hugo's shown date is its zero day.
    const std::pair<const char*, const char*> published[] = {
        {"posts/old-news/index.html", "2020-02-02"}, {"posts/mine/index.html", "2020-03-03"},
        {"posts/bundle/index.html", "2020-04-04"}, {"posts/released/index.html", "0001-01-01"}};
    for (const auto& [file, date] : published) EXPECT_TRUE(fs::exists(project() / "public" / file)) << file;
    // 2020-02-02 is the Sunday of ISO week 5.
    EXPECT_NE(page("posts/old-news/index.md").find("\npublished = \"2020-02-02 w05 Sun\"\n"), std::string::npos)
        << page("posts/old-news/index.md");
    // The section keeps the folder name 2020-05-05-section. 2020-05-05 is the Tuesday of ISO week
    // 19.
    EXPECT_NE(page("2020-05-05-section/index.md").find("\npublished = \"2020-05-05 w19 Tue\"\n"), std::string::npos)
        << page("2020-05-05-section/index.md");
    EXPECT_FALSE(fs::exists(project() / "public/posts/later/index.html"));
    // A releaseDate in the future holds the page back, and the reason names the site's own key.
    EXPECT_NE(report.find("content/posts/later.md: Hugo did not publish it (releaseDate 2099-05-05 is in the future)"), std::string::npos)
        << report;
    // The page Hugo kept back for it made it a draft, so only the other one's is unused.
    EXPECT_NE(report.find("kept as comments, qel doesn't use: releaseDate (1)\n"), std::string::npos) << report;
    // Hugo's pages show the same dates, and the later page is missing there too.
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const auto& [file, date] : published) EXPECT_EQ(test_support::read_all(*hugo / file), date) << file;
        EXPECT_FALSE(fs::exists(*hugo / "posts/later/index.html"));
    }
}

// A file's time is in the past, so with expiryDate = ":fileModTime" every page has expired.
TEST_F(HugoTree, ExpiryFromTheFilesTime) {
    // The expiry comes from the file's modification time and from nothing else.
    write_plain_site("[frontmatter]\nexpiryDate = \":fileModTime\"\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    // The instant passed last to ImportOptions is taken after the file was written, so the file's
    // time has already passed.
    const std::string report = import_site(ImportOptions{{}, false, date::now_instant()});
    EXPECT_FALSE(fs::exists(project() / "public/posts/a/index.html"));
    // The reason names the file's time rather than a front matter key.
    EXPECT_NE(report.find("content/posts/a.md: Hugo did not publish it (the time of its file has passed)"), std::string::npos) << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/a/index.html"));
    }
}

// Dates qel can't tell as Hugo did: the page is a draft, with the reason.
TEST_F(HugoTree, DatesQelCantTellMakeDrafts) {
    // Git dates, plus a zone name the import doesn't know. The zone applies only to dates written
    // without an offset.
    write_plain_site("enableGitInfo = true\ntimeZone = \"Mars/Olympus_Mons\"\n[frontmatter]\npublishDate = [\"publishDate\", \":git\"]\n");
    write("content/posts/git.md", "---\ntitle: G\n---\nText.\n");
    // expiryDate has no offset, so reading it needs the unknown zone.
    write("content/posts/zone.md", "---\ntitle: Z\npublishDate: 2020-01-01T00:00:00Z\nexpiryDate: 2099-01-01T00:00:00\n---\nText.\n");
    // Both dates carry Z, so the unknown zone doesn't matter and the page is published.
    write("content/posts/offset.md", "---\ntitle: O\npublishDate: 2020-01-01T00:00:00Z\nexpiryDate: 2099-01-01T00:00:00Z\n---\nText.\n");
    // Two spellings of publishDate, one future and one past. Hugo may take either.
    write("content/posts/spelled.md", "---\ntitle: S\npublishDate: 2099-01-01T00:00:00Z\nPublishDate: 2020-01-01T00:00:00Z\n---\nText.\n");
    // The date shown, which decides nothing here.
    write("content/posts/dated.md", "---\ntitle: D\npublishDate: 2020-01-01T00:00:00Z\nDate: 2010-01-01\nDATE: 2015-01-01\n---\nText.\n");
    const std::string report = import_site();
    // No file date can be read for git.md, so it is a draft, and the report names both settings
    // behind it.
    EXPECT_NE(report.find("                  posts/git.md: Hugo took its publishDate from Git (enableGitInfo, :git in [frontmatter]), "
                          "which qel doesn't read; imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  posts/zone.md: its expiryDate is in the time zone Mars/Olympus_Mons, which qel doesn't "
                          "know; imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  posts/spelled.md: publishDate and PublishDate disagree, and Hugo takes either; imported "
                          "as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  posts/dated.md: Date and DATE disagree, and Hugo takes either; imported as a draft\n"),
              std::string::npos)
        << report;
    // Each of the four pages is a draft and is missing from public/.
    for (const char* draft : {"git", "zone", "spelled", "dated"}) {
        EXPECT_NE(page(fs::path("posts") / draft / "index.md").find("\ndraft = true\n"), std::string::npos) << draft;
        EXPECT_FALSE(fs::exists(project() / "public/posts" / draft)) << draft;
    }
    // offset.md is the control case: the same zone with offset dates is still published.
    EXPECT_TRUE(fs::exists(project() / "public/posts/offset/index.html")) << "its dates don't need the zone";
}

// Hugo holds its dates against the moment, not the day: a date in another zone may still be to
// come, or be past, on the same calendar day.
TEST_F(HugoTree, FutureAndExpiredByTheInstant) {
    // The site's zone is New York. Finnish pages use Tokyo's.
    write_plain_site("timeZone = \"America/New_York\"\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n"
                     "timeZone = \"Asia/Tokyo\"\n");
    // 11:00 in UTC, in the zone of its language.
    write("content/t/tokyo.fi.md", "---\ntitle: T\npublishDate: 2030-01-01T20:00:00\n---\nText.\n");
    // 23:00 at -10:00 is 09:00 UTC on the next day, after noon, so the page is not yet published.
    write("content/t/later-today.md", "---\ntitle: L\npublishDate: 2030-01-01T23:00:00-10:00\n---\nText.\n");
    // 00:30 at +14:00 is 10:30 UTC on the day before, so the page has expired by noon.
    write("content/t/passed-today.md", "---\ntitle: P\nexpiryDate: 2030-01-01T00:30:00+14:00\n---\nText.\n");
    // 11:00 UTC is an hour before the held noon, so the page is published.
    write("content/t/earlier-today.md", "---\ntitle: E\npublishDate: 2030-01-01T11:00:00Z\n---\nText.\n");
    // 08:00 in New York in January (-05:00) is 13:00 UTC, after noon, so the page is held back.
    write("content/t/site-zone-later.md", "---\ntitle: S\npublishDate: 2030-01-01T08:00:00\n---\nText.\n");
    // 06:00 in New York is 11:00 UTC, before noon, so the page is published.
    write("content/t/site-zone-earlier.md", "---\ntitle: S\npublishDate: 2030-01-01T06:00:00\n---\nText.\n");
    // Hugo's clock has moved on from the instant the import holds it at.
    write("content/t/expires-now.md", "---\ntitle: N\nexpiryDate: 2030-01-01T12:00:00Z\n---\nText.\n");
    // Days since the epoch times 86400, plus twelve hours, gives noon UTC on 2030-01-01, with a
    // zero second part.
    const Instant noon{date::days_from_civil({2030, 1, 1}) * 86400 + 12 * 3600, 0};
    // The import holds every date against that noon rather than against the current time.
    const std::string report = import_site(ImportOptions{{}, false, noon});
    // expires-now expires exactly at the held instant and counts as expired.
    const std::pair<const char*, bool> pages[] = {{"later-today", false}, {"passed-today", false}, {"earlier-today", true},
                                                  {"site-zone-later", false}, {"site-zone-earlier", true},
                                                  {"expires-now", false}};
    // --clock gives Hugo the same instant, so both sites judge the same moment.
    const std::optional<fs::path> hugo = hugo_output("--clock 2030-01-01T12:00:00Z");
    for (const auto& [name, published] : pages) {
        EXPECT_EQ(fs::exists(project() / "public/t" / name / "index.html"), published) << name;
        if (hugo) {
            EXPECT_EQ(fs::exists(*hugo / "t" / name / "index.html"), published) << name << " by Hugo";
        }
    }
    EXPECT_NE(report.find("content/t/passed-today.md: Hugo did not publish it (expiryDate 2030-01-01T00:30:00+14:00 has passed)"),
              std::string::npos)
        << report;
    // 20:00 in Tokyo (+09:00) is 11:00 UTC, before noon, so there is no draft. Read in New York's
    // zone it would be 01:00 UTC the next day and be held back.
    EXPECT_EQ(page("t/tokyo/index.md").find("draft"), std::string::npos) << page("t/tokyo/index.md");
    if (hugo) {
        // Hugo published the Finnish page under /fi/.
        EXPECT_TRUE(fs::exists(*hugo / "fi/t/tokyo/index.html"));
    }
}

// Each language has sections of its own: a draft _index.md, and its cascade, hold back the pages
// of the default language only.
TEST_F(HugoTree, ASectionKeepsBackThePagesOfItsOwnLanguage) {
    // English is the default and German the second language, each with sections of its own.
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n");
    // An _index.md without a language suffix belongs to the default language, so only English
    // pages below it are held back.
    write("content/posts/_index.md", "---\ntitle: Posts\ndraft: true\n---\n");
    // The English section's cascade reaches English pages only.
    write("content/notes/_index.en.md", "---\ntitle: Notes\ncascade:\n  draft: true\n---\n");
    for (const char* section : {"posts", "notes"}) {
        write(::fmt::format("content/{}/a.md", section), "---\ntitle: A\n---\nText.\n");
        // Each section also gets a German page, which must stay published with no report line.
        write(::fmt::format("content/{}/a.de.md", section), "---\ntitle: A de\n---\nText.\n");
    }
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* section : {"posts", "notes"}) {
        // The English page is a draft and the German one has no draft key at all.
        EXPECT_NE(page(fs::path(section) / "a/index.md").find("\ndraft = true\n"), std::string::npos) << section;
        EXPECT_EQ(page(fs::path(section) / "a/index.de.md").find("draft"), std::string::npos) << section;
        EXPECT_EQ(report.find(::fmt::format("{}/a.de.md", section)), std::string::npos) << report;
        if (hugo) {
            EXPECT_FALSE(fs::exists(*hugo / "en" / section / "a/index.html")) << section << " by Hugo";
            // Hugo published the German page under /de/.
            EXPECT_TRUE(fs::exists(*hugo / "de" / section / "a/index.html")) << section << " by Hugo";
        }
    }
}

// With all but one language disabled Hugo has a site of one language: no /en/ in its addresses.
TEST_F(HugoTree, DisabledLanguagesDontPutTheDefaultOneInASubfolder) {
    // fr is disabled, which leaves one language, so defaultContentLanguageInSubdir puts nothing
    // under /en/.
    write_plain_site("defaultContentLanguageInSubdir = true\ndisableLanguages = [\"fr\"]\n"
                     "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    // A relative alias, resolved against the page's section.
    write("content/posts/a.md", "---\ntitle: A\naliases: [was-a]\n---\nText.\n");
    import_site();
    // was-a becomes /posts/was-a/, with no /en/ in front.
    EXPECT_NE(page("posts/a/index.md").find("\naliases = [\"/posts/was-a/\"]\n"), std::string::npos) << page("posts/a/index.md");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        // Hugo wrote both the page and its redirect at addresses without /en/.
        EXPECT_TRUE(fs::exists(*hugo / "posts/a/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/was-a/index.html"));
    }
}

// Hugo 0.111 builds a default language disableLanguages names (where there is no languages table)
// and publishes its front page, section lists and page bundles, their files too, but no other page.
TEST_F(HugoTree, ADisabledDefaultLanguagePublishesItsIndexFiles) {
    // Default language fr with no languages table, disabled by disableLanguages.
    write_plain_site("defaultContentLanguage = \"fr\"\ndisableLanguages = [\"fr\"]\n");
    // The list layout shows the title, so section lists and the front page have text.
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/_index.md", "---\ntitle: Accueil\n---\n");
    write("content/b/index.fr.md", "---\ntitle: B\n---\nTexte de b.\n");
    write("content/b/f.txt", "fichier");
    write("content/e/index.md", "---\ntitle: E\n---\nTexte de e.\n");
    write("content/s/_index.md", "---\ntitle: Section\n---\n");
    write("content/s/p.md", "---\ntitle: P\n---\nTexte de p.\n");
    write("content/c.fr.md", "---\ntitle: C\n---\nTexte de c.\n");
    const std::string report = import_site();
    // Each entry gives a path, whether Hugo published it, and what the path is, for the failure
    // message.
    expect_published_as_hugo({{"b/index.html", true, "a bundle named in its language"},
                              {"b/f.txt", true, "the bundle's file"},
                              {"e/index.html", true, "a bundle"},
                              {"s/index.html", true, "a section's list"},
                              {"s/p/index.html", false, "a page of the section"},
                              {"c/index.html", false, "a page named in its language"}});
    // The bundle named in its language is published and not reported.
    EXPECT_EQ(report.find("b/index.fr.md: Hugo did not publish it"), std::string::npos) << report;
    // The section's plain page is held back, and the disabled language is named as the reason.
    EXPECT_NE(report.find("content/s/p.md: Hugo did not publish it (language fr is disabled by disableLanguages)"), std::string::npos)
        << report;
}

// Hugo may have kept back everything below a section whose front matter the import doesn't read,
// such as Org lines with a block: those pages are kept back too.
TEST_F(HugoTree, PagesBelowASectionWhoseFrontMatterIsNotReadAreKeptBack) {
    write_plain_site();
    // Org front matter with a future publishDate and a #+begin_quote block the import doesn't
    // follow, so whether Hugo published the front page can't be told.
    write("content/_index.md", "#+title: Home\n#+publishDate: 2099-01-01T00:00:00Z\n#+begin_quote\n#+end_quote\nHome.\n");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    const std::string report = import_site();
    // The section and its page are both drafts, though their own YAML is plain.
    for (const char* file : {"posts/index.md", "posts/a/index.md"}) {
        EXPECT_NE(page(file).find("\ndraft = true\n"), std::string::npos) << file << page(file);
    }
    // The reason points up to the unreadable front page.
    EXPECT_NE(report.find("posts/a.md: it lies below content/_index.md, whose front matter can't be read; imported as a draft"),
              std::string::npos)
        << report;
    // The page is missing from the project's public/, and from Hugo's.
    EXPECT_FALSE(fs::exists(project() / "public/posts/a"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/a/index.html"));
    }
}

// The command holds dates against the moment it runs, or with --today against the start of that
// day: a file written a moment ago has expired now, not yet at the start of today.
TEST_F(HugoTree, TheCommandsClockIsNowOrTheStartOfItsToday) {
    // With expiryDate taken from the file's time, the file written next expires the moment it is
    // written.
    write_plain_site("[frontmatter]\nexpiryDate = \":fileModTime\"\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    // run_program is given the captures folder for its output.
    fs::create_directories(temp_.path() / "captures");
    // date_stamp's first ten characters are the day, as in "2021-03-04" from "2021-03-04 w09 Thu".
    const std::string today = date::date_stamp(date::run_today()).substr(0, 10);
    // Two separate runs, each importing into a folder of its own.
    for (const bool with_today : {false, true}) {
        // The last word is the target folder, "now" or "today", so the two runs don't share a
        // project.
        std::vector<std::string> words{"import", "hugo", "site", with_today ? "today" : "now"};
        // --today and its day go in front of the subcommand's words.
        if (with_today) words.insert(words.begin(), {"--today", today});
        const auto outcome = test_support::run_program(words, temp_.path(), temp_.path() / "captures");
        // Both runs succeed whether or not the page expired.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // Held at the start of today, the file's time lies ahead, so the page is published. Held
        // at the moment of the run, the page has expired.
        EXPECT_EQ(fs::exists(temp_.path() / words.back() / "public/posts/a/index.html"), with_today) << words.back();
    }
}

}  // namespace
}  // namespace qel
