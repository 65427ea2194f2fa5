// Hugo's cascades as 0.111 reads them: a cascade written as one table applies everywhere below,
// a list's tables are narrowed by their _target, matched with Hugo's glob library in any letter
// case, and what cascades with different targets set comes in an order Hugo leaves to chance.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include <fmt/format.h>

#include "hugo_cascade.h"
#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

enum class Glob { matches, differs, refused, doubtful };

struct GlobCase {
    const char* pattern;
    const char* text;
    Glob expected;
};

// Each checked against what Hugo 0.111 makes of the pattern as a cascade's path.
const GlobCase kGlobCases[] = {
    {"/docs/**", "/docs/old/a.md", Glob::matches},
    {"/docs/*", "/docs/a.md", Glob::matches},
    {"/docs/*", "/docs/old/a.md", Glob::differs},
    {"*/a.md", "/docs/a.md", Glob::differs},
    {"**/a.md", "/docs/a.md", Glob::matches},
    {"/docs/***", "/docs/a.md", Glob::matches},
    {"/Docs/Old*", "/docs/old-api.md", Glob::matches},
    {"/docs/old*", "/Docs/Old-API.md", Glob::matches},
    {"/docs/a.m?", "/docs/a.md", Glob::matches},
    {"/docs?a.md", "/docs/a.md", Glob::differs},
    {"/docs[/]a.md", "/docs/a.md", Glob::matches},
    {"/docs/[!_]*", "/docs/a.md", Glob::matches},
    {"/docs/[!_]*", "/docs/_index.md", Glob::differs},
    {"/docs/[!_]*", "/docs/bundle/index.md", Glob::differs},
    {"/docs/[a-c].md", "/docs/a.md", Glob::matches},
    {"/docs/[!b-c].md", "/docs/a.md", Glob::matches},
    {"/docs/[-a].md", "/docs/a.md", Glob::matches},
    {"/docs/[!!].md", "/docs/a.md", Glob::matches},
    {"/docs/[\\]]", "/docs/]", Glob::matches},
    {"/docs/{old,beta}*", "/docs/beta.md", Glob::matches},
    {"/docs/{old,beta}*", "/docs/beta/index.md", Glob::differs},
    {"/docs/{old,beta}**", "/docs/beta/index.md", Glob::matches},
    {"/docs/{a,{b,c}}.md", "/docs/c.md", Glob::matches},
    {"/docs/{x,}a.md", "/docs/a.md", Glob::matches},
    {"/docs/{a.md,b", "/docs/a.md", Glob::matches},
    {"/docs/a.md}", "/docs/a.md", Glob::differs},
    {"/docs/\\*", "/docs/a.md", Glob::differs},
    {"/docs/a.md\\", "/docs/a.md", Glob::matches},
    {"{page,home}", "home", Glob::matches},
    {"[!p]*", "page", Glob::differs},
    {"[!", "page", Glob::refused},
    {"/docs/[]", "/docs/a.md", Glob::refused},
    {"/docs/[]a.md", "/docs/a.md", Glob::refused},
    {"/docs/[a-]md", "/docs/a.md", Glob::refused},
    {"/docs/[c-a].md", "/docs/a.md", Glob::refused},
    {"/docs/{}a.md", "/docs/a.md", Glob::doubtful},
    {"/docs/{,}a.md", "/docs/a.md", Glob::doubtful},
};

class HugoGlobs : public ::testing::TestWithParam<GlobCase> {};

TEST_P(HugoGlobs, MatchAsHugosLibraryDoes) {
    const std::optional<hugo::HugoGlob> glob = hugo::HugoGlob::compile(GetParam().pattern);
    const Glob got = !glob                                  ? Glob::refused
                     : !glob->matches(GetParam().text)      ? Glob::doubtful
                     : *glob->matches(GetParam().text)      ? Glob::matches
                                                            : Glob::differs;
    EXPECT_EQ(got, GetParam().expected) << GetParam().pattern << " on " << GetParam().text;
}

