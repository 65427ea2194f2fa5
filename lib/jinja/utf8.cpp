#include "jinja/utf8.h"

#include <algorithm>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "textutil/textutil.h"

namespace jinja::utf8 {

namespace {

bool is_cased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }

// The full title-case mapping of one character ("ß" gives "Ss"), asked of ICU once per
// character on each thread: a text of many words asks for many.
const std::string& title_char(char32_t c) {
  thread_local std::unordered_map<char32_t, std::string> known;
  auto [it, fresh] = known.try_emplace(c);
  if (fresh) {
    icu::UnicodeString s(static_cast<UChar32>(c));
    s.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    s.toUTF8String(it->second);
  }
  return it->second;
}

// Whether a cased letter comes before (or after) character i, past any case-ignorable ones, as
// Unicode's final sigma rule asks.
bool cased_beside(std::u32string_view text, std::size_t i, bool after) {
  for (std::size_t at = i; after ? at + 1 < text.size() : at > 0;) {
    at = after ? at + 1 : at - 1;
    auto c = static_cast<UChar32>(text[at]);
    if (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)) continue;
    return u_hasBinaryProperty(c, UCHAR_CASED);
  }
  return false;
}

// The full lower-case mapping of character i of a text, as ICU's root locale makes it: a capital
// sigma ends a word as a final sigma, a capital I with a dot becomes an i and a combining dot,
// and every other character has one small form.
void append_lower(std::string& out, std::u32string_view text, std::size_t i) {
  constexpr char32_t kCapitalSigma = 0x3A3, kCapitalIWithDot = 0x130;
  char32_t c = text[i];
  if (c == kCapitalSigma) {
    bool final = cased_beside(text, i, false) && !cased_beside(text, i, true);
    textutil::append_utf8(out, final ? 0x3C2 : 0x3C3);
  } else if (c == kCapitalIWithDot) {
    out += "i\u0307";
  } else {
    textutil::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
}

// The first character in title case and the others in lower case: Python's capitalize of a word.
void append_capitalized(std::string& out, std::u32string_view word) {
  if (word.empty()) return;
  out += title_char(word[0]);
  for (std::size_t i = 1; i < word.size(); ++i) append_lower(out, word, i);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string capitalize(std::string_view text) {
  // In ASCII title case is upper case, and the letters are the cased characters.
  if (is_ascii(text)) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i == 0 ? ascii_upper(out[i]) : ascii_lower(out[i]);
    return out;
  }
  std::string out;
  append_capitalized(out, decode(text));
  return out;
}

std::string title(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
      bool starts_word = i == 0 || !is_ascii_letter(out[i - 1]);
      out[i] = starts_word ? ascii_upper(out[i]) : ascii_lower(out[i]);
    }
    return out;
  }
  std::u32string chars = decode(text);
  std::u32string_view all(chars);
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= chars.size(); ++i) {
    if (i < chars.size() && !(is_cased(chars[i]) && !is_cased(chars[i - 1]))) continue;
    append_capitalized(out, all.substr(start, i - start));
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

namespace {

// The character of the sequence at `at` whose sequence_length() is `length`.
char32_t sequence_char(std::string_view text, std::size_t at, std::size_t length) {
  if (length == 0) return 0xFFFD;
  auto c = static_cast<unsigned char>(text[at]);
  char32_t cp = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return cp;
}

}  // namespace

char32_t char_at(std::string_view text, std::size_t at) { return sequence_char(text, at, sequence_length(text, at)); }

std::string char_text(std::string_view text, std::size_t at) {
  std::string out;
  textutil::append_utf8(out, char_at(text, at));
  return out;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequence_length(text, i);
    out += sequence_char(text, i, length);
    i += std::max<std::size_t>(length, 1);
  }
  return out;
}

std::string lower(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) append_lower(out, chars, i);
  return out;
}

const std::string& upper_char(char32_t c) {
  thread_local std::unordered_map<char32_t, std::string> known;
  auto [it, fresh] = known.try_emplace(c);
  if (fresh) it->second = textutil::to_upper(encode(std::u32string(1, c)));
  return it->second;
}

std::size_t char_end(std::string_view text, std::size_t at) {
  return at + std::max<std::size_t>(sequence_length(text, at), 1);
}

std::size_t decoded_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i = char_end(text, i)) ++n;
  return n;
}

std::size_t char_offset(std::string_view text, std::size_t index) {
  std::size_t at = 0;
  for (; index > 0 && at < text.size(); --index) at = char_end(text, at);
  return at;
}

// A lead byte whose sequence ends the text begins the last character; without one, the last
// byte is a character of its own, as decode() reads it.
std::size_t last_char_start(std::string_view text) {
  if (text.empty()) return 0;
  for (std::size_t back = 2; back <= 4 && back <= text.size(); ++back) {
    std::size_t at = text.size() - back;
    if (sequence_length(text, at) == back) return at;
  }
  return text.size() - 1;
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
  // Sorted, so that each character is looked up in time logarithmic in a long set.
  std::u32string set = chars ? decode(*chars) : U"";
  std::sort(set.begin(), set.end());
  auto strip_it = [&](char32_t c) { return chars ? std::binary_search(set.begin(), set.end(), c) : is_space(c); };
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
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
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
