/*
 * Re-runs qel inside bubblewrap: rerun finds the running program through /proc/self/exe and the
 * project folder, builds the argument list with bwrap_command, prints it quoted across lines with
 * shell_quote_command, then spawns the bwrap found on PATH and waits for its status. The sandbox
 * binds the program read-only and the project read-write at their own paths, adds the system
 * library folders only when the program's ELF header names an interpreter, and unshares everything
 * but, for preview, the network.
 */
#include "bwrap.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hints.h"
#include "paths.h"

// posix_spawn passes this to the child, so the sandboxed run inherits qel's environment.
extern char** environ;

namespace qel::bwrap {
namespace {

namespace fs = std::filesystem;

// The length a printed line may reach before a long option starts a new one.
constexpr std::size_t LINE_LIMIT = 70;

// Reads width bytes at offset as an unsigned little-endian number; the shown callers check the
// bounds first. Example: the bytes 0x38 0x00 give 56.
std::uint64_t little_endian(std::string_view bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

// A 64-bit ELF program with an interpreter entry needs the system's library folders.
bool needs_system_libraries(const fs::path& program) {
    auto read = paths::read_file(program);
    const std::string* bytes = std::get_if<std::string>(&read);
    // The reads below need the 64-byte ELF64 header: byte 4 equal to 2 marks a 64-bit file, and
    // the program-header count, table offset and entry size sit at bytes 56, 32 and 54. A read
    // failure or a short or non-ELF file gives false, so no library folders are bound.
    if (bytes == nullptr || bytes->size() < 64 || !bytes->starts_with("\x7F" "ELF") || (*bytes)[4] != 2) return false;
    std::uint64_t count = little_endian(*bytes, 56, 2);
    std::uint64_t table = little_endian(*bytes, 32, 8);
    std::uint64_t entry_size = little_endian(*bytes, 54, 2);
    // An entry counts only when all of it lies inside the file.
    std::uint64_t needed = std::max<std::uint64_t>(entry_size, 4);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t at = table + i * entry_size;
        // at < table catches a wrap-around of table + i * entry_size; an entry is read only when
        // at least `needed` bytes, its 4-byte type included, remain.
        if (at < table || at > bytes->size() || bytes->size() - at < needed) continue;
        // Type 3 is the ELF program-header type of an interpreter entry.
        if (little_endian(*bytes, at, 4) == 3) return true;
    }
    return false;
}

// Characters a POSIX shell takes literally in an unquoted word.
bool is_bare_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-=:,+@").find(c) != std::string_view::npos;
}

std::string quoted_word(const std::string& word) {
    // An empty word is never bare, so it is quoted and stays visible as an argument.
    bool bare = !word.empty();
    for (char c : word) bare = bare && is_bare_word_char(c);
    if (bare) return word;
    return paths::shell_quote(word);
}

std::string without_trailing_space(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// The child's exit code, low eight bits; a signal ends it as a shell would report it.
int exit_status(int wait_status) {
    // Example: exit code 3 gives 3, and an end by signal 9 gives 128 + 9 = 137; any other status
    // gives 1.
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status) & 0xFF;
    if (WIFSIGNALED(wait_status)) return (128 + WTERMSIG(wait_status)) & 0xFF;
    return 1;
}

std::variant<int, std::string> run_child(const fs::path& executable, const std::vector<std::string>& command) {
    std::vector<char*> argv;
    // argv points into command's strings, which outlive the spawn; the const_cast only meets
    // posix_spawn's signature.
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(failure).
    int failure = posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failure != 0) return std::string(std::strerror(failure));
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure comes back as text.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::string(std::strerror(errno));
    }
    return exit_status(status);
}

}  // namespace

SandboxStatus restrict_self(std::string_view command) {
    // Nothing is restricted, so the error part is always empty.
    return {::fmt::format("none (qel {} --bwrap runs in a sandbox)", command), std::nullopt};
}

std::optional<fs::path> program_file() {
    std::error_code error;
    // On Linux this link names the running executable.
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return program;
}

