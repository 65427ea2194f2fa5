#pragma once
// How paths are shown: relative to the working folder, folders with '/', the home folder as "~",
// and quoted for a POSIX shell.

#include <sys/stat.h>

#include <chrono>
#include <compare>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "descriptor.h"

namespace qel {

// A file path held once and shared by every structure that names the file: a libstdc++ path with
// its component list costs some 400 bytes, and a big site names each page file in several maps.
// Copies share the path; it never changes once made. Compares and orders as the path does.
class SharedPath {
public:
    SharedPath() = default;
    // From a path, or anything a path is made from.
    template <typename Source>
        requires(!std::same_as<std::remove_cvref_t<Source>, SharedPath> &&
                 std::constructible_from<std::filesystem::path, Source &&>)
    SharedPath(Source&& source)
        : path_(std::make_shared<const std::filesystem::path>(std::forward<Source>(source))) {}

    const std::filesystem::path& path() const { return path_ ? *path_ : empty_path(); }
    operator const std::filesystem::path&() const { return path(); }
    const std::filesystem::path* operator->() const { return &path(); }
    std::string string() const { return path().string(); }
    const char* c_str() const { return path().c_str(); }
    bool empty() const { return path().empty(); }

    friend bool operator==(const SharedPath& a, const SharedPath& b) {
        return a.path_ == b.path_ || a.path() == b.path();
    }
    friend bool operator==(const SharedPath& a, const std::filesystem::path& b) { return a.path() == b; }
    // Against a text: the path it names.
    template <typename Text>
        requires std::convertible_to<const Text&, std::string_view>
    friend bool operator==(const SharedPath& a, const Text& b) {
        return a.path() == std::filesystem::path(std::string_view(b));
    }
    friend std::strong_ordering operator<=>(const SharedPath& a, const SharedPath& b) {
        if (a.path_ == b.path_) return std::strong_ordering::equal;
        return a.path() <=> b.path();
    }
    friend std::strong_ordering operator<=>(const SharedPath& a, const std::filesystem::path& b) {
        return a.path() <=> b;
    }

private:
    static const std::filesystem::path& empty_path() {
        static const std::filesystem::path empty;
        return empty;
    }
    std::shared_ptr<const std::filesystem::path> path_;
};

}  // namespace qel

namespace qel::paths {

// The process's working folder, set once at start; "." until then.
void set_working_folder(std::filesystem::path folder);
const std::filesystem::path& working_folder();

std::string relative_display(const std::filesystem::path& path);
// The path relative to the working folder, byte for byte; "." for the folder itself.
std::filesystem::path relative_path(const std::filesystem::path& path);
std::string folder_display(const std::filesystem::path& path);

// The most bytes a file or folder name can have on the file systems a site is written to.
inline constexpr std::size_t NAME_MAX_BYTES = 255;
// The first '/'-separated name of `path` longer than NAME_MAX_BYTES; none when every name fits.
std::optional<std::string_view> overlong_name(std::string_view path);
// "{} bytes; a file name holds at most 255", for a name that can't be written.
std::string name_length_text(std::string_view name);
std::string slash_path(const std::filesystem::path& base, const std::filesystem::path& path);
std::string home_display(const std::filesystem::path& path);
// A path as one argument of a command to paste: bare when every character is safe, else as
// shell_quote; a relative path beginning with '-' gets "./" before it, so that no command takes
// it for an option. A '~' is quoted like any other character, so that the shell never reads a
// folder named "~" as a home folder; only shell_quoted_home_path leaves the home's "~" bare.
std::string shell_quote_path(std::string_view text);
// In single quotes, which every POSIX shell (/bin/sh too) reads back byte for byte, whatever the
// bytes; for a word that is not shown to a person.
std::string single_quoted(std::string_view bytes);
// One word that every POSIX shell (dash's /bin/sh too) reads back byte for byte, in characters a
// terminal may be sent: in single quotes, with each ' written '\''. A POSIX shell's quotes have
// no escapes, so each run of control characters (other than a line feed) and of bytes that are
// not UTF-8, which diagnostics show escaped, is written "$(printf '\ooo...')" beside them.
std::string shell_quote(std::string_view bytes);
// The path as home_display names it, its bytes quoted for a shell as shell_quote_path, with the
// home folder's "~" bare.
std::string shell_quoted_home_path(const std::filesystem::path& path);
// The path relative to the working folder, its bytes quoted for a shell as shell_quote_path.
std::string shell_quoted_display_path(const std::filesystem::path& path);

// A whole file's bytes, or the system's error.
std::variant<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The path as the file system resolves it; as given when that fails.
std::filesystem::path canonical_or_given(const std::filesystem::path& path);

// Where a path leads when it is a symbolic link.
enum class LinkTarget { NotALink, Inside, Outside, Broken, Loop };

// Whether the path is a symbolic link, and whether its target lies inside `canonical_root` (a
// canonical path), lies outside it, does not exist, or is never reached because links loop.
LinkTarget link_target(const std::filesystem::path& path, const std::filesystem::path& canonical_root);

// Why a file was not read: the system's error text, "not a regular file", "not enough memory to
// read it (N MB)" (then `no_memory` is set), or "the file is too large (N MB; the limit is L MB)"
// (then `too_large` is set, `megabytes` is N, rounded up, and `limit_megabytes` is L).
struct ReadFailure {
    std::string message;
    bool too_large = false;
    std::uint64_t megabytes = 0;
    std::uint64_t limit_megabytes = 0;
    bool no_memory = false;
    // Whether the file is there but can't be held: too large, or memory refused.
    bool cannot_hold() const { return too_large || no_memory; }
};

enum class Links { Follow, Refuse };

// The largest page, templated file or template the program reads; anything larger is surely not
// meant as one.
inline constexpr std::uint64_t MAX_TEXT_FILE_BYTES = 64 * 1024 * 1024;

// Megabytes, rounded up, as messages about sizes give them.
std::uint64_t megabytes_of(std::uint64_t bytes);


// The bytes of a regular file of at most `max_bytes`. Anything else (a FIFO, a device, a folder;
// a symbolic link with Links::Refuse) is refused before a byte is read, so a read can neither
// block nor run out of memory; memory the system refuses is a failure too, not an exception.
std::variant<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                         std::uint64_t max_bytes = MAX_TEXT_FILE_BYTES,
                                                         Links links = Links::Follow);
