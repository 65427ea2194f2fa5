// The built-in functions and tests, the helpers that the built-ins share, and the registration of
// every built-in function, filter and test, as Jinja2 defines them.
#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "jinja/builtins.h"
#include "jinja/utf8.h"

namespace jinja {

// Puts single quotes around the text as it stands, so that items_arg can report a type name such
// as 'int' in the same form Python uses.
std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// Every type fault in the built-ins is reported as ErrorKind::InvalidOperation with the given
// message.
Error type_error(std::string message) { return Error(ErrorKind::InvalidOperation, std::move(message)); }

// Carries the safe mark of the input over to text derived from it: safe input gives safe text, and
// anything else gives plain text.
Value like(const Value& input, std::string text) {
  return input.is_safe() ? Value::safe(std::move(text)) : Value(std::move(text));
}

// Bools count as the integers 0 and 1, as in Python. Floats and every other kind give nullopt, so
// callers decide for themselves whether a whole float is acceptable.
std::optional<std::int64_t> as_integer(const Value& v) {
  if (v.is_int()) return v.as_int();
  if (v.is_bool()) return std::int64_t{v.as_bool()};
  return std::nullopt;
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN, infinities and magnitudes beyond
// the 64-bit range fail with a type error instead of converting.
Result<std::int64_t> whole_part(double d) {
  // 2^63: the first value above every 64-bit integer, exactly representable as a double.
  constexpr double LIMIT = 9223372036854775808.0;
  double whole = std::trunc(d);
  // The check uses >= on the high side but < on the low side. This admits exactly -2^63, which is
  // the int64 minimum, and rejects +2^63, which has no int64 form.
  if (!std::isfinite(d) || whole >= LIMIT || whole < -LIMIT) {
    return type_error("cannot convert " + to_repr(Value(d)) + " (float) to an integer");
  }
  return static_cast<std::int64_t>(whole);
}

Result<std::int64_t> integer_arg(const Value& v, std::string_view what) {
  if (auto i = as_integer(v)) return *i;
  if (v.is_float() && v.as_float() == std::floor(v.as_float())) return whole_part(v.as_float());
  return type_error(std::string(what) + " must be an integer, not " + type_name(v));
}

// charged_items fails when charging the engine fails, and that error passes through. When it
// succeeds with no list, the value is not iterable.
Result<ValueList> items_arg(Engine& e, const Value& v) {
  auto items = charged_items(e, v);
  if (!items) return items.take_error();
  if (!*items) return type_error(quoted(type_name(v)) + " object is not iterable");
  return std::move(**items);
}

// True for every value except undefined and none.
bool given(const Value& v) { return !v.is_undefined() && !v.is_none(); }

namespace {

using Builtin = Result<Value> (*)(Engine&, const Arguments&);

// The most items range() makes, so that a typo cannot exhaust the memory.
constexpr std::int64_t kMaxItems = 1'000'000;

// ---- functions ----

Result<Value> fn_range(Engine& e, const Arguments& args) {
  // range() follows Python's signature: one to three positional integers and no keywords.
  if (!args.keyword.empty()) return Error(ErrorKind::TooManyArguments, "range() takes no keyword arguments");
  if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "range expected at least 1 argument, got 0");
  if (args.positional.size() > 3) return Error(ErrorKind::TooManyArguments, "range expected at most 3 arguments");
  std::int64_t nums[3] = {0, 0, 1};
  for (std::size_t i = 0; i < args.positional.size(); ++i) {
    auto n = as_integer(args.positional[i]);
    if (!n) return type_error('\'' + type_name(args.positional[i]) + "' object cannot be interpreted as an integer");
    // A single argument is the stop, so start stays 0 and step stays 1: range(5) fills nums as {0,
    // 5, 1}. With two or three arguments, they fill start, stop and step in order.
    nums[args.positional.size() == 1 ? 1 : i] = *n;
  }
  auto [start, stop, step] = nums;
  if (step == 0) return type_error("range() arg 3 must not be zero");
  // The span and stride are worked out in 128 bits so that stop - start cannot overflow. For
  // example, stop = INT64_MAX and start = INT64_MIN would overflow in 64 bits.
  __int128 span = step > 0 ? static_cast<__int128>(stop) - start : static_cast<__int128>(start) - stop;
  __int128 stride = step > 0 ? step : -static_cast<__int128>(step);
  // This is a ceiling division. range(0, 10, 3): span 10, stride 3, (10 + 2) / 3 = 4 items (0, 3,
  // 6, 9). range(5, 0, -2): span 5, stride 2, (5 + 1) / 2 = 3 items (5, 3, 1). A span of zero or
  // less, such as range(3, 1), gives no items.
  __int128 wide_count = span > 0 ? (span + stride - 1) / stride : 0;
  // The cap is checked before charging or reserving, so an oversized request fails without
  // touching memory.
  if (wide_count > static_cast<__int128>(kMaxItems)) return type_error("range() is too large");
  auto count = static_cast<std::int64_t>(wide_count);
  // The engine is charged one unit per item before the list is built, so the work limits can stop
  // it first.
  if (auto r = e.charge(static_cast<std::uint64_t>(count)); !r) return r.take_error();
  ValueList out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) out.push_back(Value(start + i * step));
  return Value(std::move(out));
}

// Builds a map from at most one positional argument, which is a mapping or an iterable of pairs,
// followed by the keyword arguments. Strings are refused instead of being iterated as pairs.
Result<ValueMap> keyword_map(const Arguments& args, std::string_view fn) {
  ValueMap map;
  if (args.positional.size() > 1) return Error(ErrorKind::TooManyArguments, std::string(fn) + " expected at most 1 argument");
  if (!args.positional.empty()) {
    const Value& first = args.positional[0];
    if (first.is_map()) {
      for (const auto& [k, v] : first.as_map()) map.set(k, v);
    } else if (auto pairs = first.is_string() ? std::nullopt : iterate(first)) {
      // As Python's dict(), also from key and value pairs.
      for (const Value& pair : *pairs) {
        auto kv = iterate(pair);
        // Each item must itself iterate to exactly two values, key then value. For example, [["a",
        // 1]] gives a → 1, while [[1, 2, 3]] is an error.
        if (!kv || kv->size() != 2) return type_error(std::string(fn) + " needs key and value pairs");
        map.set((*kv)[0], (*kv)[1]);
      }
    } else {
      return type_error(std::string(fn) + " needs a mapping, not " + type_name(first));
    }
  }
  // Keywords are set after the positional items, so they are the last writes for any key both
  // give. Their names become string keys.
  for (const auto& [key, value] : args.keyword) map.set(Value(key), value);
  return map;
}

// dict(): the mapping from keyword_map, returned as a plain map value.
Result<Value> fn_dict(Engine&, const Arguments& args) {
  auto map = keyword_map(args, "dict");
  if (!map) return map.take_error();
  return Value(std::move(*map));
}

// namespace(): the same map as dict() builds, handed to make_namespace.
Result<Value> fn_namespace(Engine&, const Arguments& args) {
  auto map = keyword_map(args, "namespace");
  if (!map) return map.take_error();
  return make_namespace(std::move(*map));
}

// joiner(sep): a function that gives the empty text the first time and the separator after.
class Joiner : public Callable {
 public:
  // Each joiner object keeps its own first-call flag. A template that calls it in a loop gets
  // nothing before the first item and the separator before every later one.
  explicit Joiner(Value separator) : separator_(std::move(separator)) {}
  Result<Value> call(CallContext&, const Arguments&) const override {
    // std::exchange returns the old flag and sets it in one step: the first call sees false and
    // gives the empty text, and every later call gives the separator. The flag is mutable because
    // call() is const.
    if (std::exchange(used_, true)) return separator_;
    return Value("");
  }
  std::string name() const override { return "joiner"; }

