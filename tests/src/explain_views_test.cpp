// The explainers' edge cases: outputs and addresses, the old site, one file in detail and the
// folder view.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "explain.h"
#include "explain_fixture.h"
#include "paths.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Paths are shown relative to the project.
class FromProject : public testing::Test {
protected:
    // Saves the working folder so that TearDown can restore it; tests here change it through
    // work_in, and later tests would otherwise print paths relative to a folder that may already
    // be deleted.
    void SetUp() override { saved_ = paths::working_folder(); }
    void TearDown() override { paths::set_working_folder(saved_); }
    // Every change of the working folder in these fixtures goes through here or
    // paths::set_working_folder directly, and TearDown undoes both.
    void work_in(const fs::path& folder) { paths::set_working_folder(folder); }
    // The page content/x/index.md of a project in `site` that the build did not render.
    PageRecord& unrendered_page(explain::ExplainContext& context, const fs::path& site) {
        // Root and working folder are both set to the site so that the expected texts can name
        // "content/x/index.md" instead of an absolute temporary path.
        context.root = site;
        work_in(site);
        // The page is only added to the scanned pages and nothing else in the build result refers
        // to it, which is what the tests mean by a page the build did not render.
        PageRecord& page = context.result.scan.pages.emplace_back();
        page.file = site / "content/x/index.md";
        // The URL, folder and language set here are what the details view prints as "Published at
        // /x/", "Output public/x/index.html" and "Language en".
        page.url = "/x/";
        page.folder = "x/";
        page.lang = page.summary_lang = "en";
        return page;
    }
    fs::path saved_;
};

// ---- Outputs and addresses ----

BuildResult result_with_outputs() {
    BuildResult result;
    // The outputs cover a plain page, a feed, a file under a folder literally named public, an
    // alias page, a Cyrillic folder and a name holding a literal "%20".
    for (const char* output : {"index.html", "tug/index.html", "feed.xml", "public/x", "old/index.html",
                               "москва/index.html", "a%20b/index.html"}) {
        result.claims.sources.emplace(output, fs::path("/site/content") / output);
    }
    // The alias's source is not among the result's pages, because this result has none.
    result.alias_claims.emplace("old/index.html", "/site/content/gone/index.md");
    return result;
}

// A typed address and the first line its explanation should start with.
struct AddressCase {
    std::string typed;
    std::string first_line;
};

class TypedAddresses : public testing::TestWithParam<AddressCase> {};

TEST_P(TypedAddresses, NameTheirOutput) {
    std::optional<std::string> text = explain::explain_output_path(result_with_outputs(), GetParam().typed);
    ASSERT_TRUE(text) << GetParam().typed;
    // Only the header line is compared; if the text had no newline, find gives npos and substr
    // keeps the whole string.
    EXPECT_EQ(text->substr(0, text->find('\n')), GetParam().first_line);
}

// The header keeps the typed form minus query and fragment: "tug" stays "/tug" yet still resolves
// to tug/index.html, one leading "public/" is dropped ("public/public/x" finds output "public/x"),
// percent escapes in either hex case are decoded, and "/a%20b/" matches the output whose name
// holds "%20" literally.
INSTANTIATE_TEST_SUITE_P(Outputs, TypedAddresses,
                         testing::Values(AddressCase{"/tug/", "/tug/ — output public/tug/index.html"},
                                         AddressCase{"tug/", "/tug/ — output public/tug/index.html"},
                                         AddressCase{"tug", "/tug — output public/tug/index.html"},
                                         AddressCase{"public/tug/", "/tug/ — output public/tug/index.html"},
                                         AddressCase{"/tug/?x=1#top", "/tug/ — output public/tug/index.html"},
                                         AddressCase{"public/feed.xml", "/feed.xml — output public/feed.xml"},
                                         AddressCase{"/feed.xml", "/feed.xml — output public/feed.xml"},
                                         AddressCase{"public/public/x", "/public/x — output public/public/x"},
                                         AddressCase{"public/", "/ — output public/index.html"},
                                         AddressCase{"/", "/ — output public/index.html"},
                                         AddressCase{"/%D0%BC%D0%BE%D1%81%D0%BA%D0%B2%D0%B0/",
                                                     "/москва/ — output public/москва/index.html"},
                                         AddressCase{"/%d0%bc%d0%be%d1%81%d0%ba%d0%b2%d0%b0",
                                                     "/москва — output public/москва/index.html"},
                                         AddressCase{"/a%20b/", "/a%20b/ — output public/a%20b/index.html"}),
                         test_support::named_by([](const AddressCase& c) { return c.typed; }));