// A case's name spells out its pattern and text: "Star" for '*', "Set" for '[', "Slash" for '/' ...
std::string glob_case_name(const ::testing::TestParamInfo<GlobCase>& info) {
    static const std::map<char, std::string_view> words{{'*', "Star"},  {'?', "Any"},      {'[', "Set"},   {']', "End"},
                                                        {'!', "Not"},   {'-', "To"},       {'{', "Group"}, {'}', "Close"},
                                                        {',', "Or"},    {'\\', "Escape"}, {'/', "Slash"}, {'.', "Dot"},
                                                        {'_', "Under"}};
    std::string name;
    for (const char* part : {info.param.pattern, info.param.text}) {
        if (!name.empty()) name += "_On_";
        for (const char* at = part; *at; ++at) {
            const auto word = words.find(*at);
            if (word != words.end()) {
                name += word->second;
            } else if (std::isalnum(static_cast<unsigned char>(*at)) || *at == '_') {
                name += *at;
            }
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HugoGlobs, ::testing::ValuesIn(kGlobCases), glob_case_name);

struct CascadeCase {
    const char* source;  // below content/
    const char* front;   // YAML lines after the title; TOML when it begins with "+"
    const char* output;  // the page's file in both sites' output
    bool published;
};

// Checked against what Hugo 0.111 publishes.
const CascadeCase kCascadeCases[] = {
    // One table: its _target is a value like any other, and it applies to the section and below.
    {"one/_index.md", "cascade: {_target: {path: /one/old/**}, draft: true}\n", "one/index.html", false},
    {"one/old/a.md", "", "one/old/a/index.html", false},
    {"one/b.md", "", "one/b/index.html", false},
    {"toml/_index.md", "+[cascade]\ndraft = true\n[cascade._target]\npath = \"/toml/old/**\"\n", "toml/index.html", false},
    {"toml/b.md", "", "toml/b/index.html", false},
    {"never/_index.md", "cascade:\n  _target: {path: /elsewhere/**}\n  _build: {render: never}\n", "never/index.html", false},
    {"never/b.md", "", "never/b/index.html", false},
    // A list: each table narrowed by its _target.
    {"list/_index.md", "cascade: [{_target: {path: /list/old/**}, draft: true}]\n", "list/index.html", true},
    {"list/old/a.md", "", "list/old/a/index.html", false},
    {"list/b.md", "", "list/b/index.html", true},
    {"kind/_index.md", "cascade: [{_target: {kind: Page}, draft: true}]\n", "kind/index.html", true},
    {"kind/a.md", "", "kind/a/index.html", false},
    {"kinds/_index.md", "cascade: [{_target: {kind: \"[!s]*\"}, draft: true}]\n", "kinds/index.html", true},
    {"kinds/a.md", "", "kinds/a/index.html", false},
    {"case/_index.md", "cascade: [{_target: {PATH: \"/Case/Old*\"}, draft: true}]\n", "case/index.html", true},
    {"case/Old-API.md", "", "case/old-api/index.html", false},
    {"case/new.md", "", "case/new/index.html", true},
    {"neg/_index.md", "cascade: [{_target: {path: \"/neg/[!_]*\"}, draft: true}]\n", "neg/index.html", true},
    {"neg/a.md", "", "neg/a/index.html", false},
    {"alt/_index.md", "cascade: [{_target: {path: \"/alt/{old,beta}*\"}, draft: true}]\n", "alt/index.html", true},
    {"alt/beta.md", "", "alt/beta/index.html", false},
    {"alt/new.md", "", "alt/new/index.html", true},
    {"env/_index.md", "cascade: [{_target: {path: /env/a.md, environment: development}, draft: true}]\n", "env/index.html", true},
    {"env/a.md", "", "env/a/index.html", true},
    // Hugo reads dates and _build from a list's tables in lower case alone.
    {"dates/_index.md", "cascade: [{expiryDate: 2020-01-01, _Build: {render: never}}]\n", "dates/index.html", true},
    {"dates/a.md", "", "dates/a/index.html", true},
    {"lower/_index.md", "cascade: [{_target: {kind: page}, expirydate: 2020-01-01}]\n", "lower/index.html", true},
    {"lower/a.md", "", "lower/a/index.html", false},
    // Hugo looks for _target in lower case alone: _TARGET is a value, and the table applies to all.
    {"upper/_index.md", "cascade: [{_TARGET: {path: /upper/a.md}, draft: true}]\n", "upper/index.html", false},
    {"upper/b.md", "", "upper/b/index.html", false},
    // Tables with one target are merged, the nearest section's first.
    {"outer/_index.md", "cascade: [{_target: {kind: page}, draft: true}]\n", "outer/index.html", true},
    {"outer/b.md", "", "outer/b/index.html", false},
    {"outer/same/_index.md", "cascade: [{_target: {kind: PAGE}, draft: false}]\n", "outer/same/index.html", true},
    {"outer/same/a.md", "", "outer/same/a/index.html", true},
    // The front page's cascade targets the pages of tags.
    {"tags/go/_index.md", "", "tags/go/index.html", false},
};

TEST_F(HugoTree, CascadesAsHugoReadsThem) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n");
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    write("content/_index.md", "---\ntitle: Home\ncascade: [{_target: {kind: term}, draft: true}]\n---\n");
    std::vector<Published> outputs;
    for (const CascadeCase& page : kCascadeCases) {
        write(fs::path("content") / page.source, page_text(page.front));
        outputs.push_back({page.output, page.published, page.source});
    }
    const std::string report = import_site();
    expect_published_as_hugo(outputs);
    EXPECT_NE(report.find("content/one/b.md: Hugo did not publish it (draft = true, from the cascade of content/one/_index.md)"),
              std::string::npos)
        << report;
}

// Hugo files the ordinary pages of a taxonomy's folder in a section of their own: a cascade that
// makes sections drafts keeps them back with their files, though not the taxonomy's pages; the
// taxonomy's own cascade doesn't reach them.
TEST_F(HugoTree, OrdinaryPagesOfATaxonomysFolderLieInASectionOfTheirOwn) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n");
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    write("content/_index.md", "---\ntitle: Home\ncascade: [{_target: {kind: section, path: \"/tags*\"}, draft: true}]\n---\n");
    write("content/tags/_index.md", page_text(""));
    write("content/tags/go/_index.md", page_text(""));
    write("content/tags/plain/index.md", page_text(""));
    write("content/tags/plain/pic.png", "png");
    write("content/tags/loose.md", page_text(""));
    write("content/categories/_index.md", page_text("cascade: [{_target: {kind: page}, draft: true}]\n"));
    write("content/categories/c.md", page_text(""));
    write("content/posts/a.md", page_text("tags: [go]\n"));
    const std::string report = import_site();
    expect_published_as_hugo({{"tags/index.html", true, "tags"},
                              {"tags/go/index.html", true, "go"},
                              {"tags/plain/index.html", false, "plain"},
                              {"tags/plain/pic.png", false, "pic.png"},
                              {"tags/loose/index.html", false, "loose"},
                              {"categories/c/index.html", true, "c"}});
    EXPECT_NE(report.find("content/tags/loose.md: Hugo did not publish it (it lies below the section of the pages in content/tags/, which "
                          "Hugo did not publish (draft = true, from the cascade of content/_index.md)): imported as a draft\n"),
              std::string::npos)
        << report;
}

