// Whole imports of small Hugo trees that hold what Hugo 0.111 keeps back, or publishes where one
// wouldn't expect it: file names it ignores, the files of page bundles and their language
// versions, mounts, and the roads out of a page kept back (references, aliases, old copies). Each
// is checked against Debian's hugo when it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_glob.h"
#include "hugo_tree.h"
#include "program_run.h"
#include "text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Hugo ignores content files and folders whose names begin with '#' or '.' or end with '~'.
TEST_F(HugoTree, ContentNamesHugoIgnoresAreSkipped) {
    write_plain_site();
    write("content/posts/kept.md", "---\ntitle: Kept\n---\nText.\n");
    const char* ignored[] = {"posts/#notes.md", "posts/#draft#.md", "posts/notes.md~", "#folder/page.md", "posts/#file.txt",
                             "posts/file.txt~", "bundle/#res.txt", "bundle/res.txt~", "x~/page.md", ".well-known/security.txt"};
    for (const char* path : ignored) write(fs::path("content") / path, "---\ntitle: Secret\n---\nSecret.\n");
    write("content/bundle/index.md", "---\ntitle: Bundle\n---\nText.\n");
    write("content/posts/a.md#", "published as it is");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const char* path : ignored) {
        EXPECT_NE(report.find(::fmt::format("\n                  {}: Hugo ignores names that begin with '#' or '.' or end with '~'\n", path)),
                  std::string::npos)
            << path << "\n" << report;
    }
    EXPECT_EQ(test_support::read_all(project() / "public/posts/a.md#"), "published as it is");
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        for (const auto& entry : fs::recursive_directory_iterator(*site)) {
            EXPECT_EQ(test_support::read_all(entry.path()).find("Secret"), std::string::npos) << entry.path();
        }
        for (const char* file : {"posts/kept/index.html", "bundle/index.html", "posts/a.md#"}) EXPECT_TRUE(fs::exists(*site / file)) << file;
    }
}

// Only the site's languages are language codes in a file name: main.go.md is the page main.go,
// and notes.fr.md in a site without French too. Any other second extension of an index file
// leaves it the bundle's page, as Hugo reads it.
TEST_F(HugoTree, OnlyTheSitesLanguagesAreLanguageSuffixes) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    for (const char* name : {"main.go", "setup.py", "notes.fr", "about.en", "upper.EN"}) {
        write(::fmt::format("content/posts/{}.md", name), ::fmt::format("---\ntitle: {}\n---\nText.\n", name));
    }
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/b/index.fr.md", "---\ntitle: B\n---\nText.\n");
    write("content/posts/b/photo.txt", "photo");
    const bool hugo = built_by_hugo();
    const std::string report = import_site();
    for (const char* written : {"posts/main-go/index.md", "posts/setup-py/index.md", "posts/notes-fr/index.md", "posts/about/index.md",
                                "posts/upper-en/index.md", "posts/b/index.md", "posts/b/photo.txt"}) {
        EXPECT_TRUE(fs::exists(project() / "content" / written)) << written;
    }
    EXPECT_FALSE(fs::exists(project() / "content/go"));
    if (hugo) {
        EXPECT_NE(report.find("\nOld addresses: 8 of 8 work (every file in"), std::string::npos) << report;
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/posts/main.go/index.html"));
    }
}

// The files a published site holds below `folder`, by name, whether Hugo put them below the
// page's address or its language's (/fr/posts/a/plan.fr.pdf).
std::vector<std::string> published_names(const fs::path& site, const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::path& below : {site / folder, site / "fr" / folder}) {
        std::error_code error;
        for (fs::directory_iterator entry(below, error), end; !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (entry->is_regular_file() && name != "index.html" && name != "index.xml") names.push_back(name);
        }
    }
    std::ranges::sort(names);
    return names;
}

struct BundleCase {
    const char* folder;  // below content/posts/
    std::vector<std::pair<const char*, const char*>> pages;  // file, its YAML lines
    const char* files;   // "a.pdf b.en.pdf"
    const char* published;
};

// Checked against Hugo 0.111: publishResources false in every form keeps a page's files back;
// a headless bundle's and an unrendered page's files are published; a file belongs to the version
// of its language (plan.fr.pdf), or, without a code, to every version without a file of its name;
// a kept-back version's own files stay back whatever the other versions do. A file of the
// disabled language de is published as another language's is, with each version without a file
// of its name.
const BundleCase kBundleCases[] = {
    {"false", {{"index.md", "_build: {publishResources: false}"}}, "plan.pdf", ""},
    {"quoted", {{"index.md", "_build: {publishResources: 'false'}"}}, "plan.pdf", ""},
    {"zero", {{"index.md", "_build: {publishResources: 0}"}}, "plan.pdf", ""},
    {"no", {{"index.md", "_build: {publishResources: no}"}}, "plan.pdf", ""},
    {"empty", {{"index.md", "_build: {publishResources: \"\"}"}}, "plan.pdf", ""},
    {"listed", {{"index.md", "_build: {list: never, publishResources: false}"}}, "plan.pdf", ""},
    {"never-without", {{"index.md", "_build: {render: never, publishResources: false}"}}, "plan.pdf", ""},
    {"headless", {{"index.md", "headless: true"}}, "plan.pdf", "plan.pdf"},
    {"never", {{"index.md", "_build: {render: never}"}}, "plan.pdf", "plan.pdf"},
    {"link", {{"index.md", "_build: {render: link}"}}, "plan.pdf", "plan.pdf"},
    {"french-draft", {{"index.md", ""}, {"index.fr.md", "draft: true"}}, "plan.en.pdf plan.fr.pdf plan.pdf", "plan.en.pdf"},
    {"english-draft", {{"index.md", "draft: true"}, {"index.fr.md", ""}}, "plan.en.pdf plan.fr.pdf plan.pdf", "plan.fr.pdf"},
    {"both", {{"index.md", ""}, {"index.fr.md", ""}}, "only.en.txt only.fr.txt plan.pdf", "only.en.txt only.fr.txt plan.pdf plan.pdf"},
    {"draft-bundle", {{"index.md", "draft: true"}, {"../draft-bundle.fr.md", ""}}, "plan.pdf", ""},
    {"french-page-draft", {{"index.md", ""}, {"../french-page-draft.fr.md", "draft: true"}}, "plan.pdf only.fr.txt", "only.fr.txt plan.pdf"},
    {"disabled", {{"index.md", ""}, {"index.de.md", ""}}, "map.de.png plan.de.pdf plan.en.pdf", "map.de.png plan.en.pdf"},
};

