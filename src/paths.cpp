/*
 * Path helpers for a build: showing paths relative to a process-wide working folder or to the home
 * folder, quoting paths as shell words, and opening or reading regular files under byte limits.
 * Reads go through open_regular or open_found, which yield a descriptor plus its fstat data, and
 * then read_open, which applies the limit and returns bytes, modification time and identity; the
 * exported read and open functions only combine these. open_found reopens a file found earlier and
 * refuses it unless device, inode and size still match. open_file_below reaches a file one folder
 * at a time with openat and O_NOFOLLOW. The working folder is one static value that
 * set_working_folder changes for every later call.
 */
#include "paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "descriptor.h"
#include "text.h"

namespace qel::paths {
namespace {

namespace fs = std::filesystem;

// Uses the generic category so these texts read like the messages of the std::error_code values
// returned elsewhere in this file.
std::string system_error_text(int number) { return std::error_code(number, std::generic_category()).message(); }

// Holds "." until set_working_folder replaces it; since "." has no components, relative_path
// returns absolute paths unchanged until then.
fs::path& working_folder_cell() {
    static fs::path folder = ".";
    return folder;
}

// The components of a path as the platform splits it, without empty and "." components.
std::vector<fs::path> components(const fs::path& path) {
    // Iterating a path yields "/" first for an absolute path and an empty element after a trailing
    // slash, so "/a/./b/" gives {"/", "a", "b"}.
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (part.empty() || part == ".") continue;
        parts.push_back(part);
    }
    return parts;
}

// How many leading components of `path` are `base`'s components; none when base is not a prefix.
std::optional<std::size_t> below(const std::vector<fs::path>& base, const std::vector<fs::path>& path) {
    // Compares whole components, so base {"/", "site"} is a prefix of {"/", "site", "x"} (result
    // 2) but not of {"/", "site2", "x"}.
    if (base.size() > path.size()) return std::nullopt;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (base[i] != path[i]) return std::nullopt;
    }
    return base.size();
}

// Returns an empty path when `from` is at or past the end.
fs::path joined(const std::vector<fs::path>& parts, std::size_t from) {
    fs::path result;
    for (std::size_t i = from; i < parts.size(); ++i) result /= parts[i];
    return result;
}

std::string shown(const fs::path& path) { return text::valid_utf8(path.native()); }

// Only ASCII letters, digits and "/._-" count as bare; every other byte, including non-ASCII,
// makes the word quoted.
bool is_bare_shell_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-';
}

// The bytes as the output of printf, in a word a shell reads back whole: each as an octal escape,
// which needs no quoting and which no terminal reads as anything.
std::string printf_word(std::string_view bytes) {
    // The byte 0x0A becomes "$(printf '\012')", each byte taking three octal digits.
    std::string word = "\"$(printf '";
    for (char byte : bytes) word += ::fmt::format("\\{:03o}", static_cast<unsigned char>(byte));
    return word + "')\"";
}

}  // namespace

void set_working_folder(fs::path folder) { working_folder_cell() = std::move(folder); }

const fs::path& working_folder() { return working_folder_cell(); }

// Only an absolute path whose first component matches the working folder's is rewritten. Example:
// working folder /home/a/site and path /home/a/out/x share three components, leaving one ".." and
// then "out/x", so the result is "../out/x"; the working folder itself yields no steps and so ".".
fs::path relative_path(const fs::path& path) {
    if (!path.is_absolute()) return path;
    std::vector<fs::path> target = components(path);
    std::vector<fs::path> base = components(working_folder());
    if (base.empty() || target.empty() || base.front() != target.front()) return path;
    std::size_t shared = 0;
    while (shared < base.size() && shared < target.size() && base[shared] == target[shared]) ++shared;
    std::vector<fs::path> steps(base.size() - shared, "..");
    steps.insert(steps.end(), target.begin() + static_cast<std::ptrdiff_t>(shared), target.end());
    fs::path result = joined(steps, 0);
    return result.empty() ? "." : result;
}

std::string relative_display(const fs::path& path) { return shown(relative_path(path)); }

// Checks every slash-separated segment, including the one after the last slash, because `start`
// may equal the size; after that segment `start` passes the size and the loop ends. The result
// views `path`, so it is valid only while `path` is.
std::optional<std::string_view> overlong_name(std::string_view path) {
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end - start > NAME_MAX_BYTES) return path.substr(start, end - start);
        start = end + 1;
    }
    return std::nullopt;
}

