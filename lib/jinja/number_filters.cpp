// The built-in filters of numbers: round, int, float, filesizeformat and abs, as Python reads and
// rounds numbers.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unicode/uchar.h>

#include "jinja/builtins.h"
#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

// Python's round(x, n): correctly rounded, ties to even.
double python_round(double x, std::int64_t digits) {
  // Infinities and NaN come back unchanged, before either path formats or divides them.
  if (!std::isfinite(x)) return x;
  // For zero or more digits, printf's "%.*f" does the decimal rounding and strtod reads the
  // printed text back. For example, 2.5 with 0 digits prints "2" and returns 2.0. The digit count
  // given to printf is capped at 300.
  if (digits >= 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::min<std::int64_t>(digits, 300)), x);
    return std::strtod(buf, nullptr);
  }
  // Negative digits round to a multiple of 10 ** -digits: x is divided by that power, rounded to a
  // whole number by nearbyint in the current rounding mode, and scaled back. For example, 1250.0
  // with -2 gives 12.5, then 12 under the default ties-to-even mode, then 1200.0.
  double scale = std::pow(10.0, static_cast<double>(-digits));
  return std::nearbyint(x / scale) * scale;
}

// Python's round(n, digits) of an integer: a multiple of 10 ** -digits, ties to even.
Result<Value> round_integer(std::int64_t n, std::int64_t digits) {
  if (digits >= 0) return Value(n);
  if (digits < -19) return Value(0);  // beyond every 64-bit integer
  // The power of ten and the quotient are held in 128 bits because 10 ** 19 already exceeds
  // INT64_MAX.
  __int128 scale = 1;
  for (std::int64_t i = 0; i < -digits; ++i) scale *= 10;
  // C++ division truncates toward zero, so a negative remainder is moved into [0, scale) by
  // stepping the quotient down, which gives floor division: n = -25 with digits = -1 gives q = -3
  // and r = 5.
  __int128 q = n / scale, r = n % scale;
  if (r < 0) {
    --q;
    r += scale;
  }
  // Rounds up past the half, and on an exact half only when the quotient is odd. With scale 10: 25
  // has q = 2 and stays 20, 35 has q = 3 and becomes 40, and -25 has q = -3 and becomes -20.
  if (2 * r > scale || (2 * r == scale && q % 2 != 0)) ++q;
  __int128 rounded = q * scale;
  // Rounding up can leave the int64 range; for example, INT64_MAX with digits -1 rounds to a value
  // above it.
  if (rounded > INT64_MAX || rounded < INT64_MIN) return type_error("integer overflow");
  return Value(static_cast<std::int64_t>(rounded));
}