TEST_F(HugoTree, BundleFilesArePublishedWhereHugoPublishedThem) {
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n"
                     "[languages.de]\nweight = 3\ndisabled = true\n");
    for (const BundleCase& bundle : kBundleCases) {
        const std::string folder = ::fmt::format("content/posts/{}/", bundle.folder);
        for (const auto& [file, front] : bundle.pages) {
            write(folder + file, ::fmt::format("---\ntitle: {}\n{}\n---\nText.\n", bundle.folder, front));
        }
        for (std::string_view file : text::split_white_space(bundle.files)) write(folder + std::string(file), std::string(file));
    }
    // A section's own files, beside its _index file, are its as a bundle's are.
    write("layouts/_default/list.html", "x");
    write("content/posts/section/_index.md", "---\ntitle: S\n_build: {publishResources: false}\n---\n");
    write("content/posts/section/s.pdf", "s");
    write("content/posts/section/_index.fr.md", "---\ntitle: S\ndraft: true\n---\n");
    // A section gives the file of a disabled language to no version.
    write("content/posts/open-section/_index.md", "---\ntitle: O\n---\n");
    write("content/posts/open-section/map.de.png", "m");
    write("content/posts/open-section/s.pdf", "s");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const BundleCase& bundle : kBundleCases) {
        const std::string folder = ::fmt::format("posts/{}", bundle.folder);
        std::vector<std::string> expected;
        for (std::string_view file : text::split_white_space(bundle.published)) expected.emplace_back(file);
        // Hugo published a file at each language's address; qel at its page's folder and, as a copy,
        // at each of Hugo's addresses that is not that folder.
        std::vector<std::string> once = expected;
        once.erase(std::unique(once.begin(), once.end()), once.end());
        std::vector<std::string> names = published_names(project() / "public", folder);
        names.erase(std::unique(names.begin(), names.end()), names.end());
        EXPECT_EQ(names, once) << bundle.folder << "\n" << report;
        if (hugo) {
            EXPECT_EQ(published_names(*hugo, folder), expected) << bundle.folder << " by Hugo";
            for (const std::string language : {"", "fr/"}) {
                std::error_code error;
                for (fs::directory_iterator entry(*hugo / (language + folder), error), end; !error && entry != end; entry.increment(error)) {
                    const fs::path path = fs::path(language + folder) / entry->path().filename();
                    if (entry->path().extension() != ".html") EXPECT_TRUE(fs::is_regular_file(project() / "public" / path)) << path;
                }
            }
        }
    }
    EXPECT_TRUE(published_names(project() / "public", "posts/section").empty());
    EXPECT_EQ(published_names(project() / "public", "posts/open-section"), std::vector<std::string>{"s.pdf"});
    if (hugo) {
        EXPECT_EQ(published_names(*hugo, "posts/open-section"), std::vector<std::string>{"s.pdf"});
        EXPECT_TRUE(published_names(*hugo, "posts/section").empty());
        EXPECT_TRUE(fs::exists(*hugo / "posts/section/index.html"));
    }
    EXPECT_NE(report.find("\n                  posts/false/plan.pdf: left out, Hugo published the page without its files "
                          "(_build publishResources = false)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\n                  posts/french-draft/plan.fr.pdf: left out, they belong to versions of the page that are "
                          "not published\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("content/posts/headless/index.md: Hugo did not publish it (a headless bundle): imported as a draft in "
                          "content/posts/headless/unpublished/, as its files stay published in content/posts/headless/ where Hugo "
                          "published them\n"),
              std::string::npos)
        << report;
    EXPECT_NE(page("posts/headless/unpublished/index.md").find("\ndraft = true\n"), std::string::npos);
    EXPECT_NE(page("posts/draft-bundle/index.md").find("\ndraft = true\n"), std::string::npos);
    EXPECT_NE(report.find("\n                  posts/disabled/plan.de.pdf: left out, their language is disabled\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\n                  posts/open-section/map.de.png: left out, their language is disabled\n"), std::string::npos)
        << report;
}

