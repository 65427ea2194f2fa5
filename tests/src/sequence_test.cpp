#include "sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace qel::sequence {
namespace {

using markdown::BlockError;
using ::testing::HasSubstr;
using ::testing::Not;

using Errors = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

SequenceDiagram parsed(std::string_view info, std::string_view text) {
    auto result = parse_sequence(info, text);
    if (auto* errors = std::get_if<std::vector<BlockError>>(&result)) {
        ADD_FAILURE() << "unexpected error: " << errors->front().message;
        return {};
    }
    return std::get<SequenceDiagram>(result);
}

Errors errors_of(std::string_view info, std::string_view text) {
    Errors found;
    auto result = parse_sequence(info, text);
    if (auto* errors = std::get_if<std::vector<BlockError>>(&result)) {
        for (const auto& error : *errors) found.emplace_back(error.message, error.line, error.offset);
    }
    return found;
}

const std::string WEB = "Browser -> Server: GET /hello/\nServer -> Server: read the file\nServer --> Browser: 200 OK\n";

TEST(SequenceTest, BrowserAndServerDiagramMatchesTheExpectedMarkup) {
    const auto diagram = parsed("sequence", WEB);
    EXPECT_EQ(diagram.participants, (std::vector<std::string>{"Browser", "Server"}));
    const std::string html = render_sequence(diagram);
    EXPECT_THAT(html, ::testing::StartsWith(
                          "<figure class=\"diagram sequence\">\n<svg viewBox=\"0 0 291.8 176\" width=\"291.8\" "
                          "height=\"176\" font-size=\"13\" direction=\"ltr\" role=\"img\" aria-label=\"Sequence diagram\">\n"
                          "<title>Sequence diagram</title>\n<g class=\"participants\" fill=\"none\" stroke=\"currentColor\">\n"
                          "<rect x=\"4\" y=\"4\" width=\"72.5\" height=\"28\" rx=\"3\"/>\n"
                          "<line x1=\"40.2\" y1=\"32\" x2=\"40.2\" y2=\"172\" stroke-dasharray=\"4 4\" stroke-opacity=\"0.5\"/>\n"));
    EXPECT_THAT(html, HasSubstr("<text x=\"150.2\" y=\"23\">Server</text>\n"));
    // The request, the self loop and the dashed reply.
    EXPECT_THAT(html, HasSubstr("<line x1=\"40.2\" y1=\"62\" x2=\"142.2\" y2=\"62\"/>\n"
                                "<path d=\"M150.2 62 L141.2 57.5 L141.2 66.5 Z\" stroke=\"none\"/>\n"
                                "<text x=\"95.2\" y=\"55\" text-anchor=\"middle\" stroke=\"none\">GET /hello/</text>\n"));
    EXPECT_THAT(html, HasSubstr("<path d=\"M150.2 94 h30 v12 h-22\" fill=\"none\"/>\n"
                                "<path d=\"M152.2 106 L161.2 101.5 L161.2 110.5 Z\" stroke=\"none\"/>\n"
                                "<text x=\"186.2\" y=\"104\" stroke=\"none\">read the file</text>\n"));
    EXPECT_THAT(html, HasSubstr("<line x1=\"150.2\" y1=\"138\" x2=\"48.2\" y2=\"138\" stroke-dasharray=\"6 4\"/>\n"));
    EXPECT_THAT(html, HasSubstr("</g>\n</svg>\n<details class=\"chart-data\"><summary>Steps</summary>\n<ol>\n"
                                "<li>Browser → Server: GET /hello/</li>\n<li>Server → Server: read the file</li>\n"
                                "<li>Server → Browser: 200 OK</li>\n</ol>\n</details>\n</figure>\n"));
}

// A label runs the way its first strong letter does, as HTML's dir="auto" has it; a right-to-left
// one is anchored at its other end, so that it stays in its place. The rest of the diagram runs
// left to right whatever page it stands on.
TEST(SequenceTest, RightToLeftLabelsReadRightToLeftInTheirPlace) {
    const std::string html = render_sequence(parsed("sequence",
                                                    "דפדפן -> שרת: בקשה GET /\n"
                                                    "שרת -> שרת: האם יש תמונה?\n"
                                                    "שרת --> דפדפן: 200 OK (דף HTML)\n"
                                                    "שרת -> Cache: (תמונה) harbor.jpg\n"
                                                    "Cache -> Cache: 42\n"));
    for (const char* expected : {
             " font-size=\"13\" direction=\"ltr\" role=\"img\"",
             "\" direction=\"rtl\">דפדפן</text>\n",
             "\" y=\"23\">Cache</text>\n",
             "\" direction=\"rtl\" text-anchor=\"middle\" stroke=\"none\">בקשה GET /</text>\n",
             "\" direction=\"rtl\" text-anchor=\"end\" stroke=\"none\">האם יש תמונה?</text>\n",
             "\" text-anchor=\"middle\" stroke=\"none\">200 OK (דף HTML)</text>\n",
             "\" direction=\"rtl\" text-anchor=\"middle\" stroke=\"none\">(תמונה) harbor.jpg</text>\n",
             "\" stroke=\"none\">42</text>\n",
             // The steps read from sender to receiver in their own direction.
             "<li><span dir=\"rtl\"><bdi>דפדפן</bdi> ← <bdi>שרת</bdi>: <bdi>בקשה GET /</bdi></span></li>\n",
         }) {
        EXPECT_THAT(html, HasSubstr(expected));
    }
}

TEST(SequenceTest, ReadingErrorsNameTheLineAndByteOffset) {
    const std::string not_a_message = "' is not a message; write: Sender -> Receiver: text";
    const std::vector<std::tuple<std::string, std::string, Errors>> cases = {
        {"sequence", "Browser -> Server: hi\nServer answers\n", {{"'Server answers" + not_a_message, 2, 0}}},
        {"sequence", "\n  -> B: x\nA ->\t\n", {{"'-> B: x" + not_a_message, 2, 2}, {"'A ->" + not_a_message, 3, 0}}},
        {"sequence", "# only a comment\n\n", {{"the diagram has no messages", 0, 0}}},
        {"sequence", "", {{"the diagram has no messages", 0, 0}}},
        {"sequence title = x", "A -> B\n", {{"unknown diagram option 'title'; known: title", 0, 9}}},
        {"sequence title", "A -> B\n", {{"unknown diagram option 'title'; known: title", 0, 9}}},
        {" sequence   caption=x", "A - B\n",
         {{"unknown diagram option 'caption'; known: title", 0, 11}, {"'A - B" + not_a_message, 1, 0}}},
    };
    for (const auto& [info, text, errors] : cases) EXPECT_EQ(errors_of(info, text), errors) << info << " | " << text;
}

TEST(SequenceTest, TitleTakesTheRestOfTheInfoString) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"sequence title=\"Loading a page\"", "Loading a page"},
        {"sequence title=Loading a page", "Loading a page"},
        {"sequence title=\"open", "\"open"},
        {"sequence title=\"", "\""},
        {"sequence title=", ""},
        {"sequence   ", std::nullopt},
        {"sequence", std::nullopt},
    };
    for (const auto& [info, title] : cases) EXPECT_EQ(parsed(info, "A -> B\n").title, title) << info;
}

