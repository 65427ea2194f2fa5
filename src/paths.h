#pragma once
// How paths are shown: relative to the working folder, folders with '/', the home folder as "~",
// and quoted for a POSIX shell.

#include <filesystem>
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

}  // namespace qel::paths