 private:
  Value separator_;
  mutable bool used_ = false;
};

Result<Value> fn_joiner(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"sep"}, 0);
  if (!a) return a.take_error();
  // When sep is not passed, the bound argument is undefined and the separator defaults to ", ".
  return Value(std::shared_ptr<Callable>(std::make_shared<Joiner>((*a)[0].is_undefined() ? Value(", ") : (*a)[0])));
}

// cycler(a, b, ...): next() gives the current item and moves on, wrapping around; current is the
// item next() gives next; reset() goes back to the first.
class Cycler : public Object {
 public:
  // Holds a copy of the positional arguments. fn_cycler refuses an empty list, so items_ always
  // has at least one item for the indexing and modulo below.
  explicit Cycler(ValueList items) : items_(std::move(items)) {}
  std::string type_name() const override { return "Cycler"; }
  std::optional<Value> attribute(std::string_view name) const override {
    // current reads the item at position_ without moving. Any other attribute name gives nullopt.
    if (name == "current") return items_[position_];
    return std::nullopt;
  }
  Result<Value> call_method(CallContext&, std::string_view name, const Arguments&) const override {
    if (name == "next") {
      Value item = items_[position_];
      // Wraps around at the end: with three items, the position goes 0 → 1 → 2 → 0.
      position_ = (position_ + 1) % items_.size();
      return item;
    }
    if (name == "reset") {
      position_ = 0;
      return Value::none();
    }
    // Methods other than next and reset are reported as unknown.
    return Error(ErrorKind::UnknownMethod, "Cycler has no method named " + std::string(name));
  }