// In a folder without pages of its own, as in a bundle, a file whose name holds its language takes
// the place of the file of the same name without one: Hugo published old.en.txt, never old.txt.
TEST_F(HugoTree, AFileReplacedOutsideBundlesStaysOut) {
    struct Case {
        const char* settings;
        const char* folder;     // below content/
        const char* published;  // the folder Hugo published the files in
    };
    for (const Case& form : {Case{"", "loose", "loose"},
                             Case{"defaultContentLanguageInSubdir = true\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n",
                                  "Notes/drafts", "en/Notes/drafts"}}) {
        write_plain_site(form.settings);
        write("layouts/_default/list.html", "x");
        write("content/Notes/_index.md", marked_page("Notes"));
        write(::fmt::format("content/{}/old.txt", form.folder), "REPLACED");
        write(::fmt::format("content/{}/old.en.txt", form.folder), "english");
        const std::string report = import_site();
        EXPECT_EQ(exit_status_, 0) << report;
        EXPECT_EQ(published_names(project() / "public", form.published), std::vector<std::string>{"old.en.txt"}) << form.folder << "\n" << report;
        if (const std::optional<fs::path> hugo = hugo_output()) {
            EXPECT_EQ(published_names(*hugo, form.published), std::vector<std::string>{"old.en.txt"}) << form.folder << " by Hugo";
        }
        fs::remove_all(project());
        fs::remove_all(temp_.path() / "hugo-public");
        fs::remove_all(temp_.path() / "site/content");
    }
}

// A page whose files Hugo publishes without the page keeps them back too when the page is out of
// the site: below a draft section, wherever its url puts it, or when a value qel can't read may
// have kept it out (Hugo takes either of two spellings of a key).
TEST_F(HugoTree, FilesOfPagesOutOfTheSiteStayBack) {
    write_plain_site();
    write("content/posts/a/index.md", "---\ntitle: A\nheadless: true\nexpiryDate: 2099-01-01\nEXPIRYDATE: 2015-01-01\n---\nText.\n");
    write("content/posts/a/plan.pdf", "plan");
    write("content/notes/_index.md", "---\ntitle: N\ndraft: true\ncascade: {_build: {render: link}}\n---\n");
    write("content/notes/b/index.md", "---\ntitle: B\nurl: /moved/b/\n---\nText.\n");
    write("content/notes/b/plan.pdf", "plan");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "moved/b/plan.pdf"));
    }
    const std::string report = import_site();
    EXPECT_FALSE(fs::exists(project() / "public/posts/a/plan.pdf")) << report;
    EXPECT_FALSE(fs::exists(project() / "public/moved/b/plan.pdf")) << report;
    EXPECT_NE(report.find("content/posts/a/index.md: Hugo did not publish it (a headless bundle): imported as a draft; its files are "
                          "not published either: plan.pdf\n"),
              std::string::npos)
        << report;
}

// A file in a folder below a section's own is no file of the section's page for Hugo, which
// publishes it as it is, the section a draft or not; the file beside the _index file stays back
// with the draft. The import keeps both back with the draft and says which ones Hugo published.
TEST_F(HugoTree, FilesBelowADraftSectionAreNamedAsHugoPublishedThem) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    write("content/s/b/_index.md", "---\ntitle: B\ndraft: true\n---\n");
    write("content/s/b/y.pdf", "y");
    write("content/s/b/files/x.csv", "x");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "s/b/files/x.csv"));
        EXPECT_FALSE(fs::exists(*hugo / "s/b/y.pdf"));
    }
    const std::string report = import_site();
    EXPECT_NE(report.find("content/s/b/_index.md: a draft; its files are not published either: y.pdf; the files in folders below "
                          "it are not published either, though Hugo published them: files/x.csv\n"),
              std::string::npos)
        << report;
}

// Of the index files of one language in a folder, Hugo takes the first in byte order for the page
// and publishes nothing of the others, neither a page nor its text; the bundle's files go with the
// first. A code that is not one of the site's languages (index.de.md) is of the default language.
TEST_F(HugoTree, FirstIndexFileOfALanguageIsThePage) {
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("layouts/_default/list.html", "{{ .Title }}");
    const auto bundle = [&](const std::string& folder, std::vector<std::pair<const char*, const char*>> files) {
        for (const auto& [file, front] : files) write("content/posts/" + folder + "/" + file, page_text(front));
        write("content/posts/" + folder + "/plan.pdf", "plan");
    };
    const char* secret = "title: Secret\n";
    bundle("draft-first", {{"index.de.md", "draft: true\n"}, {"index.md", secret}});
    bundle("plain-first", {{"index.md", ""}, {"index.zz.md", secret}});
    bundle("without-files", {{"index.en.md", "_build: {publishResources: false}\n"}, {"index.md", secret}});
    bundle("languages", {{"index.fr.md", ""}, {"index.md", ""}, {"index.zz.md", secret}});
    // Hugo reads headless only in a file named index, a language code aside.
    bundle("not-headless", {{"index.de.md", "headless: true\n"}, {"index.md", secret}});
    write("content/posts/section/_index.de.md", page_text("draft: true\n"));
    write("content/posts/section/_index.md", page_text(secret));
    write("content/posts/section/s.pdf", "s");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        for (const auto& entry : fs::recursive_directory_iterator(*site)) {
            EXPECT_EQ(test_support::read_all(entry.path()).find("Secret"), std::string::npos) << entry.path();
        }
        for (const char* file : {"posts/plain-first/plan.pdf", "posts/plain-first/index.html", "posts/without-files/index.html",
                                 "posts/languages/index.html", "posts/languages/plan.pdf", "posts/not-headless/index.html",
                                 "posts/not-headless/plan.pdf"}) {
            EXPECT_TRUE(fs::exists(*site / file)) << *site / file << "\n" << report;
        }
        for (const char* file : {"posts/draft-first", "posts/without-files/plan.pdf", "posts/section/s.pdf"}) {
            EXPECT_FALSE(fs::exists(*site / file)) << *site / file << "\n" << report;
        }
    }
    EXPECT_NE(report.find("\n                  posts/draft-first/index.md: Hugo read posts/draft-first/index.de.md for this page "
                          "and passed over this file\n"),
              std::string::npos)
        << report;
}