// "public/public/" loses one "public/" and then asks for public/index.html inside public/, which
// no output claims.
TEST(OutputPaths, UnknownAddressGivesNothing) {
    EXPECT_EQ(explain::explain_output_path(result_with_outputs(), "/nowhere/"), std::nullopt);
    EXPECT_EQ(explain::explain_output_path(result_with_outputs(), "public/public/"), std::nullopt);
}

// With no pages in the result, the alias's source page has no address, so the redirect target
// prints empty while the source file is still named.
TEST(OutputPaths, AliasOfAPageNotAmongThePagesHasNoAddress) {
    std::optional<std::string> text = explain::explain_output_path(result_with_outputs(), "/old/");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "/old/ — output public/old/index.html\n  Alias: redirects to , from /site/content/gone/index.md\n");
}

class OldSiteView : public FromProject {
protected:
    // Creates oldpublic/ so the view has a folder to describe, records the old site's file count,
    // and gives each replaced file a claim so the list can name the new source that replaced it.
    explain::ExplainContext context_with_old_files(std::uint64_t files, std::vector<std::string> replaced) {
        explain::ExplainContext context;
        context.root = site_.path();
        work_in(site_.path());
        fs::create_directories(site_.path() / "oldpublic");
        context.result.stats.oldpublic_files = files;
        for (const std::string& old : replaced) context.result.claims.sources.emplace(old, site_.path() / "content" / old);
        // The vector is moved only after the loop has read it.
        context.result.replaced_old_files = std::move(replaced);
        return context;
    }
    test_support::TempFolder site_;
};

// 120 old files minus 2 replaced gives the 118 published; the quotes in the second name come back
// escaped as \" in the suggested TOML line.
TEST_F(OldSiteView, ReplacedFilesAreListedWithTheirSettingsLine) {
    explain::ExplainContext context = context_with_old_files(120, {"index.html", "blog/a \"b\".html"});
    EXPECT_EQ(explain::explain_oldpublic(context),
              "oldpublic/ — archive of an old site, published as it is   qel help oldpublic\n"
              "  118 files in public/\n\nReplaced by new pages, so NOT published:\n"
              "  index.html                               by content/index.html\n"
              "  blog/a \"b\".html                          by content/blog/a \"b\".html\n"
              "\nIf that's what you want, list them in qel.toml:\n  [oldpublic]\n"
              "  replaced = [\"index.html\", \"blog/a \\\"b\\\".html\"]\n");
}

TEST_F(OldSiteView, OnePublishedFileIsOneFile) {
    explain::ExplainContext context = context_with_old_files(2, {"index.html"});
    // 2 files minus 1 replaced leaves 1, which must read "1 file", not "1 files".
    EXPECT_NE(explain::explain_oldpublic(context).find("\n  1 file in public/\n"), std::string::npos);
}

// ---- One file in detail ----

struct LineCase {
    std::string line;
    std::vector<std::string> explanations;
};

class TemplateLines : public testing::TestWithParam<LineCase> {};

// In the first case the tag's "if" comes before the filter "upper", so tags are listed before
// filters whatever their order in the line.
TEST_P(TemplateLines, AreExplainedTagsFirst) {
    EXPECT_EQ(explain::template_line_explanations(GetParam().line), GetParam().explanations) << GetParam().line;
}

// Whitespace marks "-", "+" and a tab after "{%" are accepted, an unclosed "{% set" still counts,
// debugfull reads as debug, and endblock or a bare expression yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Details, TemplateLines,
    testing::Values(LineCase{"{% if page.draft %}{{ page.title | upper }}", {"if: shown only when true", "filter upper"}},
                    LineCase{"{%- include \"nav.html\" -%}", {"include: inserts another template"}},
                    LineCase{"{{ page.content | safe }}", {"filter safe"}},
                    LineCase{"{{ a | safe }}{{ b|safe }}", {"filter safe", "filter safe"}},
                    LineCase{"{{ a|safe }}{{ b|safe }}", {"filter safe"}},
                    LineCase{"{% endblock %}", {}},
                    LineCase{"<p>{{ page.title }}</p>", {}},
                    LineCase{"{% set x = 1", {"set: a variable"}},
                    LineCase{"{%+ debugfull %}{% debug %}", {"debug: variables, shown in preview only",
                                                            "debug: variables, shown in preview only"}},
                    LineCase{"{% from \"m.html\" import card %}", {"import: macros from another template"}},
                    LineCase{"{%\tmacro card(p) %}", {"macro: a reusable piece"}},
                    LineCase{"{% for p in pages(\"*\") | sort %}",
                             {"for: a loop", "pages(): lists pages, see qel help templates", "filter sort"}},
                    LineCase{"<style>{{ highlight_css(\"x\") }}</style>",
                             {"highlight_css(): code colors, see qel help markdown"}}),
    test_support::named_by([](const LineCase& c) { return c.line; }));

