// The themes and static mounts of a Hugo site as Hugo 0.111 lays them over each other: a theme's
// own settings import further themes and mount its folders, the site's imports come before its
// theme, the first theme's file of a path is the one published, and a mount hides what the other
// mounts hold at its target.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Fails the test for each line the report lacks, and for each text it holds of `absent`.
void expect_report(const std::string& report, const std::vector<std::string>& lines, const std::vector<std::string>& absent = {}) {
    for (const std::string& line : lines) EXPECT_NE(report.find("                  " + line + "\n"), std::string::npos) << line << "\n" << report;
    for (const std::string& text : absent) EXPECT_EQ(report.find(text), std::string::npos) << text << "\n" << report;
}

struct MountOrder {
    const char* name;
    const char* mounts;
};

class HugoStaticMountOrder : public HugoTree, public ::testing::WithParamInterface<MountOrder> {};

// A mount at static/files hides what the mount of the whole static folder holds below files/, in
// either order, also where its own patterns let nothing through there, and the files whose paths
// merely begin with "files" too; other files beside it stay.
TEST_P(HugoStaticMountOrder, AMountHidesTheFolderItIsMountedAt) {
    write_plain_site(GetParam().mounts);
    for (const char* file : {"static/top.txt", "static/file.txt", "static/files/old.txt", "static/files/sub/deep.txt", "static/filesx.txt",
                             "other/new.txt", "other/skip.psd"}) {
        write(file, file);
    }
    const std::string report = import_site();
    expect_published_as_hugo({{"top.txt", true, "beside the mount"},
                              {"file.txt", true, "a name that begins as the mount's folder does"},
                              {"filesx.txt", false, "a name that begins with the mount's folder"},
                              {"files/new.txt", true, "of the mount"},
                              {"files/old.txt", false, "hidden"},
                              {"files/sub/deep.txt", false, "hidden below"},
                              {"files/skip.psd", false, "left out by the mount's pattern"}});
    EXPECT_FALSE(fs::exists(project() / "content/files/old.txt"));
    expect_report(report,
                  {"static/files/old.txt: not imported, as Hugo didn't publish it: the mount of other at static/files hides it",
                   "static/files/sub/deep.txt: not imported, as Hugo didn't publish it: the mount of other at static/files hides it",
                   "static/filesx.txt: not imported, as Hugo didn't publish it: the mount of other at static/files hides it"},
                  {"file.txt", "skip.psd"});
    EXPECT_EQ(exit_status_, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Orders, HugoStaticMountOrder,
                         ::testing::Values(MountOrder{"StaticFirst", "[[module.mounts]]\nsource = \"static\"\ntarget = \"static\"\n"
                                                                     "[[module.mounts]]\nsource = \"other\"\ntarget = \"static/files\"\n"
                                                                     "excludeFiles = \"*.psd\"\n"},
                                           MountOrder{"StaticLast", "[[module.mounts]]\nsource = \"other\"\ntarget = \"static/files/\"\n"
                                                                    "excludeFiles = \"*.psd\"\n"
                                                                    "[[module.mounts]]\nsource = \"static\"\ntarget = \"static\"\n"}),
                         [](const ::testing::TestParamInfo<MountOrder>& info) { return std::string(info.param.name); });

// Themes name further themes in their own settings (config/_default/, hugo.toml; theme.toml only
// describes a theme), depth first, the site's imports before its theme: the pages of every theme
// Hugo published are named, a section page of a nested theme keeps back the site's pages below
// it, and of two themes' files at one address the one of the theme Hugo read first is published.
TEST_F(HugoTree, NestedThemesAreFollowed) {
    write_plain_site("theme = \"outer\"\n[[module.imports]]\npath = \"imported\"\n");
    write("themes/outer/config/_default/config.toml", "theme = \"base\"\n");
    write("themes/outer/theme.toml", "theme = \"described\"\n");
    write("themes/imported/hugo.toml", "[[module.imports]]\npath = \"inner\"\n");
    for (const char* theme : {"outer", "imported", "inner", "base", "described"}) {
        write(::fmt::format("themes/{}/static/same.txt", theme), theme);
        write(::fmt::format("themes/{0}/content/posts/{0}.md", theme), marked_page(theme));
    }
    write("themes/inner/static/inner.txt", "inner");
    write("themes/base/static/base.txt", "base");
    write("themes/base/content/docs/_index.md", marked_page("Docs", "draft: true\n"));
    write("content/docs/a.md", marked_page("A"));
    write("content/posts/p.md", marked_page("P", "") + "[Same](/same.txt) and [base](/base.txt).\n");
    const std::string report = import_site();
    expect_published_as_hugo({{"same.txt", true, "of the first theme"},
                              {"base.txt", true, "of a theme's theme"},
                              {"docs/a/index.html", false, "below a nested theme's draft section"}});
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(test_support::read_all(*hugo / "same.txt"), "imported");
        for (const char* page : {"imported", "inner", "outer", "base"}) EXPECT_TRUE(fs::exists(*hugo / "posts" / page / "index.html")) << page;
        EXPECT_FALSE(fs::exists(*hugo / "posts/described"));
        EXPECT_TRUE(fs::exists(*hugo / "inner.txt")) << "not linked, but published";
    }
    EXPECT_EQ(published("same.txt"), "imported");
    std::vector<std::string> lines{
        "themes/inner/static: not imported, 1 static file of the theme inner that no published page links to; copy it into content/ to "
        "keep its addresses",
        "content/docs/a.md: Hugo did not publish it (it lies below themes/base/content/docs/_index.md, which Hugo did not publish): "
        "imported as a draft"};
    for (const char* theme : {"imported", "inner", "outer", "base"}) {
        lines.push_back(::fmt::format("themes/{0}/content/posts/{0}.md: not imported, a content file of the theme {0}; copy it into content/ "
                                      "to import it",
                                      theme));
    }
    expect_report(report, lines, {"described", "themes/outer/static:", "themes/base/static:"});
}

