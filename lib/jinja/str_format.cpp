// Python's str.format(): replacement fields with argument numbers, names, attributes, items,
// conversions and the format-specification mini-language for texts, integers and floats.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "jinja/engine.h"
#include "jinja/utf8.h"

namespace jinja {

namespace {

// Every failure while parsing or applying a format is raised as an InvalidOperation error carrying
// the message given here.
Error format_error(std::string message) { return Error(ErrorKind::InvalidOperation, std::move(message)); }

// [[fill]align][sign][z][#][0][width][grouping][.precision][type]
struct Spec {
  // A single code point. The '0' flag replaces it with "0" only when no explicit fill came before
  // an alignment character.
  std::u32string fill = U" ";
  char align = 0;  // '<', '>', '^', '=' or 0 for the type's own
  // Records an explicit fill so that a later '0' flag keeps it. For example, "*>08" pads with '*',
  // not zeros.
  bool fill_given = false;
  char sign = 0;
  // The 'z' flag: a value that rounds to zero loses its minus sign. Integers reject it.
  bool no_negative_zero = false;
  bool alternate = false;
  std::size_t width = 0;
  // ',' or '_', or 0 when the digits are not grouped.
  char grouping = 0;
  // Empty when the spec has no '.'. For floats, absent and ".6" differ: without a type, absent
  // means the shortest text from format_float.
  std::optional<std::size_t> precision;
  // 0 when no type is given. Otherwise it is one ASCII character, still unchecked against the
  // value's type.
  char type = 0;
};

bool is_align(char32_t c) { return c == '<' || c == '>' || c == '^' || c == '='; }

// A number of the spec, at most kMaxFieldWidth, as the % operator cuts its widths.
std::size_t read_count(std::u32string_view s, std::size_t& i) {
  // Reads the digits at i, advances i past them, and returns 0 when there are none.
  std::size_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Clamps the count at each step, so a long run of digits such as "99999999999999999999" ends
    // at the cap instead of wrapping around.
    n = std::min<std::size_t>(n * 10 + (s[i] - '0'), static_cast<std::size_t>(kMaxFieldWidth));
    ++i;
  }
  return n;
}

// Reads the parts once, left to right, in the grammar's fixed order, and every part is optional.
// default_align is '<' for text and '>' for numbers. It matters for the '0' flag and fills in a
// missing alignment at the end.
Result<Spec> parse_spec(std::u32string_view s, char default_align) {
  Spec spec;
  std::size_t i = 0;
  // The second character is tested first, so a fill may itself be an alignment character: "<<5"
  // gives fill '<' and align '<', while "<5" gives only align '<'.
  if (s.size() >= 2 && is_align(s[1])) {
    spec.fill = s.substr(0, 1);
    spec.fill_given = true;
    spec.align = static_cast<char>(s[1]);
    i = 2;
  } else if (!s.empty() && is_align(s[0])) {
    spec.align = static_cast<char>(s[0]);
    i = 1;
  }
  // '-' is stored but prints the same as no sign; only '+' and ' ' change the output.
  if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) spec.sign = static_cast<char>(s[i++]);
  if (i < s.size() && s[i] == 'z') {
    spec.no_negative_zero = true;
    ++i;
  }
  if (i < s.size() && s[i] == '#') {
    spec.alternate = true;
    ++i;
  }
  // The '0' flag. In "08" it is consumed here and read_count then takes 8 as the width. "00" means
  // the zero flag with width 0.
  if (i < s.size() && s[i] == '0') {
    if (!spec.fill_given) {
      spec.fill = U"0";
      // Zero padding between sign and digits applies only to numbers (default '>') and only
      // without an explicit alignment. So "08" on text pads on the right with zeros, and "<08" on
      // a number zero-fills on the right.
      if (!spec.align && default_align == '>') spec.align = '=';
    }
    ++i;
  }
  spec.width = read_count(s, i);
  if (i < s.size() && (s[i] == ',' || s[i] == '_')) spec.grouping = static_cast<char>(s[i++]);
  // A second separator, as in ",_", is rejected rather than read as part of the precision or type.
  if (i < s.size() && (s[i] == ',' || s[i] == '_')) return format_error("Cannot specify both ',' and '_'.");
  if (i < s.size() && s[i] == '.') {
    ++i;
    // A '.' must be followed by at least one digit. ".f" is an error, not precision 0.
    if (i == s.size() || s[i] < '0' || s[i] > '9') return format_error("Format specifier missing precision");
    spec.precision = read_count(s, i);
  }
  // At most one character, the type, may remain. "5dd" fails here.
  if (i + 1 < s.size()) return format_error("Invalid format specifier");
  if (i < s.size()) {
    // The type must be ASCII, so narrowing it to char loses nothing.
    if (s[i] > 0x7F) return format_error("Invalid format specifier");
    spec.type = static_cast<char>(s[i]);
  }
  if (!spec.align) spec.align = default_align;
  // Grouping is allowed only with these types or with no type, so ",s" and ",n" are rejected.
  if (spec.grouping && spec.type && std::string_view("bdoxXeEfFgG%").find(spec.type) == std::string_view::npos) {
    return format_error(std::string("Cannot specify '") + spec.grouping + "' with '" + spec.type + "'.");
  }
  // ',' is for decimal output only; '_' with b, o, x or X groups every four digits.
  if (spec.grouping == ',' && spec.type && std::string_view("boxX").find(spec.type) != std::string_view::npos) {
    return format_error(std::string("Cannot specify ',' with '") + spec.type + "'.");
  }
  return spec;
}