std::string name_length_text(std::string_view name) {
    return ::fmt::format("{} bytes; a file name holds at most {}", name.size(), NAME_MAX_BYTES);
}

// The result always ends in a slash: "." becomes "./", "out" becomes "out/" and "/" stays as it
// is.
std::string folder_display(const fs::path& path) {
    std::string text = relative_display(path);
    if (text == ".") return "./";
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// Joins the components of `path` below `base` with '/'; when base is not a prefix, all components
// are kept. Base /site and path /site/posts/a.md give "posts/a.md", while /x/y outside base keeps
// its leading "/" as "/x/y", the back() check keeping the slash from doubling.
std::string slash_path(const fs::path& base, const fs::path& path) {
    std::vector<fs::path> parts = components(path);
    std::size_t from = below(components(base), parts).value_or(0);
    std::string result;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (!result.empty() && result.back() != '/') result += '/';
        result += parts[i].generic_string();
    }
    return result;
}

namespace {

// A path as home_display names it, its bytes as they are: the absolute path, and the part of it
// below the home folder when it is there (empty for the home folder itself).
struct HomeForm {
    fs::path absolute;
    std::optional<fs::path> below_home;
};

// A relative path is placed under the working folder first. HOME unset, empty or "/" gives no home
// part, since with "/" every absolute path would count as below it.
HomeForm home_form(const fs::path& path) {
    HomeForm form{path.is_absolute() ? path : working_folder() / path, std::nullopt};
    const char* home = std::getenv("HOME");
    if (home == nullptr || std::string_view(home).empty() || std::string_view(home) == "/") return form;
    std::vector<fs::path> parts = components(form.absolute);
    if (std::optional<std::size_t> rest = below(components(home), parts)) form.below_home = joined(parts, *rest);
    return form;
}

}  // namespace

// With HOME=/home/u: /home/u gives "~", /home/u/site gives "~/site", and /srv/x gives "/srv/x".
std::string home_display(const fs::path& path) {
    const HomeForm form = home_form(path);
    if (!form.below_home) return shown(form.absolute);
    if (form.below_home->empty()) return "~";
    return "~/" + shown(*form.below_home);
}

// The "~/" prefix stays outside the quoted part so that the shell still expands it; only the part
// below home is quoted.
std::string shell_quoted_home_path(const fs::path& path) {
    const HomeForm form = home_form(path);
    if (!form.below_home) return shell_quote_path(form.absolute.native());
    // Bare, so that the shell expands it.
    if (form.below_home->empty()) return "~";
    return "~/" + shell_quote_path(form.below_home->native());
}

// A leading '-' gets "./" in front, so a command reading the word does not take it as an option;
// the recursive call then starts with '.', so it recurses only once. Text of bare bytes only is
// returned unquoted.
std::string shell_quote_path(std::string_view text) {
    if (text.starts_with('-')) return shell_quote_path("./" + std::string(text));
    bool bare = true;
    for (char c : text) bare = bare && is_bare_shell_char(c);
    if (bare) return std::string(text);
    return shell_quote(text);
}

// Each quote ends the quoted run, adds an escaped quote and reopens it: "it's" becomes 'it'\''s'.
std::string single_quoted(std::string_view bytes) {
    std::string quoted = "'";
    for (char c : bytes) quoted += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    return quoted + "'";
}

// text::shown_piece splits the bytes into pieces marked escaped or not; consecutive pieces with
// the same mark form one run, escaped runs go through printf_word and others are single-quoted.
// The shell joins adjacent quoted parts into one word. Empty input leaves the word empty, so it
// becomes ''.
std::string shell_quote(std::string_view bytes) {
    std::string word;
    std::string run;
    bool run_escaped = false;
    const auto end_run = [&] {
        if (run.empty()) return;
        word += run_escaped ? printf_word(run) : single_quoted(run);
        run.clear();
    };
    for (std::size_t at = 0; at < bytes.size();) {
        const auto [piece, escaped] = text::shown_piece(bytes, at, "\n");
        at += piece.size();
        if (escaped != run_escaped) end_run();
        run_escaped = escaped;
        run += piece;
    }
    end_run();
    return word.empty() ? single_quoted(bytes) : word;
}

std::string shell_quoted_display_path(const fs::path& path) {
    return shell_quote_path(relative_path(path).native());
}

