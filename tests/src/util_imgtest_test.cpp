// `qel util imgtest` on generated images, inside and outside a project.
#include <gtest/gtest.h>

#include <regex>

#include "image_fixtures.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_all;
using test_support::TempFolder;

// The six AVIF versions expected for every input, one per quality named in each file.
const std::vector<std::string> AVIF_FILES{"avif-q40.avif", "avif-q50.avif", "avif-q60.avif",
                                          "avif-q72.avif", "avif-q80.avif", "avif-q90.avif"};

// Lists only the top-level names and sorts them, so comparisons don't depend on directory order.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Encodes a marked RGB test picture of the given size as PNG bytes ready to write to disk.
std::string png_file(std::uint32_t width, std::uint32_t height) {
    return test_support::png_bytes(test_support::marked_rgb(width, height), width, height, false);
}

// Prepends "util imgtest" to the words and runs the program in folder, with a captures folder made
// for this run alone.
Outcome imgtest(const fs::path& folder, std::vector<std::string> words) {
    TempFolder captures;
    words.insert(words.begin(), {"util", "imgtest"});
    return test_support::run_program(words, folder, captures.path());
}

// Run from content/deep with a path relative to it. Inside a project, output goes to
// .qel/cache/imgtest/<stem> at the project root. A JPEG input also gets three JPEG versions. The
// expected 1200×900 comes from scaling 4000×3000 to 1200 wide while keeping 4:3.
TEST(UtilImgtest, LargeJpegInAProject) {
    TempFolder project;
    project.write("qel.toml", "");
    test_support::write_file(project.path() / "pics/tug.jpg", test_support::jpeg_bytes(4000, 3000));
    fs::create_directories(project.path() / "content/deep");
    Outcome outcome = imgtest(project.path() / "content/deep", {"../../pics/tug.jpg"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const fs::path output = project.path() / ".qel/cache/imgtest/tug";
    std::vector<std::string> expected = AVIF_FILES;
    expected.insert(expected.end(), {"index.html", "jpeg-q70.jpg", "jpeg-q82.jpg", "jpeg-q90.jpg", "reference.png"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(output), expected);
    const std::string page = read_all(output / "index.html");
    EXPECT_NE(page.find("<h1>imgtest: tug.jpg, 1200\u00d7900 px</h1>"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"jpeg-q82.jpg\" width=\"1200\" height=\"900\" alt=\"\">"), std::string::npos);
    // Progress goes to stderr, naming the input exactly as it was typed.
    EXPECT_EQ(outcome.err, "Encoding test versions of ../../pics/tug.jpg...\n");
    // stdout begins with the reference row: a padded name column, then the size in KB with one
    // decimal. The next row's label must be followed by twelve spaces.
    EXPECT_TRUE(std::regex_search(outcome.out, std::regex("^  Reference \\(lossless PNG\\)      +[0-9]+\\.[0-9] KB\n"
                                                          "  AVIF quality 40 {12}")))
        << outcome.out;
    // The closing hint is relative to the folder the command ran in, hence the ../../ prefix.
    EXPECT_TRUE(outcome.out.ends_with("Compare them in a browser: ../../.qel/cache/imgtest/tug/index.html\n"));
    // Decodes reference.png again with the resize loader, where a false return means success. The
    // reference must have the scaled 1200×900 size.
    images::WorkerBuffers reference;
    ASSERT_FALSE(resize::load_linear_image(read_all(output / "reference.png"), reference.source));
    EXPECT_EQ(reference.source.width, 1200u);
    EXPECT_EQ(reference.source.height, 900u);
}

// Outside a project, output goes to qel-imgtest-<stem> in the working folder, where the stem
// "photo" comes from "photo.PNG". A PNG gets no JPEG versions, and "--width=+640" is accepted,
// scaling 800×600 to 640×480. The second round must succeed over the existing folder and leave the
// same files.
TEST(UtilImgtest, PngOutsideAProjectTwice) {
    TempFolder folder;
    test_support::write_file(folder.path() / "pics/photo.PNG", png_file(800, 600));
    for (int round = 0; round < 2; ++round) {
        Outcome outcome = imgtest(folder.path(), {"pics/photo.PNG", "--width=+640"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::vector<std::string> expected = AVIF_FILES;
        expected.insert(expected.end(), {"index.html", "reference.png"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_in(folder.path() / "qel-imgtest-photo"), expected);
        EXPECT_EQ(outcome.out.find("JPEG"), std::string::npos);
        EXPECT_NE(read_all(folder.path() / "qel-imgtest-photo/index.html").find("photo.PNG, 640\u00d7480 px"),
                  std::string::npos);
    }
}

// A width above the source keeps the source size, so 300×200 stays 300×200. Scaling 1000×1 to 500
// gives a height of 0.5, which must become 1. Scaling 301×201 to 150 gives 201×150/301 ≈ 100.17,
// shown as 100.
TEST(UtilImgtest, SizeOfTheVersions) {
    struct Case {
        std::string_view name;
        std::uint32_t width;
        std::uint32_t height;
        std::string option;
        std::string expected;
    };
    const Case cases[] = {
        {"smaller than the test width", 300, 200, "--width=8000", "300\u00d7200"},
        {"never zero high", 1000, 1, "--width=500", "500\u00d71"},
        {"rounded half up", 301, 201, "--width=150", "150\u00d7100"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        test_support::write_file(folder.path() / "a.png", png_file(c.width, c.height));
        Outcome outcome = imgtest(folder.path(), {"a.png", c.option});
        ASSERT_EQ(outcome.status, 0) << c.name << outcome.err;
        EXPECT_NE(read_all(folder.path() / "qel-imgtest-a/index.html").find("a.png, " + c.expected + " px"),
                  std::string::npos)
            << c.name;
    }
}

// --width must be a positive whole number: letters, -5, 0 and 4294967296 are refused with 1006, in
// both the "--width=N" and "--width N" forms. A missing file and a folder both get "no such file".
// Only the first stderr line is compared.
TEST(UtilImgtest, Refusals) {
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {{"a.png", "--width=abc"}, "error[qel1006 usage]: --width needs a number of pixels, not 'abc'\n"},
        {{"a.png", "--width=-5"}, "error[qel1006 usage]: --width needs a number of pixels, not '-5'\n"},
        {{"a.png", "--width", "0"}, "error[qel1006 usage]: --width needs a number of pixels, not '0'\n"},
        {{"a.png", "--width=4294967296"}, "error[qel1006 usage]: --width needs a number of pixels, not '4294967296'\n"},
        {{"missing.png"}, "error[qel4001 image]: no such file: missing.png\n"},
        {{"pics"}, "error[qel4001 image]: no such file: pics\n"},
    };
    TempFolder folder;
    test_support::write_file(folder.path() / "a.png", png_file(4, 4));
    fs::create_directories(folder.path() / "pics");
    for (const Case& c : cases) {
        Outcome outcome = imgtest(folder.path(), c.words);
        EXPECT_EQ(outcome.status, 1) << c.err;
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1), c.err);
    }
    // No output folder may exist after all the refusals, so every check runs before anything is
    // written.
    EXPECT_FALSE(fs::exists(folder.path() / "qel-imgtest-a"));
}

// An undecodable file fails with a 4001 diagnostic prefixed by its name, and no index.html is
// written.
TEST(UtilImgtest, UndecodableImageWritesNoPage) {
    TempFolder folder;
    folder.write("broken.jpg", "not a JPEG");
    Outcome outcome = imgtest(folder.path(), {"broken.jpg"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("broken.jpg: error[qel4001 image]: "), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(folder.path() / "qel-imgtest-broken/index.html"));
}

// .qel/cache is a link to a folder outside the project. Creating output through it must fail with
// 9001 and leave the outside folder empty.
TEST(UtilImgtest, NoWritesThroughLinksOutOfTheProject) {
    TempFolder project;
    TempFolder outside;
    project.write("qel.toml", "");
    test_support::write_file(project.path() / "a.png", png_file(4, 4));
    fs::create_directories(project.path() / ".qel");
    fs::create_directory_symlink(outside.path(), project.path() / ".qel/cache");
    Outcome outcome = imgtest(project.path(), {"a.png"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "error[qel9001 internal]: can't create .qel/cache/imgtest/a/: it leads out of the project\n");
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
}  // namespace qel
