#pragma once
// Replacing files so that a reader sees the old bytes or the new ones whole, and nothing already
// at a temporary name (a file, a hard link, a symbolic link) ever receives them.

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

#include "descriptor.h"

namespace qel::safewrite {

// Writes the bytes to a new temporary file beside the target, created exclusively under a name
// that did not exist (".NAME.XXXXXXXX.qel-tmp"), flushes it and renames it over the target; the
// target's own leftover temporary files go first (regular files only, never anything else). An
// existing target keeps its owner, group and mode; a new one gets the default mode. A target that
// is a symbolic link is written at the link's destination, and the link stays. The temporary file
// is removed on every failure. An empty error code on success.
std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes);

// The same for a file that can always be made again, such as a cache entry: not flushed to the
// disk, a link at the target replaced rather than followed, a new file's default mode, and the
// stale temporary files beside it left to one remove_stale_temporaries of the whole folder.
std::error_code replace_cache_file(const std::filesystem::path& target, std::string_view bytes);

// The same for a file of the program's own state folder: flushed to the disk like replace_file,
// but a link at the target is replaced rather than followed, and a new file gets the default mode.
std::error_code replace_own_file(const std::filesystem::path& target, std::string_view bytes);

// Removes what cut-short writes of this program left in `folder`, a folder of the program's own:
// regular files named ".NAME.XXXXXXXX.qel-tmp" (8 lower-case letters or digits) older than this
// run, so that a run still writing one keeps it. Folders and links are never removed. Failures are
// ignored: a leftover only takes room.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Whether a file name has the form of the program's temporary names: a '.' first and ".qel-tmp"
// last. Nothing published may have such a name, so no temporary file can meet a published one.
bool has_temporary_form(std::string_view name);

// A file newly created beside `target` under a fresh name ".NAME.XXXXXXXX.qel-tmp": made
// exclusively with `mode`, so nothing that was at any name is opened, followed or removed.
struct TemporaryFile {
    Descriptor file;
    std::filesystem::path path;
};
std::variant<TemporaryFile, std::error_code> create_temporary_beside(const std::filesystem::path& target, mode_t mode);
// The same in the open folder `folder`, where `target` is a name (or a path from it): the
// temporary file's `path` is then the name it has there.
std::variant<TemporaryFile, std::error_code> create_temporary_at(int folder, const std::filesystem::path& target, mode_t mode);

// A new, empty folder ".NAME.XXXXXXXX.qel-tmp" beside `target`, for building what becomes
// `target` when complete. Nothing beside it is removed: a folder is never taken for a leftover.
std::variant<std::filesystem::path, std::error_code> make_temporary_folder(const std::filesystem::path& target);

// Renames what is at `path` (a file, a link, a folder) to a fresh name ".NAME.XXXXXXXX.qel-aside"
// beside it, replacing nothing; gives that name. Unlike a temporary file's name, it is never
// taken for a leftover, as what was renamed may turn out to be someone else's. The names are
// looked up in the open folder `folder`, which `path` names for messages.
std::variant<std::filesystem::path, std::error_code> rename_aside(int folder, const std::filesystem::path& path);

// Renames a finished folder to `target`, which must not exist: nothing is ever replaced.
std::error_code rename_into_place(const std::filesystem::path& folder, const std::filesystem::path& target);

// Creates a file that must not exist yet (nothing at the path is replaced or followed, not even a
// link that leads nowhere) and writes the bytes; a half-written file is removed again.
std::error_code create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Writes all the bytes to the open file, going on after interrupted writes.
std::error_code write_all(int fd, std::string_view bytes);
// Writes what is left of the open file `in` to the open file `out`.
std::error_code write_rest_of(const Descriptor& in, int out);

// The same through a temporary path fixed by the caller: a leftover file or link at that path is
// removed first (never followed), then the path is created exclusively. The target itself is
// replaced as it is (a link at the target is replaced, not followed) with the default mode.
std::error_code replace_through(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                std::string_view bytes);

}  // namespace qel::safewrite
