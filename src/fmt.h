#pragma once
// The fmt command: tidy the front matter of every page into one canonical form.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "date.h"
#include "main.h"

namespace toml {
class Table;
class Value;
struct DateTime;
}  // namespace toml

namespace qel {

// How a value is tidied, chosen by its key's name in any table of the block.
enum class DateMode : std::uint8_t { DateWithTime, DateOnly, Plain };

}  // namespace qel

namespace qel::fmt {

CommandResult cmd_fmt(const Args& args, const std::filesystem::path& working_folder);

// The whole page text with its front matter tidied (possibly equal to `text`); nothing when the
// text has no closed block or the block is not valid TOML.
std::optional<std::string> fmt_file(std::string_view text);
// Tidies values and sub-tables, then orders the keys canonically (a stable sort).
void tidy_front_matter_table(toml::Table& table);
void tidy_date_value(toml::Value& value, DateMode mode);
// Nothing without a real calendar date; zero seconds are left out.
std::optional<DateValue> toml_date_checked(const toml::DateTime& value);
// 0 to 20 for the known keys in canonical order, 21 for every other key.
std::size_t front_matter_key_rank(std::string_view key);

// Replaces the file's bytes through a temporary file beside it and a rename, so the file is
// either old or new whole; keeps its permissions, and writes through a symbolic link to its
// target. An empty error code on success.
std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qel::fmt
