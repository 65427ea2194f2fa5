// Content files Hugo 0.111 reads as one page of one language: it reads one of them and passes over
// the others, so the others are never published. Checked against Debian's hugo when it is installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "hugo_tree.h"
#include "program_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::string marked_page(std::string_view marker, std::string_view more = "") {
    return ::fmt::format("---\ntitle: {0}\n{1}---\nText of {0}.\n", marker, more);
}

// With de the default language, a.de.md is the page of a.md: Hugo reads the file with the code,
// a draft included, and passes over the other. Where the names differ otherwise (extension, case),
// which one Hugo reads is not plain, so both are kept back with a word.
TEST_F(HugoTree, FilesOfOnePageAreReadAsHugoReadsThem) {
    write_plain_site("defaultContentLanguage = \"de\"\n[languages.de]\nweight = 1\n[languages.en]\nweight = 2\n");
    write("content/posts/a.md", marked_page("plain-a"));
    write("content/posts/a.de.md", marked_page("coded-a", "draft: true\n"));
    write("content/posts/b.md", marked_page("plain-b"));
    write("content/posts/b.de.md", marked_page("coded-b"));
    write("content/posts/c/index.md", marked_page("plain-c"));
    write("content/posts/c/index.de.md", marked_page("coded-c", "draft: true\n"));
    write("content/posts/d.md", marked_page("plain-d"));
    write("content/posts/d.markdown", marked_page("markdown-d"));
    write("content/posts/e.md", marked_page("plain-e"));
    write("content/posts/E.de.md", marked_page("coded-e", "draft: true\n"));
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const std::optional<fs::path>& site : {std::optional(project() / "public"), hugo}) {
        if (!site) continue;
        for (const auto& entry : fs::recursive_directory_iterator(*site)) {
            const std::string text = test_support::read_all(entry.path());
            for (const char* kept_back : {"plain-a", "coded-a", "plain-b", "plain-c", "coded-c"}) {
                EXPECT_EQ(text.find(kept_back), std::string::npos) << kept_back << " in " << entry.path();
            }
        }
        const std::string b = test_support::read_all(*site / "posts/b/index.html");
        EXPECT_NE(b.find("Text of coded-b"), std::string::npos) << b;
    }
    EXPECT_FALSE(fs::exists(project() / "public/posts/d/index.html"));
    EXPECT_FALSE(fs::exists(project() / "public/posts/e/index.html"));
    for (const char* passed : {"posts/a.md: Hugo read posts/a.de.md", "posts/b.md: Hugo read posts/b.de.md",
                               "posts/c/index.md: Hugo read posts/c/index.de.md"}) {
        EXPECT_NE(report.find(::fmt::format("{} for this page and passed over this file\n", passed)), std::string::npos)
            << passed << "\n" << report;
    }
    for (const char* undecided : {"posts/d.md: Hugo reads one of this file and posts/d.markdown",
                                  "posts/E.de.md: Hugo reads one of this file and posts/e.md"}) {
        EXPECT_NE(report.find(::fmt::format("{} for one page, and qel can't tell which: imported as a draft\n", undecided)),
                  std::string::npos)
            << undecided << "\n" << report;
    }
}

}  // namespace
}  // namespace qel
