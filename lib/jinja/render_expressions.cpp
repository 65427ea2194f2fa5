// The renderer's expressions: names, items, slices, calls, filters and tests, Python's operators
// and the methods of built-in types; and the text operations the built-ins share with them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "jinja/renderer.h"
#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

// The largest text or list that "x" * n may make (bytes or items).
constexpr std::uint64_t kMaxRepeatedSize = 10'000'000;

// ---- operators ----

bool numeric(const Value& v) { return v.is_number() || v.is_bool(); }

std::string python_type(const Value& v) {
  switch (v.kind()) {
    case ValueKind::None: return "NoneType";
    case ValueKind::String: return "str";
    case ValueKind::Map: return "dict";
    default: return type_name(v);
  }
}

Error operand_error(const std::string& op, const Value& a, const Value& b) {
  return Error(ErrorKind::InvalidOperation,
               "unsupported operand type(s) for " + op + ": '" + python_type(a) + "' and '" + python_type(b) + "'");
}

// Exponentiation by squaring: at most 63 squarings, so a huge exponent costs no more than a small one.
// Once the squared base overflows, any remaining factor would too.
std::optional<Value> int_power(std::int64_t base, std::int64_t exponent) {
  std::int64_t result = 1;
  while (exponent > 0) {
    // Only a set low bit multiplies the result by the current base; an overflow there means the
    // exact power overflows, so nullopt is returned.
    if ((exponent & 1) != 0 && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
    exponent >>= 1;
    // The base is squared only while exponent bits remain, so the final square, which would never
    // be used, can't report a false overflow.
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
  return Value(result);
}

// Returns nullopt when the exact integer result doesn't fit in 64 bits, and the caller turns that
// into an error. Zero divisors are rejected before this is called.
std::optional<Value> int_op(const std::string& op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (op == "+") {
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "-") {
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "*") {
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "//") {
    // INT64_MIN // -1 is 2^63, one past the largest int64; the C++ division would trap.
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1) return std::nullopt;
    r = a / b;
    // C++ truncates toward zero, while Python floors. Example: -7 // 2 is -3 in C++ with remainder
    // -1; the signs differ, so it becomes -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --r;
  } else if (op == "%") {
    // Any integer modulo -1 is 0; answering early keeps INT64_MIN % -1 from trapping.
    if (b == -1) return Value(std::int64_t{0});
    r = a % b;
    // Moves the remainder to the divisor's sign. Example: -7 % 2 is -1 in C++; -1 + 2 gives
    // Python's 1.
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
  } else if (op == "**") {
    return int_power(a, b);
  }
  return Value(r);
}

// Python's float floor division: the quotient of a minus its remainder, snapped to a whole
// number, so that it agrees with %: 2 // 0.1 is 19.0, as 2 % 0.1 is almost 0.1.
double float_floor_divide(double a, double b) {
  // fmod keeps the dividend's sign, so the next lines correct it as float_op corrects %.
  double mod = std::fmod(a, b);
  double div = (a - mod) / b;
  // When the remainder's sign differs from the divisor's, the quotient is one too large for
  // flooring.
  if (mod != 0 && ((b < 0) != (mod < 0))) div -= 1.0;
  // A zero quotient takes the sign of the true quotient, so -1 // 5.0 gives -0.0 rather than 0.0.
  if (div == 0) return std::copysign(0.0, a / b);
  double floor_div = std::floor(div);
  // The subtraction can leave a value just off a whole number; rounding to the nearest one snaps
  // it back.
  return div - floor_div > 0.5 ? floor_div + 1.0 : floor_div;
}

// Python's true division of integers, correctly rounded also where an integer has more bits
// than a double holds, which converting both first would round twice.
double int_true_divide(std::int64_t a, std::int64_t b) {
  // 2^53 is the largest range in which every integer converts to a double exactly, so one rounding
  // happens, in the division.
  constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
  // Negating through uint64 gives INT64_MIN a magnitude of 2^63 without signed overflow.
  auto magnitude = [](std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); };
  std::uint64_t n = magnitude(a), d = magnitude(b);
  if (n <= kExactInDouble && d <= kExactInDouble) return static_cast<double>(a) / static_cast<double>(b);
  // A quotient of 55 or 56 bits with the lowest bit set when a remainder is left: rounding that to
  // a double rounds as the exact quotient does.
  int shift = 55 + std::bit_width(d) - std::bit_width(n);
  unsigned __int128 numerator = n, denominator = d;
  if (shift >= 0) {
    numerator <<= shift;
  } else {
    denominator <<= -shift;
  }
  // The lowest bit is forced on when a remainder exists. That sticky bit keeps an inexact quotient
  // from looking like an exact halfway case when it is rounded to 53 bits.
  auto quotient = static_cast<std::uint64_t>(numerator / denominator) | (numerator % denominator != 0 ? 1 : 0);
  // The conversion to double does the one rounding, and ldexp undoes the scaling exactly.
  double result = std::ldexp(static_cast<double>(quotient), -shift);
  return (a < 0) != (b < 0) ? -result : result;
}

