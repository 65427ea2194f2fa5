// Tags of a Hugo site after the import: every page of a tag Hugo published is at its old address
// here, or the report says where it is now or why it has none.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "hugo.h"
#include "hugo_built_site.h"
#include "hugo_import.h"
#include "hugo_tree.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Written as in the tags of the tree below; Hugo's own output shows where it put each one.
const std::vector<std::string> TAGS = {"Москва", "日本", "عربي", "Ελλάδα", "हिन्दी", "Hello World", "C++", "Café",
                                       "node_js", "二〇二六", "ΟΔΟΣ", "a / b", "x  ~ y", "+++", "★", "-"};

class HugoTags : public ::testing::Test {
protected:
    HugoTags() {
        temp_.write("site/hugo.toml", "baseURL = \"https://example.org/\"\ntitle = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n");
        temp_.write("site/layouts/_default/single.html", "{{ .Content }}");
        temp_.write("site/layouts/_default/list.html", "{{ .Title }}");
        std::string tags;
        for (const std::string& tag : TAGS) tags += (tags.empty() ? "\"" : ", \"") + tag + "\"";
        temp_.write("site/content/posts/a.md", "+++\ntitle = \"A\"\ntags = [" + tags + "]\n+++\nText.\n");
    }

    fs::path site() const { return temp_.path() / "site"; }
    fs::path project() const { return temp_.path() / "new"; }

    test_support::TempFolder temp_;
};

TEST_F(HugoTags, EveryTagPageHugoPublishedWorksOrIsNamed) {
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    ASSERT_TRUE(test_support::run_hugo(site(), temp_.path() / "hugo.log")) << test_support::read_all(temp_.path() / "hugo.log");
    std::vector<std::string> by_hugo;
    for (const std::string& tag : TAGS) {
        const std::string segment = hugo::hugo_term_segment(tag, true);
        if (segment.empty()) continue;  // Hugo gives such a tag no page either
        EXPECT_TRUE(fs::is_regular_file(site() / "public/tags" / segment / "index.html")) << tag << " " << segment;
        by_hugo.push_back("/tags/" + segment + "/");
    }
    auto outcome = hugo::import_hugo(site(), project().string(), {}, HintLevel::Off, CivilDate{2026, 1, 1});
    ASSERT_TRUE(std::holds_alternative<ImportOutcome>(outcome)) << std::get<Diagnostic>(outcome).message;
    const std::string report = std::get<ImportOutcome>(outcome).report_text;

    for (const char* kept : {"/tags/москва/", "/tags/日本/", "/tags/عربي/", "/tags/ελλάδα/", "/tags/हिन्दी/",
                             "/tags/hello-world/", "/tags/+++/", "/tags/★/"}) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(kept))) << kept;
    }
    for (const std::string& address : by_hugo) {
        if (fs::is_regular_file(project() / "public" / hugo::url_to_output_path(address))) continue;
        EXPECT_NE(report.find("\n                  " + address + ": "), std::string::npos) << address << "\n" << report;
    }
    EXPECT_NE(report.find("  Tags          8 of Hugo's tag pages are not at their old address"), std::string::npos) << report;
    for (const char* line : {"/tags/c++/: 'C++' is at /tags/c/\n", "/tags/café/: 'Café' is at /tags/cafe/\n",
                             "/tags/οδοσ/: 'ΟΔΟΣ' is at /tags/οδος/\n", "/tags/-/: no page, as no address can be made of '-'\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
}

// A page's tags as the new front matter writes them, and as Hugo's layout below prints its terms.
struct TermsCase {
    const char* source;
    const char* front;
    std::vector<std::string> tags;
};

std::string written_tags(const std::vector<std::string>& tags) {
    if (tags.empty()) return "";
    std::string quoted;
    for (const std::string& tag : tags) quoted += (quoted.empty() ? "\"" : ", \"") + tag + "\"";
    return "tags = [" + quoted + "]\n";
}

std::string hugo_terms(const std::vector<std::string>& tags) {
    std::string shown;
    for (const std::string& tag : tags) shown += "[" + tag + "]";
    return shown;
}

// The line of tags of the page the import made of `source`; empty when it wrote none.
std::string tags_line(const std::string& page) {
    const std::size_t start = page.find("\ntags = ");
    return start == std::string::npos ? "" : page.substr(start + 1, page.find('\n', start + 1) - start);
}

class HugoTerms : public HugoTree {
protected:
    // Writes the cases below a site with `settings` and the kinds `disabled`, imports it, and holds
    // each page's tags against the case and against what Hugo printed.
    void expect_terms_as_hugo(std::string_view settings, const std::vector<TermsCase>& cases,
                              std::string_view disabled = "\"RSS\", \"sitemap\"") {
        write("hugo.toml", ::fmt::format("title = \"T\"\ndisableKinds = [{}]\n{}", disabled, settings));
        for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) {
            write(layout, "{{ range .GetTerms \"tags\" }}[{{ .Data.Term }}]{{ end }}");
        }
        for (const TermsCase& page : cases) write(fs::path("content") / page.source, ::fmt::format("---\ntitle: P\n{}---\nText.\n", page.front));
        import_site();
        const std::optional<fs::path> hugo = hugo_output();
        for (const TermsCase& page : cases) {
            const fs::path source(page.source);
            const bool list = source.filename() == "_index.md";
            const fs::path folder = list ? source.parent_path() : source.parent_path() / source.stem();
            EXPECT_EQ(tags_line(this->page(folder / "index.md")), written_tags(page.tags)) << page.source;
            if (hugo) {
                EXPECT_EQ(test_support::read_all(*hugo / folder / "index.html"), hugo_terms(page.tags)) << page.source << " by Hugo";
            }
        }
    }
};

