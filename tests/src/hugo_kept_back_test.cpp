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

#include "hugo_tree.h"
#include "program_run.h"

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

}  // namespace
}  // namespace qel