// Every op other than the five named here is treated as %, so callers must pass only arithmetic
// operators.
double float_op(const std::string& op, double a, double b) {
  if (op == "+") return a + b;
  if (op == "-") return a - b;
  if (op == "*") return a * b;
  if (op == "/") return a / b;
  if (op == "//") return float_floor_divide(a, b);
  // fmod gives the dividend's sign; adding b moves the result to the divisor's sign, as in Python
  // (-1 % 3.0 is 2.0).
  double m = std::fmod(a, b);
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  // As in Python, the remainder takes the divisor's sign, a zero one too.
  return m == 0 ? std::copysign(0.0, b) : m;
}

// Safe text joined with other text escapes the other and stays safe, as Jinja2's Markup does.
Value markup_join(const Value& a, const Value& b) {
  // Safe operands keep their text, and others are displayed and escaped. The joined text is marked
  // safe, so it isn't escaped again.
  auto part = [](const Value& v) { return v.is_safe() ? v.as_string() : escape_html(to_display(v)); };
  return Value::safe(part(a) + part(b));
}

// `needle in container` as Python's operator finds it, charged as it searches; nullopt when the
// container can't be searched.
Result<std::optional<bool>> contains(CallContext& ctx, const Value& container, const Value& needle) {
  // Text can only hold text: 1 in "a1" makes the caller report that the type isn't iterable.
  if (container.is_string()) {
    if (!needle.is_string()) return std::optional<bool>();
    auto found = text_contains(ctx, container.as_string(), needle.as_string());
    if (!found) return found.take_error();
    return std::optional<bool>(*found);
  }
  // A map, or an object shaped like one, is searched by key. A map-shaped object matches only
  // string needles that name one of its attributes.
  if (container.is_map() || (container.is_object() && container.as_object()->shape() == ObjectShape::Map)) {
    if (auto r = ctx.charge_reading(needle); !r) return r.take_error();
    if (container.is_map()) return std::optional<bool>(container.as_map().find(needle) != nullptr);
    return std::optional<bool>(needle.is_string() && container.as_object()->attribute(needle.as_string()).has_value());
  }
  // Anything else is searched as a sequence of items. A null inner pointer means the value has no
  // items, which becomes the nullopt answer.
  auto items = charged_items(ctx, container);
  if (!items) return items.take_error();
  if (!*items) return std::optional<bool>();
  auto found = sequence_contains(ctx, **items, needle);
  if (!found) return found.take_error();
  return std::optional<bool>(*found);
}

// ---- methods of built-in types, as Python offers them ----

// Python's str.split(sep, maxsplit): at every separator, or at runs of white space when there is
// none; at most maxsplit times unless it is negative.
ValueList split_text(const std::string& s, const Value* separator, std::int64_t maxsplit) {
  ValueList out;
  // Counts the parts made so far against maxsplit. With maxsplit 1, "a b c" gives "a" and then the
  // rest, "b c".
  auto room = [&]() { return maxsplit < 0 || static_cast<std::int64_t>(out.size()) < maxsplit; };
  if (separator) {
    const std::string& sep = separator->as_string();
    // An empty separator leaves the text whole, as a single part.
    if (sep.empty()) return {Value(s)};
    std::size_t from = 0;
    // Each search starts past the last separator. Adjacent separators give empty parts: "a,,b"
    // splits to "a", "", "b".
    for (std::size_t p = find_text(s, sep); p != std::string::npos && room(); p = find_text(s, sep, from)) {
      out.push_back(Value(s.substr(from, p - from)));
      from = p + sep.size();
    }
    // The tail after the last split is always added, so "a," gives "a" and "".
    out.push_back(Value(s.substr(from)));
    return out;
  }
  // Without a separator, white space is found per code point, so multi-byte Unicode spaces count.
  // Leading and trailing runs give no empty parts.
  std::u32string chars = utf8::decode(s);
  for (std::size_t i = 0;;) {
    while (i < chars.size() && utf8::is_space(chars[i])) ++i;
    if (i == chars.size()) break;
    std::size_t start = i;
    if (room()) {
      while (i < chars.size() && !utf8::is_space(chars[i])) ++i;
    } else {
      i = chars.size();  // the rest, white space at its end included
    }
    out.push_back(Value(utf8::encode(std::u32string_view(chars).substr(start, i - start))));
  }
  return out;
}

}  // namespace

// ---- expressions ----

Value Renderer::made(Value v, const Expr& at) {
  // Charges for building the value after it exists, so large results from calls and operators cost
  // in proportion to their size.
  use_fuel(making_cost(v), at);
  return v;
}

// Each evaluated value is checked for nesting depth, so deeply nested lists or maps fail at the
// expression that made them.
Value Renderer::eval(const Expr& e) {
  Value v = eval_value(e);
  if (v.depth() > kMaxValueDepth) fail(too_deep_error(), e);
  return v;
}

