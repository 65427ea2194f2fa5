#pragma once
// The fixed table of diagnostic codes and the one text form every diagnostic is shown in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "diag.h"

namespace qel::codes {

struct CodeInfo {
    std::string_view name;
    std::string_view description;
    std::uint16_t code;
    std::uint8_t default_level;
    bool configurable;
};

// Every row, ordered by code.
std::span<const CodeInfo> all_codes();
std::optional<CodeInfo> code_info(std::uint16_t code);
// The row of a code the program emits; a code outside the table stops the program.
const CodeInfo& registered_code(std::uint16_t code);
// The level argument (2 error, anything else warning) chooses the level word.
std::string render_diagnostic(const Diagnostic& diagnostic, std::uint8_t level);

}  // namespace qel::codes