// Hugo knows a headless bundle it doesn't publish by its name: a reference by that name, which a
// published page has too, finds neither, and never leads to the published page with the anchor
// meant for the other.
TEST_F(HugoTree, AReferenceByANameAKeptBackPageSharesFindsNoPage) {
    write_plain_site("refLinksErrorLevel = \"WARNING\"\n");
    write("content/docs/a.md", "---\ntitle: A\n---\nText.\n");
    write("content/notes/a/index.md", "---\ntitle: Hidden\nheadless: true\n---\nText.\n");
    write("content/p.md", "---\ntitle: P\n---\n[x]({{< relref \"a#part\" >}})\n");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    EXPECT_NE(report.find("content/p.md:4: relref to 'a#part', which names a published page and one kept back, so Hugo may have "
                          "found neither; the link is left empty\n"),
              std::string::npos)
        << report;
    for (const std::string& html : {published("p/index.html"), hugo ? test_support::read_all(*hugo / "p/index.html") : "<a href=\"\">x</a>"}) {
        EXPECT_NE(html.find("<a href=\"\">x</a>"), std::string::npos) << html;
        EXPECT_EQ(html.find("#part"), std::string::npos) << html;
    }
}

// Hugo doesn't find a page it keeps back: a reference to it is an empty link, and the new page
// never gets the kept-back page's address, its file name or the anchor asked for.
TEST_F(HugoTree, ReferencesToPagesKeptBackAreNotFound) {
    write_plain_site("refLinksErrorLevel = \"WARNING\"\n");
    write("content/posts/draft.md", "---\ntitle: D\ndraft: true\nslug: secret-slug\n---\nText.\n");
    write("content/posts/future.md", "---\ntitle: F\ndate: 2099-01-01\nslug: future-slug\n---\nText.\n");
    write("content/posts/open.md", "---\ntitle: O\n---\nText.\n");
    write("content/posts/a.md", "---\ntitle: A\n---\n[d]({{< ref \"draft.md#part\" >}}) [f]({{< relref \"posts/future\" >}}) "
                                "[o]({{< ref \"open\" >}})\n");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    EXPECT_NE(report.find("  Shortcodes    2 not converted; edit these by hand:\n"
                          "                  content/posts/a.md:4: ref to 'draft.md#part', which was not found; the link is left empty, as Hugo left it\n"
                          "                  content/posts/a.md:4: relref to 'posts/future', which was not found; the link is left empty, as Hugo left it\n"),
              std::string::npos)
        << report;
    const std::string written = page("posts/a/index.md");
    EXPECT_NE(written.find("[d]() [f]() [o](/posts/open/)"), std::string::npos) << written;
    for (const std::string& html : {published("posts/a/index.html"), hugo ? test_support::read_all(*hugo / "posts/a/index.html") : ""}) {
        for (const char* marker : {"secret-slug", "future-slug", "draft.md", "#part", "posts/future"}) {
            EXPECT_EQ(html.find(marker), std::string::npos) << marker << "\n" << html;
        }
        EXPECT_NE(html.find("<a href=\"\">d</a>"), std::string::npos) << html;
    }
}

// A reference with a path to a page Hugo kept back finds no other page of that name: Hugo looks a
// page up by its name alone only for a reference without a '/'.
TEST_F(HugoTree, AReferenceWithAPathToAPageKeptBackFindsNoNamesake) {
    write_plain_site("refLinksErrorLevel = \"WARNING\"\n");
    write("content/posts/a.md", "---\ntitle: D\ndraft: true\n---\nText.\n");
    write("content/other/a.md", "---\ntitle: O\n---\nText.\n");
    write("content/posts/r.md", "---\ntitle: R\n---\n[1]({{< ref \"posts/a.md#x\" >}}) [2]({{< ref \"/posts/a\" >}}) "
                                "[3]({{< ref \"a.md\" >}})\n");
    const std::optional<fs::path> hugo = hugo_output();
    import_site();
    const std::string written = page("posts/r/index.md");
    EXPECT_NE(written.find("[1]() [2]() [3](/other/a/)"), std::string::npos) << written;
    if (hugo) {
        EXPECT_NE(test_support::read_all(*hugo / "posts/r/index.html").find("<a href=\"\">1</a> <a href=\"\">2</a> <a href=\"/other/a/\">3</a>"),
                  std::string::npos)
            << test_support::read_all(*hugo / "posts/r/index.html");
    }
}

