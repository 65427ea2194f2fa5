#pragma once
// How paths are shown: relative to the working folder, folders with '/', the home folder as "~",
// and quoted for a POSIX shell.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace qel::paths {

// The process's working folder, set once at start; "." until then.
void set_working_folder(std::filesystem::path folder);
const std::filesystem::path& working_folder();

std::string relative_display(const std::filesystem::path& path);
std::string folder_display(const std::filesystem::path& path);
std::string slash_path(const std::filesystem::path& base, const std::filesystem::path& path);
std::string home_display(const std::filesystem::path& path);
std::string shell_quote_path(std::string_view text);
std::string shell_quoted_display_path(const std::filesystem::path& path);

// A whole file's bytes, or the system's error.
std::variant<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Why a file was not read: the system's error text, or "not a regular file".
struct ReadFailure {
    std::string message;
};
// Up to `limit` bytes of a regular file. Anything else (a FIFO, a device, a folder) is refused
// before a byte is read, so reading never blocks.
std::variant<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                         std::size_t limit = std::numeric_limits<std::size_t>::max());
// Whether the path, every link followed, can't be resolved or lies outside the folder, which is
// given as the file system resolves it.
bool resolves_outside(const std::filesystem::path& canonical_folder, const std::filesystem::path& path);
// Whether the path is a symbolic link that resolves outside the folder.
bool link_leaves(const std::filesystem::path& canonical_folder, const std::filesystem::path& path);

}  // namespace qel::paths