TEST(SequenceTest, TitleLabelsTheDiagramAndItsCaption) {
    const std::string html = render_sequence(parsed("sequence title=Tom & <Jerry>", "A -> B\n"));
    EXPECT_THAT(html, HasSubstr("aria-label=\"Tom &amp; &lt;Jerry&gt;\">\n<title>Tom &amp; &lt;Jerry&gt;</title>\n"));
    EXPECT_THAT(html, HasSubstr("<figcaption>Tom &amp; &lt;Jerry&gt;</figcaption>\n</figure>\n"));
}

TEST(SequenceTest, MessageLinesSplitAtTheFirstColonAndArrow) {
    const auto diagram = parsed("sequence", "A->B\nA -> B: x: y\nA -> B --> C\n#A -> D\nServer -> server\n");
    EXPECT_EQ(diagram.participants, (std::vector<std::string>{"A", "B", "A -> B", "C", "Server", "server"}));
    ASSERT_EQ(diagram.messages.size(), 4u);
    EXPECT_EQ(diagram.messages[0].text, "");
    EXPECT_FALSE(diagram.messages[0].dashed);
    EXPECT_EQ(diagram.messages[1].text, "x: y");
    EXPECT_TRUE(diagram.messages[2].dashed);
    EXPECT_EQ(diagram.messages[2].from, 2u);
    EXPECT_EQ(diagram.messages[2].to, 3u);
}

