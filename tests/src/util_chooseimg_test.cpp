// `qel util chooseimg`: which files are images, their order, the answer rule and the line printed.
#include <gtest/gtest.h>

#include "program_run.h"
#include "temp_folder.h"
#include "utils.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::TempFolder;

// Writes an empty file, then backdates its modification time by the given minutes. The write
// itself stamps the current time, so the time must be set afterwards. This lets each test fix the
// newest-first order.
void touch(const TempFolder& folder, const std::string& name, int minutes_ago) {
    fs::path file = folder.write(name, "");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
}

// Each case pairs a file name with the exact line expected. The alt text comes from the name
// without its extension, with dashes and tabs turned into spaces, parentheses dropped, and only
// the first letter capitalised. Names with spaces, parentheses or a tab get their destination
// wrapped in angle brackets. For example, "My Photo (2).JPG" gives alt "My photo 2" and
// destination "<My Photo (2).JPG>".
TEST(UtilChooseimg, MarkdownLine) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"tugboat-in-winter.jpg", "![Tugboat in winter](tugboat-in-winter.jpg)"},
        {"My Photo (2).JPG", "![My photo 2](<My Photo (2).JPG>)"},
        {"tug).png", "![Tug](<tug).png>)"},
        {"tug\tboat.png", "![Tug boat](<tug\tboat.png>)"},
        {"laiva\xC3\xA4.png", "![Laivaa](laiva\xC3\xA4.png)"},
    };
    for (const auto& [name, line] : cases) {
        auto made = utils::markdown_image_line(name);
        ASSERT_TRUE(std::holds_alternative<std::string>(made)) << name;
        EXPECT_EQ(std::get<std::string>(made), line);
    }
    // A name holding <, > or a newline must come back as a Diagnostic with code 4001 instead of a
    // line.
    for (std::string_view name : {"a<b.png", "a>b.png", "a\nb.png"}) {
        auto refused = utils::markdown_image_line(name);
        ASSERT_TRUE(std::holds_alternative<Diagnostic>(refused)) << name;
        EXPECT_EQ(std::get<Diagnostic>(refused).code, 4001);
    }
}

// chosen_image turns a typed answer and a count of 40 into a zero-based index. A whole number from
// 1 to 40, even with spaces or a plus sign around it, gives that number minus one: "35" gives 34
// and " +2 " gives 1. Zero, 41, a negative, empty, non-numeric or oversized answer all fall back
// to 0, the first image.
TEST(UtilChooseimg, AnswerRule) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"35", 34}, {" +2 ", 1}, {"0", 0}, {"41", 0}, {"x", 0}, {"", 0}, {"-1", 0}, {"99999999999999999999999", 0},
    };
    for (const auto& [answer, index] : cases) EXPECT_EQ(utils::chosen_image(answer, 40), index) << answer;
}

// When input is piped, the program prints the line for the newest image straight away, and the
// piped 3 is not used as a choice. The result, a-same.png, shows several things: notes.txt and the
// bare ".png" are skipped, a time tie is broken by name, and the path is given relative to pics.
TEST(UtilChooseimg, PipedInputTakesTheNewestAtOnce) {
    TempFolder folder;
    TempFolder captures;
    touch(folder, "pics/old.jpg", 60);
    touch(folder, "pics/b-same.png", 5);
    touch(folder, "pics/a-same.png", 5);
    // Copies one timestamp onto the other so the two are exactly equal; two separate now() calls
    // could differ.
    fs::last_write_time(folder.path() / "pics/b-same.png", fs::last_write_time(folder.path() / "pics/a-same.png"));
    touch(folder, "pics/notes.txt", 0);
    touch(folder, "pics/.png", 0);
    // The trailing shell text pipes an answer of 3 into the program's input.
    Outcome outcome = test_support::run_program({"util", "chooseimg", "pics"}, folder.path(), captures.path(), {},
                                                "printf '3\\n' |");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "![A same](a-same.png)\n");
    EXPECT_EQ(outcome.err, "");
}

// `script` gives the program a terminal for its input and error stream and types the answer.
TEST(UtilChooseimg, AsksAtATerminal) {
    // Without script there is no terminal to prompt on, so the test is skipped.
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script program to give a terminal";
    TempFolder folder;
    TempFolder captures;
    // img1 is the oldest (99 minutes) and img40 the newest (60 minutes). Listed newest first,
    // number n is img(41-n): 30 is img11 and 35 is img6.
    for (int i = 1; i <= 40; ++i) touch(folder, "img" + std::to_string(i) + ".png", 100 - i);
    // script -qec runs the command under a pseudo-terminal and discards its typescript to
    // /dev/null. What the terminal shows, namely the list, the prompt and the result line, is
    // redirected into out.
    const std::string command = "cd " + paths::shell_quote_path(folder.path().string()) + " && printf '35\\n' | script -qec " +
                                paths::shell_quote_path(std::string(QEL_BINARY) + " util chooseimg") + " /dev/null > " +
                                paths::shell_quote_path((captures.path() / "out").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string shown = test_support::read_all(captures.path() / "out");
    // Only 30 entries are shown: number 30 appears, 31 does not. Yet the answer 35 still picks
    // img6 from beyond the shown list.
    EXPECT_NE(shown.find(" 30  img11.png"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" 31  "), std::string::npos) << shown;
    // The prompt's default of 1 matches the fallback to index 0.
    EXPECT_NE(shown.find("Number of the image [1]: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("![Img6](img6.png)"), std::string::npos) << shown;
}

// Extension matching ignores case, so .WebP counts while .md does not. With input from /dev/null,
// the single image is printed without a prompt.
TEST(UtilChooseimg, ExtensionsIgnoreCase) {
    TempFolder folder;
    TempFolder captures;
    touch(folder, "photo.WebP", 0);
    touch(folder, "notes.md", 0);
    Outcome outcome = test_support::run_program({"util", "chooseimg"}, folder.path(), captures.path(), {}, "exec </dev/null;");
    EXPECT_EQ(outcome.out, "![Photo](photo.WebP)\n");
}

// A missing folder and a folder holding only ".png" both end with status 1. The 4001 message names
// the folder with a trailing slash, and nothing goes to stdout.
TEST(UtilChooseimg, NoImages) {
    TempFolder folder;
    TempFolder captures;
    touch(folder, "empty/.png", 0);
    for (std::string dir : {"nosuchdir", "empty"}) {
        Outcome outcome = test_support::run_program({"util", "chooseimg", dir}, folder.path(), captures.path(), {},
                                                    "exec </dev/null;");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "error[qel4001 image]: no images in " + dir + "/\n");
        EXPECT_EQ(outcome.out, "");
    }
}

}  // namespace
}  // namespace qel