 private:
  ValueList items_;
  mutable std::size_t position_ = 0;
};

Result<Value> fn_cycler(Engine&, const Arguments& args) {
  if (!args.keyword.empty()) return Error(ErrorKind::TooManyArguments, "cycler() takes no keyword arguments");
  // Refusing zero items keeps Cycler's items_[position_] and % items_.size() away from an empty
  // list.
  if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "at least one item has to be provided");
  return Value(std::shared_ptr<Object>(std::make_shared<Cycler>(args.positional)));
}

// ---- tests ----

Result<Value> test_of(const Arguments& args, std::size_t n) {
  // n counts the tested value as well, so the messages report n - 1. For example, divisibleby
  // passes n = 2 and reports "1 argument(s)". The none returned on success only signals that the
  // counts fit.
  if (args.positional.size() < n) return Error(ErrorKind::MissingArgument, "test needs " + std::to_string(n - 1) + " argument(s)");
  if (args.positional.size() > n) return Error(ErrorKind::TooManyArguments, "test takes " + std::to_string(n - 1) + " argument(s)");
  return Value::none();
}

// Python's str.isupper() and str.islower(): some cased character, and every cased one in that case.
bool has_case(const std::string& s, bool upper) {
  // cased records whether any cased character was seen, so text with no cased characters, such as
  // "123", is neither upper nor lower.
  bool cased = false;
  for (char32_t c : utf8::decode(s)) {
    auto cp = static_cast<UChar32>(c);
    // Titlecase characters make both tests fail. Upper-case characters fail the lower test, and
    // lower-case characters fail the upper test. For example, "ABC1" is upper and "abc" is lower.
    if (u_isupper(cp) || u_istitle(cp)) {
      if (!upper || u_istitle(cp)) return false;
      cased = true;
    } else if (u_islower(cp)) {
      if (upper) return false;
      cased = true;
    }
  }
  return cased;
}

// Defines a test that takes exactly the tested value; the expression reads it as `v`.
#define UNARY_TEST(fname, expr)                              \
  Result<Value> fname(Engine&, const Arguments& args) {      \
    if (auto r = test_of(args, 1); !r) return r.take_error(); \
    const Value& v = args.positional[0];                     \
    return Value(static_cast<bool>(expr));                   \
  }

// In the tests below, number also counts bools, and mapping and sequence also accept objects by
// their shape. lower and upper reject undefined themselves, because these tests are registered to
// receive undefined values.
UNARY_TEST(t_defined, !v.is_undefined())
UNARY_TEST(t_undefined, v.is_undefined())
UNARY_TEST(t_none, v.is_none())
UNARY_TEST(t_number, v.is_number() || v.is_bool())
UNARY_TEST(t_string, v.is_string())
UNARY_TEST(t_mapping, v.is_map() || (v.is_object() && v.as_object()->shape() == ObjectShape::Map))
UNARY_TEST(t_sequence, v.is_string() || v.is_list() || v.is_map() ||
                           (v.is_object() && (v.as_object()->shape() == ObjectShape::Seq || v.as_object()->shape() == ObjectShape::Map)))
UNARY_TEST(t_iterable, is_iterable(v))
UNARY_TEST(t_true, v.is_bool() && v.as_bool())
UNARY_TEST(t_false, v.is_bool() && !v.as_bool())
UNARY_TEST(t_boolean, v.is_bool())
UNARY_TEST(t_integer, v.is_int())
UNARY_TEST(t_float, v.is_float())
UNARY_TEST(t_callable, v.is_callable())
UNARY_TEST(t_escaped, v.is_safe())
UNARY_TEST(t_lower, !v.is_undefined() && has_case(to_display(v), false))
UNARY_TEST(t_upper, !v.is_undefined() && has_case(to_display(v), true))

