// Python's printf-style formatting, TEXT % ARGS, with Jinja2's Markup escaping.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "jinja/builtins.h"
#include "jinja/utf8.h"

namespace jinja {

namespace {

// One parsed conversion specifier; a width or precision of -1 means none was given, and the type
// is the conversion letter.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  char type = 's';
};

// An integer as Python's % writes it: the sign before the digits of the magnitude in any base,
// "#" adding 0x, 0X or 0o, the precision as a least number of digits, "0" padding after the
// sign and prefix.
std::string python_integer(const Conversion& c, std::int64_t value) {
  auto has = [&](char flag) { return c.flags.find(flag) != std::string::npos; };
  int base = c.type == 'x' || c.type == 'X' ? 16 : c.type == 'o' ? 8 : 10;
  // The magnitude is taken in unsigned arithmetic so that the most negative int64 still has a
  // positive magnitude, 9223372036854775808, which fits in uint64.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char buf[72];
  // The buffer holds the longest magnitude this can produce, 22 octal digits; to_chars returns the
  // end of the digits it wrote.
  std::string digits(buf, std::to_chars(buf, buf + sizeof buf, magnitude, base).ptr);
  if (c.type == 'X') std::transform(digits.begin(), digits.end(), digits.begin(), [](char d) { return static_cast<char>(std::toupper(d)); });
  // The precision sets a minimum number of digits, so %.3d of 7 gives "007".
  if (c.precision > static_cast<int>(digits.size())) digits.insert(0, static_cast<std::size_t>(c.precision) - digits.size(), '0');
  std::string head = value < 0 ? "-" : has('+') ? "+" : has(' ') ? " " : "";
  if (has('#') && base != 10) head += c.type == 'o' ? "0o" : c.type == 'x' ? "0x" : "0X";
  std::size_t length = head.size() + digits.size();
  // The width counts the sign, prefix and digits, so %05d of -42 has length 3 and a pad of 2.
  std::size_t pad = c.width > static_cast<int>(length) ? static_cast<std::size_t>(c.width) - length : 0;
  // The '-' flag wins over '0', and its padding is always spaces.
  if (has('-')) return head + digits + std::string(pad, ' ');
  // Zeros go after the sign and prefix, so %05d of -42 gives "-0042" and %#06x of 255 gives
  // "0x00ff".
  if (has('0')) return head + std::string(pad, '0') + digits;
  return std::string(pad, ' ') + head + digits;
}

// The text that %s, %r or %a writes of a value.
std::string conversion_text(char type, const Value& v) {
  return type == 's' ? to_display(v) : type == 'r' ? to_repr(v) : to_ascii_repr(v);
}

// Text padded with spaces to the conversion's width, on the right with the '-' flag.
std::string pad_text(const Conversion& c, const std::string& text) {
  // The width is measured in code points, not bytes, so multibyte text is padded by its visible
  // length.
  std::size_t length = utf8::count_chars(text);
  std::size_t pad = c.width > static_cast<int>(length) ? static_cast<std::size_t>(c.width) - length : 0;
  bool left = c.flags.find('-') != std::string::npos;
  return (left ? "" : std::string(pad, ' ')) + text + (left ? std::string(pad, ' ') : "");
}

Result<std::string> convert_one(const Conversion& c, const Value& v) {
  std::string text;
  // The flags, width and precision are rebuilt into a printf spec, which only the floating-point
  // case uses.
  std::string spec = "%" + c.flags + (c.width >= 0 ? std::to_string(c.width) : "") +
                     (c.precision >= 0 ? '.' + std::to_string(c.precision) : "");
  char buf[512];
  switch (c.type) {
    case 's':
    case 'r':
    case 'a': {
      std::u32string chars = utf8::decode(conversion_text(c.type, v));
      // The precision truncates the decoded code points, so a multibyte character is never split.
      if (c.precision >= 0 && chars.size() > static_cast<std::size_t>(c.precision)) chars.resize(static_cast<std::size_t>(c.precision));
      return pad_text(c, utf8::encode(chars));
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      std::optional<std::int64_t> i = as_integer(v);
      // Only d, i and u accept a float, reduced by whole_part, whose error is passed on; x, X and
      // o reject floats.
      if (!i && v.is_float() && (c.type == 'd' || c.type == 'i' || c.type == 'u')) {
        auto whole = whole_part(v.as_float());
        if (!whole) return whole.take_error();
        i = *whole;
      }
      if (!i) return type_error(std::string("%") + c.type + " format: a number is required, not " + type_name(v));
      return python_integer(c, *i);
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      if (!v.is_number() && !v.is_bool()) return type_error("must be real number, not " + type_name(v));
      // The type letter is appended to the spec, so %08.3f becomes "%08.3" + 'f' for snprintf.
      std::snprintf(buf, sizeof buf, (spec + c.type).c_str(), v.as_number());
      return std::string(buf);
    }
    case 'c': {
      // %c takes either a string of exactly one code point or an integer from 0 to 0x10FFFF.
      if (v.is_string() && utf8::count_chars(v.as_string()) == 1) return pad_text(c, v.as_string());
      auto i = as_integer(v);
      if (!i || *i < 0 || *i > 0x10FFFF) return type_error("%c requires an int or a unicode character");
      return pad_text(c, utf8::encode(std::u32string(1, static_cast<char32_t>(*i))));
    }
    default: return type_error(std::string("unsupported format character '") + c.type + "'");
  }
}

}  // namespace