Value Renderer::eval_value(const Expr& e) {
  // A name is looked up by hashing or comparing it.
  use_fuel(kExpressionCost + e.name.size() / 8, e);
  // The base charge plus one unit per 8 bytes of name is taken before any case runs, even for
  // constants.
  switch (e.kind) {
    case ExprKind::Const: return e.constant;
    // Looking up a name costs one unit per scope level, since each level may be searched.
    case ExprKind::Name: use_fuel(scope_levels(), e); return lookup_name(e);
    case ExprKind::List:
    case ExprKind::Tuple: {
      ValueList items;
      items.reserve(e.children.size());
      for (const auto& c : e.children) items.push_back(eval(*c));
      return e.kind == ExprKind::Tuple ? Value::tuple(std::move(items)) : Value(std::move(items));
    }
    case ExprKind::Dict: {
      ValueMap map;
      // Children alternate key and value. An odd last child has no partner and is never evaluated.
      for (std::size_t i = 0; i + 1 < e.children.size(); i += 2) {
        Value key = eval(*e.children[i]);
        // Tuples may be keys, and lists and dicts may not, as in Python. The key is rejected
        // before its value is evaluated.
        if (key.is_list() && !key.is_tuple()) fail(Error(ErrorKind::NonKey, "unhashable type: 'list'"), *e.children[i]);
        if (key.is_map()) fail(Error(ErrorKind::NonKey, "unhashable type: 'dict'"), *e.children[i]);
        // Hashing or comparing the key reads it, so a large key costs more to insert.
        use_fuel(reading_cost(key, work_left()), *e.children[i]);
        // Setting an existing key replaces its value, so with repeated keys the last one wins.
        map.set(std::move(key), eval(*e.children[i + 1]));
      }
      return Value(std::move(map));
    }
    case ExprKind::GetAttr: {
      Value base = eval(*e.children[0]);
      // Reading a member of an undefined value gives another undefined value, except in Strict
      // mode.
      if (base.is_undefined()) return undefined_member(base, e);
      if (auto v = get_attribute(base, e.name)) return *v;
      return undefined_for(e);
    }
    case ExprKind::GetItem: {
      Value base = eval(*e.children[0]);
      Value key = eval(*e.children[1]);
      if (base.is_undefined()) return undefined_member(base, e);
      // The key is charged and, for text indexed by number, the bytes scanned to reach that
      // character.
      use_fuel(item_cost(base, key), e);
      if (auto v = get_item(base, key)) return *v;
      return undefined_for(e);
    }
    case ExprKind::Slice: return eval_slice(e);
    case ExprKind::Call: return made(eval_call(e, nullptr), e);
    case ExprKind::Filter: return eval_filter(e);
    case ExprKind::Test: return Value(eval_test(e));
    case ExprKind::Neg:
    case ExprKind::Pos: {
      Value v = eval(*e.children[0]);
      // Undefined operands always fail here, whatever the undefined mode.
      if (v.is_undefined()) fail(undefined_here(v, *e.children[0]), e);
      if (!v.is_number() && !v.is_bool()) {
        fail(Error(ErrorKind::InvalidOperation, "bad operand type for unary " + std::string(e.kind == ExprKind::Neg ? "-" : "+") +
                                                    ": '" + type_name(v) + "'"),
             e);
      }
      // Unary + turns a bool into an int, as Python does (+True is 1), and returns other numbers
      // unchanged.
      if (e.kind == ExprKind::Pos) return v.is_bool() ? Value(std::int64_t{v.as_bool()}) : v;
      if (v.is_float()) return Value(-v.as_float());
      std::int64_t i = v.is_bool() ? v.as_bool() : v.as_int();
      // -INT64_MIN doesn't fit in int64, so it fails rather than wrapping.
      if (i == std::numeric_limits<std::int64_t>::min()) fail(Error(ErrorKind::InvalidOperation, "integer overflow"), e);
      return Value(-i);
    }
    case ExprKind::Not: return Value(!truth(eval(*e.children[0]), *e.children[0]));
    case ExprKind::Binary: return made(eval_binary(e), e);
    case ExprKind::Compare: return eval_compare(e);
    case ExprKind::And: {
      Value left = eval(*e.children[0]);
      // And and or return the deciding operand itself, not a bool, and evaluate the right side
      // only when needed: 0 and x gives 0.
      if (!truth(left, *e.children[0])) return left;
      return eval(*e.children[1]);
    }
    case ExprKind::Or: {
      Value left = eval(*e.children[0]);
      if (truth(left, *e.children[0])) return left;
      return eval(*e.children[1]);
    }
    case ExprKind::CondExpr: {
      if (truth(eval(*e.children[0]), *e.children[0])) return eval(*e.children[1]);
      if (e.children[2]) return eval(*e.children[2]);
      // With no else branch, a false condition gives an undefined value that prints as empty text.
      UndefinedInfo info{source_text(e), frame_.program->name, e.line};
      info.prints_empty = true;
      return Value::undefined(std::move(info));
    }
    case ExprKind::BlockInput: return block_input_;
  }
  return Value();
}

std::uint64_t Renderer::item_cost(const Value& base, const Value& key) const {
  // Reading the key is always charged. Text indexed by number also costs the bytes up to that
  // character.
  std::uint64_t cost = reading_cost(key, work_left());
  if (base.is_string() && (key.is_int() || key.is_bool())) {
    std::int64_t i = int_of(key);
    std::uint64_t size = base.as_string().size();
    // A UTF-8 character is at most 4 bytes, so index i lies within the first (i+1)*4 bytes. A
    // negative index counts from the end and may scan the whole text. Example: index 1 of "hello"
    // costs min(5, 8) = 5.
    cost += i < 0 ? size : std::min<std::uint64_t>(size, (static_cast<std::uint64_t>(i) + 1) * 4);
  }
  return cost;
}