// A published page's links to a page kept back and to its bundle's file are left as the author
// wrote them, as Hugo served them, never led to the new folder named after the draft's file; the
// report names them, and the build counts them, as a plain build of the new project fails on them.
TEST_F(HugoTree, LinksToAPageKeptBackAreLeftAsWritten) {
    write_plain_site("[permalinks]\nposts = \"/posts/:title/\"\n");
    write("content/posts/zqsecret-merger/index.md", "---\ntitle: Big plan\ndraft: true\n---\nText.\n");
    write("content/posts/zqsecret-merger/plan.pdf", "plan");
    const std::string links = "[a](../big-plan/) [b](../big-plan/plan.pdf) [c](/posts/big-plan/plan.pdf)";
    write("content/posts/open.md", ::fmt::format("---\ntitle: Open\n---\n{}\n", links));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    const std::string written = page("posts/open/index.md");
    EXPECT_NE(written.find(links), std::string::npos) << written;
    EXPECT_EQ(written.find("zqsecret"), std::string::npos) << written;
    expect_no_file_holds(project() / "public", "zqsecret");
    EXPECT_NE(report.find("posts/open.md: links to pages kept back, left as written, as the new site has no address for them: "
                          "../big-plan/ (posts/zqsecret-merger/index.md), ../big-plan/plan.pdf (posts/zqsecret-merger/index.md), "
                          "/posts/big-plan/plan.pdf (posts/zqsecret-merger/index.md)\n"),
              std::string::npos)
        << report;
    // The links stay broken in the new project as they were on Hugo's site, so its build counts them.
    EXPECT_NE(report.find("\nBuild: 2 errors, 0 warnings.\n"), std::string::npos) << report;
    EXPECT_EQ(exit_status_, 1) << report;
    if (hugo) {
        EXPECT_NE(test_support::read_all(*hugo / "posts/open/index.html").find("<a href=\"../big-plan/\">a</a>"), std::string::npos);
        EXPECT_FALSE(fs::exists(*hugo / "posts/big-plan"));
    }
}

// Hugo finds a section's page of a language, _index.de.md, by that name, its folder or its
// address, but not as _index.md: such a reference is not found, whatever the anchor names.
TEST_F(HugoTree, AReferenceToASectionsIndexWithoutItsLanguageIsNotFound) {
    write_plain_site("refLinksErrorLevel = \"WARNING\"\n[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n");
    write("content/posts/_index.de.md", "---\ntitle: P\n---\n");
    write("content/posts/r.de.md", "---\ntitle: R\n---\n[1]({{< ref \"_index.md#x\" >}}) [2]({{< ref \"posts/_index.md\" >}}) "
                                   "[3]({{< ref \"_index.de.md\" >}}) [4]({{< ref \"posts\" >}})\n");
    const std::optional<fs::path> hugo = hugo_output();
    import_site();
    const std::string written = page("posts/r/index.de.md");
    EXPECT_NE(written.find("[1]() [2]() [3](/posts/) [4](/posts/)"), std::string::npos) << written;
    if (hugo) {
        EXPECT_NE(test_support::read_all(*hugo / "de/posts/r/index.html")
                      .find("<a href=\"\">1</a> <a href=\"\">2</a> <a href=\"/de/posts/\">3</a> <a href=\"/de/posts/\">4</a>"),
                  std::string::npos)
            << test_support::read_all(*hugo / "de/posts/r/index.html");
    }
}

// With buildDrafts Hugo published the drafts; the new site keeps them back, each with a Problems
// line that says how to publish it. Future and expired pages it publishes as Hugo did.
TEST_F(HugoTree, DraftsHugoPublishedAreKeptBackWithAWord) {
    write_plain_site("buildDrafts = true\nbuildFuture = true\nbuildExpired = true\n");
    write("layouts/_default/list.html", "x");
    write("content/posts/draft.md", "---\ntitle: D\ndraft: true\n---\nText.\n");
    write("content/posts/future.md", "---\ntitle: F\ndate: 2099-01-01\n---\nText.\n");
    write("content/posts/expired.md", "---\ntitle: E\nexpiryDate: 2020-01-01\n---\nText.\n");
    write("content/hidden/_index.md", "---\ntitle: H\ncascade:\n  draft: true\n---\n");
    write("content/hidden/page.md", "---\ntitle: P\n---\nText.\n");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const char* output : {"posts/draft/index.html", "posts/future/index.html", "posts/expired/index.html", "hidden/index.html",
                               "hidden/page/index.html"}) {
        const bool kept_back = !std::string_view(output).starts_with("posts/f") && !std::string_view(output).starts_with("posts/e");
        EXPECT_EQ(fs::exists(project() / "public" / output), !kept_back) << output;
        if (hugo) {
            EXPECT_TRUE(fs::exists(*hugo / output)) << output << " by Hugo";
        }
    }
    for (const char* source : {"hidden/_index.md", "hidden/page.md", "posts/draft.md"}) {
        EXPECT_NE(report.find(::fmt::format("\n                  {}: Hugo published this draft (buildDrafts = true); qel keeps drafts "
                                            "back: remove draft = true to publish it\n", source)),
                  std::string::npos)
            << source << "\n" << report;
    }
    EXPECT_EQ(report.find("Not published"), std::string::npos) << report;
}

struct BuildFlagsCase {
    const char* name;
    const char* file;
    const char* text;
    bool published;  // the expired and the future page
};