// Python's int() and float() of a text: every Unicode decimal digit reads as its ASCII digit and
// other white space as a space; ASCII white space around is dropped and '_' stands between digits.
std::optional<std::string> numeric_text(const std::string& s) {
  // The text is first mapped into ASCII, one code point at a time. Code points below 0x7F are
  // kept, other white space becomes ' ', and any code point with a decimal digit value becomes
  // that ASCII digit. Any other code point makes the whole text unreadable as a number.
  std::string ascii;
  for (char32_t c : utf8::decode(s)) {
    if (c < 0x7F) {
      ascii += static_cast<char>(c);
    } else if (utf8::is_space(c)) {
      ascii += ' ';
    } else if (std::int32_t digit = u_charDigitValue(static_cast<UChar32>(c)); digit >= 0) {
      ascii += static_cast<char>('0' + digit);
    } else {
      return std::nullopt;
    }
  }
  // Only ASCII white space is trimmed, which also covers the spaces produced above. A text of
  // nothing but white space is refused.
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::size_t begin = ascii.find_first_not_of(kSpace);
  if (begin == std::string::npos) return std::nullopt;
  std::string t = ascii.substr(begin, ascii.find_last_not_of(kSpace) + 1 - begin);
  std::string out;
  // Underscores are dropped, but each needs a letter or digit on both sides: "1_000" becomes
  // "1000", while "_1", "1_" and "1__0" are refused. Letters count as neighbours, so "0x_ff"
  // passes.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_') {
      if (i == 0 || i + 1 == t.size() || !std::isalnum(static_cast<unsigned char>(t[i - 1])) ||
          !std::isalnum(static_cast<unsigned char>(t[i + 1]))) {
        return std::nullopt;
      }
      continue;
    }
    out += t[i];
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Numbers and booleans convert through as_number, and other non-text values give nothing. Text may
// also be inf, infinity or nan in any case with an optional sign, so "-Infinity" gives -inf.
std::optional<double> parse_float(const Value& v) {
  if (v.is_number() || v.is_bool()) return v.as_number();
  if (!v.is_string()) return std::nullopt;
  auto t = numeric_text(v.as_string());
  if (!t) return std::nullopt;
  std::string lower = textutil::to_lower(*t);
  std::string body = (lower[0] == '+' || lower[0] == '-') ? lower.substr(1) : lower;
  if (body == "inf" || body == "infinity" || body == "nan") {
    double d = body == "nan" ? NAN : INFINITY;
    return lower[0] == '-' ? -d : d;
  }
  // The body may hold only digits, '.', 'e' and signs, and must hold at least one digit, which
  // keeps strtod from accepting other forms such as hexadecimal. strtod must then consume the
  // whole text: " 1_5.5e2 " reads as 1550.0, while "1.5.5" stops early and is refused.
  if (body.find_first_not_of("0123456789.e+-") != std::string::npos || body.find_first_of("0123456789") == std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  double d = std::strtod(t->c_str(), &end);
  if (end != t->c_str() + t->size()) return std::nullopt;
  return d;
}

// Python's int(text, base): base 0 reads the base from a 0x, 0o or 0b prefix, and without one
// takes decimal digits that begin with 0 only for zero itself.
std::optional<std::int64_t> parse_int(const std::string& s, int base) {
  auto t = numeric_text(s);
  if (!t) return std::nullopt;
  std::string digits = *t;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits = digits.substr(1);
  }
  // A leading 0x, 0o or 0b in either case is noted as a base. With base 0 that prefix picks the
  // base, so "0x1f" reads as 31, "010" is refused and "000" reads as 0.
  char prefix = digits.size() > 1 && digits[0] == '0' ? static_cast<char>(std::tolower(static_cast<unsigned char>(digits[1]))) : 0;
  int prefixed_base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 0;
  if (base == 0) {
    base = prefixed_base != 0 ? prefixed_base : 10;
    if (prefixed_base == 0 && digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos) {
      return std::nullopt;
    }
  }
  // The prefix is removed only when it agrees with the base. With base 16, "0x1f" reads as 31;
  // with base 10, strtoll stops at 'x' and the text is refused.
  if (prefixed_base != 0 && prefixed_base == base) digits = digits.substr(2);
  // strtoll would skip white space after the sign and stop at a NUL as at the end.
  if (digits.empty() || !std::isalnum(static_cast<unsigned char>(digits[0]))) return std::nullopt;
  // errno is cleared because strtoll only sets it on failure. ERANGE means the value is outside
  // long long, and such a value is refused rather than clamped.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(digits.c_str(), &end, base);
  if (end != digits.c_str() + digits.size() || errno == ERANGE) return std::nullopt;
  return negative ? -n : n;
}

}  // namespace

Result<Value> f_round(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "precision", "method"}, 1);
  if (!a) return a.take_error();
  const Value& v = (*a)[0];
  if (!v.is_number() && !v.is_bool()) return type_error("round needs a number, not " + type_name(v));
  std::int64_t precision = 0;
  if (given((*a)[1])) {
    auto p = integer_arg((*a)[1], "precision");
    if (!p) return p.take_error();
    precision = *p;
  }
  std::string method = given((*a)[2]) ? to_display((*a)[2]) : "common";
  if (method != "common" && method != "ceil" && method != "floor") {
    return type_error("method must be 'common', 'ceil' or 'floor'");
  }
  if (method == "common") {
    // Non-float values such as integers and booleans stay integers through round_integer, and
    // floats take the Python-style float rounding.
    if (!v.is_float()) return round_integer(*as_integer(v), precision);
    return Value(python_round(v.as_float(), precision));
  }
  // For ceil and floor, the value is scaled by 10 ** precision, rounded and scaled back, so the
  // result is always a float: 1.25 with precision 1 and ceil gives ceil(12.5) = 13, then 1.3.
  double scale = std::pow(10.0, static_cast<double>(precision));
  double x = v.as_number() * scale;
  // Python's ceil and floor give whole numbers, which have no negative zero.
  double whole = (method == "ceil" ? std::ceil(x) : std::floor(x)) + 0.0;
  return Value(whole / scale);
}