Value Renderer::undefined_member(const Value& base, const Expr& e) const {
  // Strict mode fails at the base expression; the other modes let the lookup give an undefined
  // value.
  if (settings_.undefined_mode == UndefinedMode::Strict) fail(undefined_here(base, *e.children[0]), e);
  return undefined_for(e);
}

Value Renderer::eval_slice(const Expr& e) {
  Value base = eval(*e.children[0]);
  if (base.is_undefined()) return undefined_member(base, e);
  // Start, stop and step; an entry stays empty when its child is absent or evaluates to None.
  std::optional<std::int64_t> parts[3];
  for (int i = 0; i < 3; ++i) {
    if (!e.children[static_cast<std::size_t>(i) + 1]) continue;
    Value v = eval(*e.children[static_cast<std::size_t>(i) + 1]);
    if (v.is_none()) continue;
    if (!v.is_int() && !v.is_bool()) {
      fail(Error(ErrorKind::InvalidOperation, "slice indices must be integers or None"), e);
    }
    // Bools index as 0 and 1, as in Python.
    parts[i] = v.is_bool() ? v.as_bool() : v.as_int();
  }
  if (parts[2] && *parts[2] == 0) fail(Error(ErrorKind::InvalidOperation, "slice step cannot be zero"), e);
  // Calls pick(i) for each index of the slice of a sequence of n items, in order.
  auto each_index = [&](std::size_t n, auto pick) {
    auto len = static_cast<std::int64_t>(n);
    std::int64_t step = parts[2].value_or(1);
    auto clamp = [&](std::optional<std::int64_t> v, std::int64_t dflt, std::int64_t lo, std::int64_t hi) {
      if (!v) return dflt;
      // Negative bounds count from the end, then are clamped into range. Example: with 5 items, -2
      // becomes 3.
      std::int64_t x = *v < 0 ? *v + len : *v;
      return std::clamp(x, lo, hi);
    };
    if (step > 0) {
      // With a positive step, bounds are clamped to [0, len]. Example: [1:10:2] of 5 items picks 1
      // and 3.
      std::int64_t start = clamp(parts[0], 0, 0, len), stop = clamp(parts[1], len, 0, len);
      for (std::int64_t i = start; i < stop; i += step) pick(static_cast<std::size_t>(i));
    } else {
      // With a negative step, -1 stands for "before the first item". Example: [::-1] of 5 items
      // starts at 4 and stops after 0.
      std::int64_t start = clamp(parts[0], len - 1, -1, len - 1), stop = clamp(parts[1], -1, -1, len - 1);
      for (std::int64_t i = start; i > stop; i += step) pick(static_cast<std::size_t>(i));
    }
  };
  if (base.is_string()) {
    std::string text = slice_text(base.as_string(), parts, each_index, e);
    return made(base.is_safe() ? Value::safe(std::move(text)) : Value(std::move(text)), e);
  }
  std::optional<ValueList> iterated;
  if (base.is_object() && base.as_object()->shape() == ObjectShape::Seq) {
    // A sequence-like object is charged for its reported length before it is iterated. An object
    // that reports none is charged nothing here.
    use_fuel(base.as_object()->length().value_or(0) * kItemCost, e);
    iterated = iterate(base);
  }
  // Only lists, tuples and sequence-shaped objects can be sliced besides text. Maps and numbers
  // fail.
  if (!base.is_list() && !iterated) fail(Error(ErrorKind::InvalidOperation, type_name(base) + " cannot be sliced"), e);
  const ValueList& items = iterated ? *iterated : base.as_list();
  ValueList out;
  each_index(items.size(), [&](std::size_t i) { out.push_back(items[i]); });
  // A tuple stays a tuple and anything else becomes a list; a sliced object gives a plain list.
  return made(base.is_tuple() ? Value::tuple(std::move(out)) : Value(std::move(out)), e);
}

template <class EachIndex>
std::string Renderer::slice_text(const std::string& s, const std::optional<std::int64_t> (&parts)[3], EachIndex each_index,
                       const Expr& e) {
  auto counted_from_start = [](const std::optional<std::int64_t>& part) { return !part || *part >= 0; };
  // Fast path for a step of 1 with non-negative bounds and a given stop. It finds the byte range
  // by counting characters and never decodes the rest of the text.
  if (parts[2].value_or(1) == 1 && counted_from_start(parts[0]) && parts[1] && *parts[1] >= 0) {
    std::size_t from = utf8::char_offset(s, static_cast<std::size_t>(parts[0].value_or(0)));
    // A stop before the start gives zero characters and so empty text.
    std::size_t chars = static_cast<std::size_t>(std::max<std::int64_t>(*parts[1] - parts[0].value_or(0), 0));
    // The end is counted from the start offset. Example: "héllo"[1:3] starts at byte 1, and two
    // characters end at byte 4, giving "él".
    std::size_t to = from + utf8::char_offset(std::string_view(s).substr(from), chars);
    // Only the bytes up to the end of the slice are charged, not the whole text.
    use_fuel(to, e);
    return utf8::encode(utf8::decode(std::string_view(s).substr(from, to - from)));
  }
  // Other slices decode the whole text to code points and pick characters by index, so slicing
  // never splits a character.
  use_fuel(s.size(), e);
  std::u32string chars = utf8::decode(s);
  std::u32string out;
  each_index(chars.size(), [&](std::size_t i) { out += chars[i]; });
  return utf8::encode(out);
}