TEST(SequenceTest, EmptyMessageTextDrawsNoTextButListsTheStep) {
    const std::string html = render_sequence(parsed("sequence", "A->B\n"));
    EXPECT_THAT(html, Not(HasSubstr("stroke=\"none\">")));
    EXPECT_THAT(html, HasSubstr("<li>A → B: </li>\n"));
}

// Left-to-right names keep their places around the arrow on any page; other names are set apart,
// and the step runs the way its first strong letter does, the arrow pointing from the sender.
TEST(SequenceTest, StepsPointFromSenderToReceiverInTheirOwnDirection) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Server (main) -> DB 2: x", "<li>Server (main) → DB 2: x</li>"},
        {"Browser -> Server: درخواست", "<li>Browser → Server: درخواست</li>"},
        {"דפדפן -> שרת: GET /", "<li><span dir=\"rtl\"><bdi>דפדפן</bdi> ← <bdi>שרת</bdi>: <bdi>GET /</bdi></span></li>"},
        {"Browser -> שרת: בקשה", "<li><span dir=\"ltr\"><bdi>Browser</bdi> → <bdi>שרת</bdi>: <bdi>בקשה</bdi></span></li>"},
        {"Server ישראל -> DB: x", "<li><span dir=\"ltr\"><bdi>Server ישראל</bdi> → <bdi>DB</bdi>: <bdi>x</bdi></span></li>"},
        {"1 -> 2: שלום", "<li><span dir=\"rtl\"><bdi>1</bdi> ← <bdi>2</bdi>: <bdi>שלום</bdi></span></li>"},
        {"<proxy> -> 'B': x", "<li>&lt;proxy&gt; → &#39;B&#39;: x</li>"},
        // An opening bracket before the first letter takes the direction of the page around it.
        {"(proxy) -> B: x", "<li><span dir=\"ltr\"><bdi>(proxy)</bdi> → <bdi>B</bdi>: <bdi>x</bdi></span></li>"},
    };
    for (const auto& [line, step] : cases) {
        EXPECT_THAT(render_sequence(parsed("sequence", line + "\n")), HasSubstr("<ol>\n" + step + "\n</ol>")) << line;
    }
}

// A message to itself is written right of its lifeline: the gap to the next participant, or for
// the last one the right margin, holds the loop and the text (30 + 6 + 7.5 per character + 8).
TEST(SequenceTest, MessagesToThemselvesFitBeforeTheNextParticipant) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Server at 150.25; "read the file" needs 141.5, more than the 110 between names.
        {"Server -> Server: read the file\nServer -> Log: x\n", "<text x=\"291.8\" y=\"23\">Log</text>"},
        {"Server -> Server: ok\nServer -> Log: x\n", "<text x=\"260.2\" y=\"23\">Log</text>"},
        {"Server -> Server: read the file\n", "viewBox=\"0 0 291.8 "},
    };
    for (const auto& [lines, expected] : cases) {
        EXPECT_THAT(render_sequence(parsed("sequence", "Browser -> Server: GET /hello/\n" + lines)), HasSubstr(expected))
            << lines;
    }
}

