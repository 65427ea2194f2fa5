/*
 * Tests for the path helpers in paths.h, which display paths relative to a working folder or to
 * HOME, quote them for a POSIX shell, and read files only when they are regular and within a size
 * limit. The Paths fixture fixes the working folder at /work/site, which need not exist, and
 * restores HOME, so every display expectation can be written as a literal string. Quoted words are
 * also run through a real /bin/sh to check they come back byte for byte. The file tests build
 * their inputs in a TempFolder, and the FoundFile cases change a file after its identity was taken
 * to check that it is then refused.
 */
#include "paths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "memory_limit.h"
#include "temp_folder.h"
#include "text.h"

namespace qel {
namespace {

class Paths : public testing::Test {
protected:
    void SetUp() override {
        // Relative paths in the display tests resolve against this folder, so "blog" stands for
        // /work/site/blog.
        paths::set_working_folder("/work/site");
        // Kept so TearDown can undo the setenv calls made by the tests; otherwise later tests in
        // the same process would see a changed HOME.
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
    }
    void TearDown() override {
        // With "." as the working folder, absolute paths are shown unchanged.
        paths::set_working_folder(".");
        if (saved_home_) {
            setenv("HOME", saved_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    std::optional<std::string> saved_home_;
};

TEST_F(Paths, RelativeDisplay) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/work/site/content/a/index.md", "content/a/index.md"},
        {"/work/site", "."},
        {"/work/site/", "."},
        {"/work/other/x", "../other/x"},
        {"/x", "../../x"},
        {"/work/site2/x", "../site2/x"},
        {"/work//site/./a", "a"},
        {"content/a", "content/a"},
        {"../content/../a", "../content/../a"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(paths::relative_display(path), shown) << path;
    // A byte that is not valid UTF-8 is shown as the replacement character U+FFFD.
    EXPECT_EQ(paths::relative_display("/work/site/\xFF.md"), "\uFFFD.md");
    paths::set_working_folder(".");
    EXPECT_EQ(paths::relative_display("/work/site/a"), "/work/site/a");
}

TEST_F(Paths, FolderDisplay) {
    EXPECT_EQ(paths::folder_display("/work/site"), "./");
    EXPECT_EQ(paths::folder_display("/work/site/public"), "public/");
    // folder_display always ends in "/", and the working folder itself becomes "./".
    EXPECT_EQ(paths::folder_display("public/"), "public/");
    EXPECT_EQ(paths::folder_display("/work/other"), "../other/");
}

TEST_F(Paths, SlashPath) {
    EXPECT_EQ(paths::slash_path("/work/site/content", "/work/site/content/blog/post/index.md"), "blog/post/index.md");
    EXPECT_EQ(paths::slash_path("/work/site/content", "/work/site/content"), "");
    // "contents" only shares a string prefix with "content", so the path is returned whole instead
    // of an empty or broken remainder.
    EXPECT_EQ(paths::slash_path("/work/site/content", "/work/site/contents/a"), "/work/site/contents/a");
    // Both arguments are normalized, so "./" and "//" drop out of the result.
    EXPECT_EQ(paths::slash_path("content", "content/./a//b"), "a/b");
}

TEST_F(Paths, HomeDisplay) {
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(paths::home_display("/home/u"), "~");
    EXPECT_EQ(paths::home_display("/home/u/sites/blog"), "~/sites/blog");
    EXPECT_EQ(paths::home_display("/home/user2/x"), "/home/user2/x");
    // A relative path is first made absolute against the working folder; it is not under /home/u,
    // so no "~" appears.
    EXPECT_EQ(paths::home_display("blog"), "/work/site/blog");
    setenv("HOME", "/work", 1);
    // With HOME set to /work, the resolved /work/site/blog now lies under HOME and gets the "~/"
    // prefix.
    EXPECT_EQ(paths::home_display("blog"), "~/site/blog");
    // An empty or root HOME turns off the "~" shortening, so every path stays absolute.
    for (const char* home : {"", "/"}) {
        setenv("HOME", home, 1);
        EXPECT_EQ(paths::home_display("/home/u/x"), "/home/u/x");
    }
    unsetenv("HOME");
    EXPECT_EQ(paths::home_display("/home/u/x"), "/home/u/x");
}

TEST_F(Paths, ShellQuotePath) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"my-site/index.md", "my-site/index.md"},
        {"My Site", "'My Site'"},
        {"it's", "'it'\\''s'"},
        {"~/My Site", "'~/My Site'"},
        {"~/blog", "'~/blog'"},
        {"~user/blog", "'~user/blog'"},
        {"~", "'~'"},
        {"caf\u00e9", "'caf\u00e9'"},
        {"", ""},
        {"$HOME", "'$HOME'"},
        {"caf\xE9", "'caf'\"$(printf '\\351')\""},
        {"it's caf\xE9\\", "'it'\\''s caf'\"$(printf '\\351')\"'\\'"},
        {"a\x1b[31m\nb", "'a'\"$(printf '\\033')\"'[31m\nb'"},
        {"\t\r", "\"$(printf '\\011\\015')\""},
        {"-t..x", "./-t..x"},
        {"-a b", "'./-a b'"},
        {"~/-x", "'~/-x'"},
        {"rlo\u202Ecod.exe", "'rlo'\"$(printf '\\342\\200\\256')\"'cod.exe'"},
        {"\u2067\u200E\u061C", "\"$(printf '\\342\\201\\247\\342\\200\\216\\330\\234')\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(paths::shell_quote_path(text), quoted) << text;
    EXPECT_EQ(paths::shell_quoted_display_path("/work/site/My Site"), "'My Site'");
    EXPECT_EQ(paths::shell_quoted_display_path("/work/site/caf\xE9"), "'caf'\"$(printf '\\351')\"");
    // The display path is quoted the same way, including the "./" in front of a leading "-".
    EXPECT_EQ(paths::shell_quoted_display_path("/work/site/-x"), "./-x");
}

TEST_F(Paths, ShellQuotedHomePathKeepsTheNamesBytes) {
    setenv("HOME", "/home/u", 1);
    // Only the "~/" prefix is left unquoted so the shell expands it; the rest of the name is
    // quoted byte for byte.
    EXPECT_EQ(paths::shell_quoted_home_path("/home/u"), "~");
    EXPECT_EQ(paths::shell_quoted_home_path("/home/u/My Site"), "~/'My Site'");
    EXPECT_EQ(paths::shell_quoted_home_path("/home/u/caf\xE9"), "~/'caf'\"$(printf '\\351')\"");
    // A folder literally named "~" inside HOME is quoted, so only the leading "~" expands.
    EXPECT_EQ(paths::shell_quoted_home_path("/home/u/~/x"), "~/'~/x'");
    // Outside HOME the path is quoted whole.
    EXPECT_EQ(paths::shell_quoted_home_path("/srv/it's"), "'/srv/it'\\''s'");
}

// Read back by dash's /bin/sh, which has no $'...', and shown as they are: no quoted word holds a
// character that diagnostics escape, so what a person sees is what the shell runs.
TEST_F(Paths, AShellReadsQuotedWordsBackByteForByte) {
    const std::string words[] = {"My Site", "it's", "caf\xE9 \xC3", "a\x1b[31m\n\tb\\", "\u009b'\\x41", "$(x) `y`",
                                 "x'\n",   "\r\n\n", "%s\\n%", "\xFF\t", "a\u202Eb\u2066c\u200F"};
    test_support::TempFolder folder;
    const std::filesystem::path file = folder.path() / "word";
    for (const std::string& word : words) {
        // escape_controls, allowing only newline, must leave the quoted word unchanged, so the
        // quoted form holds no other character that diagnostics would escape.
        EXPECT_EQ(text::escape_controls(paths::shell_quote(word), "\n"), paths::shell_quote(word)) << word;
        const std::string command = "printf %s " + paths::shell_quote(word) + " > " + paths::shell_quote(file.string());
        // The command is quoted once more for "/bin/sh -c", so each word goes through two levels
        // of shell quoting before printf writes it to the file.
        ASSERT_EQ(std::system(("/bin/sh -c " + paths::shell_quote(command)).c_str()), 0) << command;
        std::ifstream read(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), word) << command;
    }
}

// Flattens the read result into one string, with "read: " in front of the content so content can
// never equal a failure message.
std::string read_outcome(const std::filesystem::path& path, std::uint64_t limit, paths::Links links) {
    auto read = paths::read_regular_file(path, limit, links);
    if (auto* bytes = std::get_if<std::string>(&read)) return "read: " + *bytes;
    return std::get<paths::ReadFailure>(read).message;
}

// Only regular files are read, never more than the limit, so no input can block or exhaust memory.
TEST(ReadRegularFile, RefusesWhatIsNotAFileOfTheRightSize) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder;
    const fs::path& dir = folder.path();
    std::ofstream(dir / "small") << "four";
    // A FIFO with no writer would block an open or read, so it must be refused before reading.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A link to /dev/zero would never reach end of file, so a device must be refused even when
    // reached through a link.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink("small", dir / "link");
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "sparse").close();
    // The sparse file reports 3 MiB + 1 bytes without taking disk space.
    fs::resize_file(dir / "sparse", 3 * 1024 * 1024 + 1);
    using paths::Links;
    EXPECT_EQ(read_outcome(dir / "small", 4, Links::Follow), "read: four");
    // Sizes in the message are rounded up to whole MB. A 4-byte file with a 3-byte limit therefore
    // reads "1 MB; the limit is 1 MB".
    EXPECT_EQ(read_outcome(dir / "small", 3, Links::Follow), "the file is too large (1 MB; the limit is 1 MB)");
    // 3 * 1024 * 1024 + 1 bytes rounds up to 4 MB, one byte over the 3 MB limit.
    EXPECT_EQ(read_outcome(dir / "sparse", 3 * 1024 * 1024, Links::Follow), "the file is too large (4 MB; the limit is 3 MB)");
    EXPECT_EQ(read_outcome(dir / "pipe", 100, Links::Follow), "not a regular file");
    EXPECT_EQ(read_outcome(dir / "zero", 100, Links::Follow), "not a regular file");
    EXPECT_EQ(read_outcome(dir / "folder", 100, Links::Follow), "not a regular file");
    EXPECT_EQ(read_outcome(dir / "link", 100, Links::Follow), "read: four");
    EXPECT_EQ(read_outcome(dir / "link", 100, Links::Refuse), "not a regular file");
    // A failed open yields the system's error text.
    EXPECT_EQ(read_outcome(dir / "missing", 100, Links::Follow), "No such file or directory");
    // read_file_start returns at most the given count of bytes: 2 here, giving "fo".
    auto start = paths::read_file_start(dir / "small", 2);
    EXPECT_EQ(std::get<paths::FileBytes>(start).bytes, "fo");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "link").c_str(), &info), 0);
    // Through the link the target is read, and its nanosecond modification time from stat must
    // come back as FileBytes::modified.
    auto whole = paths::read_regular_file_timed(dir / "link");
    EXPECT_EQ(std::get<paths::FileBytes>(whole).bytes, "four");
    EXPECT_EQ(std::get<paths::FileBytes>(whole).modified.time_since_epoch(),
              std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
}