// A page's own tags key, even empty, stands before a cascade's, which reaches the section itself
// and what lies below it; spellings that make one address are one term, named as the first page in
// Hugo's order names it.
TEST_F(HugoTerms, TagsAreThoseOfHugosTaxonomy) {
    expect_terms_as_hugo("", {
                                 {"_index.md", "cascade: [{tags: [cascaded]}]\n", {"cascaded"}},
                                 {"posts/a.md", "", {"cascaded"}},
                                 {"posts/b.md", "tags: ~\n", {}},
                                 {"posts/c.md", "tags: [\"Two Words\", own]\n", {"two-words", "own"}},
                                 {"aa/d.md", "tags: two-words\n", {"two-words"}},
                                 {"docs/_index.md", "cascade: {Tags: [upper]}\n", {"upper"}},
                                 {"docs/e.md", "", {"upper"}},
                             });
}

// A page in a format qel can't convert still gives a term its spelling where Hugo read it first.
TEST_F(HugoTerms, APageLeftOutSpellsATermToo) {
    write("content/aa/o.org", "#+title: O\n#+tags[]: two-words\n\nText.\n");
    expect_terms_as_hugo("", {{"posts/c.md", "tags: [\"Two Words\"]\n", {"two-words"}}});
}

// A section that Hugo kept back for a draft section above it stays in its tree and gives a term its
// spelling; a page below the draft doesn't, nor does the draft itself.
TEST_F(HugoTerms, ASectionBelowADraftSpellsATermToo) {
    write("content/docs/_index.md", "---\ntitle: D\ndraft: true\ntags: [\"Two Words\"]\n---\nText.\n");
    write("content/docs/a.md", "---\ntitle: A\ntags: [\"TWO WORDS\"]\n---\nText.\n");
    write("content/docs/sub/_index.md", "---\ntitle: S\ntags: [two-words]\n---\nText.\n");
    expect_terms_as_hugo("", {{"posts/c.md", "tags: [\"Two Words\"]\n", {"two-words"}}});
}

// A page Hugo built but didn't render (headless, _build render) is in its tree and gives a term its
// spelling; a draft isn't.
TEST_F(HugoTerms, APageHugoDidntRenderSpellsATermToo) {
    write("content/aa/link.md", "---\ntitle: L\n_build: {render: link, publishResources: false}\ntags: [\"Two Words\"]\n---\nText.\n");
    write("content/ab/draft.md", "---\ntitle: D\ndraft: true\ntags: [\"TWO WORDS\"]\n---\nText.\n");
    expect_terms_as_hugo("", {{"posts/c.md", "tags: [two-words]\n", {"Two Words"}}});
}