#undef UNARY_TEST

Result<Value> parity(const Arguments& args, int remainder) {
  // Floats are handled apart from integers. Any other kind is a type error.
  if (auto r = test_of(args, 1); !r) return r.take_error();
  auto i = as_integer(args.positional[0]);
  if (!i) {
    if (args.positional[0].is_float()) {
      // Python's remainder takes the divisor's sign: -1.0 % 2 is 1.0, so -1.0 is odd.
      double r = std::fmod(args.positional[0].as_float(), 2.0);
      // Whole floats give 0 or 1 here. A fractional float such as 2.5 gives 0.5, which matches
      // neither remainder, so it is neither even nor odd.
      return Value((r < 0 ? r + 2.0 : r) == remainder);
    }
    return type_error("even and odd need a number, not " + type_name(args.positional[0]));
  }
  // C++ % keeps the dividend's sign, so a shift brings the result into 0..1: for -3, (-1 + 2) % 2
  // = 1, which is odd.
  return Value(((*i % 2) + 2) % 2 == remainder);
}

Result<Value> t_even(Engine&, const Arguments& args) { return parity(args, 0); }
Result<Value> t_odd(Engine&, const Arguments& args) { return parity(args, 1); }

Result<Value> t_divisibleby(Engine&, const Arguments& args) {
  if (auto r = test_of(args, 2); !r) return r.take_error();
  const Value& a = args.positional[0];
  const Value& b = args.positional[1];
  if (!(a.is_number() || a.is_bool()) || !(b.is_number() || b.is_bool())) return type_error("divisibleby needs numbers");
  // Zero is rejected before either path, so neither fmod nor % sees a zero divisor.
  if (b.as_number() == 0) return type_error("modulo by zero");
  // If either side is a float, fmod decides: 7.5 is divisible by 2.5, while 7 is not divisible by
  // 2.0.
  if (a.is_float() || b.is_float()) return Value(std::fmod(a.as_number(), b.as_number()) == 0);
  // Both sides are ints or bools here, so as_integer always succeeds.
  return Value(*as_integer(a) % *as_integer(b) == 0);
}

Result<Value> comparison(Engine& e, const Arguments& args, std::string_view op) {
  if (auto r = test_of(args, 2); !r) return r.take_error();
  const Value& a = args.positional[0];
  const Value& b = args.positional[1];
  // == and != compare any two values. Ordering needs two numbers (bools included), two strings or
  // two lists.
  bool comparable = op == "==" || op == "!=" || ((a.is_number() || a.is_bool()) && (b.is_number() || b.is_bool())) ||
                    (a.is_string() && b.is_string()) || (a.is_list() && b.is_list());
  if (!comparable) return type_error('\'' + std::string(op) + "' not supported between " + type_name(a) + " and " + type_name(b));
  // The comparison's work is counted in a meter and then settled into the engine. Settling can
  // fail even after a result is known, and that error wins.
  WorkMeter meter = e.meter();
  bool result = false;
  if (op == "==" || op == "!=") {
    result = values_equal(a, b, meter) == (op == "==");
  } else {
    int c = compare_values(a, b, meter);
    // The operator is mapped to the sign of compare_values' result: below zero means a is less
    // than b.
    result = op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
  }
  if (auto r = e.settle(meter); !r) return r.take_error();
  return Value(result);
}

Result<Value> t_eq(Engine& e, const Arguments& args) { return comparison(e, args, "=="); }
Result<Value> t_ne(Engine& e, const Arguments& args) { return comparison(e, args, "!="); }
Result<Value> t_lt(Engine& e, const Arguments& args) { return comparison(e, args, "<"); }
Result<Value> t_gt(Engine& e, const Arguments& args) { return comparison(e, args, ">"); }
Result<Value> t_le(Engine& e, const Arguments& args) { return comparison(e, args, "<="); }
Result<Value> t_ge(Engine& e, const Arguments& args) { return comparison(e, args, ">="); }

