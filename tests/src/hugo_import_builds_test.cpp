// Whole imports of small Hugo trees that Hugo 0.111 builds, each leaving a project whose plain
// qel build passes, with an exit status that says so: a front page Hugo kept back, aliases and
// old addresses at the front page or a page's own, static files over pages, files pages link to
// that qel leaves out by default, and blocks qel would draw but can't read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"
#include "program_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr const char* PLAIN_KINDS = "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n";

class HugoImportBuilds : public HugoTree {
protected:
    // The import's exit status says whether a plain qel build of the new project passes, and it
    // does; the outcome of that build.
    test_support::Outcome expect_project_builds(const std::string& report) {
        fs::create_directories(temp_.path() / "captures");
        fs::remove_all(project() / "public");
        test_support::Outcome built = test_support::run_program({"build"}, project(), temp_.path() / "captures");
        EXPECT_EQ(exit_status_, built.status == 0 ? 0 : 1) << report << built.err;
        EXPECT_EQ(built.status, 0) << report << built.err;
        return built;
    }

    void write_site(const std::string& settings) const {
        // With an address, the starter's feed is published.
        write("hugo.toml", "baseURL = \"https://example.org/\"\ntitle = \"T\"\n" + settings);
        write("layouts/_default/single.html", "{{ .Content }}");
        write("layouts/_default/list.html", "list");
        write("layouts/index.html", "{{ .Content }}");
    }
};

struct FrontPageCase {
    const char* name;
    const char* settings;  // hugo.toml after the title
    const char* front;     // TOML front matter lines of content/_index.md after its title
    // Hugo published the front page, which qel can't tell and keeps back.
    bool published_by_hugo = false;
};

class HugoFrontPageKeptBack : public HugoImportBuilds, public ::testing::WithParamInterface<FrontPageCase> {};

// Hugo rendered no front page, but published the site's static files. In the new project neither
// they nor the starter's feed and script follow the front page kept back, and the project builds;
// where qel can't tell whether Hugo published the front page, the same holds.
TEST_P(HugoFrontPageKeptBack, StaticAndStarterFilesStayPublished) {
    const FrontPageCase& c = GetParam();
    write_site(c.settings);
    write("content/_index.md", ::fmt::format("+++\ntitle = \"Home\"\n{}+++\nHome text.\n", c.front));
    write("content/posts/p.md", "+++\ntitle = \"P\"\n+++\nText.\n");
    write("static/favicon.ico", "icon");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "favicon.ico"));
        EXPECT_EQ(test_support::read_all(*hugo / "index.html").find("Home text.") != std::string::npos, c.published_by_hugo);
    }
    const std::string report = import_site();
    expect_project_builds(report);
    for (const char* file : {"favicon.ico", "lightbox.js", "feed.xml"}) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file << "\n" << report;
    }
    expect_no_file_holds(project() / "public", "Home text.");
    EXPECT_EQ(report.find("lightbox.js"), std::string::npos) << report;
    EXPECT_EQ(report.find("feed.xml"), std::string::npos) << report;
    EXPECT_NE(report.find("content/_index.md: "), std::string::npos) << report;
}