Result<Value> percent_format(CallContext& ctx, const Value& format_value, const Value& args) {
  const std::string& format = format_value.as_string();
  // The format's length is charged before any parsing.
  if (auto r = ctx.charge(format.size()); !r) return r.take_error();
  // When the format is safe, the result is safe too, and unsafe s, r and a arguments are escaped
  // below.
  bool markup = format_value.is_safe();
  // Any non-tuple argument counts as the single positional argument, so a list given to "%s" is
  // formatted as one value.
  ValueList positional = args.is_tuple() ? args.as_list() : ValueList{args};
  std::size_t next = 0;
  bool used_mapping = false;
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // A lone '%' at the end of the format is an error.
    if (++i >= format.size()) return type_error("incomplete format");
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    const Value* arg = nullptr;
    if (format[i] == '(') {
      // The key ends at the first ')', so keys cannot contain ')'.
      std::size_t close = format.find(')', i);
      if (close == std::string::npos) return type_error("incomplete format key");
      if (!args.is_map()) return type_error("format requires a mapping");
      arg = args.as_map().find(std::string_view(format).substr(i + 1, close - i - 1));
      if (!arg) return Error(ErrorKind::InvalidOperation, quoted(format.substr(i + 1, close - i - 1)));
      used_mapping = true;
      i = close + 1;
    }
    Conversion c;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) c.flags += format[i++];
    auto number = [&]() {
      int n = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') n = std::min(n * 10 + (format[i++] - '0'), kMaxFieldWidth);
      return n;
    };
    // "*" takes the width or precision from the next argument.
    auto star = [&]() -> Result<int> {
      ++i;
      if (next >= positional.size()) return type_error("not enough arguments for format string");
      std::optional<std::int64_t> n = as_integer(positional[next++]);
      if (!n) return type_error("* wants int");
      // The value is clamped before it is narrowed to int.
      return static_cast<int>(std::clamp<std::int64_t>(*n, -kMaxFieldWidth, kMaxFieldWidth));
    };
    if (i < format.size() && format[i] == '*') {
      auto width = star();
      if (!width) return width.take_error();
      // A negative star width left-justifies, as in Python: -5 becomes width 5 with the '-' flag.
      if (*width < 0) c.flags += '-';
      c.width = std::abs(*width);
    } else if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      c.width = number();
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        auto precision = star();
        if (!precision) return precision.take_error();
        // A negative star precision counts as 0.
        c.precision = std::max(*precision, 0);
      } else {
        c.precision = number();
      }
    }
    if (i >= format.size()) return type_error("incomplete format");
    c.type = format[i];
    // A mapping key has already set arg; only otherwise is the next positional argument consumed.
    if (!arg) {
      if (next >= positional.size()) return type_error("not enough arguments for format string");
      arg = &positional[next++];
    }
    if (arg->is_undefined()) return undefined_error(*arg);
    // The same argument may be written any number of times.
    if (auto r = ctx.charge_display(*arg); !r) return r.take_error();
    Value shown = *arg;
    // The escaped text is formatted as plain %s, so it is not passed through repr a second time.
    if (markup && !arg->is_safe() && (c.type == 's' || c.type == 'r' || c.type == 'a')) {
      shown = Value(escape_html(conversion_text(c.type, *arg)));
      c.type = 's';
    }
    auto piece = convert_one(c, shown);
    if (!piece) return piece.take_error();
    out += *piece;
  }
  // As in Python, a single list or map argument may go unused.
  bool mapping_like = !args.is_tuple() && (args.is_map() || args.is_list());
  // Extra arguments are an error unless a mapping key was used or the sole argument was a list or
  // map.
  if (!used_mapping && next < positional.size() && !mapping_like) {
    return type_error("not all arguments converted during string formatting");
  }
  return markup ? Value::safe(std::move(out)) : Value(std::move(out));
}

}  // namespace jinja