// Which file a path led to when the build found it: the same device and inode, and the same
// size, later mean the same file, unchanged in length. All zero for a file that could not be
// looked at, which is then no file at all.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // The path was a symbolic link that the build followed; it is followed again to the file it
    // led to then, and no other path is ever followed.
    bool through_link = false;
};
FileIdentity identity_of(const struct stat& info, bool through_link = false);

// What was read of a regular file, with the file's modification time, identity and number of
// hard links as the open file gave them, so that nothing needs to look the path up again.
struct FileBytes {
    std::string bytes;
    std::chrono::system_clock::time_point modified;
    FileIdentity identity;
    std::uint64_t link_count = 1;
};
// The same as read_regular_file, with what the open file told.
std::variant<FileBytes, ReadFailure> read_regular_file_timed(const std::filesystem::path& path,
                                                             std::uint64_t max_bytes = MAX_TEXT_FILE_BYTES,
                                                             Links links = Links::Follow);
// Up to the first `count` bytes of a regular file, refused as above.
std::variant<FileBytes, ReadFailure> read_file_start(const std::filesystem::path& path, std::uint64_t count,
                                                     Links links = Links::Follow);

// Hands what is left of the open file to `take`, a block at a time, until the end or until `take`
// says false; the system's error when a read fails.
std::error_code read_blocks(const Descriptor& file, const std::function<bool(std::string_view block)>& take);

// What stands in for a file found earlier that is no longer the file found then.
inline constexpr std::string_view CHANGED_FILE_TEXT = "the file changed during the build; build again";

// A file found earlier, opened for reading only while it is still that file: a regular file with
// the identity found, reached without following a link unless one was followed then (and then only
// to the file it led to). Anything else, a file swapped for a link included, is the failure
// CHANGED_FILE_TEXT before a byte is read.
std::variant<Descriptor, ReadFailure> open_found_file(const std::filesystem::path& path, const FileIdentity& found);
// A regular file, opened for reading as read_regular_file opens it: nothing else blocks or is read.
std::variant<Descriptor, ReadFailure> open_regular_file(const std::filesystem::path& path, Links links);
// The whole of a file found earlier, of at most `max_bytes`, opened as open_found_file opens it.
std::variant<FileBytes, ReadFailure> read_found_file(const std::filesystem::path& path, const FileIdentity& found,
                                                     std::uint64_t max_bytes = MAX_TEXT_FILE_BYTES);
// Up to its first `count` bytes, the same way.
std::variant<FileBytes, ReadFailure> read_found_file_start(const std::filesystem::path& path, const FileIdentity& found,
                                                           std::uint64_t count);

// The folder `relative` ('/'-separated; empty for `from` itself) below the open folder `from`,
// opened one name at a time without following a link: a link or anything but a folder on the way
// fails (ELOOP or ENOTDIR), so what is opened lies below `from` however its names change meanwhile.
std::variant<Descriptor, std::error_code> open_folder_below(int from, std::string_view relative);
// The regular file `path` leads to inside `tree` (canonical), opened for reading from `tree` down
// without following a link: the links on the way are resolved first and must stay inside `tree`,
// and a link or anything but a regular file found since is refused before a byte is read, so only
// a file inside `tree` is ever read. A failure says why: the system's error text, or with `changed`
// set how the path no longer leads to such a file ("it leads out of FOLDER/", "a folder on its way
// is no longer a folder", "not a regular file").
struct BelowFailure {
    std::string message;
    bool changed = false;
};
std::variant<Descriptor, BelowFailure> open_file_below(const std::filesystem::path& tree, const std::filesystem::path& path);

// Whether the path, every link followed, can't be resolved or lies outside the folder, which is
// given as the file system resolves it.
bool resolves_outside(const std::filesystem::path& canonical_folder, const std::filesystem::path& path);
// Whether the path is a symbolic link that resolves outside the folder or nowhere.
bool link_leaves(const std::filesystem::path& canonical_folder, const std::filesystem::path& path);

// The first folder on the way from `root` (left out) down to `folder` (included) that is a
// symbolic link, looked at component by component; none when each is a real folder or missing. A
// folder that does not lie below `root` is looked at itself only. The program writes into its own
// folders (`.qel/`, `public/`) only when this gives none, so no write or removal is led elsewhere.
std::optional<std::filesystem::path> first_linked_folder(const std::filesystem::path& root,
                                                         const std::filesystem::path& folder);

}  // namespace qel::paths