class HugoBuildFlags : public HugoTree, public ::testing::WithParamInterface<BuildFlagsCase> {};

// buildExpired and buildFuture given as 1: true for Hugo in YAML (Go's int), but no flag in TOML
// (int64) or JSON, whose numbers Go reads as floats.
TEST_P(HugoBuildFlags, AreReadAsHugoReadsThem) {
    const BuildFlagsCase& c = GetParam();
    write(c.file, c.text);
    write("layouts/_default/single.html", "{{ .Content }}");
    write("content/posts/future.md", "---\ntitle: F\ndate: 2099-01-01\n---\nText.\n");
    write("content/posts/expired.md", "---\ntitle: E\nexpiryDate: 2020-01-01\n---\nText.\n");
    import_site();
    expect_published_as_hugo({{"posts/future/index.html", c.published, "future"}, {"posts/expired/index.html", c.published, "expired"}});
}

const BuildFlagsCase kBuildFlagsCases[] = {
    {"JsonOne", "config.json", "{\"buildExpired\": 1, \"buildFuture\": 1, \"disableKinds\": [\"RSS\", \"sitemap\"]}", false},
    {"JsonTrue", "hugo.json", "{\"buildExpired\": true, \"buildFuture\": true, \"disableKinds\": [\"RSS\", \"sitemap\"]}", true},
    {"JsonOneInTheSettingsFolder", "config/_default/config.json", "{\"buildExpired\": 1, \"buildFuture\": 1}", false},
    {"YamlOne", "hugo.yaml", "buildExpired: 1\nbuildFuture: 1\n", true},
    {"TomlOne", "hugo.toml", "buildExpired = 1\nbuildFuture = 1\n", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoBuildFlags, ::testing::ValuesIn(kBuildFlagsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The report's Aliases block lists the redirects written, none of a page kept back.
TEST_F(HugoTree, AliasesListOnlyTheRedirectsWritten) {
    write_plain_site();
    write("content/posts/draft.md", "---\ntitle: D\ndraft: true\nurl: /old/draft.html\n---\nText.\n");
    write("content/posts/open.md", "---\ntitle: O\nurl: /old/open.html\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Aliases       1 old addresses redirect to the new ones:\n"
                          "                  /old/open.html \u2192 /posts/open/\n  "),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::exists(project() / "public/old/open.html"));
    EXPECT_FALSE(fs::exists(project() / "public/old/draft.html"));
}

// A link that only a page the import kept back made broken fails a plain build all the same, so
// the import counts it and exits 1. The front page kept back (Hugo had none) takes no starter's
// file along: its script stays published.
TEST_F(HugoTree, LinksOnlyPagesKeptBackBrokeAreCounted) {
    write_plain_site("disableKinds = [\"home\", \"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n");
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"home\", \"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n");
    write("content/_index.md", "---\ntitle: Home\n---\nHome.\n");
    write("content/posts/a/index.md", "---\ntitle: A\n_build: {publishResources: false}\n---\nSee [the plan](plan.pdf).\n");
    write("content/posts/a/plan.pdf", "plan");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 1) << report;
    EXPECT_NE(report.find("\nBuild: 1 errors, 0 warnings.\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("lightbox.js"), std::string::npos) << report;
    EXPECT_TRUE(fs::is_regular_file(project() / "public/lightbox.js"));
    EXPECT_NE(report.find("error[qel5001 broken-link]: link to /posts/a/plan.pdf goes nowhere"), std::string::npos) << report;
    fs::create_directories(temp_.path() / "captures");
    EXPECT_EQ(test_support::run_program({"build"}, project(), temp_.path() / "captures").status, 1);
}

// A public/ built with hugo -D -F holds the pages the import keeps back, their files and aliases,
// and lists that name them: none of it is copied, and the report names the files of such pages.
TEST_F(HugoTree, OldCopyIsRefusedWhenItHoldsWhatTheImportKeptBack) {
    write_plain_site();
    write("layouts/_default/list.html", "{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}");
    write("content/posts/draft/index.md", "---\ntitle: Secret draft\ndraft: true\naliases: [/old-draft/]\n---\nSecret.\n");
    write("content/posts/draft/plan.pdf", "secret plan");
    write("content/posts/future.md", "---\ntitle: Secret future\ndate: 2099-01-01\n---\nSecret.\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("content/notes/a.md", "---\ntitle: A note\n---\nText.\n");
    write("static/style.css", "css");
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-D -F"));
    ASSERT_TRUE(fs::exists(temp_.path() / "site/public/posts/draft/plan.pdf"));
    ImportOptions options;
    options.oldpublic = true;
    const std::string report = import_site(options);
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    expect_no_file_holds(project() / "public", "Secret");
    EXPECT_NE(report.find("4 files: old-draft/index.html (posts/draft/index.md), posts/draft/index.html (posts/draft/index.md), "
                          "posts/draft/plan.pdf (posts/draft/index.md), posts/future/index.html (posts/future.md)\n"),
              std::string::npos)
        << report;
}

// Every file below a folder, '/'-separated, that isn't a page Hugo or qel writes.
std::vector<std::string> plain_files(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().lexically_relative(folder).generic_string();
        const bool page = path.ends_with(".html") || path.ends_with(".xml") || path == "lightbox.js";
        if (entry.is_regular_file() && !page) files.push_back(path);
    }
    std::ranges::sort(files);
    return files;
}

// Static mounts as Hugo follows them: a mount of static takes the place of staticDir, its
// excludeFiles and includeFiles pick the files by their paths in lower case (a folder a pattern
// leaves out is not walked), and a mount of the content gives the content folder.
TEST_F(HugoTree, MountsAreFollowedAsHugoFollowsThem) {
    write_plain_site("staticDir = [\"static\", \"unused\"]\n"
                     "[[module.mounts]]\nsource = \"static\"\ntarget = \"static\"\nexcludeFiles = [\"secret/**\", \"*.psd\", \"{a,kb}.txt\"]\n"
                     "[[module.mounts]]\nsource = \"extra\"\ntarget = \"static/more\"\nincludeFiles = \"*.TXT\"\n"
                     "[[module.mounts]]\nsource = \"missing\"\ntarget = \"static\"\n"
                     "[[module.mounts]]\nsource = \"docs\"\ntarget = \"content\"\n");
    for (const char* file : {"static/Secret/key.txt", "static/a.psd", "static/img/b.psd", "static/keep.txt", "static/a.txt", "static/kb.txt",
                             "extra/e.txt", "extra/e.png", "extra/sub/f.txt", "unused/u.txt"}) {
        write(file, "file");
    }
    write("content/posts/not-read.md", "---\ntitle: Not read\n---\nSecret.\n");
    write("docs/posts/read.md", "---\ntitle: Read\n---\nText.\n");
    const std::vector<std::string> expected{"img/b.psd", "keep.txt", "more/e.txt"};
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(plain_files(*hugo), expected);
        EXPECT_TRUE(fs::exists(*hugo / "posts/read/index.html"));
        EXPECT_FALSE(fs::exists(*hugo / "posts/not-read"));
    }
    const std::string report = import_site();
    EXPECT_EQ(plain_files(project() / "public"), expected) << report;
    EXPECT_TRUE(fs::exists(project() / "public/posts/read/index.html"));
    EXPECT_FALSE(fs::exists(project() / "content/posts/not-read"));
}

// staticDir0 to staticDir10 add folders after staticDir (numbered ones in their order, and without
// staticDir not the default static/); of files at one path Hugo publishes the last folder's.
TEST_F(HugoTree, NumberedStaticFoldersLayOverEachOtherAsInHugo) {
    write_plain_site("staticDir10 = \"static_d\"\nstaticDir2 = [\"static_b\", \"static_c\"]\nstaticDir11 = \"unused\"\n");
    for (const char* file : {"static/s.txt", "static_b/b.txt", "static_b/shared.txt", "static_c/shared.txt", "static_c/cd.txt",
                             "static_d/cd.txt", "unused/u.txt"}) {
        write(file, file);
    }
    const std::vector<std::pair<std::string, std::string>> expected{
        {"b.txt", "static_b/b.txt"}, {"cd.txt", "static_d/cd.txt"}, {"shared.txt", "static_c/shared.txt"}};
    const std::vector<std::string> expected_files{"b.txt", "cd.txt", "shared.txt"};
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const fs::path& site : {project() / "public", hugo.value_or(project() / "public")}) {
        EXPECT_EQ(plain_files(site), expected_files) << site;
        for (const auto& [file, text] : expected) EXPECT_EQ(test_support::read_all(site / file), text) << site / file;
    }
    EXPECT_NE(report.find("static_b/shared.txt: not imported, Hugo published static_c/shared.txt of a later static folder at its "
                          "address /shared.txt\n"),
              std::string::npos)
        << report;
}