struct KeyCase {
    std::string key;
    std::string description;
};

class FrontMatterKeys : public testing::TestWithParam<KeyCase> {};

// The two declared keys make "colour" and "read-time" the site's own; the hyphen becomes an
// underscore in page.read_time. A misspelling close to a built-in key gets an upper-case UNKNOWN
// and a suggestion, while "layout", with no close match, gets a lower-case "unknown".
TEST_P(FrontMatterKeys, AreDescribed) {
    Config config;
    config.keys.emplace("colour", KeyDecl{});
    config.keys.emplace("read-time", KeyDecl{});
    EXPECT_EQ(explain::front_matter_key_description(GetParam().key, config), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Details, FrontMatterKeys,
    testing::Values(KeyCase{"in-feed", "false: not in the feed"},
                    KeyCase{"titel", "UNKNOWN key; did you mean 'title'? Templates see it as page.extra"},
                    KeyCase{"publised", "UNKNOWN key; did you mean 'published'? Templates see it as page.extra"},
                    KeyCase{"colour", "the site's own key (qel.toml [keys]); templates see page.colour"},
                    KeyCase{"read-time", "the site's own key (qel.toml [keys]); templates see page.read_time"},
                    KeyCase{"layout", "unknown key; templates see it as page.extra"}),
    test_support::named_by([](const KeyCase& c) { return c.key; }));

class Details : public test_support::InHarbour {
protected:
    // Relative paths are resolved against the harbour project's root before being explained.
    std::string details(const std::string& rel) { return explain::explain_details(harbour(), harbour().root / rel); }
};

// Only the qel.toml at the project root is read as settings; one under content/ is described like
// any other copied file.
TEST_F(Details, OnlyTheProjectsOwnSettingsFileShowsTheSettings) {
    EXPECT_TRUE(details("qel.toml").starts_with("qel.toml — settings, with the effective value of each\n\n# "));
    EXPECT_EQ(details("content/tug/qel.toml"),
              "content/tug/qel.toml — copied to /tug/qel.toml\nMore: qel help content\n");
}

TEST_F(Details, LongTemplateLinesAreCutAndSevenPagesShowFive) {
    EXPECT_EQ(details("templates/wide.html"),
              "templates/wide.html — template of 7 pages\n"
              "  Pages        content/wide/a/index.md, content/wide/b/index.md, content/wide/c/index.md, "
              "content/wide/d/index.md, content/wide/e/index.md, and 2 more\n"
              "\nLine by line:\n"
              "    1  {% if a %}" + std::string(40, 'x') + "   if: shown only when true\n"
              "    2  {% if a %}" + std::string(39, 'x') + "…   if: shown only when true\n"
              "\nVariables and their values: qel explain --vars templates/wide.html\n");
}

TEST_F(Details, PageWithoutFrontMatterHasTheOtherSections) {
    std::string text = details("content/plain/index.md");
    // Without front matter that section is left out, but the template line and the closing hint
    // still appear.
    EXPECT_EQ(text.find("Front matter:"), std::string::npos) << text;
    EXPECT_NE(text.find("  Template     templates/page.html\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nVariables for its template: qel explain --vars content/plain/index.md\n")) << text;
}

TEST_F(Details, TheFrontPageListsTheImagesOfEveryFolderBelow) {
    // The image sits in content/tug/, yet it is listed for the front page, with its size and the
    // number of files made from it.
    EXPECT_NE(details("content/index.md").find("\nImages in this folder:\n  /tug/rope.jpg  64×48 → 2 files\n"),
              std::string::npos);
}

TEST_F(Details, TheAddressOfADraftsFileNamesTheDraft) {
    // The file's own path is not a page; the draft is found through the page whose folder holds
    // it, two levels up.
    EXPECT_EQ(explain::explain_output_path(harbour().result, "/hidden/more/list.txt"),
              "/hidden/more/list.txt — output public/hidden/more/list.txt\n"
              "  Source       content/hidden/more/list.txt\n"
              "  Draft        its page content/hidden/index.md is a draft: shown in preview only, never built\n");
}

TEST_F(Details, AnyOtherFileGetsItsRoleAndTopic) {
    EXPECT_EQ(details("content/files/notes.txt"),
              "content/files/notes.txt — copied to /files/notes.txt\nMore: qel help content\n");
}

// A page the build did not render, whose front matter the reader refuses: the other sections stay.
TEST_F(FromProject, PageWhoseFrontMatterDoesNotParse) {
    test_support::TempFolder site;
    explain::ExplainContext context;
    PageRecord& page = unrendered_page(context, site.path());
    // "title = " with no value is front matter the reader rejects.
    page.text = "+++\ntitle = \n+++\nBody.\n";
    // The backlink is what produces the "Linked from:" section in the expected text.
    context.result.backlinks_by_file[page.file] = {site.path() / "content/index.md"};
    // The front-matter section is missing, while address, output, template, language and backlinks
    // are still shown.
    EXPECT_EQ(explain::explain_details(context, page.file),
              "content/x/index.md — page source\n  Published at /x/\n  Output       public/x/index.html\n"
              "  Template     templates/page.html\n  Language     en\n\nLinked from:\n  content/index.md\n"
              "\nVariables for its template: qel explain --vars content/x/index.md\n");
}

// The command to paste names the page file as the shell reads it back, whatever its folder's name.
TEST_F(FromProject, TheVarsCommandQuotesThePageForTheShell) {
    test_support::TempFolder site;
    explain::ExplainContext context;
    PageRecord& page = unrendered_page(context, site.path());
    // The name contains a single quote and "$(x)", both of which a shell would otherwise
    // interpret.
    page.file = site.path() / "content/it's $(x)/index.md";
    page.text = "Body.\n";
    // The path is wrapped in single quotes, and each inner quote becomes '\'' (close, escaped
    // quote, reopen), so "$(x)" stays literal text.
    EXPECT_TRUE(explain::explain_details(context, page.file)
                    .ends_with("\nVariables for its template: qel explain --vars 'content/it'\\''s $(x)/index.md'\n"));
}

// A page that is a draft by a folder's [recursive] table, its own or one above, is shown as a
// draft by every view that shows the page.
TEST_F(FromProject, APageThatIsADraftByItsFolderIsShownAsOneEverywhere) {
    test_support::TempFolder site;
    site.write("qel.toml", "title = \"Site\"\n");
    site.write("templates/page.html", "<html>{{ page.content }}</html>\n");
    // The [recursive] table in the blog's own index.md makes both the blog page and every page
    // below it drafts.
    site.write("content/blog/index.md", "+++\ntitle = \"Blog\"\n[recursive]\ndraft = true\n+++\nBlog.\n");
    site.write("content/blog/post/index.md", "+++\ntitle = \"Post\"\n+++\nText.\n");
    // Unlike unrendered_page, this context is built from the files written to disk above.
    const auto context = test_support::explain_context(site.path());
    // The working folder is set to the context's root so that every view below prints
    // project-relative paths.
    work_in(context->root);
    for (const char* page : {"blog", "blog/post"}) {
        const fs::path folder = context->root / "content" / page;
        const std::string address = ::fmt::format("/{}/", page);
        // In the details view the Draft line follows Language; in the output view below it follows
        // Source and comes before Template.
        EXPECT_NE(explain::explain_details(*context, folder / "index.md")
                      .find(::fmt::format("  Published at {}\n  Output       public/{}/index.html\n"
                                          "  Template     templates/page.html\n  Language     en\n"
                                          "  Draft        shown in preview only, never built\n",
                                          address, page)),
                  std::string::npos)
            << page;
        EXPECT_TRUE(explain::explain_output_path(context->result, address)
                        ->starts_with(::fmt::format("{0} — output public/{1}/index.html\n  Source       content/{1}/index.md\n"
                                                    "  Draft        shown in preview only, never built\n"
                                                    "  Template     templates/page.html\n",
                                                    address, page)))
            << *explain::explain_output_path(context->result, address);
        // Both the folder and its index.md get a role ending in "(draft: preview only)".
        EXPECT_EQ(explain::explain_entry(*context, folder).role,
                  ::fmt::format("page folder, published at {} (draft: preview only)", address));
        EXPECT_EQ(explain::explain_entry(*context, folder / "index.md").role,
                  ::fmt::format("page source → {} with templates/page.html (draft: preview only)", address));
    }
}

// Values are measured in characters: a value in Cyrillic of up to 40 is whole, a longer one is
// cut to 39 and "…".
TEST_F(FromProject, FrontMatterValuesAreCutByCharacters) {
    test_support::TempFolder site;
    explain::ExplainContext context;
    PageRecord& page = unrendered_page(context, site.path());
    // Each "ж" is two bytes in UTF-8, so byte counts and character counts differ here.
    auto quoted = [](int characters) {
        std::string text = "\"";
        for (int i = 0; i < characters; ++i) text += "ж";
        return text + "\"";
    };
    // 38 letters plus two quotes make 40 characters, the most kept whole.
    const std::string whole = quoted(38);
    // 47 characters are cut to the opening quote and 38 letters, 1 + 38 × 2 bytes, followed by
    // "…"; a cut by bytes would have split a letter.
    const std::string cut = quoted(45);
    page.text = "+++\ntitle = " + whole + "\nsummary = " + cut + "\n+++\n";
    const std::string text = explain::explain_details(context, page.file);
    EXPECT_NE(text.find("  title              " + whole + "   page title\n"), std::string::npos) << text;
    // "summary" is described here as an unknown key.
    EXPECT_NE(text.find("  summary            " + cut.substr(0, 1 + 38 * 2) + "…   unknown key"), std::string::npos) << text;
}

// ---- Folder view ----

class Folders : public test_support::InHarbour {
protected:
    std::string overview(const std::string& rel, bool recursive) {
        // An empty path picks the root itself, because root / "" would add a trailing separator to
        // the path.
        return explain::explain_overview(harbour(), rel.empty() ? harbour().root : harbour().root / rel, recursive);
    }
};

TEST_F(Folders, ListingIsInByteOrderWithoutGit) {
    std::string text = overview("", false);
    // Byte order puts "." names first and the capital M of Makefile before the lower-case
    // "content/"; no .git/ line appears.
    EXPECT_TRUE(text.starts_with("./ — the project folder; qel.toml is here   qel help start\n"
                                 "  .gitignore                   keeps generated files out of git\n"
                                 "  .qel/                        qel's cache and progress, never published\n"
                                 "  Makefile                     'make' builds, 'make publish' copies public/ to the server\n"
                                 "  content/ "))
        << text;
    EXPECT_EQ(text.find(".git/"), std::string::npos);
}

TEST_F(Folders, RecursiveListingLeavesCachesAndTheSiteClosedAndNeverEntersLinks) {
    std::string text = overview("", true);
    // Under .qel/ the listing names cache/ but does not enter it, while progress/ is entered and
    // its "built" file is shown.
    EXPECT_NE(text.find("    cache/                       cache, deleted by 'qel clean'\n"
                        "    progress/                    what qel knows you have done, for hints\n"
                        "      built                        a build succeeded; read by the hints\n"),
              std::string::npos)
        << text;
    // Neither the contents of the cache nor the built site are listed, so nothing from inside
    // them, such as "x.avif" or a "built from" line, appears.
    EXPECT_EQ(text.find("x.avif"), std::string::npos);
    EXPECT_NE(text.find("  public/                      the built website"), std::string::npos);
    EXPECT_EQ(text.find("built from"), std::string::npos);
    // A name too long for the name column is followed by a single space instead of padding, and
    // the link "up" is listed but not followed.
    EXPECT_NE(text.find("      a-file-name-of-twenty-eight.txt copied to /files/a-file-name-of-twenty-eight.txt\n"
                        "      notes.txt                    copied to /files/notes.txt\n"
                        "      up                           symbolic link to a folder; links are not walked, so nothing "
                        "below it is read\n"
                        "    hidden/ "),
              std::string::npos)
        << text;
}

TEST_F(Folders, SubfoldersOfTemplatesHintAtVariables) {
    // Working inside templates/partials makes the header read "./ in project ../../"; only a
    // template folder gets the closing hint about variables.
    paths::set_working_folder(harbour().root / "templates/partials");
    EXPECT_EQ(overview("templates/partials", false),
              "./ in project ../../ — templates   qel help templates\n"
              "  nav.html                     used by base.html\n"
              "\nOne file in detail: qel explain FILE\n"
              "Variables in a template: qel explain --vars templates/page.html\n");
}

TEST_F(Folders, FolderThatCantBeListedShowsItsHeaderAndHints) {
    // For a folder that can't be listed, only the header and the "one file in detail" hint remain.
    EXPECT_EQ(overview("content/gone", false),
              "content/gone/ in project ./ — not published   qel help content\n\nOne file in detail: qel explain FILE\n");
}

}  // namespace
}  // namespace qel