// Hugo sets what cascades with different targets give a page in an order it leaves to chance,
// and a cascade's key spelled with capitals beside the page's own; it stops at a _target it can't
// decode, and its glob library matches an empty group at random: the page is kept back.
TEST_F(HugoTree, CascadesHugoReadsEitherWayKeepThePageBack) {
    write_plain_site();
    write("content/_index.md", "---\ntitle: Home\ncascade: [{_target: {kind: page}, draft: true}]\n---\n");
    write("content/docs/_index.md", "---\ntitle: Docs\ncascade: [{draft: false}]\n---\n");
    write("content/docs/a.md", "---\ntitle: A\n---\nSecret.\n");
    write("content/own/_index.md", "---\ntitle: Own\ncascade: [{_target: {path: /own/b.md}, Draft: true}]\n---\n");
    write("content/own/b.md", "---\ntitle: B\ndraft: false\n---\nSecret.\n");
    write("content/kind/_index.md", "---\ntitle: Kind\ncascade: [{draft: false}, {_target: {kind: pages}, draft: true}]\n---\n");
    write("content/kind/c.md", "---\ntitle: C\n---\nSecret.\n");
    write("content/empty/_index.md", "---\ntitle: Empty\ncascade: [{_target: {path: \"/empty/{}d.md\"}, draft: true}]\n---\n");
    write("content/empty/d.md", "---\ntitle: D\n---\nSecret.\n");
    const std::string report = import_site();
    for (const std::string problem : {
             "docs/a.md: draft = false and draft = true disagree, and Hugo takes either, from the cascade of content/docs/_index.md; "
             "imported as a draft",
             "own/b.md: draft and Draft disagree, and Hugo takes either; imported as a draft",
             "kind/c.md: _target = { kind = \"pages\" } can't be read as Hugo reads it, from the cascade of content/kind/_index.md; "
             "imported as a draft",
             "empty/d.md: the _target of a cascade that sets draft can't be matched as Hugo matches it, from the cascade of "
             "content/empty/_index.md; imported as a draft",
         }) {
        EXPECT_NE(report.find(problem), std::string::npos) << problem << "\n" << report;
    }
    for (const char* folder : {"docs/a", "own/b", "kind/c", "empty/d"}) EXPECT_FALSE(fs::exists(project() / "public" / folder)) << folder;
}