// Hugo publishes every file of its static folders, dotfiles and editor backups too; qel publishes
// neither, so each one its mounts let through is named in the report, and no backup is copied.
TEST_F(HugoTree, StaticFilesQelDoesntPublishAreNamed) {
    write_plain_site("[[module.mounts]]\nsource = \"static\"\ntarget = \"static\"\nexcludeFiles = \"**/.left-out*\"\n");
    for (const char* file : {"static/.hidden.txt", "static/.config/key.txt", "static/files/backup.txt~", "static/#notes#",
                             "static/files/.left-out.txt", "static/.well-known/security.txt", "static/plain.txt"}) {
        write(file, "file");
    }
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* file : {".hidden.txt", ".config/key.txt", "files/backup.txt~", "#notes#", ".well-known/security.txt"}) {
            EXPECT_TRUE(fs::exists(*hugo / file)) << file << " by Hugo";
        }
        EXPECT_FALSE(fs::exists(*hugo / "files/.left-out.txt"));
    }
    const std::string report = import_site();
    const std::string dotfile = "not imported, a dotfile, which qel publishes only when 'dotfiles' in qel.toml lists it; Hugo published it";
    const std::string backup = "not imported, an editor's backup by its name, which qel doesn't publish ('junk' in qel.toml); Hugo published it";
    for (const std::string& line : {"static/#notes#: " + backup, "static/.config/: " + dotfile, "static/.hidden.txt: " + dotfile,
                                    "static/files/backup.txt~: " + backup}) {
        EXPECT_NE(report.find("                  " + line + "\n"), std::string::npos) << line << "\n" << report;
    }
    EXPECT_EQ(report.find(".left-out"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "content/files/backup.txt~"));
    EXPECT_TRUE(fs::exists(project() / "public/.well-known/security.txt"));
    EXPECT_TRUE(fs::exists(project() / "public/plain.txt"));
    EXPECT_EQ(exit_status_, 0) << report;
}

