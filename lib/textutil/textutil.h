// Text routines shared by the platform layers and the program.
#pragma once

#include <string>
#include <string_view>

namespace textutil {

// Appends the UTF-8 bytes of c. Callers pass code points up to U+10FFFF.
void append_utf8(std::string& out, char32_t c);

// Full Unicode case mappings in the root locale (one character may become several, as "ß" to
// "SS"); a byte that is not UTF-8 becomes U+FFFD.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Replaces " & ' < > with entities, so text is safe in element content and quoted attribute
// values. Template output spells the quote "&#34;" as Jinja does; everything else uses "&quot;".
void append_escaped_html(std::string& out, std::string_view text, std::string_view quote_entity = "&quot;");
std::string escape_html(std::string_view text, std::string_view quote_entity = "&quot;");

}  // namespace textutil
