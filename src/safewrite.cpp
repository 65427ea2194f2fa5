#include "safewrite.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "descriptor.h"
#include "paths.h"

namespace qel::safewrite {
namespace {

namespace fs = std::filesystem;

// Tries before giving up on finding a free temporary name; each name is random, so a clash is
// only ever someone's deliberate leftover.
constexpr int NAME_TRIES = 100;
// Keeps ".NAME.XXXXXXXX.qel-tmp" within the usual 255-byte limit of a file name.
constexpr std::size_t MAX_NAME_PART = 200;

std::error_code last_error() { return {errno, std::generic_category()}; }


// Gives the new file the owner, group and mode of the file it replaces. Ownership goes first,
// because changing it clears the set-user-ID and set-group-ID bits.
std::error_code copy_ownership(int fd, const struct stat& like) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return last_error();
    if ((own.st_uid != like.st_uid || own.st_gid != like.st_gid) && ::fchown(fd, like.st_uid, like.st_gid) != 0) {
        return last_error();
    }
    if (::fchmod(fd, like.st_mode & 07777) != 0) return last_error();
    return {};
}

// Whether a file is flushed to the disk before it takes the target's place.
enum class Flush { ToDisk, Later };

std::error_code fill(Descriptor& file, std::string_view bytes, const std::optional<struct stat>& like, Flush flush) {
    if (like) {
        if (std::error_code error = copy_ownership(file.get(), *like)) return error;
    }
    if (std::error_code error = write_all(file.get(), bytes)) return error;
    if (flush == Flush::ToDisk && ::fsync(file.get()) != 0) return last_error();
    if (file.close() != 0) return last_error();
    return {};
}

// Fills the freshly created temporary file and renames it over the target; removes it on failure.
std::error_code finish(Descriptor& file, const fs::path& temporary, const fs::path& target, std::string_view bytes,
                       const std::optional<struct stat>& like, Flush flush) {
    std::error_code error = fill(file, bytes, like, flush);
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
    if (error) ::unlink(temporary.c_str());
    return error;
}

// This run's start, so that what other runs are writing now is never taken for a leftover; a
// second earlier, as file systems keep times coarser than the clock.
const auto RUN_STARTED = std::chrono::system_clock::now() - std::chrono::seconds(1);
constexpr std::string_view TEMPORARY_END = ".qel-tmp";
// Not a temporary name's end, so that no sweep of leftovers takes what was renamed aside.
constexpr std::string_view ASIDE_END = ".qel-aside";
constexpr std::size_t SUFFIX_LENGTH = 8;

bool is_suffix_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ".NAME.XXXXXXXX.qel-tmp" with a NAME of at least one byte.
bool is_temporary_name(std::string_view name) {
    if (!has_temporary_form(name)) return false;
    name.remove_suffix(TEMPORARY_END.size());
    if (name.size() < SUFFIX_LENGTH + 3) return false;
    std::string_view suffix = name.substr(name.size() - SUFFIX_LENGTH);
    return name[name.size() - SUFFIX_LENGTH - 1] == '.' && std::ranges::all_of(suffix, is_suffix_character);
}

// ".NAME.", how every temporary name made for the target begins.
std::string temporary_prefix(const fs::path& target) {
    return ::fmt::format(".{}.", target.filename().string().substr(0, MAX_NAME_PART));
}

// Whether `name` is one of the temporary names made for the file whose names begin with `prefix`.
bool is_temporary_of(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + SUFFIX_LENGTH + TEMPORARY_END.size() && name.starts_with(prefix) &&
           is_temporary_name(name);
}

bool older_than_this_run(const struct stat& info) {
    auto modified = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(modified)) <
           RUN_STARTED;
}

// Removes the regular files in `folder` older than this run whose names `is_leftover` accepts.
// Only ever unlinked, so a folder put in a file's place meanwhile is not removed either.
template <typename Test>
void remove_leftovers(const fs::path& folder, const Test& is_leftover) {
    std::error_code error;
    fs::directory_iterator listing(folder.empty() ? fs::path(".") : folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        const fs::path& entry = listing->path();
        struct stat info {};
        if (is_leftover(std::string_view(entry.filename().native())) && ::lstat(entry.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode) && older_than_this_run(info)) {
            ::unlink(entry.c_str());
        }
    }
}

// Removes the temporary files that earlier writes of the target left.
void remove_leftovers_of(const fs::path& target) {
    const std::string prefix = temporary_prefix(target);
    remove_leftovers(target.parent_path(), [&prefix](std::string_view name) { return is_temporary_of(name, prefix); });
}