// A file below the limit that the system has no memory for is a failure too, never an exception
// that would end the program.
TEST(ReadRegularFile, MemoryTheSystemRefusesIsAFailure) {
    test_support::TempFolder folder;
    const std::filesystem::path file = folder.path() / "sparse";
    std::ofstream(file).close();
    std::filesystem::resize_file(file, 600 * 1024 * 1024);
    // The file is 600 MiB, under the 1 GiB read limit, but the 256 MiB memory limit makes the
    // allocation for its content fail.
    std::optional<test_support::MemoryLimit> tight(256 * 1024 * 1024);
    ASSERT_TRUE(tight->set());
    auto read = paths::read_regular_file(file, 1024 * 1024 * 1024);
    // The limit object is destroyed before any ASSERT can leave the test early.
    tight.reset();
    ASSERT_TRUE(std::holds_alternative<paths::ReadFailure>(read));
    EXPECT_EQ(std::get<paths::ReadFailure>(read).message, "not enough memory to read it (600 MB)");
    // cannot_hold() marks this failure as lack of memory rather than size or file type.
    EXPECT_TRUE(std::get<paths::ReadFailure>(read).cannot_hold());
}

// A file found earlier is read again only while it is still that file: whatever took its place,
// a link to a secret above all, is refused before a byte of it is read.
struct FoundCase {
    std::string name;
    // What happens to content/a.txt (found as a file) and content/b.txt (found as a link to
    // shared/b.txt) after they were found.
    std::function<void(const std::filesystem::path& project)> change;
    // Whether the file is still the one found, so the read must succeed.
    bool same;
};

// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const FoundCase& found, std::ostream* out) { *out << found.name; }

class FoundFile : public testing::TestWithParam<FoundCase> {};

TEST_P(FoundFile, IsReadOnlyWhileItIsTheFileFound) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder;
    const fs::path project = folder.path() / "project";
    fs::create_directories(project / "content");
    fs::create_directories(project / "shared");
    std::ofstream(folder.path() / "id_rsa") << "KEY\n";
    std::ofstream(project / ".env") << "TOKEN=secret\n";
    std::ofstream(project / "content/a.txt") << "public a\n";
    std::ofstream(project / "shared/b.txt") << "public b\n";
    fs::create_symlink("../shared/b.txt", project / "content/b.txt");
    // stat follows links, so for b the identity taken is that of shared/b.txt; through_link
    // records that b was reached through a link.
    auto identity = [](const fs::path& path, bool through_link) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return paths::identity_of(info, through_link);
    };
    const paths::FileIdentity a = identity(project / "content/a.txt", false);
    const paths::FileIdentity b = identity(project / "content/b.txt", true);
    GetParam().change(project);
    auto outcome = [](std::variant<paths::FileBytes, paths::ReadFailure> read) {
        if (auto* bytes = std::get_if<paths::FileBytes>(&read)) return bytes->bytes;
        return std::get<paths::ReadFailure>(read).message;
    };
    // The failure message expected whenever the file is no longer the one found.
    const std::string changed(paths::CHANGED_FILE_TEXT);
    const std::string read_a = outcome(paths::read_found_file(project / "content/a.txt", a));
    const std::string read_b = outcome(paths::read_found_file_start(project / "content/b.txt", b, 6));
    EXPECT_EQ(read_a, GetParam().same ? "public a\n" : changed);
    EXPECT_EQ(read_b, GetParam().same ? "public" : changed);
    // Opening for a descriptor must obey the same check as reading.
    EXPECT_EQ(std::holds_alternative<Descriptor>(paths::open_found_file(project / "content/a.txt", a)), GetParam().same);
}