// Reads the whole file with no size limit; a failed open reports the errno of open.
std::variant<std::string, std::error_code> read_file(const fs::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return std::error_code(errno, std::generic_category());
    std::string bytes;
    std::error_code error = read_blocks(file, [&bytes](std::string_view block) {
        bytes += block;
        return true;
    });
    if (error) return error;
    return bytes;
}

namespace {

constexpr std::uint64_t MEGABYTE = 1024 * 1024;

}  // namespace

// Rounds up to whole megabytes: 0 gives 0, 1048576 gives 1 and 1048577 gives 2.
std::uint64_t megabytes_of(std::uint64_t bytes) { return bytes / MEGABYTE + (bytes % MEGABYTE != 0 ? 1 : 0); }

namespace {

std::chrono::system_clock::time_point modification_time(const struct stat& info) {
    // Adds the nanoseconds of st_mtim to its seconds before converting to the system clock's
    // duration.
    auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

constexpr std::string_view NOT_REGULAR_TEXT = "not a regular file";

// An open regular file and what fstat told of it.
struct OpenFile {
    Descriptor file;
    struct stat info;
};

std::variant<OpenFile, ReadFailure> open_regular(const fs::path& path, Links links) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling terminal. With Links::Refuse, O_NOFOLLOW makes a final link
    // fail with ELOOP, which is reported as not a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    Descriptor file(::open(path.c_str(), flags));
    if (file.get() < 0) {
        return ReadFailure{errno == ELOOP && links == Links::Refuse ? std::string(NOT_REGULAR_TEXT) : system_error_text(errno)};
    }
    struct stat info {};
    // fstat on the open descriptor, so the type and size checked belong to the file that is then
    // read.
    if (::fstat(file.get(), &info) != 0) return ReadFailure{system_error_text(errno)};
    if (!S_ISREG(info.st_mode)) return ReadFailure{std::string(NOT_REGULAR_TEXT)};
    return OpenFile{std::move(file), info};
}

// Compares device, inode and size only; the through_link flag plays no part.
bool is_same_file(const struct stat& info, const FileIdentity& found) {
    FileIdentity now = identity_of(info);
    return now.device == found.device && now.inode == found.inode && now.size == found.size;
}

// A file that is gone is reported as the system tells it; anything else in its place as
// CHANGED_FILE_TEXT.
std::variant<OpenFile, ReadFailure> open_found(const fs::path& path, const FileIdentity& found) {
    fs::path reached = path;
    // A file found through a link is opened at its canonical path, because open_regular with
    // Links::Refuse refuses the link itself.
    if (found.through_link) {
        std::error_code error;
        reached = fs::canonical(path, error);
        if (error) return ReadFailure{error.message()};
    }
    auto opened = open_regular(reached, Links::Refuse);
    if (auto* failure = std::get_if<ReadFailure>(&opened)) {
        // Anything that is not a regular file in the file's place counts as a changed file; other
        // open errors keep the system's text.
        if (failure->message == NOT_REGULAR_TEXT) failure->message = CHANGED_FILE_TEXT;
        return opened;
    }
    if (!is_same_file(std::get<OpenFile>(opened).info, found)) return ReadFailure{std::string(CHANGED_FILE_TEXT)};
    return opened;
}

// Reads up to `limit` bytes of the open file; `whole` refuses a file that holds more instead of
// cutting it.
std::variant<FileBytes, ReadFailure> read_open(std::variant<OpenFile, ReadFailure> opened, std::uint64_t limit, bool whole) {
    if (auto* failure = std::get_if<ReadFailure>(&opened)) return std::move(*failure);
    const auto& [file, info] = std::get<OpenFile>(opened);
    // A refusal for size carries the set flag and both sizes in megabytes: a 10.5 MB file against
    // a 10 MB limit reads "(11 MB; the limit is 10 MB)".
    auto too_large = [limit](std::uint64_t size) {
        std::uint64_t megabytes = megabytes_of(size);
        std::uint64_t limit_megabytes = megabytes_of(limit);
        return ReadFailure{::fmt::format("the file is too large ({} MB; the limit is {} MB)", megabytes, limit_megabytes), true,
                           megabytes, limit_megabytes};
    };
    auto size = static_cast<std::uint64_t>(info.st_size);
    // With `whole`, the size fstat gave is checked before reading; without it, reading just stops
    // at `limit`.
    if (whole && size > limit) return too_large(size);
    // A file that grows while it is read is cut at one byte past the limit, which tells.
    std::uint64_t wanted = whole ? limit + 1 : limit;
    std::string bytes;
    try {
        // Reserves the smaller of the reported size and the wanted count, so a large st_size
        // cannot reserve more than the limit allows.
        bytes.reserve(std::min(size, wanted));
        char buffer[65536];
        while (bytes.size() < wanted) {
            ssize_t count = ::read(file.get(), buffer, std::min<std::uint64_t>(sizeof buffer, wanted - bytes.size()));
            // A read interrupted by a signal is retried rather than reported.
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return ReadFailure{system_error_text(errno)};
            if (count == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    } catch (const std::bad_alloc&) {
        ReadFailure refused{::fmt::format("not enough memory to read it ({} MB)", megabytes_of(size))};
        refused.no_memory = true;
        return refused;
    }
    // Catches a file that grew past the limit after fstat, since up to limit + 1 bytes were read.
    if (whole && bytes.size() > limit) return too_large(bytes.size());
    return FileBytes{std::move(bytes), modification_time(info), identity_of(info), static_cast<std::uint64_t>(info.st_nlink)};
}

std::variant<std::string, ReadFailure> bytes_only(std::variant<FileBytes, ReadFailure> read) {
    if (auto* failure = std::get_if<ReadFailure>(&read)) return std::move(*failure);
    return std::move(std::get<FileBytes>(read).bytes);
}

std::variant<Descriptor, ReadFailure> descriptor_only(std::variant<OpenFile, ReadFailure> opened) {
    if (auto* failure = std::get_if<ReadFailure>(&opened)) return std::move(*failure);
    return std::move(std::get<OpenFile>(opened).file);
}

}  // namespace

// Falls back to the given path whenever canonical fails, for instance when the path does not
// exist.
fs::path canonical_or_given(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

LinkTarget link_target(const fs::path& path, const fs::path& canonical_root) {
    std::error_code error;
    // symlink_status does not follow the link, so only the path itself being a link counts; a
    // failed status also gives NotALink.
    if (!fs::is_symlink(fs::symlink_status(path, error))) return LinkTarget::NotALink;
    fs::path target = fs::canonical(path, error);
    // canonical follows the whole chain of links; a loop reports too_many_symbolic_link_levels and
    // any other failure counts as broken.
    if (error == std::errc::too_many_symbolic_link_levels) return LinkTarget::Loop;
    if (error) return LinkTarget::Broken;
    // A component-wise prefix test: a target equal to the root counts as inside, and /site2/x is
    // outside /site.
    bool inside = std::mismatch(canonical_root.begin(), canonical_root.end(), target.begin(), target.end()).first ==
                  canonical_root.end();
    return inside ? LinkTarget::Inside : LinkTarget::Outside;
}

FileIdentity identity_of(const struct stat& info, bool through_link) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size), through_link};
}

