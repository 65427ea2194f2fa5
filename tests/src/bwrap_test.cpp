/*
 * Tests how the bwrap command line for running a program in a sandbox is built. The binds depend
 * on the program file: a 64-bit ELF whose first program header names an interpreter gets the
 * system library folders, and any other file does not. The tests also check how the words are
 * quoted and wrapped for a shell, which words are dropped before the rest are forwarded, and how
 * bwrap is found on PATH. Files live in a TempFolder, and PATH is put back after the test changes
 * it.
 */
#include "bwrap.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

// A file of `size` bytes that looks like a 64-bit ELF program with one program header entry.
void write_elf(const fs::path& file, std::uint32_t entry_type, std::size_t size = 64 + 56) {
    // The ELF header fields used are the class byte at 4 (2 means 64-bit), the program header
    // offset at 32, the entry size at 54 and the entry count at 56. The first entry's type starts
    // at 64, where 3 is PT_INTERP and 1 is PT_LOAD.
    std::string bytes(size, '\0');
    bytes.replace(0, 4, "\x7F" "ELF");
    bytes[4] = 2;
    bytes[32] = 64;  // program headers start right after the file header
    bytes[54] = 56;  // entry size
    bytes[56] = 1;   // one entry
    // The type field takes bytes 64 to 67, so it is only written when all four fit; a 66-byte file
    // leaves the type zero.
    if (size >= 68) bytes[64] = static_cast<char>(entry_type);
    std::ofstream(file, std::ios::binary) << bytes;
}

// The command must hold "/etc/localtime" with its destination after it; the result is every word
// after that destination.
Words tail_after_localtime(const Words& command) {
    auto at = std::find(command.begin(), command.end(), "/etc/localtime");
    return Words(at + 2, command.end());
}

TEST(BwrapCommand, ProgramWithInterpreterGetsLibraryFolders) {
    test_support::TempFolder folder;
    fs::path program = folder.path() / "qel";
    write_elf(program, 3);
    // The last argument is false, so the expected words have no --share-net.
    Words command = bwrap::bwrap_command(program, "/p", "/p/content", Words{"build", "--today", "2026-10-12"}, false);
    Words expected{"bwrap", "--ro-bind", program.string(), program.string(), "--bind", "/p", "/p",
                   "--ro-bind-try", "/lib", "/lib", "--ro-bind-try", "/lib64", "/lib64",
                   "--ro-bind-try", "/usr/lib", "/usr/lib", "--ro-bind-try", "/usr/lib64", "/usr/lib64",
                   "--ro-bind-try", "/etc/localtime", "/etc/localtime", "--chdir", "/p/content",
                   "--dev", "/dev", "--unshare-all", "--die-with-parent", program.string(),
                   "build", "--today", "2026-10-12"};
    EXPECT_EQ(command, expected);
}

TEST(BwrapCommand, OtherProgramsGetNoLibraryFolders) {
    test_support::TempFolder folder;
    fs::path program = folder.path() / "qel";
    // The unary plus turns each captureless lambda into a function pointer, so the braced list has
    // one element type.
    for (auto write : {+[](const fs::path& file) { write_elf(file, 1); },
                       +[](const fs::path& file) { write_elf(file, 3, 66); },
                       // The interpreter entry is cut short by the end of the file.
                       +[](const fs::path& file) { write_elf(file, 3, 64 + 55); },
                       +[](const fs::path& file) { std::ofstream(file) << "MZ\x90\x00 a PE program"; }}) {
        write(program);
        // Passing true adds --share-net right after --unshare-all.
        Words command = bwrap::bwrap_command(program, "/p", "/p", Words{"preview"}, true);
        // Words 0 to 6 are bwrap, the program bind and the project bind, so the localtime bind
        // comes next only when no library folder is bound.
        EXPECT_EQ(command[7], "--ro-bind-try");
        EXPECT_EQ(command[8], "/etc/localtime");
        EXPECT_EQ(tail_after_localtime(command),
                  (Words{"--chdir", "/p", "--dev", "/dev", "--unshare-all", "--share-net", "--die-with-parent",
                         program.string(), "preview"}));
    }
    // A program file that does not exist also gets no library folders.
    EXPECT_EQ(bwrap::bwrap_command(folder.path() / "missing", "/p", "/p", Words{}, false)[7], "--ro-bind-try");
}

TEST(ShellQuoteCommand, QuotesWordsThatNeedIt) {
    // Words with only plain characters stay bare, and the empty word becomes ''. An embedded quote
    // closes the quoted run, is escaped and reopens it.
    EXPECT_EQ(bwrap::shell_quote_command(Words{"qel", "new", "My page", "it's", "", "a=b,c:d+e@f"}),
              "qel new 'My page' 'it'\\''s' '' a=b,c:d+e@f");
    // A project folder whose name holds a terminal's escape: the line shows no control character.
    EXPECT_EQ(bwrap::shell_quote_command(Words{"--bind", "/p/x\x1b]0;t\x07"}),
              "--bind '/p/x'\"$(printf '\\033')\"']0;t'\"$(printf '\\007')\"");
}

TEST(ShellQuoteCommand, BreaksLinesOnlyBeforeLongOptions) {
    Words words{"bwrap", "--ro-bind", "/a/very/long/path/to/the/program/qel", "/a/very/long/path/to/the/program/qel",
                "--bind", "/project", "/project", "-x", "--chdir", "/p"};
    EXPECT_EQ(bwrap::shell_quote_command(words),
              "bwrap --ro-bind /a/very/long/path/to/the/program/qel /a/very/long/path/to/the/program/qel \\\n"
              "  --bind /project /project -x --chdir /p");
    // A 72-character option: the first word never gets a break before it, and the second does.
    std::string long_option = "--" + std::string(70, 'x');
    EXPECT_EQ(bwrap::shell_quote_command(Words{long_option, "a", long_option}), long_option + " a \\\n  " + long_option);
}

TEST(ForwardedArgs, DropsEveryBwrapWord) {
    // Only "--bwrap" and "--bwrap=" words are dropped; "--bwrapper" is forwarded.
    EXPECT_EQ(main::forwarded_args(Words{"--bwrap", "build", "--bwrap=yes", "--today", "2026-10-12", "--bwrapper"}),
              (Words{"build", "--today", "2026-10-12", "--bwrapper"}));
    EXPECT_EQ(main::forwarded_args(Words{"build", "--bwrap"}), main::forwarded_args(Words{"--bwrap", "build"}));
}

TEST(FindBwrap, TakesTheFirstFileOnPathAsAnAbsolutePath) {
    test_support::TempFolder folder;
    // The first PATH entry holds a folder named bwrap, which is skipped. The file in the second
    // entry is created without being made executable.
    fs::create_directories(folder.path() / "one" / "bwrap");
    fs::create_directories(folder.path() / "two");
    std::ofstream(folder.path() / "two" / "bwrap") << "";
    const char* saved = std::getenv("PATH");
    std::string saved_path = saved ? saved : "";
    setenv("PATH", ("/nonexistent:" + (folder.path() / "one").string() + ":" + (folder.path() / "two").string()).c_str(), 1);
    EXPECT_EQ(bwrap::find_bwrap(), folder.path() / "two" / "bwrap");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(bwrap::find_bwrap(), std::nullopt);
    unsetenv("PATH");
    EXPECT_EQ(bwrap::find_bwrap(), std::nullopt);
    // If PATH was unset before the test, it stays unset.
    if (saved) setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace qel
