/*
 * Reads, writes and checks the record of dot-entries the build wrote into the output folder.
 * parse_record checks the header, then hands each line to add_line, which splits it at tabs,
 * percent-decodes the path and keeps only well-formed lines whose path leads into a dot-entry;
 * record_text writes that same form back, escaping paths with escaped_path. look_at and
 * is_as_written open a file without following a link and compare its device, inode, size and hash
 * with a WrittenFile. remove_if_as_written makes the same check, renames the file aside, and
 * unlinks it only if the renamed entry is still the file checked; otherwise it renames it back.
 */
#include "dot_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <variant>

#include "checks.h"
#include "descriptor.h"
#include "paths.h"
#include "progress.h"
#include "safewrite.h"
#include "state_folder.h"
#include "text.h"

namespace qel::dot_record {
namespace {

namespace fs = std::filesystem;

// The first line; a record of another form is not read at all.
constexpr std::string_view HEADER = "qel dot-entries 1: path, device, inode, size, time in ns, hash of the bytes";
// A file line has exactly six tab-separated columns; add_line drops a line as soon as a seventh
// would begin.
constexpr std::size_t COLUMNS = 6;
// A folder's line: its path with a '/' after it, its device and inode.
constexpr std::size_t FOLDER_COLUMNS = 3;
// The hash column must be exactly this many lowercase hex digits, as is_hash checks.
constexpr std::size_t HASH_DIGITS = 16;

// The path with '%', tabs, line breaks and other control bytes as %XX, so it stays on its line.
std::string escaped_path(std::string_view path) {
    std::string out;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // '%' itself is escaped too, so percent-decoding the line on read gives back exactly the
        // bytes of the path.
        if (byte < 0x20 || byte == 0x7F || byte == '%') {
            text::append_percent_escape(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

// Whether the path names a dot-entry of the output folder itself: relative, each name a real one.
bool is_safe_dot_path(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    // The loop runs while start <= size, so a leading or trailing '/' yields an empty name and is
    // refused: "/.x" and ".x/" both fail.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = end + 1;
    }
    // Past the name checks, at least one name must begin with '.'; "a/b" is refused here.
    return in_dot_entry(path);
}

template <typename Number>
std::optional<Number> number_of(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text such as "12x", and a '-' before an unsigned number fails
    // to parse.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_hash(std::string_view text) {
    return text.size() == HASH_DIGITS &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Adds one line's file or folder to the record; a line that is not well formed adds nothing.
void add_line(Record& record, std::string_view line) {
    std::array<std::string_view, COLUMNS> columns;
    std::size_t count = 0;
    // count ends as the number of columns read: a line "p\t1\t2" gives 3; the early return drops
    // any line with more than six.
    for (std::size_t start = 0; start <= line.size(); ++count) {
        const std::size_t end = std::min(line.find('\t', start), line.size());
        if (count == COLUMNS) return;
        columns[count] = line.substr(start, end - start);
        start = end + 1;
    }
    std::string path = checks::percent_decode_bytes(columns[0]);
    const auto device = number_of<std::uint64_t>(columns[1]);
    const auto inode = number_of<std::uint64_t>(columns[2]);
    // A folder line is told apart by its three columns and a path ending in '/'; the '/' is
    // dropped before the path check, so "a/.git/" is stored as "a/.git".
    if (count == FOLDER_COLUMNS && path.ends_with('/')) {
        path.pop_back();
        // insert_or_assign lets a later line for the same path replace an earlier one.
        if (is_safe_dot_path(path) && device && inode) record.folders.insert_or_assign(std::move(path), MadeFolder{*device, *inode});
        return;
    }
    if (count != COLUMNS) return;
    const auto size = number_of<std::uint64_t>(columns[3]);
    const auto modified = number_of<std::int64_t>(columns[4]);
    if (!is_safe_dot_path(path) || !device || !inode || !size || !modified || !is_hash(columns[5])) return;
    record.files.insert_or_assign(std::move(path), WrittenFile{*device, *inode, *size, *modified, std::string(columns[5])});
}

std::int64_t nanoseconds_of(const struct timespec& time) {
    // Seconds times 10^9 plus the nanoseconds: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What the open file is, without its hash.
WrittenFile file_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), nanoseconds_of(info.st_mtim), {}};
}

// The hash of the rest of the open file; none when a read fails.
std::optional<std::string> hash_of(const Descriptor& file) {
    progress::ContentHasher hasher;
    // Returning true keeps reading, so every block goes into the hash.
    const std::error_code failed = paths::read_blocks(file, [&hasher](std::string_view block) {
        hasher.add(block);
        return true;
    });
    if (failed) return std::nullopt;
    return hasher.hash();
}

// The regular file `name` of the open folder `folder` (or AT_FDCWD), opened without following a
// link at its name and without waiting on a pipe, with what fstat told.
std::optional<std::pair<Descriptor, struct stat>> open_file(int folder, const char* name) {
    // O_NOFOLLOW refuses a link at the last name and O_NONBLOCK keeps a FIFO from blocking the
    // open; the S_ISREG check then rejects anything but a regular file.
    Descriptor file(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return std::pair{std::move(file), info};
}

// What fstat told of the file `name` of the open folder, opened and checked to be the file
// written; none when it is not.
std::optional<struct stat> opened_as_written(int folder, const char* name, const WrittenFile& written) {
    auto opened = open_file(folder, name);
    if (!opened) return std::nullopt;
    const WrittenFile now = file_of(opened->second);
    // Device, inode and size are compared first, so another file is turned down without being
    // read; the time is not compared, the bytes are, through the hash.
    if (now.device != written.device || now.inode != written.inode || now.size != written.size) return std::nullopt;
    // A read failure gives no hash, which never equals the recorded one, so the file counts as
    // changed.
    if (hash_of(opened->first) != written.hash) return std::nullopt;
    return opened->second;
}

}  // namespace

// Tests the first character of each name: "blog/.well-known/x" is found at the second name.
bool in_dot_entry(std::string_view output_path) {
    for (std::size_t start = 0; start < output_path.size();) {
        if (output_path[start] == '.') return true;
        const std::size_t slash = output_path.find('/', start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

std::string record_text(const Record& record) {
    // Files come before folders, each in map key order, so the same record always gives the same
    // text.
    std::string text = ::fmt::format("{}\n", HEADER);
    for (const auto& [path, file] : record.files) {
        text += ::fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", escaped_path(path), file.device, file.inode, file.size, file.modified,
                              file.hash);
    }
    for (const auto& [path, folder] : record.folders) {
        text += ::fmt::format("{}/\t{}\t{}\n", escaped_path(path), folder.device, folder.inode);
    }
    return text;
}

Record parse_record(std::string_view text) {
    Record record;
    const std::size_t header_end = text.find('\n');
    // Without this exact header the record is empty, so no dot-entry is removed on its account.
    if (header_end == std::string_view::npos || text.substr(0, header_end) != HEADER) return record;
    text.remove_prefix(header_end + 1);
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        add_line(record, text.substr(0, end));
        // The min keeps a last line without a line feed from removing past the end.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return record;
}

Record read_record(const fs::path& root) {
    std::optional<std::string> text = state_folder::read_file(root, RECORD_FILE, paths::MAX_TEXT_FILE_BYTES);
    return text ? parse_record(*text) : Record{};
}

std::error_code write_record(const fs::path& root, const Record& record) {
    // An empty record removes the file instead of writing a header alone.
    if (record.empty()) return state_folder::remove_file(root, RECORD_FILE);
    return state_folder::replace_file(root, RECORD_FILE, record_text(record));
}

std::optional<WrittenFile> look_at(const fs::path& file, const WrittenFile* earlier) {
    auto opened = open_file(AT_FDCWD, file.c_str());
    if (!opened) return std::nullopt;
    WrittenFile now = file_of(opened->second);
    // With the same device, inode, size and time, the earlier hash is reused and the file is not
    // read.
    if (earlier != nullptr && now.device == earlier->device && now.inode == earlier->inode && now.size == earlier->size &&
        now.modified == earlier->modified) {
        now.hash = earlier->hash;
        return now;
    }
    std::optional<std::string> hash = hash_of(opened->first);
    if (!hash) return std::nullopt;
    now.hash = std::move(*hash);
    return now;
}

bool is_as_written(const fs::path& file, const WrittenFile& written) {
    return opened_as_written(AT_FDCWD, file.c_str(), written).has_value();
}

Removal remove_if_as_written(int folder, const fs::path& file, const WrittenFile& written) {
    // Only the file name is looked up in the open folder, so no link on the way to it is followed.
    const std::optional<struct stat> checked = opened_as_written(folder, file.filename().c_str(), written);
    if (!checked) return {};
    auto aside = safewrite::rename_aside(folder, file);
    // rename_aside gives either the error or the path the file was moved to.
    if (const auto* error = std::get_if<std::error_code>(&aside)) return {false, "can't remove stale file: " + error->message(), *error};
    const fs::path& moved = std::get<fs::path>(aside);
    struct stat info {};
    // file_of compares device, inode, size and time, with an empty hash on both sides, so it
    // catches a file that was swapped in or changed between the check and the rename.
    if (::fstatat(folder, moved.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && file_of(info) == file_of(*checked)) {
        if (::unlinkat(folder, moved.filename().c_str(), 0) == 0) return {true, {}, {}};
        const std::error_code error(errno, std::generic_category());
        return {false, ::fmt::format("can't remove stale file, now {}: {}", paths::relative_display(moved), error.message()), error};
    }
    // Another program put this file here after the check, or changed the file: it goes back, and stays.
    if (::renameat2(folder, moved.filename().c_str(), folder, file.filename().c_str(), RENAME_NOREPLACE) == 0) return {};
    const std::error_code error(errno, std::generic_category());
    return {false,
            ::fmt::format("another program put a file here while qel removed its own, and qel can't put it back: it is now {} ({})",
                          paths::relative_display(moved), error.message()),
            error};
}

namespace {

std::optional<MadeFolder> folder_of(const struct stat& info) {
    // Only a directory counts; since folder_at uses lstat, a link to a folder gives none.
    if (!S_ISDIR(info.st_mode)) return std::nullopt;
    return MadeFolder{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<MadeFolder> folder_at(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
    return folder_of(info);
}

std::optional<MadeFolder> open_folder(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return std::nullopt;
    return folder_of(info);
}

}  // namespace qel::dot_record
