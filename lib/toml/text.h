// Text forms the editor writes: keys, key paths and strings.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace toml {

// The parts joined into one text.
std::string concat(std::initializer_list<std::string_view> parts);

// A bare key when it can be one, else a quoted key.
std::string format_key(std::string_view key);
// Keys joined with '.'.
std::string format_key_path(const std::vector<std::string>& keys);
// The plainest string form that holds the text.
std::string format_string(std::string_view text);
// A basic string in double quotes with every needed escape.
std::string escape_basic_string(std::string_view text);

}  // namespace toml