CommandResult rerun(const std::vector<std::string>& forwarded, const Args& args, const fs::path& working_folder) {
    std::optional<fs::path> program = program_file();
    if (!program) return diag::make_diagnostic(9001, "can't find the qel program file");
    fs::path project = working_folder;
    // init uses the working folder itself; other commands bind the project root found from it, or
    // the working folder when none is found.
    if (args.command != "init") project = main::find_project_root(working_folder).value_or(working_folder);
    bool share_network = args.command == "preview";
    std::vector<std::string> command = bwrap_command(*program, project, working_folder, forwarded, share_network);
    std::optional<fs::path> bwrap = find_bwrap();
    if (!bwrap) {
        return diag::diagnostic_with_note(
            diag::make_diagnostic(1006, "--bwrap needs bubblewrap, which is not installed."),
            "Install it: sudo apt-get install bubblewrap");
    }
    ::fmt::print(stderr, "Running: {}\n", shell_quote_command(command));
    if (share_network) ::fmt::print(stderr, "The network is shared, so your browser can reach the preview.\n");
    // Flushing before the spawn keeps qel's buffered output ahead of the child's on the same
    // streams.
    std::fflush(stderr);
    std::fflush(stdout);
    auto result = run_child(*bwrap, command);
    if (auto* failure = std::get_if<std::string>(&result)) {
        return diag::make_diagnostic(9001, ::fmt::format("can't run bwrap: {}", *failure));
    }
    // The inner run's exit status becomes qel's own result.
    return std::get<int>(result);
}

std::vector<std::string> bwrap_command(const fs::path& program, const fs::path& project, const fs::path& start,
                                       std::span<const std::string> forwarded, bool share_network) {
    // Program and project keep their own paths inside the sandbox, so paths match those outside;
    // only the project is writable.
    std::vector<std::string> command{"bwrap", "--ro-bind", program.string(), program.string(),
                                     "--bind", project.string(), project.string()};
    if (needs_system_libraries(program)) {
        // --ro-bind-try skips a folder the system lacks instead of failing.
        for (const char* folder : {"/lib", "/lib64", "/usr/lib", "/usr/lib64"}) {
            command.insert(command.end(), {"--ro-bind-try", folder, folder});
        }
    }
    // The working folder becomes the start folder; --unshare-all shares no namespace, and
    // --share-net below gives the network back.
    command.insert(command.end(), {"--ro-bind-try", "/etc/localtime", "/etc/localtime", "--chdir", start.string(),
                                   "--dev", "/dev", "--unshare-all"});
    if (share_network) command.emplace_back("--share-net");
    // --die-with-parent ends the sandboxed run when this process dies.
    command.emplace_back("--die-with-parent");
    command.push_back(program.string());
    command.insert(command.end(), forwarded.begin(), forwarded.end());
    return command;
}

std::string shell_quote_command(std::span<const std::string> words) {
    std::string result;
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string quoted = quoted_word(words[i]);
        // Breaks only before a word of at least two characters starting with --, never before the
        // first word, and only once the line plus that word passes LINE_LIMIT; the two-space
        // indent after the break is not counted.
        if (i > 0 && words[i].size() >= 2 && words[i].starts_with("--") && quoted.size() + line.size() > LINE_LIMIT) {
            result += without_trailing_space(line) + " \\\n  ";
            line.clear();
        }
        // Each word is followed by a space, trimmed where a line ends.
        line += quoted + " ";
    }
    return result + without_trailing_space(line);
}

std::optional<fs::path> find_bwrap() {
    // Any existing entry on PATH that is not a directory is accepted.
    auto found = hints::find_on_path("bwrap", [](const fs::file_status& status) {
        return fs::exists(status) && !fs::is_directory(status);
    });
    if (!found) return std::nullopt;
    std::error_code error;
    // A found path relative to the current folder is made absolute before it is used to spawn.
    fs::path absolute = fs::absolute(*found, error);
    if (error) return std::nullopt;
    return absolute;
}

}  // namespace qel::bwrap