std::string random_suffix() {
    static std::atomic<unsigned> counter{0};
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet: the process id and a counter still differ from one try to the next.
        unsigned long fallback = (static_cast<unsigned long>(::getpid()) << 20) ^ ++counter;
        for (unsigned char& byte : random) {
            byte = static_cast<unsigned char>(fallback);
            fallback >>= 4;
        }
    }
    constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (unsigned char byte : random) suffix += LETTERS[byte % LETTERS.size()];
    return suffix;
}

// A fresh name ".NAME.XXXXXXXX" and the end beside the target.
fs::path fresh_name_beside(const fs::path& target, std::string_view end) {
    return target.parent_path() / ::fmt::format("{}{}{}", temporary_prefix(target), random_suffix(), end);
}

// A fresh name ".NAME.XXXXXXXX.qel-tmp" beside the target.
fs::path temporary_beside(const fs::path& target) { return fresh_name_beside(target, TEMPORARY_END); }

int create_exclusive(int folder, const fs::path& path, mode_t mode) {
    return ::openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Writes the bytes to a temporary file made under a name no file had and renames it over the target.
std::error_code write_through_temporary(const fs::path& target, std::string_view bytes, const std::optional<struct stat>& like,
                                        Flush flush) {
    auto created = create_temporary_beside(target, like ? 0600 : 0666);
    if (auto* failed = std::get_if<std::error_code>(&created)) return *failed;
    auto& temporary = std::get<TemporaryFile>(created);
    return finish(temporary.file, temporary.path, target, bytes, like, flush);
}

}  // namespace

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return last_error();
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

std::error_code write_rest_of(const Descriptor& in, int out) {
    std::error_code written;
    const std::error_code read = paths::read_blocks(in, [&](std::string_view block) {
        written = write_all(out, block);
        return !written;
    });
    return written ? written : read;
}

std::error_code replace_file(const fs::path& path, std::string_view bytes) {
    struct stat own {};
    bool link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    std::error_code error;
    fs::path target = link ? fs::canonical(path, error) : path;
    if (error) return error;
    std::optional<struct stat> like;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        like = info;
    } else if (errno != ENOENT) {
        return last_error();
    }
    remove_leftovers_of(target);
    return write_through_temporary(target, bytes, like, Flush::ToDisk);
}

std::error_code replace_own_file(const fs::path& target, std::string_view bytes) {
    remove_leftovers_of(target);
    return write_through_temporary(target, bytes, std::nullopt, Flush::ToDisk);
}

std::error_code replace_cache_file(const fs::path& target, std::string_view bytes) {
    return write_through_temporary(target, bytes, std::nullopt, Flush::Later);
}

std::error_code replace_through(const fs::path& temporary, const fs::path& target, std::string_view bytes) {
    struct stat leftover {};
    if (::lstat(temporary.c_str(), &leftover) == 0) {
        if (S_ISDIR(leftover.st_mode)) return std::make_error_code(std::errc::is_a_directory);
        if (::unlink(temporary.c_str()) != 0) return last_error();
    }
    Descriptor file(create_exclusive(AT_FDCWD, temporary, 0666));
    if (file.get() < 0) return last_error();
    return finish(file, temporary, target, bytes, std::nullopt, Flush::ToDisk);
}

void remove_stale_temporaries(const fs::path& folder) { remove_leftovers(folder, is_temporary_name); }

bool has_temporary_form(std::string_view name) { return name.starts_with('.') && name.ends_with(TEMPORARY_END); }

std::variant<TemporaryFile, std::error_code> create_temporary_beside(const fs::path& target, mode_t mode) {
    return create_temporary_at(AT_FDCWD, target, mode);
}

std::variant<TemporaryFile, std::error_code> create_temporary_at(int folder, const fs::path& target, mode_t mode) {
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        fs::path temporary = temporary_beside(target);
        Descriptor file(create_exclusive(folder, temporary, mode));
        if (file.valid()) return TemporaryFile{std::move(file), std::move(temporary)};
        if (errno != EEXIST) return last_error();
    }
    return std::make_error_code(std::errc::file_exists);
}

std::variant<fs::path, std::error_code> make_temporary_folder(const fs::path& target) {
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        fs::path folder = temporary_beside(target);
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) return last_error();
    }
    return std::make_error_code(std::errc::file_exists);
}

std::variant<fs::path, std::error_code> rename_aside(int folder, const fs::path& path) {
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        fs::path aside = fresh_name_beside(path, ASIDE_END);
        if (::renameat2(folder, path.filename().c_str(), folder, aside.filename().c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno != EEXIST) return last_error();
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code rename_into_place(const fs::path& folder, const fs::path& target) {
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return last_error();
    return {};
}

std::error_code create_new_file(const fs::path& path, std::string_view bytes) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return last_error();
    std::error_code error = write_all(file.get(), bytes);
    if (!error && file.close() != 0) error = last_error();
    if (error) ::unlink(path.c_str());
    return error;
}

}  // namespace qel::safewrite