// Conversions are tried in order: values that as_integer accepts, then text through parse_int with
// the base (default 10), then parse_float for text and numbers, truncated toward zero. So "0x10"
// with base 0 gives 16, "3.9" gives 3, and "abc" gives the default, which is 0 unless one is
// given.
Result<Value> f_int(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "default", "base"}, 1);
  if (!a) return a.take_error();
  const Value& v = (*a)[0];
  Value fallback = given((*a)[1]) ? (*a)[1] : Value(0);
  if (auto i = as_integer(v)) return Value(*i);
  if (v.is_string()) {
    int base = 10;
    if (given((*a)[2])) {
      auto b = integer_arg((*a)[2], "base");
      if (!b) return b.take_error();
      if (*b != 0 && (*b < 2 || *b > 36)) return type_error("int() base must be >= 2 and <= 36, or 0");
      base = static_cast<int>(*b);
    }
    if (auto i = parse_int(v.as_string(), base)) return Value(*i);
  }
  auto d = parse_float(v);
  // The 9.2e18 bound keeps the truncated double inside int64 before the cast. Larger values,
  // infinities and NaN return the default.
  if (d && std::isfinite(*d) && std::fabs(*d) < 9.2e18) return Value(static_cast<std::int64_t>(std::trunc(*d)));
  return fallback;
}

Result<Value> f_float(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "default"}, 1);
  if (!a) return a.take_error();
  if (auto d = parse_float((*a)[0])) return Value(*d);
  return given((*a)[1]) ? (*a)[1] : Value(0.0);
}

Result<Value> f_filesizeformat(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "binary"}, 1);
  if (!a) return a.take_error();
  auto bytes = parse_float((*a)[0]);
  if (!bytes) return type_error("could not convert " + to_repr((*a)[0]) + " to a number");
  // The step is 1000, or 1024 when binary is truthy. Exactly 1 gets the singular form, and
  // anything below one step is truncated to whole bytes, so 999.7 gives "999 Bytes".
  bool binary = is_truthy((*a)[1]);
  double base = binary ? 1024 : 1000;
  if (*bytes == 1) return Value("1 Byte");
  char buf[512];
  if (*bytes < base) {
    std::snprintf(buf, sizeof buf, "%.0f Bytes", std::trunc(*bytes) + 0.0);  // + 0.0: no "-0"
    return Value(buf);
  }
  static const char* const decimal[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  static const char* const powers_of_two[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  double unit = base;
  std::size_t i = 0;
  // The unit grows by the base while the value reaches the next unit, at most seven times, so YB
  // or YiB is the largest label. For example, 1536000 decimal stops at 1e6 and prints "1.5 MB",
  // and 1536 binary stays at KiB and prints "1.5 KiB".
  for (; i < 7 && *bytes >= unit * base; ++i) unit *= base;
  std::snprintf(buf, sizeof buf, "%.1f %s", *bytes / unit, (binary ? powers_of_two : decimal)[i]);
  return Value(buf);
}

Result<Value> f_abs(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"x"}, 1);
  if (!a) return a.take_error();
  const Value& v = (*a)[0];
  if (v.is_float()) return Value(std::fabs(v.as_float()));
  auto i = as_integer(v);
  if (!i) return type_error("bad operand type for abs(): '" + type_name(v) + "'");
  // INT64_MIN has no positive int64 counterpart, so it raises an error instead of being negated.
  if (*i == INT64_MIN) return type_error("integer overflow");
  return Value(*i < 0 ? -*i : *i);
}

}  // namespace jinja