const FrontPageCase kFrontPageCases[] = {
    {"Draft", PLAIN_KINDS, "draft = true\n"},
    {"Expired", PLAIN_KINDS, "expiryDate = 2000-01-01\n"},
    {"RenderNever", PLAIN_KINDS, "[_build]\nrender = \"never\"\n"},
    {"RenderLink", PLAIN_KINDS, "[_build]\nrender = \"link\"\n"},
    {"ItsOwnCascade", PLAIN_KINDS, "[cascade._build]\nrender = \"never\"\n"},
    {"SiteCascade", "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n[cascade._build]\nrender = \"never\"\n", ""},
    {"HomeDisabled", "disableKinds = [\"home\", \"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n", ""},
    {"DefaultLanguageDisabled",
     "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n[languages.en]\nweight = 1\ndisabled = true\n[languages.fi]\nweight = 2\n",
     ""},
    {"EveryPageFailingClosed",
     "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n[[module.mounts]]\nsource = \"content\"\ntarget = \"content\"\n"
     "excludeFiles = \"{,}secret.md\"\n",
     "", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoFrontPageKeptBack, ::testing::ValuesIn(kFrontPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hugo wrote a redirect at a page's own address, old or new, with '#' in it, which a browser never
// asks for.
TEST_F(HugoImportBuilds, AnAliasWithAHashAtThePagesOwnAddressIsDropped) {
    write_site(PLAIN_KINDS);
    write("content/notes/a.md", "+++\ntitle = \"A\"\naliases = [\"/notes/a#/\", \"/notes/a/#x\"]\n+++\nText.\n");
    write("content/notes/b.md", "+++\ntitle = \"B\"\naliases = [\"/notes/a/#y\"]\n+++\nText.\n");
    // A dot in the name moves the page; its old address redirects to it.
    write("content/notes/c.py.md", "+++\ntitle = \"C\"\naliases = [\"/notes/c.py#top\"]\n+++\nC text.\n");
    // The page's old address is its section's in the new site, so the alias leads there now.
    write("content/docs/day/_index.md", "+++\ntitle = \"Day\"\nurl = \"/moved/day/\"\n+++\nDay.\n");
    write("content/docs/day/index.md", "+++\ntitle = \"Page\"\naliases = [\"/docs/day#/\"]\n+++\nPage text.\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "notes/a#/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / "notes/a/#x/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / "notes/c.py/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / "notes/c.py#top/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / "docs/day#/index.html"));
        EXPECT_NE(test_support::read_all(*hugo / "docs/day/index.html").find("Page text."), std::string::npos);
    }
    const std::string report = import_site();
    expect_project_builds(report);
    EXPECT_NE(published("notes/a/index.html").find("Text."), std::string::npos);
    EXPECT_NE(published("notes/c.py/index.html").find("url=../c-py/"), std::string::npos) << report;
    EXPECT_NE(report.find("notes/b.md: alias /notes/a/#y/ left out, notes/a.md is at that address\n"), std::string::npos) << report;
    EXPECT_NE(report.find("docs/day/index.md: alias /docs/day#/ left out, docs/day/_index.md is at that address\n"), std::string::npos)
        << report;
}

// A page whose old address is / races the front page Hugo made without a file for index.html;
// with home disabled it alone had /, which the starter's front page gives up to its redirect.
TEST_F(HugoImportBuilds, APageAtTheFrontPagesAddressWithoutAFrontPageFile) {
    for (const char* settings : {"", "disableKinds = [\"home\", \"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"}) {
        SCOPED_TRACE(settings);
        for (const char* folder : {"site", "new", "hugo-public"}) fs::remove_all(temp_.path() / folder);
        const bool home = std::string_view(settings).empty();
        write_site(::fmt::format("{}uglyURLs = true\n[permalinks]\nposts = \"/:title\"\n", home ? PLAIN_KINDS : settings));
        write("content/posts/x.md", "+++\ntitle = \"index\"\n+++\nIndex text.\n");
        write("content/posts/other.md", "+++\ntitle = \"Other\"\n+++\nText.\n");
        const std::optional<fs::path> hugo = hugo_output();
        if (hugo) EXPECT_TRUE(fs::exists(*hugo / "index.html"));
        const std::string report = import_site();
        expect_project_builds(report);
        if (home) {
            EXPECT_NE(report.find("posts/x.md: Hugo wrote this page and the front page it made without a file to one file, index.html"),
                      std::string::npos)
                << report;
        } else {
            EXPECT_NE(published("index.html").find("posts/x/"), std::string::npos) << report;
            EXPECT_NE(published("posts/x/index.html").find("Index text."), std::string::npos) << report;
            if (hugo) EXPECT_NE(test_support::read_all(*hugo / "index.html").find("Index text."), std::string::npos);
        }
    }
}

// Where a page or section is published, Hugo wrote it and a static index.html to one file, either
// of them last from build to build: the static file is not copied, with a line.
TEST_F(HugoImportBuilds, AStaticIndexUnderAPublishedPageIsNotCopied) {
    write_site(PLAIN_KINDS);
    write("content/posts/_index.md", "+++\ntitle = \"Posts\"\n+++\n");
    write("content/posts/p.md", "+++\ntitle = \"P\"\n+++\nText.\n");
    write("static/posts/index.html", "static");
    write("static/posts/p/index.html", "static");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::is_regular_file(*hugo / "posts/index.html"));
        EXPECT_TRUE(fs::is_regular_file(*hugo / "posts/p/index.html"));
    }
    const std::string report = import_site();
    expect_project_builds(report);
    EXPECT_NE(report.find("static/posts/index.html: not copied, content/posts/index.md already exists\n"), std::string::npos) << report;
    EXPECT_NE(report.find("static/posts/p/index.html: not copied, content/posts/p/index.md already exists\n"), std::string::npos)
        << report;
}

// Hugo lists the pages of a top folder without a page file of its own at the folder's address, in
// the file of a static index.html there, and either may be left there, from build to build; the
// new site may have no list (a folder whose pages are all kept back, as two of them want one
// address). The static file is not copied, with a line.
TEST_F(HugoImportBuilds, AStaticIndexUnderAListHugoMadeIsNotCopied) {
    write_site(PLAIN_KINDS);
    write("layouts/_default/list.html", "List of {{ .Section }}.");
    write("content/news/a.md", "+++\ntitle = \"A\"\nslug = \"same\"\n+++\nText.\n");
    write("content/news/b.md", "+++\ntitle = \"B\"\nslug = \"same\"\n+++\nText.\n");
    write("content/other/c.md", "+++\ntitle = \"C\"\n+++\nText.\n");
    for (const char* file : {"static/news/index.html", "static/other/index.html"}) write(file, "static");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    expect_project_builds(report);
    for (const char* section : {"news", "other"}) {
        EXPECT_NE(report.find(::fmt::format("static/{0}/index.html: not copied, Hugo wrote the list of a section at /{0}/ to the "
                                            "same file, and which of them its site held differs from build to build (unless the "
                                            "site has no layout for lists)\n",
                                            section)),
                  std::string::npos)
            << report;
        EXPECT_FALSE(fs::exists(project() / "public" / section / "index.html")) << section;
        if (hugo) {
            // Hugo writes both to the file at once; the later write may also land over only the
            // start of the longer text.
            const std::string held = test_support::read_all(*hugo / section / "index.html");
            const std::string list = ::fmt::format("List of {}.", section);
            EXPECT_TRUE(held == list || held == "static" || held == "static" + list.substr(6)) << held;
        }
    }
}

// An editor's backup or a dotfile Hugo published from static/ that a published page links to
// stays published, with the setting that lets it through; one no page links to stays out.
TEST_F(HugoImportBuilds, LinkedBackupsAndDotfilesStayPublished) {
    write_site(PLAIN_KINDS);
    write("content/posts/p.md", "+++\ntitle = \"P\"\n+++\n[Notes](/files/notes.txt~) and [key](/files/.key.txt).\n");
    for (const char* file : {"static/files/notes.txt~", "static/files/.key.txt", "static/files/other.txt~", "static/.unlinked"}) {
        write(file, file);
    }
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "files/notes.txt~"));
        EXPECT_TRUE(fs::exists(*hugo / "files/.key.txt"));
    }
    const std::string report = import_site();
    expect_project_builds(report);
    for (const char* file : {"files/notes.txt~", "files/.key.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / file)) << file << "\n" << report;
    }
    EXPECT_FALSE(fs::exists(project() / "content/files/other.txt~"));
    EXPECT_FALSE(fs::exists(project() / "public/.unlinked"));
    EXPECT_NE(report.find("static/files/notes.txt~: copied, as a published page links to it; Hugo published it, and junk in qel.toml "
                          "no longer holds \"*~\", so qel publishes every file it matched\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("static/files/.key.txt: copied, as a published page links to it; Hugo published it, and dotfiles in qel.toml "
                          "lists it\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("static/files/notes.txt~: not imported"), std::string::npos) << report;
    EXPECT_NE(report.find("static/files/other.txt~: not imported"), std::string::npos) << report;
    EXPECT_NE(report.find("static/.unlinked: not imported"), std::string::npos) << report;
}

// Hugo showed a chart or diagram block as code for the theme's script; one qel can't read stays
// code, and one it can read is drawn.
TEST_F(HugoImportBuilds, UnreadableDrawingsStayCode) {
    write_site(PLAIN_KINDS);
    write("content/posts/p.md", "+++\ntitle = \"P\"\n+++\n```sequence\nAlice->Bob: Hello\nnot a message\n```\n\n"
                                "> ```bar\n> no numbers here\n> ```\n\n```sequence\nA->B: Hi\n```\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_NE(test_support::read_all(*hugo / "posts/p/index.html").find("language-sequence"), std::string::npos);
    }
    const std::string report = import_site();
    expect_project_builds(report);
    const std::string page_text = page("posts/p/index.md");
    EXPECT_NE(page_text.find("```text\nAlice->Bob: Hello\nnot a message\n```"), std::string::npos) << page_text;
    EXPECT_NE(page_text.find("> ```text\n> no numbers here"), std::string::npos) << page_text;
    EXPECT_NE(page_text.find("```sequence\nA->B: Hi"), std::string::npos) << page_text;
    EXPECT_NE(report.find("posts/p.md: a sequence block qel can't draw ("), std::string::npos) << report;
    EXPECT_NE(report.find("posts/p.md: a bar block qel can't draw ("), std::string::npos) << report;
    EXPECT_NE(published("posts/p/index.html").find("<svg"), std::string::npos);
}

// Hugo published the static files of the theme at the site's addresses: those published pages
// link to are copied, and the rest are named in one line.
TEST_F(HugoImportBuilds, LinkedThemeStaticFilesAreCopied) {
    write_site(::fmt::format("{}theme = \"harbour\"\n", PLAIN_KINDS));
    write("content/posts/p.md", "+++\ntitle = \"P\"\n+++\nThe [guide](/docs/guide.txt).\n");
    for (const char* file : {"themes/harbour/static/docs/guide.txt", "themes/harbour/static/css/a.css", "themes/harbour/static/css/b.css",
                             "themes/harbour/static/.hidden"}) {
        write(file, "file");
    }
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "docs/guide.txt"));
    const std::string report = import_site();
    expect_project_builds(report);
    EXPECT_TRUE(fs::is_regular_file(project() / "public/docs/guide.txt")) << report;
    EXPECT_FALSE(fs::exists(project() / "public/css/a.css"));
    EXPECT_NE(report.find("themes/harbour/static: not imported, 3 static files of the theme harbour that no published page links to; "
                          "copy them into content/ to keep their addresses\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("css/a.css"), std::string::npos) << report;
}

// A file Hugo published as it is that begins with a '+++' line, also through a link, would be a
// page of the new site, which reads its front matter: it is not copied, with a line.
TEST_F(HugoImportBuilds, AFileQelWouldReadAsAPageIsNotCopied) {
    write_site(PLAIN_KINDS);
    write("content/notes/_index.md", "+++\ntitle = \"Notes\"\n+++\n");
    write("content/notes/plain.txt", "+++\ndraft = \"false\"\n+++\n");
    write("elsewhere/linked.txt", "+++\ntitle = true\n+++\n");
    fs::create_symlink("../../elsewhere/linked.txt", temp_.path() / "site/content/notes/linked.txt");
    // A static file that leads to a published page's source.
    write("content/notes/a.md", "+++\ntitle = \"A\"\ndraft = 0.0\n+++\nText.\n");
    fs::create_directories(temp_.path() / "site/static/files");
    fs::create_symlink("../../content/notes/a.md", temp_.path() / "site/static/files/source.txt");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* file : {"notes/plain.txt", "notes/linked.txt", "files/source.txt", "notes/a/index.html"}) {
            EXPECT_TRUE(fs::is_regular_file(*hugo / file)) << file;
        }
    }
    const std::string report = import_site();
    expect_project_builds(report);
    for (const char* file : {"notes/plain.txt", "notes/linked.txt", "static/files/source.txt"}) {
        EXPECT_NE(report.find(::fmt::format("{}: not copied, it begins with a '+++' line", file)), std::string::npos) << report;
    }
}