Arguments Renderer::eval_args(const CallArgs& call) {
  Arguments args;
  args.positional.reserve(call.positional.size());
  for (const auto& a : call.positional) args.positional.push_back(eval(*a));
  // Spread items follow the written positional arguments, in that order, and are charged one unit
  // each.
  if (call.spread) {
    ValueList more = items_of(eval(*call.spread), *call.spread);
    use_fuel(more.size(), *call.spread);
    args.positional.insert(args.positional.end(), more.begin(), more.end());
  }
  // Keyword pairs keep their written order, and the ** entries are added after them.
  for (const auto& [key, value] : call.keyword) args.keyword.emplace_back(key, eval(*value));
  if (call.keyword_spread) {
    Value more = eval(*call.keyword_spread);
    // An undefined ** argument always fails, as do a non-map and any key that isn't text.
    if (more.is_undefined()) fail(undefined_here(more, *call.keyword_spread), *call.keyword_spread);
    if (!more.is_map()) fail(Error(ErrorKind::InvalidOperation, "** needs a mapping, not " + type_name(more)), *call.keyword_spread);
    use_fuel(more.as_map().size(), *call.keyword_spread);
    for (const auto& [key, value] : more.as_map()) {
      if (!key.is_string()) fail(Error(ErrorKind::InvalidOperation, "keywords must be strings"), *call.keyword_spread);
      args.keyword.emplace_back(key.as_string(), value);
    }
  }
  return args;
}

Value Renderer::eval_call(const Expr& e, const Value* caller) {
  // The guard limits the nesting of calls, and the fuel charge is taken even when the call fails.
  DepthGuard depth(*this, &e);
  use_fuel(kFilterCost, e);
  const Expr& callee = *e.children[0];
  // obj.name(...) evaluates the object once and dispatches by name, instead of reading the
  // attribute and then calling it.
  if (callee.kind == ExprKind::GetAttr) {
    Value base = eval(*callee.children[0]);
    if (base.is_undefined()) fail(undefined_here(base, *callee.children[0]), callee);
    Arguments args = eval_args(e.args);
    // A caller given for a call block is passed as the keyword argument "caller", after all the
    // written arguments.
    if (caller) args.keyword.emplace_back("caller", *caller);
    return unwrap(call_method(base, callee.name, args), e);
  }
  Value f = eval(callee);
  Arguments args = eval_args(e.args);
  if (caller) args.keyword.emplace_back("caller", *caller);
  // An undefined plain name is reported as an unknown function. Undefined results of other
  // expressions get the usual undefined error.
  if (f.is_undefined() && callee.kind == ExprKind::Name) {
    fail(Error(ErrorKind::UnknownFunction, callee.name + " is unknown"), callee);
  }
  if (f.is_undefined()) fail(undefined_here(f, callee), callee);
  // Objects take the call first; other values must be callables.
  if (f.is_object()) return unwrap(f.as_object()->call(*this, args), e);
  if (!f.is_callable()) fail(Error(ErrorKind::InvalidOperation, type_name(f) + " is not callable"), e);
  return unwrap(f.as_callable()->call(*this, args), e);
}

Result<Value> Renderer::call_method(const Value& base, const std::string& name, const Arguments& args) {
  // A callable attribute wins over built-in methods. An object's own methods come next, and
  // Python-like built-ins last.
  if (auto member = get_attribute(base, name); member && member->is_callable()) {
    return member->as_callable()->call(*this, args);
  }
  if (base.is_object()) return base.as_object()->call_method(*this, name, args);
  return builtin_method(base, name, args);
}

Arguments Renderer::applied_args(const Expr& e) {
  Arguments args;
  // The filtered or tested value is the first positional argument, ahead of the written arguments.
  args.positional.push_back(eval(*e.children[0]));
  Arguments rest = eval_args(e.args);
  for (Value& v : rest.positional) args.positional.push_back(std::move(v));
  args.keyword = std::move(rest.keyword);
  return args;
}

Value Renderer::eval_filter(const Expr& e) {
  Arguments args = applied_args(e);
  // The arguments, the subject included, are evaluated before the guard is taken; only the filter
  // call runs inside it.
  DepthGuard depth(*this, &e);
  return unwrap(apply_filter(e.name, args), e);
}

bool Renderer::eval_test(const Expr& e) {
  bool result = unwrap(apply_test(e.name, applied_args(e)), e);
  // "is not" tests flip the result after the test has run.
  return e.negated ? !result : result;
}