// Hugo makes the front page and each folder at the top a section even without a file, and the
// cascades above reach them: one they make a draft keeps back its pages, while dates they give it
// don't.
TEST_F(HugoTree, SectionsHugoMakesWithoutAFileTakeCascades) {
    write_plain_site("[[cascade]]\nexpiryDate = 2020-01-01\n[cascade._target]\npath = \"/old\"\n");
    write("layouts/_default/list.html", "x");
    write("content/_index.md", "---\ntitle: Home\ncascade: [{_target: {path: /docs, kind: section}, draft: true}]\n---\n");
    const std::vector<Published> pages = {
        {"docs/a/index.html", false, "docs/a.md"},
        {"docs/deep/b/index.html", false, "docs/deep/b.md"},
        {"old/c/index.html", true, "old/c.md"},
        {"blog/d/index.html", true, "blog/d.md"},
        {"top/index.html", true, "top.md"},
    };
    for (const Published& page : pages) write(fs::path("content") / page.label, "---\ntitle: P\n---\nText.\n");
    const std::string report = import_site();
    expect_published_as_hugo(pages);
    EXPECT_NE(report.find("content/docs/a.md: Hugo did not publish it (it lies below content/docs/, which Hugo did not publish "
                          "(draft = true, from the cascade of content/_index.md)): imported as a draft"),
              std::string::npos)
        << report;
}

struct MadeSectionDateCase {
    const char* name;
    const char* settings;
    const char* front_page;  // content/_index.md, or "" for none
    bool kept_back;          // whether the made section sec/ keeps back its page
};

class HugoMadeSectionDates : public HugoTree, public ::testing::WithParamInterface<MadeSectionDateCase> {};