// A page the import can't tell Hugo built (below a section whose expiryDate and EXPIRYDATE
// disagree, one of which Hugo takes) gave a term its spelling only where Hugo built it: the term
// keeps the spelling of the pages the import is sure of, and a line names both.
TEST_F(HugoTerms, APageHugoMayHaveBuiltIsNamedWithItsSpelling) {
    write("content/aa/_index.md", "---\ntitle: A\nexpiryDate: 2015-01-01\nEXPIRYDATE: 2099-01-01\n---\n");
    write("content/aa/o.md", "---\ntitle: O\ntags: [two-words]\n---\nText.\n");
    write("content/posts/c.md", "---\ntitle: C\ntags: [\"Two Words\"]\n---\nText.\n");
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n");
    write("layouts/_default/single.html", "{{ range .GetTerms \"tags\" }}[{{ .Data.Term }}]{{ end }}");
    const std::string report = import_site();
    EXPECT_EQ(tags_line(page("posts/c/index.md")), written_tags({"Two Words"}));
    EXPECT_NE(report.find("/tags/two-words/: Hugo titled this tag 'two-words' where it built aa/o.md, which the import can't tell, and "
                          "'Two Words' where it didn't; the new site shows 'Two Words'\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        const std::string shown = test_support::read_all(*hugo / "posts/c/index.html");
        EXPECT_EQ(shown, hugo_terms({fs::exists(*hugo / "aa/o/index.html") ? "two-words" : "Two Words"}));
    }
}

// Booleans and numbers are terms as Hugo prints them, in a list or alone, and have their pages.
TEST_F(HugoTerms, BooleansAndNumbersAreTerms) {
    expect_terms_as_hugo("", {{"posts/a.md", "tags: [true, 2024, go]\n", {"true", "2024", "go"}},
                              {"posts/b.md", "tags: 2024\n", {"2024"}},
                              {"posts/c.md", "tags: false\n", {"false"}}});
    for (const char* address : {"/tags/true/", "/tags/2024/", "/tags/false/"}) EXPECT_TRUE(hugo::is_published(project() / "public", address)) << address;
}

// Hugo's tree sorts a section in capitals by its name in small letters: Bb/ after aa/d.md.
TEST_F(HugoTerms, ASectionInCapitalsSortsInSmallLetters) {
    write("content/Bb/_index.md", "---\ntitle: B\ntags: [\"Two Words\"]\n---\nText.\n");
    expect_terms_as_hugo("", {{"aa/d.md", "tags: two-words\n", {"two-words"}}, {"posts/c.md", "tags: [\"Two Words\"]\n", {"two-words"}}});
    EXPECT_EQ(tags_line(page("bb/index.md")), written_tags({"two-words"})) << page("bb/index.md");
}

// Without a taxonomy of tags in the language, with the pages of terms disabled, or with the tags
// page kept back, Hugo gives no page a tag: the new site has none, and the key stays as a comment.
struct TermlessCase {
    const char* name;
    const char* settings;
    const char* disabled;
    const char* tags_page = "";
};

class HugoTermlessSites : public HugoTerms, public ::testing::WithParamInterface<TermlessCase> {};

TEST_P(HugoTermlessSites, GiveNoTags) {
    if (*GetParam().tags_page) write("content/tags/_index.md", GetParam().tags_page);
    expect_terms_as_hugo(GetParam().settings, {{"_index.md", "cascade: [{tags: [cascaded]}]\n", {}}, {"posts/a.md", "tags: [own]\n", {}}},
                         GetParam().disabled);
    EXPECT_NE(page("posts/a/index.md").find("# tags = [\"own\"]\n"), std::string::npos) << page("posts/a/index.md");
    EXPECT_FALSE(fs::exists(project() / "public/tags/own/index.html"));
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_FALSE(fs::exists(*hugo / "tags/own/index.html"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HugoTermlessSites,
    ::testing::Values(TermlessCase{"OtherTaxonomies", "[taxonomies]\ncategory = \"categories\"\n", "\"RSS\""},
                      TermlessCase{"TermsDisabled", "", "\"RSS\", \"term\""},
                      TermlessCase{"LanguagesOwnTaxonomies", "[languages.en]\nweight = 1\n[languages.en.taxonomies]\ncategory = \"categories\"\n",
                                   "\"RSS\""},
                      TermlessCase{"LanguagesOwnKinds", "[languages.en]\nweight = 1\ndisableKinds = [\"term\"]\n", "\"RSS\""},
                      TermlessCase{"TagsPageExpired", "", "\"RSS\"", "---\ntitle: Tags\nexpiryDate: 2020-01-01\n---\n"},
                      TermlessCase{"TagsPageDraft", "", "\"RSS\"", "---\ntitle: Tags\ndraft: true\n---\n"},
                      // A draft whatever expiry date Hugo takes of two that disagree.
                      TermlessCase{"TagsPageDraftWithDatesInDoubt", "", "\"RSS\"",
                                   "---\ntitle: Tags\ndraft: true\nexpiryDate: 2099-01-01\nEXPIRYDATE: 2015-01-01\n---\n"},
                      // The tags page is the main language's, whichever language comes first or
                      // has settings of its own.
                      TermlessCase{"TagsPageOfAMainLanguageNotFirst",
                                   "defaultContentLanguage = \"fr\"\n[languages.en]\nweight = 1\ndisableKinds = [\"page\"]\n"
                                   "[languages.fr]\nweight = 2\n",
                                   "\"RSS\"", "{\"title\": \"Tags\", \"publishDate\": \"2099-01-01\"}\n"},
                      TermlessCase{"TagsPageBesideALanguagesCascade",
                                   "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n[languages.fr.cascade]\nexpiryDate = \"2020-01-01\"\n",
                                   "\"RSS\"", "---\ntitle: Tags\npublishDate: 2099-01-01\n---\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tags page Hugo kept back took the tags of its language's pages with it, and its own address and
// those of the terms are no old addresses; the other language kept its tags.
TEST_F(HugoTree, ATagsPageKeptBackTakesItsLanguagesTags) {
    write("hugo.toml", "baseURL = \"https://example.org/\"\ndisableKinds = [\"sitemap\"]\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Title }}");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/tags/_index.md", "---\ntitle: Tags\nexpiryDate: 2020-01-01\n---\n");
    write("content/posts/a.md", "---\ntitle: A\ntags: [go]\n---\nText.\n");
    write("content/posts/b.md", "---\ntitle: B\ntags: [rust]\n---\nText.\n");
    write("content/posts/a.fr.md", "---\ntitle: A fr\ntags: [go]\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("\n                  content/tags/_index.md: Hugo did not publish it, so it gave no page of language en a tag; "
                          "the tags of 2 pages are left out, kept as comments\n"),
              std::string::npos)
        << report;
    EXPECT_NE(page("posts/a/index.md").find("# tags = [\"go\"]\n"), std::string::npos) << page("posts/a/index.md");
    EXPECT_NE(page("posts/a/index.fr.md").find("\ntags = [\"go\"]\n"), std::string::npos) << page("posts/a/index.fr.md");
    EXPECT_FALSE(fs::exists(project() / "public/tags/rust/index.html"));
    const std::string old_addresses = report.substr(report.find("\nOld addresses: "));
    for (const char* address : {"/tags/", "/tags/index.xml", "/tags/go/", "/tags/rust/"}) {
        EXPECT_EQ(old_addresses.find("\n    " + std::string(address) + "\n"), std::string::npos) << address << "\n" << report;
    }
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* address : {"/tags/", "/tags/index.xml", "/tags/go/", "/tags/rust/"}) EXPECT_FALSE(hugo::is_published(*hugo, address)) << address;
        EXPECT_TRUE(hugo::is_published(*hugo, "/fr/tags/go/"));
    }
}

// A site whose one page the new site publishes has the tag 'shared'; the cases add a page with a
// tag no other page has.
class HugoSoloTag : public HugoTree {
protected:
    void write_site_with_shared_tag(std::string_view settings) const {
        write("hugo.toml", ::fmt::format("title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n{}", settings));
        write("layouts/_default/single.html", "{{ .Content }}");
        write("layouts/_default/list.html", "{{ .Title }}");
        write("content/posts/open.md", "---\ntitle: Open\ntags: [shared]\n---\nOpen text.\n");
    }
};

// A page the new site keeps back though Hugo built it, with a tag no other page has.
struct KeptBackTagCase {
    const char* name;
    const char* settings;
    const char* path;
    const char* front;
    // The front matter of docs/_index.md, a section above the page, where the case has one.
    const char* docs_front = nullptr;
};

class HugoTagOfPagesKeptBack : public HugoSoloTag, public ::testing::WithParamInterface<KeptBackTagCase> {};

// Hugo wrote the page of the tag; the new site has none, and the report names its address.
TEST_P(HugoTagOfPagesKeptBack, IsNamed) {
    write_site_with_shared_tag(GetParam().settings);
    write(fs::path("content") / GetParam().path, ::fmt::format("---\ntitle: Kept\n{}---\nKept text.\n", GetParam().front));
    if (GetParam().docs_front) write("content/docs/_index.md", ::fmt::format("---\ntitle: Docs\n{}---\n", GetParam().docs_front));
    if (built_by_hugo()) ASSERT_TRUE(fs::exists(temp_.path() / "site/public/tags/solo/index.html"));
    const std::string report = import_site();
    EXPECT_FALSE(fs::exists(project() / "public/tags/solo/index.html"));
    EXPECT_TRUE(fs::exists(project() / "public/tags/shared/index.html"));
    EXPECT_NE(report.find("  Tags          1 of Hugo's tag pages is not at its old address"), std::string::npos) << report;
    EXPECT_NE(report.find("\n                  /tags/solo/: no page, as only pages kept back have 'solo'\n"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HugoTagOfPagesKeptBack,
    ::testing::Values(KeptBackTagCase{"DraftOfBuildDrafts", "buildDrafts = true\n", "posts/d.md", "draft: true\ntags: [solo]\n"},
                      KeptBackTagCase{"HeadlessBundle", "", "posts/hb/index.md", "headless: true\ntags: [solo]\n"},
                      KeptBackTagCase{"NeverRendered", "", "posts/n.md", "_build: {render: never}\ntags: [solo]\n"},
                      // Hugo builds a section of a disabled kind, though it writes none of it.
                      KeptBackTagCase{"SectionOfADisabledKind", "[languages.en]\nweight = 1\ndisableKinds = [\"section\"]\n", "docs/_index.md",
                                      "tags: [solo]\n"},
                      // Hugo files a section's terms before it drops the sections below one it kept back.
                      KeptBackTagCase{"LinkedSectionBelowADraftSection", "", "docs/guide/_index.md", "tags: [solo]\n_build: {render: link}\n",
                                      "draft: true\n"},
                      KeptBackTagCase{"NeverRenderedSectionBelowAnExpiredSection", "", "docs/a/b/_index.md",
                                      "tags: [solo]\n_build: {render: never, list: never}\n", "expiryDate: 2020-01-01\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A page Hugo had that the import leaves out or can't tell Hugo built, with a tag no other page has.
struct LeftOutTagCase {
    const char* name;
    const char* settings;
    const char* file;  // below the site
    const char* text;
    const char* line;  // the report's line on the tag's page where Hugo wrote it
    bool surely_built = true;
    const char* address = "/tags/solo/";
};

class HugoTagOfPagesLeftOut : public HugoSoloTag, public ::testing::WithParamInterface<LeftOutTagCase> {};

// The new site has no page of the tag, and the report names its address where Hugo wrote it.
TEST_P(HugoTagOfPagesLeftOut, IsNamedWhereHugoWroteIt) {
    write_site_with_shared_tag(GetParam().settings);
    write(GetParam().file, GetParam().text);
    // Without Hugo's output, a tag only pages the import can't tell Hugo built have is named as such.
    const std::string unsure = GetParam().surely_built ? "" : "; Hugo wrote it only if it built one of them, which the import can't tell";
    const std::string report = import_site();
    EXPECT_FALSE(hugo::is_published(project() / "public", GetParam().address));
    EXPECT_TRUE(fs::exists(project() / "public/tags/shared/index.html"));
    std::string line = ::fmt::format("\n                  {}: {}{}\n", GetParam().address, GetParam().line, unsure);
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
    // With Hugo's output, the line names the page where Hugo wrote it.
    if (!built_by_hugo()) return;
    const bool written = hugo::is_published(temp_.path() / "site/public", GetParam().address);
    line = ::fmt::format("\n                  {}: {}\n", GetParam().address, GetParam().line);
    fs::remove_all(project());
    EXPECT_EQ(import_site().find(line) != std::string::npos, written) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HugoTagOfPagesLeftOut,
    ::testing::Values(LeftOutTagCase{"ThemePage", "theme = \"t\"\n", "themes/t/content/posts/tp.md",
                                     "---\ntitle: TP\ntags: [solo, shared]\n---\nText.\n", "no page, as only pages not imported have 'solo'"},
                      LeftOutTagCase{"OrgPage", "", "content/posts/o.org", "#+title: O\n#+tags[]: solo\n\nText.\n",
                                     "no page, as only pages not imported have 'solo'"},
                      // Hugo takes either date, so it built the page or not, which the import can't tell.
                      LeftOutTagCase{"PageHugoMayHaveBuilt", "", "content/aa/_index.md",
                                     "---\ntitle: A\nexpiryDate: 2015-01-01\nEXPIRYDATE: 2099-01-01\ncascade: {tags: [solo]}\n---\n",
                                     "no page, as only pages kept back have 'solo'", false},
                      // A boolean is a tag like any other, here beside a page Hugo may have built.
                      LeftOutTagCase{"BooleanTagOfAPageHugoMayHaveBuilt", "", "content/aa/_index.md",
                                     "+++\ntitle = \"A\"\ntags = [true, \"c++\"]\nexpiryDate = \"2015-01-01\"\nEXPIRYDATE = \"2099-01-01\"\n+++\n",
                                     "no page, as only pages kept back have 'true'", false, "/tags/true/"},
                      // The pages of a language whose content folder qel doesn't read.
                      LeftOutTagCase{"PageOfAFolderNotRead", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = \"content_fr\"\n",
                                     "content_fr/posts/f.md", "---\ntitle: F\ntags: [solo]\n---\nText.\n",
                                     "no page, as only pages of other languages have 'solo'", true, "/fr/tags/solo/"}),
    [](const auto& info) { return std::string(info.param.name); });

// A front page bundle takes in the first section or bundle page of a language the front page
// lacks as that language's page: Hugo gave its tags pages, which the new site lacks.
TEST_F(HugoTree, TagOfThePageAFrontPageBundleTookInALanguageItLacksIsNamed) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Title }}");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/index.md", "---\ntitle: Home\n---\nHome.\n");
    write("content/docs/guide/_index.de.md", "---\ntitle: Leitfaden\ntags: [solo]\n---\nText.\n");
    if (built_by_hugo()) ASSERT_TRUE(fs::exists(temp_.path() / "site/public/de/tags/solo/index.html"));
    const std::string report = import_site();
    EXPECT_NE(report.find("\n                  /de/tags/solo/: no page, as only pages of other languages have 'solo'\n"), std::string::npos)
        << report;
}

// A page Hugo builds but doesn't render, below a section Hugo may have kept back, is in Hugo's tree
// only where Hugo built the section: its tag's page is named as such, and by Hugo's output.
struct UnsureSectionCase {
    const char* name;
    const char* settings;
    const char* section;  // below the site, with its text
    const char* section_text;
    const char* page;  // below the site: the unrendered page with the tag 'solo'
};

class HugoTagBelowAnUnsureSection : public HugoSoloTag, public ::testing::WithParamInterface<UnsureSectionCase> {};

TEST_P(HugoTagBelowAnUnsureSection, IsNamed) {
    write_site_with_shared_tag(GetParam().settings);
    write(GetParam().section, GetParam().section_text);
    write(GetParam().page, "+++\ntitle = \"N\"\ntags = 'solo'\n[_build]\nrender = false\n+++\nText.\n");
    const std::string line = "\n                  /tags/solo/: no page, as only pages kept back have 'solo'";
    const std::string report = import_site();
    EXPECT_NE(report.find(line + "; Hugo wrote it only if it built one of them, which the import can't tell\n"), std::string::npos) << report;
    EXPECT_FALSE(hugo::is_published(project() / "public", "/tags/solo/"));
    if (!built_by_hugo()) return;
    const bool written = hugo::is_published(temp_.path() / "site/public", "/tags/solo/");
    fs::remove_all(project());
    EXPECT_EQ(import_site().find(line + "\n") != std::string::npos, written);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, HugoTagBelowAnUnsureSection,
    ::testing::Values(UnsureSectionCase{"DatesThatDisagree", "", "content/aa/_index.md",
                                        "---\ntitle: A\nexpiryDate: 2015-01-01\nEXPIRYDATE: 2099-01-01\n---\n", "content/aa/n.md"},
                      // The site's cascade and the front page's own may both give it a _build, which Hugo takes either of.
                      UnsureSectionCase{"FrontPageBuildQelCantRead", "[[cascade]]\n[cascade._build]\nrender = \"never\"\n[cascade._target]\nkind = \"home\"\n",
                                        "content/_index.md",
                                        "---\ntitle: H\ncascade:\n  _build: {publishResources: false}\n"
                                        "  _target: {path: /docs/guide, kind: \"{term,taxonomy}\"}\n---\n",
                                        "content/posts/n.md"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without Hugo's public/, the old addresses worked out from the content hold the page and the feed
// Hugo wrote for each term, as the site's settings have them: each works or is named.
struct TermOutputsCase {
    const char* name;
    const char* settings;
    const char* path;
    const char* front;
    std::vector<std::string> missing;
    std::vector<std::string> not_listed;
    const char* more_file = "";
    const char* more_text = "";
};

class HugoTermOutputs : public HugoTree, public ::testing::WithParamInterface<TermOutputsCase> {};

TEST_P(HugoTermOutputs, AreOldAddresses) {
    const TermOutputsCase& test = GetParam();
    write("hugo.toml", ::fmt::format("baseURL = \"https://example.org/\"\n{}", test.settings));
    write("layouts/_default/single.html", "{{ .Title }}");
    write("layouts/_default/list.html", "{{ .Title }}");
    write(fs::path("content") / test.path, ::fmt::format("---\ntitle: A\n{}---\nText.\n", test.front));
    if (*test.more_file) write(fs::path("content") / test.more_file, test.more_text);
    const std::string report = import_site();
    const std::string old_addresses = report.substr(report.find("\nOld addresses: "));
    for (const std::string& address : test.missing) {
        EXPECT_NE(old_addresses.find("\n    " + address + "\n"), std::string::npos) << address << "\n" << report;
    }
    for (const std::string& address : test.not_listed) {
        EXPECT_EQ(old_addresses.find("\n    " + address + "\n"), std::string::npos) << address << "\n" << report;
    }
    const std::optional<fs::path> hugo = hugo_output();
    if (!hugo) return;
    for (const std::string& address : test.missing) EXPECT_TRUE(hugo::is_published(*hugo, address)) << address << " by Hugo";
    for (const std::string& address : test.not_listed) EXPECT_FALSE(hugo::is_published(*hugo, address)) << address << " by Hugo";
    // Every file Hugo wrote for a taxonomy is served or named.
    for (const auto& entry : fs::recursive_directory_iterator(*hugo)) {
        std::string address = "/" + entry.path().lexically_relative(*hugo).generic_string();
        if (!entry.is_regular_file() || (address.find("/tags/") == std::string::npos && address.find("/categories/") == std::string::npos)) {
            continue;
        }
        if (address.ends_with("/index.html")) address.resize(address.size() - 10);
        if (hugo::is_published(project() / "public", address)) continue;
        EXPECT_NE(report.find(" " + address + (address.ends_with(".xml") ? "\n" : "")), std::string::npos) << address << "\n" << report;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HugoTermOutputs,
    ::testing::Values(TermOutputsCase{"Feed", "", "posts/a.md", "tags: [go]\n", {"/tags/go/index.xml"}, {}},
                      TermOutputsCase{"UglyUrls", "uglyURLs = true\n", "posts/a.md", "tags: [go]\n", {"/tags/go.html", "/tags/go/index.xml"}, {}},
                      TermOutputsCase{"OtherLanguage", "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n", "posts/a.fr.md",
                                      "tags: [go]\n", {"/fr/tags/go/", "/fr/tags/go/index.xml"}, {"/tags/go/index.xml"}},
                      // A language's own disableKinds stands in for the site's.
                      TermOutputsCase{"LanguagesOwnKinds",
                                      "disableKinds = [\"RSS\"]\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ndisableKinds = []\n",
                                      "posts/a.fr.md", "tags: [go]\n", {"/fr/tags/go/index.xml", "/fr/tags/index.xml"}, {"/tags/index.xml"}},
                      TermOutputsCase{"OtherTaxonomy", "", "posts/a.md", "categories: [News]\n", {"/categories/news/", "/categories/news/index.xml"}, {}},
                      TermOutputsCase{"HtmlAlone", "[outputs]\nterm = [\"html\"]\n", "posts/a.md", "tags: [go]\n", {}, {"/tags/go/index.xml"}},
                      TermOutputsCase{"DraftOfBuildDrafts", "buildDrafts = true\n", "posts/a.md", "draft: true\ntags: [go]\n",
                                      {"/tags/go/", "/tags/go/index.xml"}, {}},
                      TermOutputsCase{"Draft", "", "posts/a.md", "draft: true\ntags: [go]\n", {}, {"/tags/go/", "/tags/go/index.xml"}},
                      // Hugo wrote nothing of a taxonomy whose own page it kept back.
                      TermOutputsCase{"BelowADraftTagsPage", "", "posts/a.md", "tags: [go]\n", {}, {"/tags/go/", "/tags/go/index.xml"},
                                      "tags/_index.md", "---\ntitle: Tags\ndraft: true\n---\n"},
                      // There it wrote the section of the ordinary pages filed in the taxonomy's folder.
                      TermOutputsCase{"PagesBelowADraftTagsPage", "", "tags/loose.md", "tags: [go]\n", {"/tags/", "/tags/index.xml"},
                                      {"/tags/go/"}, "tags/_index.md", "---\ntitle: Tags\ndraft: true\n---\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tag that a Swedish page carries, and an English page of the main language in some state: the
// line on Hugo's Swedish tag page gives the reason the new site has no page of the tag.
struct TagReasonCase {
    const char* name;
    const char* main_front;
    const char* more_file;
    const char* more_text;
    const char* line;
};

class HugoTagLineReasons : public HugoTree, public ::testing::WithParamInterface<TagReasonCase> {};

TEST_P(HugoTagLineReasons, SayWhyTheNewSiteHasNoPage) {
    const TagReasonCase& test = GetParam();
    write("hugo.toml", "baseURL = \"https://example.org/\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n"
                       "[languages.en]\nweight = 1\n[languages.sv]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Title }}");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/posts/a.md", ::fmt::format("---\ntitle: A\n{}---\nText.\n", test.main_front));
    write("content/posts/a.sv.md", "---\ntitle: A sv\ntags: [boats]\n---\nText.\n");
    if (*test.more_file) write(fs::path("content") / test.more_file, test.more_text);
    const std::string report = import_site();
    EXPECT_FALSE(fs::exists(project() / "public/tags/boats/index.html"));
    EXPECT_NE(report.find(::fmt::format("\n                  /sv/tags/boats/: {}\n", test.line)), std::string::npos) << report;
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "sv/tags/boats/index.html"));
}

INSTANTIATE_TEST_SUITE_P(
    MainPages, HugoTagLineReasons,
    ::testing::Values(TagReasonCase{"Unlisted", "_build: {list: never}\ntags: [boats]\n", "", "",
                                    "no page, as the main language's pages that have 'boats' have listed = false"},
                      TagReasonCase{"KeptBack", "draft: true\ntags: [boats]\n", "", "",
                                    "no page, as the main language's pages that have 'boats' are kept back"},
                      TagReasonCase{"KeptBackAndUnlisted", "draft: true\ntags: [boats]\n", "posts/b.md",
                                    "---\ntitle: B\n_build: {list: never}\ntags: [boats]\n---\nText.\n",
                                    "no page, as the main language's pages that have 'boats' are kept back or have listed = false"},
                      TagReasonCase{"WithoutTheTag", "", "", "", "no page, as only pages of other languages have 'boats'"},
                      TagReasonCase{"BelowADraftTagsPage", "tags: [boats]\n", "tags/_index.md", "---\ntitle: Tags\ndraft: true\n---\n",
                                    "no page, as the tags page content/tags/_index.md is kept back, so the new site has no tag pages"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hugo's page of a Swedish tag that only a Swedish draft it built carries: the new site's page of
// the tag is the main language's, which an English page gives it.
TEST_F(HugoTree, AnotherLanguagesTagOfPagesKeptBackIsAtTheMainLanguagesPage) {
    write("hugo.toml", "baseURL = \"https://example.org/\"\ndisableKinds = [\"RSS\", \"sitemap\"]\nbuildDrafts = true\n"
                       "[languages.en]\nweight = 1\n[languages.sv]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Title }}");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("content/posts/a.md", "---\ntitle: A\ntags: [boats]\n---\nText.\n");
    write("content/posts/a.sv.md", "---\ntitle: A sv\ndraft: true\ntags: [boats]\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_TRUE(fs::exists(project() / "public/tags/boats/index.html"));
    EXPECT_NE(report.find("\n                  /sv/tags/boats/: 'boats' is at /tags/boats/ (the main language's pages alone)\n"),
              std::string::npos)
        << report;
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "sv/tags/boats/index.html"));
}

// Without a taxonomy of tags in its language, content/tags/ is an ordinary section: its list pages
// are imported with their text at the addresses Hugo gave them, and its pages below them; a
// language's own taxonomy of tags makes them the tags page and a term's page.
struct TagsFolderCase {
    const char* name;
    const char* settings;
    bool taxonomy;
};

class HugoTagsFolder : public HugoTree, public ::testing::WithParamInterface<TagsFolderCase> {};

TEST_P(HugoTagsFolder, IsATaxonomyOnlyWhereTheLanguageHasOne) {
    write("hugo.toml", ::fmt::format("title = \"T\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n{}", GetParam().settings));
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Content }}");
    write("content/tags/_index.md", marked_page("TagsList"));
    write("content/tags/boats/_index.md", marked_page("BoatsList"));
    write("content/tags/boats/a.md", marked_page("PageA", "tags: [boats]\n"));
    const std::string report = import_site();
    EXPECT_EQ(report.find("\n  Taxonomies    ") != std::string::npos, GetParam().taxonomy) << report;
    const std::string_view template_line = GetParam().taxonomy ? "\ntemplate = \"tags.html\"\n" : "\ntemplate = \"list.html\"\n";
    for (const char* list : {"tags/index.md", "tags/boats/index.md"}) EXPECT_NE(page(list).find(template_line), std::string::npos) << page(list);
    const std::optional<fs::path> hugo = hugo_output();
    for (const auto& [output, marker] : {std::pair{"tags/index.html", "Text of TagsList"}, std::pair{"tags/boats/index.html", "Text of BoatsList"},
                                         std::pair{"tags/boats/a/index.html", "Text of PageA"}}) {
        EXPECT_NE(published(output).find(marker), std::string::npos) << output << "\n" << report;
        if (hugo) EXPECT_NE(test_support::read_all(*hugo / output).find(marker), std::string::npos) << output << " by Hugo";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HugoTagsFolder,
    ::testing::Values(TagsFolderCase{"NoTaxonomies", "taxonomies = {}\n", false},
                      TagsFolderCase{"OtherTaxonomies", "[taxonomies]\ncategory = \"categories\"\n", false},
                      TagsFolderCase{"LanguageWithoutTaxonomies", "[languages.en]\nweight = 1\ntaxonomies = {}\n", false},
                      TagsFolderCase{"LanguagesOwnTags", "taxonomies = {}\n[languages.en]\nweight = 1\n[languages.en.taxonomies]\ntag = \"tags\"\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HugoTagLines, TagTooLongForTheFileSystemIsNamedWithoutPage) {
    test_support::TempFolder temp;
    // With the tags folder there, the file system looks at the long name and refuses it.
    fs::create_directories(temp.path() / "tags");
    const std::string tag(300, 'a');
    HugoPage page;
    page.source_path = "posts/a.md";
    page.tags = {tag};
    const std::vector<std::string> lines = hugo::tag_address_lines(std::span(&page, 1), {}, HugoSite{}, temp.path(), {});
    EXPECT_EQ(lines, std::vector<std::string>{"/tags/" + tag + "/: no page for '" + tag + "'"});
}

}  // namespace
}  // namespace qel
