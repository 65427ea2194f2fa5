#pragma once
// Replacing files so that a reader sees the old bytes or the new ones whole, and nothing already
// at a temporary name (a file, a hard link, a symbolic link) ever receives them.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace qel::safewrite {

// Writes the bytes to a new temporary file beside the target, created exclusively under a name
// that did not exist (".NAME.XXXXXXXX.qel-tmp"), flushes it and renames it over the target. An
// existing target keeps its owner, group and mode; a new one gets the default mode. A target that
// is a symbolic link is written at the link's destination, and the link stays. The temporary file
// is removed on every failure. An empty error code on success.
std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes);

// Creates a file that must not exist yet (nothing at the path is replaced or followed, not even a
// link that leads nowhere) and writes the bytes; a half-written file is removed again.
std::error_code create_new_file(const std::filesystem::path& path, std::string_view bytes);

// Writes all the bytes to the open file, going on after interrupted writes.
std::error_code write_all(int fd, std::string_view bytes);

// The same through a temporary path fixed by the caller: a leftover file or link at that path is
// removed first (never followed), then the path is created exclusively. The target itself is
// replaced as it is (a link at the target is replaced, not followed) with the default mode.
std::error_code replace_through(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                std::string_view bytes);

}  // namespace qel::safewrite