TEST(SequenceTest, GapsWidenForLongMessageTexts) {
    // One-letter names stand 110 apart; a 20-character text needs 20 × 7.5 + 24 = 174.
    EXPECT_THAT(render_sequence(parsed("sequence", "A -> B: x\n")), HasSubstr("<text x=\"127.8\" y=\"23\">B</text>"));
    EXPECT_THAT(render_sequence(parsed("sequence", "A -> B: 12345678901234567890\n")),
                HasSubstr("<text x=\"191.8\" y=\"23\">B</text>"));
    // A message over two gaps spreads the missing room evenly.
    EXPECT_THAT(render_sequence(parsed("sequence", "A -> B\nB -> C\nA -> C: " + std::string(40, 'x') + "\n")),
                HasSubstr("<text x=\"341.8\" y=\"23\">C</text>"));
}

TEST(SequenceTest, SelfMessageOfTheLastParticipantWidensTheDiagram) {
    // x[0] = 17.75; width = 17.75 + 10 × 7.5 + 44.
    EXPECT_THAT(render_sequence(parsed("sequence", "A -> A: 1234567890\n")),
                HasSubstr("<svg viewBox=\"0 0 136.8 100\" width=\"136.8\" height=\"100\""));
    // The first participant's widens the gap to the next one instead: 17.75 + 119 + 17.75.
    EXPECT_THAT(render_sequence(parsed("sequence", "A -> A: 1234567890\nA -> B\n")), HasSubstr("viewBox=\"0 0 154.5 138\""));
}

// Han, Hangul and kana are drawn one em (13) wide: boxes, gaps and margins count them so.
TEST(SequenceTest, FullWidthNamesAndTextsTakeOneEmACharacter) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        // 브라우저 is 52 wide: its box of 72 starts 4 from the left edge, its centre at 40; 서버
        // stands 110 further; its message to itself needs 4 × 13 + 7.5 + 44 on the right.
        {"브라우저 -> 서버: 요청\n서버 -> 서버: 파일 읽기\n",
         {"<rect x=\"4\" y=\"4\" width=\"72\" height=\"28\" rx=\"3\"/>",
          "<rect x=\"127\" y=\"4\" width=\"46\" height=\"28\" rx=\"3\"/>", "viewBox=\"0 0 253.5 138\""}},
        // Twelve Han characters need 12 × 13 + 24 between the lifelines.
        {"A -> B: 你好世界你好世界你好世界\n", {"<text x=\"197.8\" y=\"23\">B</text>"}},
        // A Japanese message to itself before the next participant: 6 × 13 + 44 right of 客.
        {"客 -> 客: お茶をどうぞ\n客 -> 店: x\n", {"<text x=\"142.5\" y=\"23\">店</text>"}},
    };
    for (const auto& [lines, expected] : cases) {
        const std::string html = render_sequence(parsed("sequence", lines));
        for (const auto& part : expected) EXPECT_THAT(html, HasSubstr(part)) << lines;
    }
}

TEST(SequenceTest, ArrowHeadPointsEitherWay) {
    EXPECT_EQ(arrow_head(100, 50, 1), "<path d=\"M100 50 L91 45.5 L91 54.5 Z\" stroke=\"none\"/>\n");
    EXPECT_EQ(arrow_head(10.25, 50, -1), "<path d=\"M10.2 50 L19.2 45.5 L19.2 54.5 Z\" stroke=\"none\"/>\n");
}

TEST(SequenceTest, TextsAreEscaped) {
    const std::string html = render_sequence(parsed("sequence", "<A> -> 'B': \"hi\" & bye\n"));
    EXPECT_THAT(html, HasSubstr("<li>&lt;A&gt; → &#39;B&#39;: &quot;hi&quot; &amp; bye</li>"));
    EXPECT_THAT(html, HasSubstr(">&lt;A&gt;</text>"));
}

}  // namespace
}  // namespace qel::sequence