// The text padded to the spec's width with its fill, by its alignment ('=' pads after `head`).
std::string pad(const Spec& spec, const std::string& head, const std::string& body) {
  // The width counts code points, not UTF-8 bytes, so "é" counts as 1 against a width of 3.
  std::size_t length = utf8::count_chars(head) + utf8::count_chars(body);
  if (length >= spec.width) return head + body;
  std::size_t total = spec.width - length;
  // For '^', the odd extra cell goes to the right. With width 7, "abcd" has total 3, before 1 and
  // after 2, giving " abcd  ". Both '>' and '=' put everything before.
  std::size_t before = spec.align == '<' ? 0 : spec.align == '^' ? total / 2 : total;
  auto fill = [&](std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += utf8::encode(spec.fill);
    return out;
  };
  // '=' puts the fill between the sign or prefix and the digits, as in "-0005".
  if (spec.align == '=') return head + fill(total) + body;
  return fill(before) + head + body + fill(total - before);
}

Result<std::string> format_text(const std::string& text, const Spec& spec) {
  if (spec.type && spec.type != 's') {
    return format_error(std::string("Unknown format code '") + spec.type + "' for object of type 'str'");
  }
  if (spec.sign) return format_error("Sign not allowed in string format specifier");
  if (spec.alternate) return format_error("Alternate form (#) not allowed in string format specifier");
  if (spec.align == '=') return format_error("'=' alignment not allowed in string format specifier");
  if (spec.grouping) return format_error(std::string("Cannot specify '") + spec.grouping + "' with 's'.");
  std::u32string chars = utf8::decode(text);
  // Precision cuts the text to that many code points: ".2" turns "héllo" into "hé".
  if (spec.precision && chars.size() > *spec.precision) chars.resize(*spec.precision);
  // An empty head suffices, since '=' alignment was rejected above.
  return pad(spec, "", utf8::encode(chars));
}

