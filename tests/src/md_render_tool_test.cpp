/*
 * Drives the md-render program as a child process and checks the JSON it prints for one page.
 * run_md_render builds a throwaway project holding only content/harbor/index.md, runs the binary
 * from that project's folder with the page path and any extra options, reads all of its standard
 * output and parses it. Each test then compares fields of that JSON: html, ids, toc, links,
 * images, description and diagnostics. Every call makes its own project folder, so runs never see
 * each other's pages.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "paths.h"
#include "temp_folder.h"

namespace qel {
namespace {

// Runs md-render, from inside a temporary project, on its page content/harbor/index.md holding
// `page`, and gives its JSON.
nlohmann::json run_md_render(const std::string& page, const std::string& options) {
    // One folder object per call, so the page written below is the only page the tool can find.
    test_support::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "content/harbor");
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // it, so the page is on disk before the tool starts.
    std::ofstream(folder.path() / "content/harbor/index.md") << page;
    // The command goes through the shell by popen, so both paths are shell-quoted. The cd makes
    // the relative path content/harbor/index.md resolve inside the project, and the diagnostics
    // then name the page by that relative path. options is appended unquoted, so one string can
    // carry several flags.
    const std::string command = "cd " + paths::shell_quote_path(folder.path().string()) + " && " +
                                paths::shell_quote_path(std::string(QEL_BINARY_DIR) + "/src/md-render") +
                                " content/harbor/index.md " + options;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Reads until fread gives 0 and appends only the n bytes actually read, so output longer than
    // the 4096-byte buffer is joined in order.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // A nonzero exit status fails the test, but the output read so far is still parsed and
    // checked.
    EXPECT_EQ(pclose(pipe), 0);
    // parse throws on text that is not JSON, and gtest reports that as a failure of the calling
    // test.
    return nlohmann::json::parse(out);
}

// Repeating 'Engine' gives the second heading the suffix -2. The {old-id=...} attribute keeps the
// old id 'fix-it---now' as an empty span before the text, while the new id folds the run of dashes
// into 'fix-it-now'. ids comes back sorted, not in page order, since 'top' is listed last.
TEST(MdRenderToolTest, HeadingIdsAnchorsAndOldIds) {
    const nlohmann::json out = run_md_render(
        "+++\ntitle = \"Engines\"\n+++\n# Top\n\n## Engine\n\n## Engine\n\n## Fix it - now {old-id=fix-it---now}\n",
        "--base /boats/");
    // Each h2 ends with its section anchor followed by this back-to-top link; the h1 gets an id
    // but neither link.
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
    // The table of contents holds the three h2 headings only. Its text is the heading as typed,
    // without the {old-id=...} attribute.
    ASSERT_EQ(out["toc"].size(), 3u);
    EXPECT_EQ(out["toc"][2]["id"], "fix-it-now");
    EXPECT_EQ(out["toc"][2]["text"], "Fix it - now");
    // A page holding only headings has no summary text and nothing more to show.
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
    // The description keeps the link text and drops the link markup.
    EXPECT_EQ(out["description"], "See the tug.");
    // --summary-lang fi wraps the html in a div carrying lang and dir. That opening tag is 25
    // characters, so the first 27 characters also cover its newline and the '<' that starts the
    // next tag.
    EXPECT_EQ(out["html"].get<std::string>().substr(0, 27), "<div lang=\"fi\" dir=\"ltr\">\n<");
}

// Draws a bar chart and a sequence diagram and looks for fixed SVG fragments with their computed
// sizes and coordinates, then feeds malformed blocks of both kinds to check their error texts.
TEST(MdRenderToolTest, ChartsDiagramsAndTheirErrors) {
    const std::string chart =
        "```bar title=\"Boats in the harbor\"\nYear\tSail\tMotor\n2024\t21\t25\n2025\t26\t24\n```\n";
    const std::string sequence =
        "```sequence\nBrowser -> Server: GET /hello/\nServer -> Server: read the file\n"
        "Server --> Browser: 200 OK\n```\n";
    const nlohmann::json drawn = run_md_render("+++\n+++\n" + chart + "\n" + sequence, "");
    const std::string html = drawn["html"];
    // The chart is the page's first block, so its figure must open the html at offset 0.
    EXPECT_EQ(html.find("<figure class=\"chart chart-bar\">"), 0u);
    for (const char* expected :
         {"<svg viewBox=\"0 0 640 318\" font-size=\"13\" direction=\"ltr\" role=\"img\" aria-label=\"Boats in the harbor\">",
          "<rect x=\"480.2\" y=\"86\" width=\"121.4\" height=\"208\"><title>2025, Motor: 24</title></rect>",
          "<figcaption>Boats in the harbor</figcaption>",
          "<svg viewBox=\"0 0 291.8 176\" width=\"291.8\" height=\"176\" font-size=\"13\" direction=\"ltr\" role=\"img\" "
          "aria-label=\"Sequence diagram\">",
          "<line x1=\"150.2\" y1=\"138\" x2=\"48.2\" y2=\"138\" stroke-dasharray=\"6 4\"/>"}) {
        // Each fragment only has to appear somewhere in the html; a missing one is printed with
        // the failure.
        EXPECT_NE(html.find(expected), std::string::npos) << expected;
    }
    EXPECT_TRUE(drawn["diagnostics"].empty());

    const nlohmann::json failed = run_md_render(
        "+++\ntitle = \"Harbor\"\n+++\n\n```bar\nYear\tSail\n2024\tmany\n```\n\n```sequence\nServer answers\n```\n", "");
    ASSERT_EQ(failed["diagnostics"].size(), 2u);
    EXPECT_EQ(failed["diagnostics"][0]["text"],
              "content/harbor/index.md:7:6: error[qel2040 chart]: 'many' is not a number; leave the cell empty for "
              "a missing value");
    EXPECT_EQ(failed["diagnostics"][1]["text"],
              "content/harbor/index.md:11:1: error[qel2041 sequence]: 'Server answers' is not a message; write: "
              "Sender -> Receiver: text");
}

}  // namespace
}  // namespace qel
