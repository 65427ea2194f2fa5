#pragma once
// The record of the dot-entries the build wrote into public/: every file whose output path has a
// name beginning with '.' on the way, as it was when written (which file, its size, time and the
// hash of its bytes), and every folder on such a path that the build made for one. public/ may be
// the user's deploy checkout, so the sweep of stale files keeps every dot-entry and all it holds,
// except a file of this record that is still the file written, with the bytes written, and a
// folder of it that is still the folder made, once empty: those the build can prove it made, and
// they go once nothing publishes them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qel::dot_record {

// One file as the build left it.
struct WrittenFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // Nanoseconds since 1970.
    std::int64_t modified = 0;
    // progress::content_hash of the bytes.
    std::string hash;

    bool operator==(const WrittenFile&) const = default;
};

// A folder as the build made it.
struct MadeFolder {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const MadeFolder&) const = default;
};

struct Record {
    // Output path to the file the build wrote there.
    std::map<std::string, WrittenFile, std::less<>> files;
    // Output path (without a trailing '/') to the folder the build made there.
    std::map<std::string, MadeFolder, std::less<>> folders;

    bool empty() const { return files.empty() && folders.empty(); }
    bool operator==(const Record&) const = default;
};

// The record's file in the project's `.qel/`. It is not a cache: `qel clean` leaves it, so the
// next build still knows what to remove.
inline constexpr const char* RECORD_FILE = "dot-entries.tsv";

// Whether an output path lies in a dot-entry: one of its names begins with '.'.
bool in_dot_entry(std::string_view output_path);

// The record as text: a header line, then one line per file, then one per folder (its path with
// a '/' after it, its device and inode).
std::string record_text(const Record& record);
// The record a text holds. A line that is not well formed is left out, and so is a path that
// could lead anywhere but to a dot-entry of the output folder (absolute, empty, "." or ".." names,
// a NUL, no name beginning with '.'); a text without the header holds nothing.
Record parse_record(std::string_view text);

// The record kept in `.qel/`; empty when there is none or it isn't a regular file of the
// program's own (reached through a link, too large): the build then proves nothing and removes no
// dot-entry on its account.
Record read_record(const std::filesystem::path& root);
// Keeps the record through a temporary file and a rename, never through a link; an empty record
// removes the file. An empty error code on success.
std::error_code write_record(const std::filesystem::path& root, const Record& record);

// What the regular file at `file` (not a link) is now; none when it can't be opened as one. The
// hash is `earlier`'s when it is the same file with the same size and time, so an unchanged file
// is not read again.
std::optional<WrittenFile> look_at(const std::filesystem::path& file, const WrittenFile* earlier);

// Whether `file` is still the file written: the same regular file (not a link), of the same size,
// with the same bytes.
bool is_as_written(const std::filesystem::path& file, const WrittenFile& written);

// What removing a file of the record came to: removed, or kept as another file, or a failure with
// its message and the system's error.
struct Removal {
    bool removed = false;
    std::string failure;
    std::error_code error;
};
// Removes `file`, an entry of the open folder `folder`, while it is still the file written, and
// only that file: it is checked through an open descriptor, renamed aside, and removed once what
// was renamed is the file checked, with the size and time it had then. A file another program put
// at the path meanwhile, or changed, is renamed back and kept. Its name is looked up in `folder`
// alone, so no link on the way to it is followed; `file` names it in messages.
Removal remove_if_as_written(int folder, const std::filesystem::path& file, const WrittenFile& written);

// The real folder (not a link) at `folder`; none when there is none.
std::optional<MadeFolder> folder_at(const std::filesystem::path& folder);
// The folder open as `folder`; none when it isn't one.
std::optional<MadeFolder> open_folder(int folder);

// Whether a map keyed by '/'-separated paths, such as the record or the output set, holds a path
// below the folder.
template <typename PathMap>
bool holds_path_below(const PathMap& map, std::string_view folder) {
    std::string below(folder);
    below += '/';
    auto next = map.lower_bound(below);
    return next != map.end() && next->first.starts_with(below);
}

}  // namespace qel::dot_record