Value Renderer::concat(const Value& a, const Value& b, const Expr& e) {
  // A list or map becomes text whole, and may hold one big text many times.
  for (const Value* operand : {&a, &b}) {
    // Non-text operands are charged for their display cost, since turning them into text may copy
    // nested strings many times.
    if (!operand->is_string()) use_fuel(display_cost(*operand, work_left()), e);
  }
  // With HTML autoescape, a safe operand escapes the other and the result is safe. Otherwise both
  // are displayed and joined as plain text.
  if (frame_.escape == AutoEscape::Html && (a.is_safe() || b.is_safe())) return markup_join(a, b);
  return Value(to_display(a) + to_display(b));
}

// Python's float power, which fails where the result is no finite number: zero to a negative
// power divides by zero, and finite numbers whose power overflows are out of range.
Value Renderer::float_power(double base, double exponent, const Expr& e) {
  if (base == 0.0 && exponent < 0.0) fail(Error(ErrorKind::InvalidOperation, "zero cannot be raised to a negative power"), e);
  double result = std::pow(base, exponent);
  // pow gives infinity for overflow. Infinite inputs may give infinity legitimately, so only
  // finite inputs fail.
  if (std::isinf(result) && std::isfinite(base) && std::isfinite(exponent)) {
    fail(Error(ErrorKind::InvalidOperation, "numerical result out of range"), e);
  }
  return Value(result);
}

Value Renderer::eval_binary(const Expr& e) {
  Value a = eval(*e.children[0]);
  Value b = eval(*e.children[1]);
  // Both operands are evaluated before either is checked, so an error in the right one is raised
  // before an undefined left one is reported.
  if (a.is_undefined()) fail(undefined_here(a, *e.children[0]), *e.children[0]);
  if (b.is_undefined()) fail(undefined_here(b, *e.children[1]), *e.children[1]);
  const std::string& op = e.name;
  // ~ joins any two values as text, numbers included.
  if (op == "~") return concat(a, b, e);
  // "%" with text on the left formats; the right side supplies the values.
  if (op == "%" && a.is_string()) return unwrap(percent_format(*this, a, b), e);
  if (numeric(a) && numeric(b)) {
    // Bools count as numbers, so x / False divides by zero and fails.
    bool zero = b.is_float() ? b.as_float() == 0.0 : int_of(b) == 0;
    if ((op == "/" || op == "//" || op == "%") && zero) {
      fail(Error(ErrorKind::InvalidOperation, op == "%" ? "integer modulo by zero" : "division by zero"), e);
    }
    // An int or bool divided by an int or bool goes through the exactly rounded integer path: 7 /
    // 2 is 3.5.
    if (op == "/" && !a.is_float() && !b.is_float()) return Value(int_true_divide(int_of(a), int_of(b)));
    // A float operand, true division, or a negative integer power use float arithmetic. Example: 2
    // ** -1 gives 0.5, while 2 ** 3 stays the int 8.
    if (a.is_float() || b.is_float() || op == "/" || (op == "**" && int_of(b) < 0)) {
      if (op == "**") return float_power(a.as_number(), b.as_number(), e);
      return Value(float_op(op, a.as_number(), b.as_number()));
    }
    // Integer results that overflow int64 fail instead of wrapping or turning into floats.
    if (auto r = int_op(op, int_of(a), int_of(b))) return *r;
    fail(Error(ErrorKind::InvalidOperation, "integer overflow"), e);
  }
  // Adding two texts keeps them safe when either is safe, escaping the other.
  if (op == "+" && a.is_string() && b.is_string()) return add_texts(a, b);
  // Lists add to lists and tuples to tuples. Mixing them falls through to the operand error.
  if (op == "+" && a.is_list() && b.is_list() && a.is_tuple() == b.is_tuple()) {
    ValueList items = a.as_list();
    items.insert(items.end(), b.as_list().begin(), b.as_list().end());
    return a.is_tuple() ? Value::tuple(std::move(items)) : Value(std::move(items));
  }
  // Repetition works in either order: 3 * "ab" and "ab" * 3 both give "ababab".
  if (op == "*" && (b.is_string() || b.is_list()) && (a.is_int() || a.is_bool())) return repeat(b, a, e);
  if (op == "*" && (a.is_string() || a.is_list()) && (b.is_int() || b.is_bool())) return repeat(a, b, e);
  fail(operand_error(op, a, b), e);
}

// "ab" * 3 and [1] * 3.
Value Renderer::repeat(const Value& a, const Value& b, const Expr& e) {
  // A negative or zero count gives an empty result, as in Python. A bool count is 0 or 1.
  auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(0, int_of(b)));
  // The unit is at least 1, so repeating empty text or an empty list is still limited by count and
  // charged for it.
  std::uint64_t unit = std::max<std::size_t>(a.is_string() ? a.as_string().size() : a.as_list().size(), 1);
  // Dividing the limit avoids overflowing n * unit. Example: 10 bytes may repeat at most 1,000,000
  // times.
  if (n > kMaxRepeatedSize / unit) fail(Error(ErrorKind::InvalidOperation, "the repeated value would be too large"), e);
  // Example: "ab" * 3 charges 3 * 2 + 1 = 7 units.
  use_fuel(n * unit + 1, e);
  if (a.is_string()) {
    std::string out;
    for (std::uint64_t i = 0; i < n; ++i) out += a.as_string();
    return a.is_safe() ? Value::safe(std::move(out)) : Value(std::move(out));
  }
  ValueList out;
  for (std::uint64_t i = 0; i < n; ++i) out.insert(out.end(), a.as_list().begin(), a.as_list().end());
  return a.is_tuple() ? Value::tuple(std::move(out)) : Value(std::move(out));
}