std::variant<std::string, ReadFailure> read_regular_file(const fs::path& path, std::uint64_t max_bytes, Links links) {
    return bytes_only(read_open(open_regular(path, links), max_bytes, true));
}

std::variant<FileBytes, ReadFailure> read_regular_file_timed(const fs::path& path, std::uint64_t max_bytes, Links links) {
    return read_open(open_regular(path, links), max_bytes, true);
}

std::variant<FileBytes, ReadFailure> read_file_start(const fs::path& path, std::uint64_t count, Links links) {
    return read_open(open_regular(path, links), count, false);
}

// Stops without an error at end of file or when `take` returns false; a read interrupted by a
// signal is retried.
std::error_code read_blocks(const Descriptor& file, const std::function<bool(std::string_view block)>& take) {
    std::array<char, 65536> buffer;
    while (true) {
        ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::error_code(errno, std::generic_category());
        if (count == 0 || !take({buffer.data(), static_cast<std::size_t>(count)})) return {};
    }
}

std::variant<Descriptor, ReadFailure> open_found_file(const fs::path& path, const FileIdentity& found) {
    return descriptor_only(open_found(path, found));
}

std::variant<Descriptor, ReadFailure> open_regular_file(const fs::path& path, Links links) {
    return descriptor_only(open_regular(path, links));
}

std::variant<FileBytes, ReadFailure> read_found_file(const fs::path& path, const FileIdentity& found, std::uint64_t max_bytes) {
    return read_open(open_found(path, found), max_bytes, true);
}

