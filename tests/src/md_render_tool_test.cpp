#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "paths.h"
#include "temp_folder.h"

namespace qel {
namespace {

// Runs md-render on a page file holding `page` and gives its JSON.
nlohmann::json run_md_render(const std::string& page, const std::string& options) {
    test_support::TempFolder folder;
    const auto path = folder.path() / "index.md";
    std::ofstream(path) << page;
    const std::string command = paths::shell_quote_path(std::string(QEL_BINARY_DIR) + "/src/md-render") + " " +
                                paths::shell_quote_path(path.string()) + " " + options;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    return nlohmann::json::parse(out);
}

TEST(MdRenderToolTest, HeadingIdsAnchorsAndOldIds) {
    const nlohmann::json out = run_md_render(
        "+++\ntitle = \"Engines\"\n+++\n# Top\n\n## Engine\n\n## Engine\n\n## Fix it - now {old-id=fix-it---now}\n",
        "--base /boats/");
    const std::string top = " <a class=\"top\" href=\"#\" aria-label=\"Back to top\">\u2191</a>";
    const auto anchor = [&](const std::string& id) {
        return " <a class=\"anchor\" href=\"#" + id + "\" aria-label=\"Link to this section\">#</a>" + top;
    };
    EXPECT_EQ(out["html"], "<h1 id=\"top\">Top</h1>\n"
                           "<h2 id=\"engine\">Engine" + anchor("engine") + "</h2>\n"
                           "<h2 id=\"engine-2\">Engine" + anchor("engine-2") + "</h2>\n"
                           "<h2 id=\"fix-it-now\"><span id=\"fix-it---now\"></span>Fix it - now" +
                               anchor("fix-it-now") + "</h2>\n");
    EXPECT_EQ(out["ids"], nlohmann::json({"engine", "engine-2", "fix-it-now", "top"}));
    ASSERT_EQ(out["toc"].size(), 3u);
    EXPECT_EQ(out["toc"][2]["id"], "fix-it-now");
    EXPECT_EQ(out["toc"][2]["text"], "Fix it - now");
    EXPECT_EQ(out["has_more"], false);
    EXPECT_EQ(out["summary"], "");
}

TEST(MdRenderToolTest, LinksImagesAndDiagnosticsArePlacedInThePageFile) {
    const nlohmann::json out =
        run_md_render("+++\n+++\nSee [the tug](../tug/).\n\n![Tug](tug.jpg){size=2}\n", "--base /boats/ --summary-lang fi");
    EXPECT_EQ(out["links"], nlohmann::json::parse(R"([{"url": "/tug/", "line": 3}])"));
    ASSERT_EQ(out["images"].size(), 1u);
    EXPECT_EQ(out["images"][0]["src"], "/boats/tug.jpg");
    EXPECT_EQ(out["images"][0]["figure"], true);
    EXPECT_EQ(out["diagnostics"][0]["line"], 5);
    EXPECT_EQ(out["diagnostics"][0]["column"], 17);
    EXPECT_EQ(out["description"], "See the tug.");
    EXPECT_EQ(out["html"].get<std::string>().substr(0, 17), "<div lang=\"fi\">\n<");
}

}  // namespace
}  // namespace qel