Value Renderer::eval_compare(const Expr& e) {
  Value left = eval(*e.children[0]);
  // Chains like a < b < c compare each neighbouring pair. Each right operand is evaluated only if
  // every earlier link held.
  for (std::size_t i = 0; i < e.ops.size(); ++i) {
    Value right = eval(*e.children[i + 1]);
    const std::string& op = e.ops[i];
    // In SemiStrict mode, == and != may compare undefined values; every other operator fails on
    // them.
    bool loose = settings_.undefined_mode == UndefinedMode::SemiStrict && (op == "==" || op == "!=");
    if (!loose) {
      if (left.is_undefined()) fail(undefined_here(left, *e.children[i]), *e.children[i]);
      if (right.is_undefined()) fail(undefined_here(right, *e.children[i + 1]), *e.children[i + 1]);
    }
    bool result = false;
    // The meter gathers the work done by deep comparisons and searches, charged after the
    // comparison.
    WorkMeter meter = this->meter();
    if (op == "==" || op == "!=") {
      result = values_equal(left, right, meter) == (op == "==");
    } else if (op == "in" || op == "notin") {
      // A list or dict can't be looked up as a dict key, so the test fails as Python's would.
      if (right.is_map() && ((left.is_list() && !left.is_tuple()) || left.is_map())) {
        fail(Error(ErrorKind::NonKey, "unhashable type: '" + python_type(left) + "'"), e);
      }
      std::optional<bool> found = unwrap(contains(*this, right, left), e);
      if (!found) {
        fail(Error(ErrorKind::InvalidOperation, "argument of type '" + python_type(right) + "' is not iterable"), e);
      }
      result = *found == (op == "in");
    } else {
      bool comparable = (numeric(left) && numeric(right)) || (left.is_string() && right.is_string()) ||
                        (left.is_list() && right.is_list());
      if (!comparable) {
        fail(Error(ErrorKind::InvalidOperation, "'" + op + "' not supported between instances of '" + python_type(left) +
                                                    "' and '" + python_type(right) + "'"),
             e);
      }
      // Numbers compare by value, including bools. Texts compare with texts, and lists with lists.
      const std::partial_ordering order =
          numeric(left) && numeric(right) ? compare_numbers(left, right) : compare_values(left, right, meter) <=> 0;
      result = op == "<" ? order < 0 : op == ">" ? order > 0 : op == "<=" ? order <= 0 : order >= 0;
    }
    use_fuel(meter.used, e);
    // The first false link ends the chain with false; later operands are never evaluated.
    if (!result) return Value(false);
    left = std::move(right);
  }
  return Value(true);
}