// Of two themes' static files at one path Hugo published the first theme's alone, so the other is
// not among those to copy.
TEST_F(HugoTree, AThemesFileAnEarlierThemeReplacesIsNotCounted) {
    write_plain_site("theme = [\"first\", \"second\"]\n");
    write("themes/first/static/same.txt", "first");
    write("themes/second/static/same.txt", "second");
    write("themes/second/static/own.txt", "second");
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_EQ(test_support::read_all(*hugo / "same.txt"), "first");
    const std::string report = import_site();
    expect_report(report,
                  {"themes/first/static: not imported, 1 static file of the theme first that no published page links to; copy it into "
                   "content/ to keep its addresses",
                   "themes/second/static: not imported, 1 static file of the theme second that no published page links to; copy it into "
                   "content/ to keep its addresses"});
}

// A theme's settings mount its folders as the site's do: below static/ and content/, and then its
// own static/ and content/ only as they mount them, a mount hiding what the others hold there, and
// of two mounts at one target the later one's file published.
TEST_F(HugoTree, AThemesMountsAreFollowed) {
    write_plain_site("theme = \"t\"\n");
    write("themes/t/hugo.toml", "[[module.mounts]]\nsource = \"files\"\ntarget = \"static/x\"\n"
                                "[[module.mounts]]\nsource = \"extra\"\ntarget = \"static\"\n"
                                "[[module.mounts]]\nsource = \"static\"\ntarget = \"static\"\n"
                                "[[module.mounts]]\nsource = \"pages\"\ntarget = \"content/more\"\n");
    write("themes/t/files/linked.txt", "linked");
    write("themes/t/files/more.txt", "more");
    write("themes/t/static/plain.txt", "plain");
    write("themes/t/extra/plain.txt", "extra");
    write("themes/t/static/x/hidden.txt", "hidden");
    write("themes/t/pages/m.md", marked_page("M"));
    write("themes/t/content/posts/unmounted.md", marked_page("Unmounted"));
    write("content/posts/p.md", marked_page("P") + "[Linked](/x/linked.txt).\n");
    const std::string report = import_site();
    expect_published_as_hugo({{"x/linked.txt", true, "linked file of a mount"}, {"x/hidden.txt", false, "hidden by the mount"}});
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* file : {"x/more.txt", "plain.txt", "more/m/index.html"}) EXPECT_TRUE(fs::exists(*hugo / file)) << file;
        EXPECT_EQ(test_support::read_all(*hugo / "plain.txt"), "plain");
        EXPECT_FALSE(fs::exists(*hugo / "posts/unmounted"));
    }
    expect_report(report,
                  {"themes/t/files: not imported, 1 static file of the theme t that no published page links to; copy it into content/x/ "
                   "to keep its addresses",
                   "themes/t/static: not imported, 1 static file of the theme t that no published page links to; copy it into content/ to "
                   "keep its addresses",
                   "themes/t/static/x/hidden.txt: not imported, as Hugo didn't publish it: the mount of themes/t/files at static/x hides it",
                   "themes/t/pages/m.md: not imported, a content file of the theme t; copy it into content/more/ to import it"},
                  {"unmounted", "themes/t/extra"});
    EXPECT_EQ(exit_status_, 0) << report;
}

// A theme whose folder lies outside the Hugo site is not read, nor are settings of a theme that
// qel can't read followed, each with a line.
TEST_F(HugoTree, ThemesQelDoesntReadAreNamed) {
    write_plain_site("theme = [\"broken\", \"../../outside\"]\n");
    write("themes/broken/config.toml", "theme = [\n");
    temp_.write("outside/static/secret.txt", "outside");
    const std::string report = import_site();
    expect_report(report, {"theme ../../outside: not read, its folder ../outside lies outside the Hugo site"});
    EXPECT_NE(report.find("themes/broken/config.toml: "), std::string::npos) << report;
    EXPECT_NE(report.find("; qel didn't follow the themes and mounts the theme broken may set there\n"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "content/secret.txt"));
}

}  // namespace
}  // namespace qel
