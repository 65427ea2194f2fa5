#include "jinja/utf8.h"

#include <unicode/uchar.h>

#include "textutil/textutil.h"

namespace jinja::utf8 {

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
      out += extra == 0 ? char32_t(c) : char32_t(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += char32_t(0xFFFD);
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<std::size_t>(extra) + 1;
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
