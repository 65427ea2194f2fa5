// Whole imports of small Hugo trees where a page bundle lies in the content folder of a language qel
// doesn't read and a page of the folder it reads lies in the bundle's folder, in a language the
// bundle has no index file of: Hugo made the bundle's page in that language too, a copy of one of
// its index pages, with that page's tags. The report names the version and the tag pages only it
// carries. Each is checked against Debian's hugo when it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hugo_import.h"
#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct UnreadVersionCase {
    const char* name;
    const char* settings;                                    // more lines of hugo.toml, before the languages
    std::vector<std::pair<const char*, const char*>> files;  // below the site: path, title of a marked page with tags [title]
    std::vector<const char*> lines;                          // lines the report holds
    const char* address;                                     // where Hugo wrote the version
    std::vector<const char*> texts;                          // the texts Hugo may have written there
};

void PrintTo(const UnreadVersionCase& c, std::ostream* out) { *out << c.name; }

class HugoUnreadBundleVersion : public HugoTree, public ::testing::WithParamInterface<UnreadVersionCase> {};

TEST_P(HugoUnreadBundleVersion, TheReportNamesTheVersionAndItsTags) {
    const UnreadVersionCase& c = GetParam();
    write("hugo.toml", ::fmt::format("title = 'T'\ndisableKinds = ['RSS', 'sitemap']\ndefaultContentLanguage = 'fr'\n{}[languages.de]\n"
                                     "weight = 1\n[languages.fr]\nweight = 2\ncontentDir = 'content_fr'\n[languages.fi]\nweight = 3\n"
                                     "contentDir = 'content_fi'\n",
                                     c.settings));
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "");
    for (const auto& [path, title] : c.files) write(path, marked_page(title, ::fmt::format("tags: [{}]\n", title)));
    const std::string report = import_site();
    EXPECT_EQ(exit_status_, 0) << report;
    for (const char* line : c.lines) EXPECT_NE(report.find(::fmt::format("{}\n", line)), std::string::npos) << line << "\n" << report;
    EXPECT_FALSE(fs::exists(project() / "public" / hugo::url_to_output_path(c.address)));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        const std::string written = test_support::read_all(*hugo / hugo::url_to_output_path(c.address));
        const bool copied = std::ranges::any_of(c.texts, [&](const char* text) { return written.find(text) != std::string::npos; });
        EXPECT_TRUE(copied) << c.address << ": " << written;
        // Which tags Hugo gave pages of a version it copied at random differs from build to build.
        if (c.texts.size() > 1) return;
        for (const char* tag : {"/tags/hello/", "/fi/tags/hello/"}) {
            const bool line = report.find(::fmt::format("{}: no page", tag)) != std::string::npos;
            EXPECT_EQ(line, fs::exists(*hugo / hugo::url_to_output_path(tag))) << tag;
        }
    }
}

const UnreadVersionCase kUnreadVersionCases[] = {
    // The one index page there is the one Hugo copied, into the default language.
    {"OneIndexPage",
     "",
     {{"content/trip/index.md", "Hello"}, {"content_fr/trip/about.md", "About"}},
     {"content/trip/: Hugo published this page bundle in fr too, a copy of content/trip/index.md, as content_fr/trip/about.md lies in "
      "it, which the new site doesn't: /trip/",
      "/tags/hello/: no page, as only pages not imported have 'Hello'"},
     "/trip/",
     {"Text of Hello."}},
    // Hugo copies the default language's index page, where the bundle has one.
    {"DefaultLanguageIndexPage",
     "",
     {{"content/trip/index.md", "Other"}, {"content/trip/index.fr.md", "Hello"}, {"content_fr/trip/about.fi.md", "About"}},
     {"content/trip/: Hugo published this page bundle in fi too, a copy of content/trip/index.fr.md, as content_fr/trip/about.fi.md "
      "lies in it, which the new site doesn't: /fi/trip/",
      "/fi/tags/hello/: no page, as only pages of other languages have 'Hello'"},
     "/fi/trip/",
     {"Text of Hello."}},
    // Else whichever index page its map of them gives first, which differs from build to build.
    {"SeveralIndexPages",
     "",
     {{"content/trip/index.md", "Hello"}, {"content_fi/trip/index.md", "Other"}, {"content_fr/trip/about.md", "About"}},
     {"content/trip/: Hugo published this page bundle in fr too, a copy of whichever of content/trip/index.md, "
      "content_fi/trip/index.md it took first, at random, as content_fr/trip/about.md lies in it, which the new site doesn't: /trip/",
      "/tags/hello/: no page, as only pages not imported have 'Hello'; Hugo wrote it only if it built one of them, which the import can't "
      "tell"},
     "/trip/",
     {"Text of Hello.", "Text of Other."}},
    // Hugo reads the files of a disabled language all the same, and may copy its index page.
    {"IndexPageOfADisabledLanguage",
     "disableLanguages = ['fi']\n",
     {{"content/trip/index.md", "Hello"}, {"content_fi/trip/index.md", "Other"}, {"content_fr/trip/about.md", "About"}},
     {"content/trip/: Hugo published this page bundle in fr too, a copy of whichever of content/trip/index.md, "
      "content_fi/trip/index.md it took first, at random, as content_fr/trip/about.md lies in it, which the new site doesn't: /trip/"},
     "/trip/",
     {"Text of Hello.", "Text of Other."}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoUnreadBundleVersion, ::testing::ValuesIn(kUnreadVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
