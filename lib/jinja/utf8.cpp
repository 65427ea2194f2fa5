#include "jinja/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "textutil/textutil.h"

namespace jinja::utf8 {

namespace {

bool is_cased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }

// The full title-case mapping of one character ("ß" gives "Ss").
std::string title_char(char32_t c) {
  icu::UnicodeString s(static_cast<UChar32>(c));
  s.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::string capitalize(std::string_view text) {
  std::u32string chars = decode(text);
  if (chars.empty()) return "";
  // The first character is lowered along with the rest, so that a final sigma sees it, and cut off.
  std::string first = encode(chars.substr(0, 1));
  std::string lowered = textutil::to_lower(encode(chars));
  std::string lowered_first = textutil::to_lower(first);
  std::string rest = lowered.starts_with(lowered_first) ? lowered.substr(lowered_first.size()) : textutil::to_lower(encode(chars.substr(1)));
  return title_char(chars[0]) + rest;
}

std::string title(std::string_view text) {
  std::u32string chars = decode(text);
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= chars.size(); ++i) {
    if (i < chars.size() && !(is_cased(chars[i]) && !is_cased(chars[i - 1]))) continue;
    out += capitalize(encode(std::u32string_view(chars).substr(start, i - start)));
    start = i;
  }
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::size_t sequence_length(std::string_view text, std::size_t at) {
  auto c = static_cast<unsigned char>(text[at]);
  std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = sequence_length(text, i);
    if (length == 0) {
      out += char32_t(0xFFFD);
      ++i;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += cp;
    i += length;
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) textutil::append_utf8(out, c);
  return out;
}

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string strip(std::string_view text, const std::string* chars, bool left, bool right) {
  std::u32string t = decode(text);
  std::u32string set = chars ? decode(*chars) : U"";
  auto strip_it = [&](char32_t c) { return chars ? set.find(c) != std::u32string::npos : is_space(c); };
  std::size_t b = 0, e = t.size();
  if (left) {
    while (b < e && strip_it(t[b])) ++b;
  }
  if (right) {
    while (e > b && strip_it(t[e - 1])) --e;
  }
  return encode(std::u32string_view(t).substr(b, e - b));
}

bool is_word_char(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  int8_t type = u_charType(cp);
  return c == '_' || u_isalpha(cp) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::u32string> split_lines(const std::u32string& s) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    bool brk = c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x85 ||
               c == 0x2028 || c == 0x2029;
    if (!brk) continue;
    lines.push_back(s.substr(start, i - start));
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::vector<std::string> split_whitespace(std::string_view text) {
  std::u32string t = decode(text);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_space(t[i])) ++i;
    std::size_t start = i;
    while (i < t.size() && !is_space(t[i])) ++i;
    if (i > start) out.push_back(encode(std::u32string_view(t).substr(start, i - start)));
  }
  return out;
}

}  // namespace jinja::utf8