// Hugo publishes the static files of the site's theme where the site has no file of the same
// path, and the pages of its content; the import takes none that no page links to: the static
// files are counted in one line, and each content file is named.
TEST_F(HugoTree, ThemeFilesAreNamed) {
    write_plain_site("theme = \"harbour\"\n");
    write("themes/harbour/content/posts/news.md", "---\ntitle: News\n---\nText.\n");
    write("themes/harbour/content/posts/.hidden.md", "---\ntitle: Hidden\n---\nText.\n");
    for (const char* file : {"themes/harbour/static/css/theme.css", "themes/harbour/static/same.txt", "themes/harbour/static/.hidden.txt",
                             "themes/other/static/other.css", "static/same.txt"}) {
        write(file, file);
    }
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(plain_files(*hugo), (std::vector<std::string>{".hidden.txt", "css/theme.css", "same.txt"}));
        EXPECT_EQ(test_support::read_all(*hugo / "same.txt"), "static/same.txt");
        EXPECT_TRUE(fs::exists(*hugo / "posts/news/index.html"));
    }
    const std::string report = import_site();
    EXPECT_NE(report.find("\n                  themes/harbour/static: not imported, 2 static files of the theme harbour that no published "
                          "page links to; copy them into content/ to keep their addresses\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\n                  themes/harbour/content/posts/news.md: not imported, a content file of the theme harbour; "
                          "copy it into content/ to import it\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find(".hidden.md"), std::string::npos) << report;
    EXPECT_EQ(report.find("same.txt"), std::string::npos) << report;
    EXPECT_EQ(report.find("other.css"), std::string::npos) << report;
    EXPECT_EQ(test_support::read_all(project() / "public/same.txt"), "static/same.txt");
}

// Mounts the import can't follow keep back what they may hold: the content of a mount that picks
// files by a pattern Hugo matches at random makes every page a draft, and the static files of a
// mount outside the site, which the import never reads, are named.
TEST_F(HugoTree, MountsQelCantFollowKeepBack) {
    write_plain_site("[[module.mounts]]\nsource = \"content\"\ntarget = \"content\"\nexcludeFiles = \"{,}secret.md\"\n"
                     "[[module.mounts]]\nsource = \"../outside\"\ntarget = \"static\"\n");
    temp_.write("outside/out.txt", "outside");
    write("content/posts/secret.md", "---\ntitle: Secret\n---\nSecret.\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("module.mounts: the mount of content picks files by patterns qel can't match as Hugo does, which qel doesn't "
                          "follow: every page is imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("module.mounts: the static files of \"../outside\" were not imported: it lies outside the Hugo site\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/secret"));
    EXPECT_FALSE(fs::exists(project() / "content/out.txt"));
}

// Patterns longer than qel follows make a mount one qel can't follow: the content's pages are kept
// back as drafts and the static files are not imported, each with a line that says why.
TEST_F(HugoTree, MountsWithPatternsPastTheLimitKeepBack) {
    std::string pattern;
    while (pattern.size() <= hugo::HugoFileFilter::MOST_PATTERN_BYTES) pattern += "a/";
    pattern += "secret.md";
    write_plain_site(::fmt::format("[[module.mounts]]\nsource = \"content\"\ntarget = \"content\"\nexcludeFiles = \"{0}\"\n"
                                   "[[module.mounts]]\nsource = \"static\"\ntarget = \"static\"\nexcludeFiles = \"{0}\"\n",
                                   pattern));
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("static/robots.txt", "robots");
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("module.mounts: the mount of content picks files by patterns of {} bytes, past qel's limit of "
                                        "4096, which qel doesn't follow: every page is imported as a draft\n",
                                        pattern.size())),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(::fmt::format("module.mounts: the static files of \"static\" were not imported: its includeFiles and "
                                        "excludeFiles hold {} bytes, past qel's limit of 4096\n",
                                        pattern.size())),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/open"));
    EXPECT_FALSE(fs::exists(project() / "content/robots.txt"));
}

// A theme publishes the files of assets/ that pages show (here its image render hook): the links
// keep working, as the files the content links to are imported at their addresses.
TEST_F(HugoTree, AssetsThePagesLinkToAreImported) {
    write_plain_site();
    write("layouts/_default/_markup/render-image.html", "{{ with resources.Get .Destination }}<img src=\"{{ .RelPermalink }}\">{{ end }}");
    write("assets/images/pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>");
    write("assets/images/unused.svg", "<svg/>");
    write("assets/css/main.css", "css");
    write("content/posts/a.md", "---\ntitle: A\n---\n![A picture](/images/pic.svg)\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(plain_files(*hugo), std::vector<std::string>{"images/pic.svg"});
    }
    const std::string report = import_site();
    EXPECT_TRUE(fs::exists(project() / "public/images/pic.svg"));
    EXPECT_FALSE(fs::exists(project() / "content/images/unused.svg"));
    EXPECT_FALSE(fs::exists(project() / "content/css"));
    EXPECT_NE(report.find("  Files         0 page files, 0 from static/, 1 from assets/ that pages link to\n"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

}  // namespace
}  // namespace qel