std::variant<FileBytes, ReadFailure> read_found_file_start(const fs::path& path, const FileIdentity& found, std::uint64_t count) {
    return read_open(open_found(path, found), count, false);
}

bool resolves_outside(const fs::path& canonical_folder, const fs::path& path) {
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    // A path that cannot be resolved counts as outside.
    if (error) return true;
    return std::mismatch(canonical_folder.begin(), canonical_folder.end(), target.begin(), target.end()).first !=
           canonical_folder.end();
}

bool link_leaves(const fs::path& canonical_folder, const fs::path& path) {
    paths::LinkTarget target = link_target(path, canonical_folder);
    // Broken and looping links count as leaving, as do links to targets outside the folder.
    return target != LinkTarget::NotALink && target != LinkTarget::Inside;
}

// Opens "." of `from` first, so the walk starts on a descriptor of its own. Each segment is opened
// with O_NOFOLLOW and O_DIRECTORY, so a link or a non-folder on the way fails; empty segments from
// "//" are skipped. The loop stops at the first failure and its errno is returned.
std::variant<Descriptor, std::error_code> open_folder_below(int from, std::string_view relative) {
    std::optional<Descriptor> folder;
    folder.emplace(::openat(from, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (folder->valid() && !relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string name(relative.substr(0, slash));
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
        if (name.empty()) continue;
        Descriptor next(::openat(folder->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        folder.emplace(next.release());
    }
    if (!folder->valid()) return std::error_code(errno, std::generic_category());
    return std::move(*folder);
}

std::variant<Descriptor, BelowFailure> open_file_below(const fs::path& tree, const fs::path& path) {
    std::error_code error;
    // The canonical path must lie strictly below `tree`, compared by components; `tree` itself is
    // refused.
    const fs::path reached = fs::canonical(path, error);
    if (error) return BelowFailure{error.message()};
    const std::vector<fs::path> parts = components(reached);
    const std::optional<std::size_t> inside = below(components(tree), parts);
    if (!inside || *inside == parts.size()) return BelowFailure{::fmt::format("it leads out of {}", folder_display(tree)), true};
    Descriptor top(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.valid()) return BelowFailure{system_error_text(errno)};
    // Tree /site and path /site/a/b.txt give parts {"/", "site", "a", "b.txt"} and inside 2, so
    // the walk opens "a" and then "b.txt" in it.
    auto folder = open_folder_below(top.get(), joined(parts, *inside).parent_path().native());
    if (auto* failed = std::get_if<std::error_code>(&folder)) {
        // A folder that has become a link (ELOOP under O_NOFOLLOW) or a non-folder since canonical
        // resolved the path is reported as no longer a folder.
        if (*failed == std::errc::too_many_symbolic_link_levels || *failed == std::errc::not_a_directory) {
            return BelowFailure{"a folder on its way is no longer a folder", true};
        }
        return BelowFailure{failed->message()};
    }
    Descriptor file(::openat(std::get<Descriptor>(folder).get(), parts.back().c_str(),
                             O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    // ELOOP here means the last name is a link, which is reported below as not a regular file.
    if (!file.valid() && errno != ELOOP) return BelowFailure{system_error_text(errno)};
    struct stat info {};
    if (file.valid() && ::fstat(file.get(), &info) != 0) return BelowFailure{system_error_text(errno)};
    if (!file.valid() || !S_ISREG(info.st_mode)) return BelowFailure{std::string(NOT_REGULAR_TEXT), true};
    return file;
}

// Walks from root down to folder with lstat and returns the first step that is a symbolic link;
// root itself is not checked. A folder outside root is checked only itself. Root /site and folder
// /site/a/b with /site/a a link give /site/a.
std::optional<fs::path> first_linked_folder(const fs::path& root, const fs::path& folder) {
    auto is_link = [](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    };
    auto parts = [](const fs::path& path) {
        std::vector<fs::path> named;
        for (const fs::path& part : path) {
            if (!part.empty()) named.push_back(part);
        }
        return named;
    };
    const std::vector<fs::path> above = parts(root);
    const std::vector<fs::path> below = parts(folder);
    if (below.size() < above.size() || !std::equal(above.begin(), above.end(), below.begin())) {
        return is_link(folder) ? std::optional(folder) : std::nullopt;
    }
    fs::path walked = root;
    for (std::size_t index = above.size(); index < below.size(); ++index) {
        walked /= below[index];
        if (is_link(walked)) return walked;
    }
    return std::nullopt;
}

}  // namespace qel::paths
