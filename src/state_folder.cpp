/*
 * Opens the project's `.qel` folder and the folders below it one level at a time through folder
 * descriptors. Each level is created when missing and opened with O_NOFOLLOW, so a link at any
 * level makes the open fail. read_file, replace_file and remove_file all begin with open_folder,
 * so they fail when it does. lock_build first checks the path with refuse_linked_folder, then
 * opens or creates build.lock without following links or blocking, takes an exclusive flock and,
 * when another process holds it, prints a notice and waits. The returned BuildLock holds the
 * descriptor, and with it the lock.
 */
#include "state_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "paths.h"
#include "safewrite.h"

namespace qel::state_folder {
namespace {

namespace fs = std::filesystem;

constexpr const char* LOCK_FILE = "build.lock";

// A real folder `name` inside `parent`, created when missing; never one reached through a link.
int open_folder_at(int parent, const char* name) {
    // An existing entry is no failure: a folder there is opened, while a link makes openat fail
    // with ELOOP and a file with ENOTDIR.
    if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return -1;
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string error_text(int number) { return std::error_code(number, std::generic_category()).message(); }

// Always code 9001, with the lock file's path shown relative.
Diagnostic lock_failure(const fs::path& root, const std::string& why) {
    return diag::make_diagnostic(9001, ::fmt::format("can't lock {}: {}", paths::relative_display(root / ".qel" / LOCK_FILE), why));
}

// flock is retried when a signal interrupts it, so a long blocking wait is not reported as a
// failure.
int lock(int fd, int how) {
    int result = 0;
    while ((result = ::flock(fd, how)) != 0 && errno == EINTR) {
    }
    return result;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

Descriptor open_folder(const fs::path& root, std::initializer_list<const char*> below) {
    // The root itself is opened following links; only the levels from `.qel` down are held to be
    // real folders.
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto enter = [&folder](const char* name) {
        // After the first failure every later level is skipped, so errno still tells why that
        // level failed.
        if (folder < 0) return;
        Descriptor parent(folder);
        folder = open_folder_at(parent.get(), name);
        // errno is saved around closing the parent, because callers read it through last_error or
        // error_text after an invalid result.
        const int failure = errno;
        parent.close();
        errno = failure;
    };
    enter(".qel");
    for (const char* name : below) enter(name);
    return Descriptor(folder);
}

std::optional<Diagnostic> refuse_linked_folder(const fs::path& root, const fs::path& folder) {
    std::optional<fs::path> linked = paths::first_linked_folder(root, folder);
    if (!linked) return std::nullopt;
    return diag::make_diagnostic(9001, ::fmt::format("can't write into {}: it is a symbolic link", paths::folder_display(*linked)));
}

std::optional<std::string> read_file(const fs::path& root, const char* name, std::uint64_t max_bytes) {
    Descriptor state = open_folder(root);
    if (!state.valid()) return std::nullopt;
    // Not blocking, so a FIFO put in its place can't hold the build up before it is refused.
    Descriptor file(::openat(state.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // A file larger than max_bytes is refused by its size before any byte is read.
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::nullopt;
    }
    std::string bytes;
    const std::error_code failed = paths::read_blocks(file, [&](std::string_view block) {
        bytes += block;
        // Returning false stops the read as soon as the bytes pass the limit.
        return bytes.size() <= max_bytes;
    });
    // Checked again because the file can grow between fstat and the read.
    if (failed || bytes.size() > max_bytes) return std::nullopt;
    return bytes;
}

std::error_code replace_file(const fs::path& root, const char* name, std::string_view bytes) {
    // open_folder creates `.qel` when missing and fails on a link there; its descriptor is then
    // dropped and the write goes by path.
    if (!open_folder(root).valid()) return last_error();
    return safewrite::replace_own_file(root / ".qel" / name, bytes);
}

std::error_code remove_file(const fs::path& root, const char* name) {
    Descriptor state = open_folder(root);
    if (!state.valid()) return last_error();
    // Flag 0 removes only a non-folder entry, a link as the link itself.
    if (::unlinkat(state.get(), name, 0) != 0 && errno != ENOENT) return last_error();
    return {};
}

std::variant<BuildLock, Diagnostic> lock_build(const fs::path& root) {
    if (std::optional<Diagnostic> refused = refuse_linked_folder(root, root / ".qel")) return std::move(*refused);
    Descriptor state = open_folder(root);
    if (!state.valid()) return lock_failure(root, error_text(errno));
    // Not blocking, so a FIFO put in its place can't hold the build up before it is refused.
    Descriptor file(::openat(state.get(), LOCK_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    // ELOOP here comes from O_NOFOLLOW meeting a link at the lock file's name.
    if (!file.valid()) return lock_failure(root, errno == ELOOP ? "it is a symbolic link" : error_text(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return lock_failure(root, "not a regular file");
    // A non-blocking attempt first, so the notice below is printed only when another process holds
    // the lock.
    if (lock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return lock_failure(root, error_text(errno));
        // Standard output is flushed so that output already written appears before the notice on
        // standard error.
        std::fflush(stdout);
        ::fmt::print(stderr, "Another build of this project is running; waiting for it to finish...\n");
        if (lock(file.get(), LOCK_EX) != 0) return lock_failure(root, error_text(errno));
    }
    return BuildLock(std::move(file));
}

}  // namespace qel::state_folder
