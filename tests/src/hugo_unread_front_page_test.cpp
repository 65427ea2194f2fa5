// The files of the content folder qel reads where another language's content folder has the front
// page at its top: Hugo merges the folders, so the whole folder is that front page's bundle, and
// Hugo published its files at their own addresses only with the front page's copy in their
// language, as that page's front matter allowed. Checked against Debian's hugo when it is installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct UnreadFrontPageFileCase {
    const char* name;
    const char* front_matter;  // more lines of the French front page's
    const char* settings;      // more lines of hugo.toml
    const char* english_page;  // the English page file beside the file, if any
    bool hugo_published;       // whether Hugo published the file at /pic.png
    const char* line;          // the Skipped line's end where the new site leaves the file out
};

constexpr UnreadFrontPageFileCase kUnreadFrontPageFileCases[] = {
    {"Published", "", "", "b.md", true, nullptr},
    {"Draft", "draft: true\n", "", "b.md", false, "Hugo didn't publish it at /pic.png, as it kept back that page's files"},
    {"Expired", "expiryDate: 2001-01-01\n", "", "b.md", false, "Hugo didn't publish it at /pic.png, as it kept back that page's files"},
    {"Future", "publishDate: 2099-01-01\n", "", "b.md", false, "Hugo didn't publish it at /pic.png, as it kept back that page's files"},
    {"NoResources", "_build:\n  publishResources: false\n", "", "b.md", false,
     "Hugo didn't publish it at /pic.png, as it kept back that page's files"},
    {"RenderNever", "_build:\n  render: never\n", "", "b.md", true, nullptr},
    {"Headless", "headless: true\n", "", "b.md", true, nullptr},
    {"DraftBuilt", "draft: true\n", "buildDrafts = true\n", "b.md", true,
     "Hugo published it at /pic.png with that page, a draft it published for buildDrafts = true, which qel keeps back"},
    {"LanguageOff", "", "disableLanguages = ['fr']\n", "b.md", true, "qel can't tell whether Hugo published it at /pic.png"},
    {"LanguageOffDraft", "draft: true\n", "disableLanguages = ['fr']\n", "b.md", false,
     "qel can't tell whether Hugo published it at /pic.png"},
    {"FirstPageASection", "", "", "docs/_index.md", false, "Hugo didn't publish it at /pic.png: it made no en copy of that front page"},
    {"NoEnglishPage", "", "", nullptr, false, "Hugo didn't publish it at /pic.png: it made no en copy of that front page"},
};

class HugoFileOfAnUnreadFrontPage : public HugoTree, public ::testing::WithParamInterface<UnreadFrontPageFileCase> {};

TEST_P(HugoFileOfAnUnreadFrontPage, IsPublishedOnlyWhereHugoPublishedIt) {
    const UnreadFrontPageFileCase& c = GetParam();
    write_plain_site(::fmt::format("{}defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n"
                                   "contentDir = 'content_fr'\n",
                                   c.settings));
    write("layouts/_default/list.html", "{{ .Content }}");
    write("content_fr/index.md", marked_page("Accueil", c.front_matter));
    if (c.english_page) write(fs::path("content") / c.english_page, marked_page("English"));
    write("content/pic.png", "PNG");
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    const bool published = c.line == nullptr;
    EXPECT_EQ(fs::exists(project() / "public/pic.png"), published) << report;
    if (!published) {
        EXPECT_NE(report.find(::fmt::format("content/pic.png: left out, a file of the front page content_fr/index.md, whose bundle is the "
                                            "whole of content/ as Hugo merges the content folders of all languages; {}\n",
                                            c.line)),
                  std::string::npos)
            << report;
    }
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(fs::exists(*hugo / "pic.png"), c.hugo_published);
        // The English page was a file of the front page's bundle too, never a page of its own.
        EXPECT_FALSE(fs::exists(*hugo / "b/index.html"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HugoFileOfAnUnreadFrontPage, ::testing::ValuesIn(kUnreadFrontPageFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