// Remove then link: the path briefly does not exist, which these tests do not rely on.
void replace_by_link(const std::filesystem::path& path, const std::filesystem::path& target) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
}

// As an editor saves: a new file renamed over the old one.
void replace_by_file(const std::filesystem::path& path, std::string_view text) {
    // "public a\n" and "secret a\n" are both 9 bytes, so size alone cannot tell the new file from
    // the old.
    const std::filesystem::path saved = path.string() + ".saved";
    std::ofstream(saved) << text;
    std::filesystem::rename(saved, path);
}

// The name generator turns each case's name into the test name, so names must be unique and use
// only identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Changes, FoundFile,
    testing::Values(
        FoundCase{"Unchanged", [](const std::filesystem::path&) {}, true},
        FoundCase{"TouchedOnly",
                  [](const std::filesystem::path& project) {
                      // Only the modification time changes, to the clock's epoch, and the file
                      // must still count as the one found.
                      std::filesystem::last_write_time(project / "content/a.txt", std::filesystem::file_time_type{});
                      std::filesystem::last_write_time(project / "shared/b.txt", std::filesystem::file_time_type{});
                  },
                  true},
        FoundCase{"SwappedForLinksToADotfile",
                  [](const std::filesystem::path& project) {
                      replace_by_link(project / "content/a.txt", "../.env");
                      replace_by_link(project / "content/b.txt", "../.env");
                  },
                  false},
        FoundCase{"SwappedForLinksOutOfTheProject",
                  [](const std::filesystem::path& project) {
                      replace_by_link(project / "content/a.txt", "../../id_rsa");
                      replace_by_link(project / "content/b.txt", "../../id_rsa");
                  },
                  false},
        FoundCase{"ReplacedByOtherFilesOfTheSameSize",
                  [](const std::filesystem::path& project) {
                      replace_by_file(project / "content/a.txt", "secret a\n");
                      replace_by_file(project / "shared/b.txt", "secret b\n");
                  },
                  false},
        FoundCase{"GrownInPlace",
                  [](const std::filesystem::path& project) {
                      // Appending keeps the same file but changes its size, and it must then be
                      // refused.
                      std::ofstream(project / "content/a.txt", std::ios::app) << "more\n";
                      std::ofstream(project / "shared/b.txt", std::ios::app) << "more\n";
                  },
                  false}),
    [](const testing::TestParamInfo<FoundCase>& info) { return info.param.name; });

TEST(LinkTarget, TellsInsideOutsideBrokenAndLoops) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder;
    // Canonical form keeps links out of the root itself, so a link target can be compared directly
    // with the project path.
    fs::path root = fs::canonical(folder.path());
    fs::create_directory(root / "project");
    std::ofstream(root / "project" / "file") << "x";
    std::ofstream(root / "secret") << "x";
    fs::create_symlink("file", root / "project" / "inside");
    fs::create_symlink("../secret", root / "project" / "outside");
    fs::create_symlink("nowhere", root / "project" / "broken");
    // A link that points at itself never resolves and must be reported as Loop, not Broken.
    fs::create_symlink("loop", root / "project" / "loop");
    const fs::path project = root / "project";
    EXPECT_EQ(paths::link_target(project / "file", project), paths::LinkTarget::NotALink);
    EXPECT_EQ(paths::link_target(project / "inside", project), paths::LinkTarget::Inside);
    EXPECT_EQ(paths::link_target(project / "outside", project), paths::LinkTarget::Outside);
    EXPECT_EQ(paths::link_target(project / "broken", project), paths::LinkTarget::Broken);
    EXPECT_EQ(paths::link_target(project / "loop", project), paths::LinkTarget::Loop);
}

}  // namespace
}  // namespace qel