// Inside a string, a substring is searched for, and the left side must be a string. Inside a map,
// a key is looked up after charging for reading the needle. Anything else is iterated, and the
// test fails with an error if that is not possible.
Result<Value> t_in(Engine& e, const Arguments& args) {
  if (auto r = test_of(args, 2); !r) return r.take_error();
  const Value& needle = args.positional[0];
  const Value& seq = args.positional[1];
  if (seq.is_string()) {
    if (!needle.is_string()) return type_error("'in <string>' requires string as left operand");
    auto found = text_contains(e, seq.as_string(), needle.as_string());
    if (!found) return found.take_error();
    return Value(*found);
  }
  if (seq.is_map()) {
    if (auto r = e.charge_reading(needle); !r) return r.take_error();
    return Value(seq.as_map().find(needle) != nullptr);
  }
  auto items = items_arg(e, seq);
  if (!items) return items.take_error();
  auto found = sequence_contains(e, *items, needle);
  if (!found) return found.take_error();
  return Value(*found);
}

// Values of different kinds are never the same. None and undefined are the same as any value of
// their own kind. Scalars compare by value, strings by content, and lists and maps by the address
// of their stored container, not their contents.
Result<Value> t_sameas(Engine& e, const Arguments& args) {
  if (auto r = test_of(args, 2); !r) return r.take_error();
  const Value& a = args.positional[0];
  const Value& b = args.positional[1];
  if (a.kind() != b.kind()) return Value(false);
  switch (a.kind()) {
    case ValueKind::None:
    case ValueKind::Undefined: return Value(true);
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float: return Value(values_equal(a, b));
    case ValueKind::String: {
      // Charging the shorter length before comparing strings counts the comparison's work against
      // the engine.
      if (auto r = e.charge(std::min(a.as_string().size(), b.as_string().size())); !r) return r.take_error();
      return Value(a.as_string() == b.as_string());
    }
    case ValueKind::List: return Value(&a.as_list() == &b.as_list());
    case ValueKind::Map: return Value(&a.as_map() == &b.as_map());
    case ValueKind::Callable: return Value(a.as_callable() == b.as_callable());
    case ValueKind::Object: return Value(a.as_object() == b.as_object());
  }
  return Value(false);
}

// 'upper' is filter, 'odd' is test: whether the environment has a filter or a test of that name.
Result<Value> known_name(Engine& e, const Arguments& args, bool filter) {
  if (auto r = test_of(args, 1); !r) return r.take_error();
  const Value& name = args.positional[0];
  if (name.is_list() || name.is_map()) return Error(ErrorKind::NonKey, "unhashable type: '" + type_name(name) + "'");
  if (!name.is_string()) return Value(false);
  return Value(filter ? e.has_filter(name.as_string()) : e.has_test(name.as_string()));
}

Result<Value> t_filter(Engine& e, const Arguments& args) { return known_name(e, args, true); }
Result<Value> t_test(Engine& e, const Arguments& args) { return known_name(e, args, false); }

// Which built-ins take undefined values: none, all, or (for the equality tests) the same as
// the == operator, which compares them unless undefined values are strict.
enum class Undefined { Rejected, Accepted, LikeEquality };

// What a built-in reads of its arguments, beyond what it charges itself: all of them, writing
// them as text (the value it is applied to and the others); all of them whole; or all but the
// value it is applied to, of which it reads a part or charges what it reads.
enum class Reads { AsText, Whole, Part };

// Built-ins get their arguments checked for undefined values first, except those that are
// meant to receive them, and are charged for reading them.
Function checked(Builtin f, Undefined policy, Reads reads) {
  return [f, policy, reads](CallContext& ctx, const Arguments& args) -> Result<Value> {
    // Equality tests accept undefined values only in the SemiStrict mode. Every other mode rejects
    // them before the built-in runs, with the error of the first undefined argument.
    bool accepts = policy == Undefined::Accepted ||
                   (policy == Undefined::LikeEquality && ctx.undefined_mode() == UndefinedMode::SemiStrict);
    if (!accepts) {
      for (const Value& v : args.positional) {
        if (v.is_undefined()) return undefined_error(v);
      }
    }
    // Part skips the first argument in the charge. AsText charges the arguments as their written
    // text.
    if (auto r = charge_arguments(ctx, args, reads == Reads::Part ? 1 : 0, reads == Reads::AsText); !r) {
      return r.take_error();
    }
    // Built-ins take the engine itself, so the context is cast down to Engine.
    return f(static_cast<Engine&>(ctx), args);
  };
}

}  // namespace