struct LinkedFileCase {
    const char* name;
    // Files of the Hugo site, each path then its text.
    std::vector<std::pair<const char*, const char*>> files;
    // A file Hugo published that a published page links to.
    const char* hugo_file;
};

class HugoLinkedFiles : public HugoImportBuilds, public ::testing::WithParamInterface<LinkedFileCase> {};

// A published page's links to a file Hugo published reach it in the new project, wherever the
// import moved the file.
TEST_P(HugoLinkedFiles, StillReachTheFile) {
    const LinkedFileCase& c = GetParam();
    write_site(PLAIN_KINDS);
    for (const auto& [path, text] : c.files) write(path, text);
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::is_regular_file(*hugo / c.hugo_file)) << c.hugo_file;
    expect_project_builds(import_site());
}

const LinkedFileCase kLinkedFileCases[] = {
    {"OfABundleNeverRendered",
     {{"content/_private/b/index.md", "+++\ntitle = \"B\"\n[_build]\nrender = \"never\"\n+++\nText.\n"},
      {"content/_private/b/a.zip", "zip"},
      {"content/_index.md", "+++\ntitle = \"Home\"\n+++\n[zip](_private/b/a.zip)\n"},
      {"content/about.md", "+++\ntitle = \"About\"\n+++\n[zip](/_private/b/a.zip)\n"}},
     "_private/b/a.zip"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoLinkedFiles, ::testing::ValuesIn(kLinkedFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