Result<Value> Renderer::builtin_method(const Value& base, const std::string& name, const Arguments& args) {
  const ValueList& a = args.positional;
  // Dicts support items, keys, values and get with a key. Other names, and get without arguments,
  // fall through to the unknown-method error.
  if (base.is_map()) {
    const ValueMap& map = base.as_map();
    if (name == "items" || name == "keys" || name == "values") {
      ValueList out;
      for (const auto& [key, value] : map) {
        // Results follow the map's iteration order, and items gives key-value tuples.
        out.push_back(name == "items" ? Value::tuple({key, value}) : name == "keys" ? key : value);
      }
      return Value(std::move(out));
    }
    if (name == "get" && !a.empty()) {
      const Value* v = map.find(a[0]);
      // A missing key gives the second argument if there is one, else None.
      return v ? *v : (a.size() > 1 ? a[1] : Value::none());
    }
  }
  if (base.is_string()) {
    const std::string& s = base.as_string();
    const Value* arg0 = a.empty() ? nullptr : &a[0];
    // Every method of a text but these reads it whole.
    if (name != "startswith" && name != "endswith" && name != "format" && name != "join") {
      if (auto r = charge(s.size()); !r) return r.take_error();
    }
    // Methods of safe text give safe text, as Jinja2's Markup methods do.
    auto like_base = [&](std::string text) { return base.is_safe() ? Value::safe(std::move(text)) : Value(std::move(text)); };
    if (name == "upper") return like_base(textutil::to_upper(s));
    if (name == "lower") return like_base(textutil::to_lower(s));
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
      // strip strips both ends, lstrip only the left and rstrip only the right. Without chars,
      // white space is stripped.
      return strip_text(base, arg0 ? *arg0 : Value(), name != "rstrip", name != "lstrip");
    }
    if (name == "format") return str_format(*this, base, args);
    if (name == "join" && a.size() == 1 && args.keyword.empty()) return join_texts(*this, base, a[0]);
    // Only text or a tuple argument is handled here; other arguments fall through to the
    // unknown-method error.
    if ((name == "startswith" || name == "endswith") && arg0 && (arg0->is_string() || arg0->is_tuple())) {
      if (auto r = charge_reading(*arg0); !r) return r.take_error();
      // A tuple of texts matches when any of them does.
      ValueList candidates = arg0->is_tuple() ? arg0->as_list() : ValueList{*arg0};
      return Value(std::any_of(candidates.begin(), candidates.end(), [&](const Value& c) {
        return c.is_string() && (name == "startswith" ? s.starts_with(c.as_string()) : s.ends_with(c.as_string()));
      }));
    }
    if (name == "split") {
      auto a = bind_arguments(args, {"sep", "maxsplit"}, 0);
      if (!a) return a.take_error();
      std::int64_t maxsplit = -1;
      // A maxsplit that isn't an int, such as None, keeps the default -1, meaning no limit.
      if ((*a)[1].is_int()) maxsplit = (*a)[1].as_int();
      ValueList parts = split_text(s, (*a)[0].is_string() ? &(*a)[0] : nullptr, maxsplit);
      if (base.is_safe()) {
        // Splitting safe text gives safe parts.
        for (Value& part : parts) part = Value::safe(part.as_string());
      }
      return Value(std::move(parts));
    }
    if (name == "title") return base.is_safe() ? Value::safe(utf8::title(s)) : Value(utf8::title(s));
    if (name == "replace") {
      auto a = bind_arguments(args, {"old", "new", "count"}, 2);
      if (!a) return a.take_error();
      return replace_text(*this, base, (*a)[0], (*a)[1], (*a)[2], base.is_safe());
    }
    // capitalize runs the filter of the same name, with the text and any arguments.
    if (name == "capitalize") {
      Arguments filter_args;
      filter_args.positional.push_back(base);
      filter_args.positional.insert(filter_args.positional.end(), a.begin(), a.end());
      return apply_filter(name, filter_args);
    }
    if (name == "count" && arg0 && arg0->is_string()) {
      const std::string& piece = arg0->as_string();
      // Empty text occurs once more than the characters: "ab".count("") is 3.
      if (piece.empty()) return Value(static_cast<std::int64_t>(utf8::count_chars(s) + 1));
      std::int64_t n = 0;
      // Each search starts after the last match, so matches don't overlap: "aaaa".count("aa") is
      // 2.
      for (std::size_t p = find_text(s, piece); p != std::string::npos; p = find_text(s, piece, p + piece.size())) ++n;
      return Value(n);
    }
  }
  if (base.is_list() && name == "index" && !a.empty()) {
    const ValueList& items = base.as_list();
    // Items are compared in order until the first equal one, and the comparison work is settled
    // even when the item is found.
    WorkMeter meter = this->meter();
    std::size_t i = 0;
    while (i < items.size() && !values_equal(items[i], a[0], meter)) ++i;
    // The index is that of the first equal item.
    if (auto r = settle(meter); !r) return r.take_error();
    if (i < items.size()) return Value(i);
    // The message shows the item looked for.
    if (auto r = charge_display(a[0]); !r) return r.take_error();
    return Error(ErrorKind::InvalidOperation, to_repr(a[0]) + " is not in list");
  }
  // Any other method, and any other kind of value, ends here.
  return Error(ErrorKind::UnknownMethod, python_type(base) + " has no method named " + name);
}

Value strip_text(const Value& text, const Value& chars, bool left, bool right) {
  std::optional<std::string> set;
  // When safe text is stripped by plain chars, the chars are escaped first, so the set is matched
  // against the text's escaped form.
  if (chars.is_string()) set = text.is_safe() && !chars.is_safe() ? escape_html(chars.as_string()) : chars.as_string();
  std::string stripped = utf8::strip(to_display(text), set ? &*set : nullptr, left, right);
  return text.is_safe() ? Value::safe(std::move(stripped)) : Value(std::move(stripped));
}

Value add_texts(const Value& a, const Value& b) {
  // The result is safe when either operand is; plain texts are joined as they are.
  return a.is_safe() || b.is_safe() ? markup_join(a, b) : Value(to_display(a) + to_display(b));
}

Result<Value> join_texts(CallContext& ctx, const Value& separator, const Value& items) {
  auto list = charged_items(ctx, items);
  if (!list) return list.take_error();
  // The separator is the first argument: in ", ".join(xs), the ", " sits between items.
  if (!*list) return Error(ErrorKind::InvalidOperation, "can only join an iterable");
  std::string out;
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    const Value& item = (**list)[i];
    if (item.is_undefined()) return undefined_error(item);
    // A plain separator accepts only text items. A safe separator accepts any item and displays
    // and escapes the unsafe ones.
    if (!separator.is_safe() && !item.is_string()) {
      return Error(ErrorKind::InvalidOperation,
                   "sequence item " + std::to_string(i) + ": expected str instance, " + python_type(item) + " found");
    }
    // The separator and the items are copied, the same ones maybe many times.
    if (auto r = ctx.charge_display(item); !r) return r.take_error();
    // The separator is charged for each place it is copied, that is, before every item but the
    // first.
    if (auto r = ctx.charge(i > 0 ? separator.as_string().size() : 0); !r) return r.take_error();
    if (i > 0) out += separator.as_string();
    if (separator.is_safe()) {
      out += item.is_safe() ? item.as_string() : escape_html(to_display(item));
    } else {
      out += item.as_string();
    }
  }
  return separator.is_safe() ? Value::safe(std::move(out)) : Value(std::move(out));
}

}  // namespace jinja
