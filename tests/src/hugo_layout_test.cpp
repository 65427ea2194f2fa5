// What a Hugo site's layouts and themes tell the importer: the author's shortcodes, the comment
// service, the page parameters its templates read and the old search page.
#include <gtest/gtest.h>

#include <fstream>

#include "hugo.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class HugoLayouts : public ::testing::Test {
protected:
    // Creates any missing parent folders first, since the stream alone can't open a file in a
    // folder that doesn't exist yet; binary mode writes the text byte for byte.
    void write(const fs::path& relative, std::string_view text) {
        const fs::path path = temp_.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Scans the folder again on each call, so a test can change files between two scans and see
    // the result change.
    LayoutScan scan() const { return hugo::scan_layouts(temp_.path()); }

    test_support::TempFolder temp_;
};

using Names = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A folder with no layouts or themes gives empty lists and empty optionals.
TEST_F(HugoLayouts, AnEmptySiteFindsNothing) {
    const LayoutScan found = scan();
    EXPECT_TRUE(found.veln_shortcodes.empty());
    EXPECT_FALSE(found.comment_address);
    EXPECT_TRUE(found.site_keys.empty());
    EXPECT_FALSE(found.search_page);
}

TEST_F(HugoLayouts, AuthorsShortcodesInTheSiteAndItsThemes) {
    write("layouts/shortcodes/img.html", "{{/* by Veln Quorvane */}}<img>");
    write("layouts/shortcodes/inc.html", "no name here");
    write("themes/b/layouts/shortcodes/tag.md", "Veln Quorvane");
    write("themes/a/layouts/shortcodes/listzips.html", "{{ range .Resources.Match \"**.zip\" }}");
    write("themes/a/layouts/shortcodes/comment.html", "**.zip");
    write("themes/a/layouts/shortcodes/inc.html", "veln quorvane");
    // The expected names come sorted, and leave out comment.html, whose bare pattern has no
    // Resources.Match, and both inc.html files.
    EXPECT_EQ(scan().veln_shortcodes, (Names{"img", "listzips", "tag"}));
}

TEST_F(HugoLayouts, CommentAddressFromTheFirstSingleTemplate) {
    write("layouts/_default/single.html", "<script src=\"http://talk.example/quillarbet/list?url=x\"></script>");
    write("themes/a/layouts/_default/single.html",
          "<a href=\"https://first.example/quillarbet/list?url={{ .Permalink }}\"> https://second.example/quillarbet/list?url=");
    write("themes/b/layouts/_default/single.html", "https://third.example/quillarbet/list?url=");
    EXPECT_EQ(scan().comment_address, "https://first.example/quillarbet/list");
}

// The address goes into a template; quotes or markup in it could break out of the attribute.
TEST_F(HugoLayouts, ACommentAddressNeedsUrlSafeCharacters) {
    write("layouts/_default/single.html", "https://x.example/\"><script>alert(1)</script>/quillarbet/list?url=");
    write("themes/a/layouts/_default/single.html", "src=\"https://ok.example:8443/c%20d/quillarbet/list?url=");
    EXPECT_EQ(scan().comment_address, "https://ok.example:8443/c%20d/quillarbet/list");
    // With the themes gone, only the address holding quotes and markup is left, so none is found.
    fs::remove_all(temp_.path() / "themes");
    EXPECT_FALSE(scan().comment_address);
}

TEST_F(HugoLayouts, PageParametersOnlyWithAComment) {
    write("layouts/partials/head.html", "{{ .Params.subtitles }}");
    write("themes/t/layouts/index.html", "{{ if index .Params \"skipfrontpage\" }}");
    // Parameters found in the templates stay out of site_keys until a comment address exists,
    // though scan_layout_params reports them on its own.
    EXPECT_TRUE(scan().site_keys.empty());
    EXPECT_EQ(hugo::scan_layout_params(temp_.path()), (Pairs{{"subtitle", "subtitle"}, {"skipfrontpage", "show-on-front-page"}}));
    write("layouts/_default/single.html", "https://c.example/quillarbet/list?url=");
    EXPECT_EQ(scan().site_keys, (Pairs{{"subtitle", "subtitle"}, {"skipfrontpage", "show-on-front-page"}}));
}

TEST(HugoParams, UsesInTemplateText) {
    // The result lists subtitle before skipfrontpage although the text has them the other way
    // round, so its order does not follow the text.
    EXPECT_EQ(hugo::params_key_uses("{{ .Params.skipfrontpage }}{{ .Params.subtitle }}"),
              (Pairs{{"subtitle", "subtitle"}, {"skipfrontpage", "show-on-front-page"}}));
    // A capitalised key, single quotes and two spaces before the quoted key each match nothing.
    EXPECT_TRUE(hugo::params_key_uses("{{ .Params.Subtitle }} {{ .Params 'subtitle' }} .Params  \"subtitle\"").empty());
}

TEST_F(HugoLayouts, SearchPageIsAFileNotAFolder) {
    fs::create_directories(temp_.path() / "layouts/_default/single.tsearch.json");
    // A folder of that name does not count as the search page; a file in a theme does.
    EXPECT_FALSE(scan().search_page);
    write("themes/x/layouts/_default/single.tsearch.json", "{}");
    EXPECT_TRUE(scan().search_page);
}

}  // namespace
}  // namespace qel