// Global functions all reject undefined arguments and are charged for reading every argument
// whole.
void register_builtins(Environment::Settings& s) {
  auto function = [&](std::string name, Builtin f) {
    s.globals[name] = make_function(name, checked(f, Undefined::Rejected, Reads::Whole));
  };
  function("range", fn_range);
  function("dict", fn_dict);
  function("namespace", fn_namespace);
  function("joiner", fn_joiner);
  function("cycler", fn_cycler);

  // By default an entry rejects undefined values and is charged for every argument except the one
  // it is applied to.
  struct Entry {
    const char* name;
    Builtin f;
    Undefined undefined = Undefined::Rejected;
    Reads reads = Reads::Part;
  };
  constexpr auto no = Undefined::Rejected;
  constexpr auto yes = Undefined::Accepted;
  constexpr auto eq = Undefined::LikeEquality;
  constexpr auto text = Reads::AsText;
  // Aliases map to the same function: count and length, d and default, e and escape.
  static const Entry filters[] = {
      {"length", f_length}, {"count", f_length}, {"default", f_default, yes}, {"d", f_default, yes},
      {"safe", f_safe, no, text}, {"escape", f_escape, no, text}, {"e", f_escape, no, text}, {"sort", f_sort},
      {"join", f_join}, {"upper", f_upper, no, text}, {"lower", f_lower, no, text}, {"title", f_title, no, text},
      {"capitalize", f_capitalize, no, text}, {"trim", f_trim, no, text}, {"replace", f_replace, no, text},
      {"striptags", f_striptags, no, text}, {"truncate", f_truncate}, {"wordcount", f_wordcount, no, text},
      {"urlencode", f_urlencode, no, text}, {"first", f_first}, {"last", f_last}, {"list", f_list},
      {"reverse", f_reverse}, {"map", f_map}, {"select", f_select}, {"reject", f_reject}, {"selectattr", f_selectattr},
      {"rejectattr", f_rejectattr}, {"unique", f_unique}, {"min", f_min}, {"max", f_max}, {"sum", f_sum},
      {"round", f_round}, {"int", f_int, no, text}, {"float", f_float, no, text}, {"string", f_string, no, text},
      {"abs", f_abs}, {"items", f_items, yes}, {"dictsort", f_dictsort}, {"batch", f_batch}, {"slice", f_slice},
      {"groupby", f_groupby}, {"indent", f_indent, no, text}, {"center", f_center, no, text},
      {"tojson", f_tojson, no, text}, {"format", f_format}, {"attr", f_attr}, {"forceescape", f_forceescape, no, text},
      {"filesizeformat", f_filesizeformat, no, text}, {"xmlattr", f_xmlattr, no, text},
      {"wordwrap", wordwrap_filter, no, text}, {"urlize", urlize_filter, no, text},
      {"pprint", pprint_filter, no, text}, {"random", f_random},
  };
  // Assignment by name replaces any filter already registered under that name.
  for (const Entry& e : filters) s.filters[e.name] = checked(e.f, e.undefined, e.reads);

  // eq, equalto and == share one function, as do the other spelled-out and symbolic comparison
  // names. lower and upper accept undefined values and read their value as text.
  static const Entry tests[] = {
      {"defined", t_defined, yes}, {"undefined", t_undefined, yes}, {"none", t_none, yes},
      {"number", t_number, yes}, {"string", t_string, yes}, {"mapping", t_mapping, yes},
      {"sequence", t_sequence, yes}, {"iterable", t_iterable, yes}, {"even", t_even}, {"odd", t_odd},
      {"divisibleby", t_divisibleby}, {"eq", t_eq, eq}, {"equalto", t_eq, eq}, {"==", t_eq, eq},
      {"ne", t_ne, eq}, {"!=", t_ne, eq}, {"lt", t_lt}, {"lessthan", t_lt}, {"<", t_lt}, {"gt", t_gt},
      {"greaterthan", t_gt}, {">", t_gt}, {"le", t_le}, {"<=", t_le}, {"ge", t_ge}, {">=", t_ge},
      {"in", t_in}, {"sameas", t_sameas, yes}, {"true", t_true, yes}, {"false", t_false, yes},
      {"boolean", t_boolean, yes}, {"integer", t_integer, yes}, {"float", t_float, yes},
      {"callable", t_callable, yes}, {"escaped", t_escaped, yes}, {"lower", t_lower, yes, text},
      {"upper", t_upper, yes, text}, {"filter", t_filter}, {"test", t_test},
  };
  // Assignment by name replaces any test already registered under that name.
  for (const Entry& e : tests) s.tests[e.name] = checked(e.f, e.undefined, e.reads);
}

}  // namespace jinja