// A section Hugo made without a file takes a date only from a cascade with no _target: an expiry
// that has passed keeps back the pages below it, though their own dates don't.
TEST_P(HugoMadeSectionDates, KeepBackItsPagesOnlyFromACascadeWithoutTarget) {
    const MadeSectionDateCase& c = GetParam();
    write_plain_site(c.settings);
    write("layouts/_default/list.html", "x");
    if (*c.front_page) write("content/_index.md", c.front_page);
    write("content/sec/p.md", "---\ntitle: P\nexpiryDate: 2052-01-01\n---\nText.\n");
    write("content/top.md", "---\ntitle: Top\nexpiryDate: 2052-01-01\n---\nText.\n");
    const std::string report = import_site();
    expect_published_as_hugo({{"sec/p/index.html", !c.kept_back, "the page below the made section"}, {"top/index.html", true, "a page at the top"}});
    if (c.kept_back) {
        EXPECT_NE(report.find("content/sec/p.md: Hugo did not publish it (it lies below content/sec/, which Hugo did not publish (expiryDate "
                              "2020-01-01 has passed, from "),
                  std::string::npos)
            << report;
    }
}

constexpr const char* kHomeWithoutExpiry = "---\ntitle: Home\nexpiryDate: 2052-01-01\n---\n";

const MadeSectionDateCase kMadeSectionDateCases[] = {
    {"SiteCascade", "[cascade]\nexpiryDate = 2020-01-01\n", kHomeWithoutExpiry, true},
    {"FrontPagesCascade", "", "---\ntitle: Home\nexpiryDate: 2052-01-01\ncascade:\n  expiryDate: 2020-01-01\n---\n", true},
    {"CascadeWithAPathTarget", "", "---\ntitle: Home\ncascade:\n  - expiryDate: 2020-01-01\n    _target:\n      path: /sec\n---\n", false},
    {"CascadeWithAKindTarget", "", "---\ntitle: Home\ncascade:\n  - expiryDate: 2020-01-01\n    _target:\n      kind: section\n---\n",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoMadeSectionDates, ::testing::ValuesIn(kMadeSectionDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A language's cascade dates the front page Hugo made for it: expired, nothing of the language is
// published, a page with a later expiry of its own neither.
TEST_F(HugoTree, ALanguagesCascadeExpiresTheFrontPageHugoMadeForIt) {
    write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n"
                     "[languages.de.cascade]\nexpiryDate = 2020-01-01\n");
    write("content/_index.md", "---\ntitle: Home\n---\n");
    write("content/trip/index.md", "---\ntitle: Trip\n---\nTrip.\n");
    write("content/trip/index.de.md", "---\ntitle: Reise\nExpiryDate: 2052-01-01\n---\nReise.\n");
    const std::string report = import_site();
    expect_published_as_hugo({{"trip/index.html", true, "the en page"}, {"de/trip/index.html", false, "the de page"}});
    EXPECT_NE(report.find("content/trip/index.de.md: Hugo did not publish it (it lies below content/, which Hugo did not publish (expiryDate "
                          "2020-01-01 has passed, from the cascade of languages.de)): imported as a draft"),
              std::string::npos)
        << report;
}

// Hugo's sections are keyed by the lower-cased path: a cascade of notes/ reaches Notes/Upper/.
TEST_F(HugoTree, CascadesReachFoldersThatDifferOnlyInCase) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    write("content/notes/_index.md", "---\ntitle: Notes\ncascade: {draft: true}\n---\n");
    const std::vector<Published> pages = {
        {"notes/upper/a/index.html", false, "Notes/Upper/a.md"},
        {"notes/upper/b/index.html", false, "Notes/Upper/b/index.md"},
        {"notes/upper/index.html", false, "Notes/Upper/_index.md"},
        {"other/c/index.html", true, "other/c.md"},
    };
    for (const Published& page : pages) write(fs::path("content") / page.label, "---\ntitle: P\n---\nText.\n");
    import_site();
    expect_published_as_hugo(pages);
}

}  // namespace
}  // namespace qel