// The digits with a separator between groups, right to left; with zero padding, zeros (grouped as
// well) lead the digits until they take `min_width` characters, never starting with a separator.
std::string group_digits(const std::string& digits, char separator, std::size_t group, std::size_t min_width) {
  // Without a separator, the digits are only left-padded with zeros up to min_width.
  if (!separator) {
    return digits.size() >= min_width ? digits : std::string(min_width - digits.size(), '0') + digits;
  }
  // The groups are built from the right, reversed, so that the digits and zeros can be appended in
  // order and the string flipped once at the end.
  std::string reversed;
  auto remaining = static_cast<std::ptrdiff_t>(digits.size());
  auto width = static_cast<std::ptrdiff_t>(min_width);
  auto taken = digits.rbegin();
  for (bool first = true;; first = false) {
    // Each group takes a full `group` while digits or width remain, otherwise just what is left.
    // The minimum of 1 keeps the first group from being empty.
    std::ptrdiff_t length = std::min(static_cast<std::ptrdiff_t>(group), std::max<std::ptrdiff_t>({remaining, width, 1}));
    if (!first) reversed += separator;
    std::ptrdiff_t chars = std::min(remaining, length);
    reversed.append(taken, taken + chars);
    taken += chars;
    // Once the digits run out, zeros complete the group. For "5", ',' and min_width 6, the first
    // pass gives "500" and the next gives ",00", so the result is "00,005".
    reversed.append(static_cast<std::size_t>(length - chars), '0');
    remaining -= chars;
    width -= length;
    // Stopping only when both digits and width are used up means that the width is met exactly,
    // and never by a leading separator.
    if (remaining <= 0 && width <= 0) break;
    // The separator of the next group takes one of the width's cells. For "1234" with no width,
    // this gives "432" and then ",1", which flips to "1,234".
    width -= 1;  // the separator
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// A number's parts joined and padded: sign, prefix, the digits before the point (grouped), the rest.
std::string layout_number(const Spec& spec, bool negative, const std::string& prefix, const std::string& digits,
                          const std::string& rest, std::size_t group) {
  // The sign of a negative number is always '-'. Otherwise '+' or ' ' comes from the spec, and '-'
  // or none writes nothing.
  std::string sign = negative ? "-" : spec.sign == '+' ? "+" : spec.sign == ' ' ? " " : "";
  std::string head = sign + prefix;
  // The head is ASCII, so its byte size equals its width. The rest (fraction, exponent, '%') is
  // counted in code points.
  std::size_t fixed = head.size() + utf8::count_chars(rest);
  // An explicit fill of "0=" counts as zero padding too, so the zeros are grouped like digits.
  bool zero_padded = spec.align == '=' && spec.fill == U"0";
  // The digits get the width left after the head and the rest. For format(-5, "08"), fixed is 1
  // and min_width is 7, so the result is "-0000005" and pad adds nothing.
  std::size_t min_width = zero_padded && spec.width > fixed ? spec.width - fixed : 0;
  return pad(spec, head, group_digits(digits, spec.grouping, group, min_width) + rest);
}

// Integers with a float type are converted and formatted by format_real, which is defined below.
Result<std::string> format_real(double value, const Spec& spec);

Result<std::string> format_integer(std::int64_t value, const Spec& spec) {
  // Only these types turn the integer into a double. 'n' stays here and is written like 'd'.
  if (spec.type && std::string_view("eEfFgG%").find(spec.type) != std::string_view::npos) {
    return format_real(static_cast<double>(value), spec);
  }
  if (spec.type && std::string_view("bcdoxXn").find(spec.type) == std::string_view::npos) {
    return format_error(std::string("Unknown format code '") + spec.type + "' for object of type 'int'");
  }
  if (spec.precision) return format_error("Precision not allowed in integer format specifier");
  if (spec.no_negative_zero) return format_error("Negative zero coercion (z) not allowed in integer format specifier");
  // 'c' writes the value as one code point, so sign, '#' and out-of-range values are errors.
  if (spec.type == 'c') {
    if (spec.sign) return format_error("Sign not allowed with integer format specifier 'c'");
    if (spec.alternate) return format_error("Alternate form (#) not allowed with integer format specifier 'c'");
    if (value < 0 || value > 0x10FFFF) return format_error("%c arg not in range(0x110000)");
    return pad(spec, "", utf8::encode(std::u32string(1, static_cast<char32_t>(value))));
  }
  int base = spec.type == 'b' ? 2 : spec.type == 'o' ? 8 : spec.type == 'x' || spec.type == 'X' ? 16 : 10;
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN becomes 2^63 without overflow.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // 64 binary digits, the longest output for a uint64_t, fit with room to spare.
  char buf[72];
  std::string digits(buf, std::to_chars(buf, buf + sizeof buf, magnitude, base).ptr);
  if (spec.type == 'X') std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  std::string prefix;
  // The prefix is "0b", "0o", "0x" or "0X". It goes into the head, so zero padding comes after it:
  // "#010x" on 255 gives "0x000000ff".
  if (spec.alternate && base != 10) prefix = std::string("0") + (spec.type == 'X' ? 'X' : spec.type);
  // Decimal digits are grouped by three and the other bases by four.
  return layout_number(spec, value < 0, prefix, digits, "", base == 10 ? 3 : 4);
}

// Python's float formats through C's, which agree with them for e, f and g.
std::string printf_float(double value, char type, std::size_t precision, bool alternate) {
  // Builds "%.*T" or "%#.*T", at most six characters plus NUL. The precision is passed as the '*'
  // argument.
  char format[8] = "%";
  std::size_t n = 1;
  if (alternate) format[n++] = '#';
  format[n++] = '.';
  format[n++] = '*';
  format[n++] = type;
  // The first call only measures. The second writes into a buffer of exactly that size, with one
  // more byte counted for the terminator.
  int size = std::snprintf(nullptr, 0, format, static_cast<int>(precision), value);
  std::string out(static_cast<std::size_t>(size), '\0');
  std::snprintf(out.data(), out.size() + 1, format, static_cast<int>(precision), value);
  return out;
}

// Python's general format without a type but with a precision: that many significant digits (at
// least one), in scientific notation from an exponent of precision - 1 on, where 'g' would still
// write a whole number, and with ".0" after a whole number.
std::string general_digits(double magnitude, std::size_t precision, bool alternate) {
  // First formats in 'e' with digits - 1 to learn the exponent after rounding. For 9.99 with
  // precision 2, that gives "1.0e+01", so the exponent is 1.
  std::size_t digits = std::max<std::size_t>(precision, 1);
  std::string scientific = printf_float(magnitude, 'e', digits - 1, alternate);
  std::size_t e = scientific.find('e');
  int exponent = std::atoi(scientific.c_str() + e + 1);
  // From -4 up to digits - 2, plain 'g' is used and ".0" is added when 'g' drops the point. For
  // 12.0 with precision 3, the exponent is 1, 'g' gives "12", and the result is "12.0".
  if (exponent >= -4 && exponent < static_cast<int>(digits) - 1) {
    std::string text = printf_float(magnitude, 'g', digits, alternate);
    return text.find('.') == std::string::npos ? text + ".0" : text;
  }
  // As 'g' does, without the trailing zeros of the mantissa's fraction.
  std::size_t point = scientific.find('.');
  // '#' keeps the mantissa's trailing zeros and point.
  if (alternate || point == std::string::npos) return scientific;
  std::size_t kept = scientific.find_last_not_of('0', e - 1);
  // If only zeros follow the point, the point goes too: "1.0e+01" becomes "1e+01".
  return scientific.substr(0, kept == point ? point : kept + 1) + scientific.substr(e);
}

// The magnitude's text by the spec's type: a float's repr without a type and precision.
std::string float_digits(double magnitude, const Spec& spec) {
  // 'n' formats as 'g' and '%' as 'f' of the value times 100.
  char type = spec.type == 'n' ? 'g' : spec.type == '%' ? 'f' : spec.type;
  if (!type && !spec.precision) return format_float(magnitude);
  // Infinity and NaN are written in the case of the type. With no type, they are lower case.
  if (std::isinf(magnitude)) return std::isupper(static_cast<unsigned char>(type)) ? "INF" : "inf";
  if (std::isnan(magnitude)) return std::isupper(static_cast<unsigned char>(type)) ? "NAN" : "nan";
  if (!type) return general_digits(magnitude, *spec.precision, spec.alternate);
  // Without a precision, 'e', 'f', 'g' and '%' use 6 digits.
  return printf_float(spec.type == '%' ? magnitude * 100 : magnitude, type, spec.precision.value_or(6), spec.alternate);
}

Result<std::string> format_real(double value, const Spec& spec) {
  if (spec.type && std::string_view("eEfFgGn%").find(spec.type) == std::string_view::npos) {
    return format_error(std::string("Unknown format code '") + spec.type + "' for object of type 'float'");
  }
  // signbit keeps the minus of -0.0, and a NaN never gets a sign.
  bool negative = std::signbit(value) && !std::isnan(value);
  std::string text = float_digits(std::fabs(value), spec);
  // For 'z', the rounded text decides. With ".1f", -0.001 gives "0.0", which reads as zero, so the
  // minus is dropped.
  if (negative && spec.no_negative_zero && std::strtod(text.c_str(), nullptr) == 0) negative = false;
  if (spec.type == '%') text += '%';
  // "inf" and "nan" have no digits to group, so the whole text goes into the rest and grouping is
  // turned off.
  if (!std::isfinite(value)) {
    Spec ungrouped = spec;
    ungrouped.grouping = 0;
    return layout_number(ungrouped, negative, "", "", text, 3);
  }
  // Only the digits before the point are grouped. With ",.2f", 1234567.891 splits into "1234567"
  // and ".89", giving "1,234,567.89".
  std::size_t end = std::min(text.find_first_not_of("0123456789"), text.size());
  return layout_number(spec, negative, "", text.substr(0, end), text.substr(end), 3);
}

// format(value, spec) for one replacement field.
Result<std::string> format_field(const Value& value, std::u32string_view spec_text) {
  // Texts take '<' as their default alignment, and all other values take '>'.
  if (value.is_string()) {
    auto spec = parse_spec(spec_text, '<');
    if (!spec) return spec.take_error();
    return format_text(value.as_string(), *spec);
  }
  // An empty spec shows any non-text value, including a bool, as to_display writes it.
  if (spec_text.empty()) return to_display(value);
  if (value.is_int() || value.is_bool()) {
    auto spec = parse_spec(spec_text, '>');
    if (!spec) return spec.take_error();
    // With a spec, a bool is formatted as the integer 0 or 1.
    return format_integer(value.is_bool() ? value.as_bool() : value.as_int(), *spec);
  }
  if (value.is_float()) {
    auto spec = parse_spec(spec_text, '>');
    if (!spec) return spec.take_error();
    return format_real(value.as_float(), *spec);
  }
  return format_error("unsupported format string passed to " + type_name(value) + ".__format__");
}

// One formatter serves a whole format string and the specs nested in it, so numbering_ and next_
// carry across every field in order.
class FieldFormatter {
 public:
  FieldFormatter(CallContext& ctx, const Arguments& args, bool markup) : ctx_(ctx), args_(args), markup_(markup) {}

  Result<std::string> run(std::u32string_view format, int depth) {
    // The top level has depth 0 and a field inside a spec has depth 1. A field nested one level
    // deeper, as in "{:{:{}}}", fails here.
    if (depth > 1) return format_error("Max string recursion exceeded");
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
      char32_t c = format[i];
      if (c == '}') {
        // "}}" writes one '}'. Any other lone '}' is an error.
        if (i + 1 < format.size() && format[i + 1] == '}') {
          out += '}';
          i += 2;
          continue;
        }
        return format_error("Single '}' encountered in format string");
      }
      if (c != '{') {
        out += utf8::encode(format.substr(i, 1));
        ++i;
        continue;
      }
      // "{{" writes one '{'.
      if (i + 1 < format.size() && format[i + 1] == '{') {
        out += '{';
        i += 2;
        continue;
      }
      std::size_t end = field_end(format, i + 1);
      if (end == std::u32string_view::npos) {
        // A '{' as the last character and a field left unclosed get different messages.
        return format_error(i + 1 == format.size() ? "Single '{' encountered in format string"
                                                   : "expected '}' before end of string");
      }
      auto field = replace(format.substr(i + 1, end - i - 1), depth);
      if (!field) return field.take_error();
      // The same argument may be written any number of times.
      if (auto r = ctx_.charge(field->size()); !r) return r.take_error();
      out += *field;
      i = end + 1;
    }
    return out;
  }

 private:
  // The '}' that closes the field opened before `from`; braces nest inside it.
  static std::size_t field_end(std::u32string_view format, std::size_t from) {
    // Braces nest, so "{0:{1}}" closes at the last '}'. Inside a bracketed key at depth 1, braces
    // are plain text: "{a[}]}" has the key "}".
    std::size_t depth = 1;
    bool in_brackets = false;
    for (std::size_t i = from; i < format.size(); ++i) {
      char32_t c = format[i];
      if (in_brackets) {
        in_brackets = c != ']';
      } else if (c == '[' && depth == 1) {
        in_brackets = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        return i;
      }
    }
    return std::u32string_view::npos;
  }

  Result<std::string> replace(std::u32string_view field, int depth) {
    std::size_t name_end = 0;
    // The name ends at the first '!' or ':' outside brackets, so "{0[a:b]}" looks up the key
    // "a:b".
    for (bool in_brackets = false; name_end < field.size(); ++name_end) {
      char32_t c = field[name_end];
      if (in_brackets) {
        in_brackets = c != ']';
      } else if (c == '[') {
        in_brackets = true;
      } else if (c == '!' || c == ':') {
        break;
      }
    }
    auto value = lookup(field.substr(0, name_end));
    if (!value) return value.take_error();
    // The looked-up value is charged for its display before any conversion or formatting.
    if (auto r = ctx_.charge_display(*value); !r) return r.take_error();
    std::u32string_view rest = field.substr(name_end);
    if (!rest.empty() && rest[0] == '!') {
      if (rest.size() < 2) return format_error("unmatched '{' in format spec");
      // A conversion is one character followed by ':' or by the end of the field. "!rx" fails
      // here.
      if (rest.size() > 2 && rest[2] != ':') return format_error("expected ':' after conversion specifier");
      char32_t conversion = rest[1];
      if (conversion == 'r') {
        *value = Value(to_repr(*value));
      } else if (conversion == 's') {
        *value = Value(to_display(*value));
      } else if (conversion == 'a') {
        *value = Value(to_ascii_repr(*value));
      } else {
        return format_error("Unknown conversion specifier " + utf8::encode(rest.substr(1, 1)));
      }
      // What remains is empty or starts with ':'.
      rest = rest.substr(2);
    }
    std::u32string spec;
    if (!rest.empty()) {
      // The spec is itself expanded as a format string one level deeper, so "{0:{1}}" takes its
      // spec from argument 1. It draws on the same automatic numbering.
      auto expanded = run(rest.substr(1), depth + 1);
      if (!expanded) return expanded.take_error();
      spec = utf8::decode(*expanded);
    }
    // An undefined value is never formatted. It fails with undefined_error, after any spec error
    // has already been raised.
    if (value->is_undefined()) return undefined_error(*value);
    // In a safe format string, a safe value is inserted unescaped and may not have a spec. Every
    // other result is HTML-escaped, including safe values turned into plain text by a conversion.
    if (markup_ && value->is_safe()) {
      if (!spec.empty()) return format_error("a safe text takes no format specification");
      return value->as_string();
    }
    auto text = format_field(*value, spec);
    if (!text) return text.take_error();
    return markup_ ? escape_html(*text) : *text;
  }

  // An argument by number, by name or by the next number, then its attributes and items.
  Result<Value> lookup(std::u32string_view name) {
    std::size_t first_end = std::min(name.find_first_of(U".["), name.size());
    std::u32string_view first = name.substr(0, first_end);
    Value value;
    // An empty first part or one made only of digits selects a positional argument. Anything else
    // is a keyword name.
    if (first.empty() || std::all_of(first.begin(), first.end(), [](char32_t c) { return c >= '0' && c <= '9'; })) {
      bool automatic = first.empty();
      // Only positional fields set or check the numbering, so keyword fields mix with either
      // style.
      if (numbering_ && *numbering_ != automatic) {
        return format_error(automatic ? "cannot switch from manual field specification to automatic field numbering"
                                      : "cannot switch from automatic field numbering to manual field specification");
      }
      numbering_ = automatic;
      // A manual index is read in decimal. A number too large for strtoull saturates and then
      // fails the range check.
      std::size_t index = automatic ? next_++ : std::strtoull(utf8::encode(first).c_str(), nullptr, 10);
      if (index >= args_.positional.size()) {
        return format_error("Replacement index " + std::to_string(index) + " out of range for positional args tuple");
      }
      value = args_.positional[index];
    } else {
      const Value* found = args_.keyword_value(utf8::encode(first));
      // A missing keyword is reported by its quoted name.
      if (!found) return Error(ErrorKind::InvalidOperation, "'" + utf8::encode(first) + "'");
      value = *found;
    }
    for (std::size_t i = first_end; i < name.size();) {
      std::size_t part_end = 0;
      std::optional<Value> next;
      if (name[i] == '.') {
        part_end = std::min(name.find_first_of(U".[", i + 1), name.size());
        if (part_end == i + 1) return format_error("Empty attribute in format string");
        std::string attribute = utf8::encode(name.substr(i + 1, part_end - i - 1));
        next = get_attribute(value, attribute);
        if (!next) return format_error(type_name(value) + " has no attribute '" + attribute + "'");
      } else if (name[i] == '[') {
        std::size_t close = name.find(']', i);
        if (close == std::u32string_view::npos) return format_error("Missing ']' in format string");
        std::u32string_view key = name.substr(i + 1, close - i - 1);
        if (key.empty()) return format_error("Empty attribute in format string");
        // A key of digits becomes an integer, so "[0]" indexes a list. Any other key, quotes and
        // all, is looked up as a string.
        bool digits = std::all_of(key.begin(), key.end(), [](char32_t c) { return c >= '0' && c <= '9'; });
        Value key_value = digits ? Value(std::strtoll(utf8::encode(key).c_str(), nullptr, 10)) : Value(utf8::encode(key));
        next = get_item(value, key_value);
        if (!next) return format_error(to_repr(key_value) + " is not in " + type_name(value));
        part_end = close + 1;
        // After a ']', only another '.' or '[' may follow.
        if (part_end < name.size() && name[part_end] != '.' && name[part_end] != '[') {
          return format_error("Only '.' or '[' may follow ']' in format field specifier");
        }
      } else {
        return format_error("Only '.' or '[' may follow ']' in format field specifier");
      }
      value = std::move(*next);
      i = part_end;
    }
    return value;
  }

  // A reference, so the context must outlive the formatter.
  CallContext& ctx_;
  const Arguments& args_;
  bool markup_;
  std::optional<bool> numbering_;  // automatic ({}) or manual ({0}), once a field has chosen
  // The next positional index for an automatic field.
  std::size_t next_ = 0;
};

}  // namespace

// Writes the repr, then replaces each non-ASCII code point with an escape sized to its value: é
// (0xE9) becomes "\xe9", and code points above 0xFFFF take the 8-digit \U form.
std::string to_ascii_repr(const Value& value) {
  std::string out;
  for (char32_t c : utf8::decode(to_repr(value))) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, c <= 0xFF ? "\\x%02x" : c <= 0xFFFF ? "\\u%04x" : "\\U%08x", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

Result<Value> str_format(CallContext& ctx, const Value& format, const Arguments& args) {
  // A safe format string makes the result safe and escapes the plain values inserted into it.
  bool markup = format.is_safe();
  // The format's own length is charged before the parse begins.
  if (auto r = ctx.charge(format.as_string().size()); !r) return r.take_error();
  auto out = FieldFormatter(ctx, args, markup).run(utf8::decode(format.as_string()), 0);
  if (!out) return out.take_error();
  return markup ? Value::safe(std::move(*out)) : Value(std::move(*out));
}

}  // namespace jinja
