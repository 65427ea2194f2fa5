#pragma once
// The fmt command: tidy the front matter of every page into one canonical form.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "date.h"
#include "frontmatter.h"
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
// text has no closed block, the block is not valid TOML, or the tidied text would not read back
// as the same front matter.
std::optional<std::string> fmt_file(std::string_view text);
// Whether the tidied text splits into the same body (a blank line may be added before it) and a
// block that holds the same values, dates counting as the date texts they are tidied into.
bool keeps_front_matter(const FrontFound& before, std::string_view tidied);
// Tidies values and sub-tables, then orders the keys canonically (a stable sort).
void tidy_front_matter_table(toml::Table& table);
void tidy_date_value(toml::Value& value, DateMode mode);
// Nothing without a real calendar date; zero seconds are left out.
std::optional<DateValue> toml_date_checked(const toml::DateTime& value);
// 0 to 20 for the known keys in canonical order, 21 for every other key.
std::size_t front_matter_key_rank(std::string_view key);

}  // namespace qel::fmt
