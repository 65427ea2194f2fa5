// The template value model: undefined, none, bool, integer, float, text (with a safe flag),
// list, ordered map, callable and host object.
#pragma once

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jinja/error.h"

namespace jinja {

class Value;
class Object;
class Callable;
class CallContext;
struct Arguments;

using ValueList = std::vector<Value>;

enum class ValueKind : std::uint8_t { Undefined, None, Bool, Int, Float, String, List, Map, Callable, Object };

// Lists, maps and namespaces nest at most this deep in a render, so that printing, comparing or
// freeing a value never overflows the stack; a deeper value is an error where it appears.
constexpr std::size_t kMaxValueDepth = 1000;

// How strictly undefined values are treated. SemiStrict: printing, iterating or using one as
// an operand is an error, testing it for truth gives false and looking up an attribute of it
// gives another undefined value. Strict: testing it for truth and looking up an attribute are
// errors too. In both, the tests that ask what a value is (defined, undefined, none, string,
// ...) and the default filter accept undefined values, as with Jinja2's StrictUndefined.
enum class UndefinedMode { SemiStrict, Strict };

// What an undefined value remembers: the expression that produced it and where.
struct UndefinedInfo {
  std::string expression;
  std::string template_name;
  std::uint32_t line = 0;
  // The value of an inline if without else whose condition is false: it prints as nothing and
  // tests false whatever the undefined mode, as in Jinja2, and fails like any other elsewhere.
  bool prints_empty = false;
};

// A map that keeps its keys in insertion order, as Python's dict does. Keys are found through
// a hash index once a map is big enough, so building and reading a map take linear time.
class ValueMap {
 public:
  using Entry = std::pair<Value, Value>;

  ValueMap();
  ValueMap(const ValueMap& other);
  ValueMap(ValueMap&& other) noexcept;
  ValueMap& operator=(const ValueMap& other);
  ValueMap& operator=(ValueMap&& other) noexcept;
  ~ValueMap();

  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;
  // Replaces the value of an existing key in place, or appends the pair.
  void set(Value key, Value value);
  // Room for this many entries, for a map whose size is known before it is filled.
  void reserve(std::size_t entries);
  // Defined after Value, which must be complete first.
  std::size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;

 private:
  using Index = std::unordered_multimap<std::size_t, std::size_t>;  // key hash to entry position
  static constexpr std::size_t kIndexFrom = 16;
  // The position of the key's entry, or size().
  std::size_t position(const Value& key, std::size_t hash) const;

  std::vector<Entry> entries_;
  // Made only once the map is big enough: most maps are small, and there are many of them.
  std::unique_ptr<Index> index_;
};

class Value {
 public:
  // An undefined value without an expression.
  Value();
  Value(bool b);
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) : Value(static_cast<std::int64_t>(i), IntTag{}) {}
  Value(double d);
  Value(const char* text);
  Value(std::string_view text);
  Value(std::string text);
  Value(ValueList list);
  Value(ValueMap map);
  Value(std::shared_ptr<Object> object);
  Value(std::shared_ptr<Callable> callable);

  static Value none();
  static Value undefined(UndefinedInfo info);
  static Value safe(std::string text);
  static Value tuple(ValueList items);

  ValueKind kind() const { return kind_; }
  // Levels of lists and maps: 0 for other values, 1 for a list of numbers, and so on.
  std::uint32_t depth() const { return depth_; }
  bool is_undefined() const { return kind_ == ValueKind::Undefined; }
  bool is_none() const { return kind_ == ValueKind::None; }
  bool is_bool() const { return kind_ == ValueKind::Bool; }
  bool is_int() const { return kind_ == ValueKind::Int; }
  bool is_float() const { return kind_ == ValueKind::Float; }
  bool is_number() const { return kind_ == ValueKind::Int || kind_ == ValueKind::Float; }
  bool is_string() const { return kind_ == ValueKind::String; }
  bool is_list() const { return kind_ == ValueKind::List; }
  bool is_map() const { return kind_ == ValueKind::Map; }
  bool is_callable() const { return kind_ == ValueKind::Callable; }
  bool is_object() const { return kind_ == ValueKind::Object; }

  bool as_bool() const { return scalar_bits() != 0; }
  std::int64_t as_int() const { return static_cast<std::int64_t>(scalar_bits()); }
  double as_float() const { return std::bit_cast<double>(scalar_bits()); }
  // Integers, booleans and floats as a double.
  double as_number() const;
  const std::string& as_string() const;
  bool is_safe() const { return kind_ == ValueKind::String && flag_; }
  bool is_tuple() const { return kind_ == ValueKind::List && flag_; }
  const ValueList& as_list() const;
  const ValueMap& as_map() const;
  std::shared_ptr<Object> as_object() const;
  std::shared_ptr<Callable> as_callable() const;
  // For undefined values: what produced them (empty expression when unknown).
  const UndefinedInfo& undefined_info() const;

 private:
  struct IntTag {};
  Value(std::int64_t i, IntTag);
  Value(ValueKind kind, std::uint64_t bits);

  // A boolean, integer or float is kept in the address of a pointer that owns nothing, so a
  // value takes 24 bytes: big sites hold millions of them.
  std::uint64_t scalar_bits() const { return reinterpret_cast<std::uintptr_t>(data_.get()); }

  ValueKind kind_;
  bool flag_ = false;  // a safe text, a tuple
  std::uint32_t depth_ = 0;
  std::shared_ptr<void> data_;
};

inline std::size_t ValueMap::size() const { return entries_.size(); }
inline bool ValueMap::empty() const { return entries_.empty(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::begin() const { return entries_.begin(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::end() const { return entries_.end(); }

// The work that comparisons do: a unit per value visited and per byte of text compared. Once
// `used` passes `limit` a comparison gives up at once with any result, so that one between big
// values stops where the render's work runs out; its caller then reports that instead.
struct WorkMeter {
  std::uint64_t used = 0;
  std::uint64_t limit = UINT64_MAX;
  bool spent() const { return used > limit; }
};
bool values_equal(const Value& a, const Value& b, WorkMeter& meter);
int compare_values(const Value& a, const Value& b, WorkMeter& meter);
// The work of reading a value whole: a unit per byte of text and per item or entry, through
// every level (a part shared by several containers counts each time), one for any other value.
// The walk stops once the count passes `limit`.
std::uint64_t reading_cost(const Value& value, std::uint64_t limit = UINT64_MAX);
// The same for writing the value as text, as printing it does: a host object counts what its
// display text shows (Object::display_cost) rather than one.
std::uint64_t display_cost(const Value& value, std::uint64_t limit = UINT64_MAX);

// Positional and keyword arguments of a call. For filters and tests the first positional
// argument is the value they are applied to.
struct Arguments {
  ValueList positional;
  std::vector<std::pair<std::string, Value>> keyword;

  const Value* keyword_value(std::string_view name) const;
};

// What a function, filter, test or method may ask of the render that calls it.
class CallContext {
 public:
  virtual ~CallContext() = default;
  // The name of the template whose code made the call.
  virtual const std::string& template_name() const = 0;
  // The names visible at the call: variables of the render, loops and sets, and globals.
  virtual std::vector<std::string> visible_names() const = 0;
  // The value of a visible name, or an undefined value.
  virtual Value lookup(std::string_view name) const = 0;
  virtual UndefinedMode undefined_mode() const = 0;
  // Uses up work units of the render; the out-of-work error once it has too few left. The engine
  // charges a host function for reading its arguments; the function charges any work beyond that
  // which grows with what it is given.
  virtual Result<void> charge(std::uint64_t units) {
    (void)units;
    return {};
  }
  // The work units the render has left: all there are when it has no limit.
  virtual std::uint64_t work_left() const { return UINT64_MAX; }

  // Charges reading the value whole (see reading_cost), or writing it as text (display_cost).
  Result<void> charge_reading(const Value& value) { return charge(reading_cost(value, work_left())); }
  Result<void> charge_display(const Value& value) { return charge(display_cost(value, work_left())); }
  // A meter for comparisons that stops them where the render's work runs out; settle() charges
  // what they used.
  WorkMeter meter() const { return WorkMeter{0, work_left()}; }
  Result<void> settle(const WorkMeter& meter) { return charge(meter.used); }
};

// A callable value: a function registered by the host or a built-in, a macro, super().
class Callable {
 public:
  virtual ~Callable() = default;
  virtual Result<Value> call(CallContext& ctx, const Arguments& args) const = 0;
  virtual std::string name() const = 0;
  // Attribute lookup (macro.arguments); nullopt when there is no such attribute.
  virtual std::optional<Value> attribute(std::string_view) const { return std::nullopt; }
};

using Function = std::function<Result<Value>(CallContext&, const Arguments&)>;

// Wraps a std::function as a callable value.
Value make_function(std::string name, Function function);

// How a host object presents itself.
enum class ObjectShape { Map, Seq, Iterable, Plain };

// A value owned by the host that answers the engine's questions itself.
class Object {
 public:
  virtual ~Object() = default;
  virtual ObjectShape shape() const { return ObjectShape::Plain; }
  virtual std::string type_name() const = 0;
  // Attribute lookup (page.title); nullopt when the object has no such attribute.
  virtual std::optional<Value> attribute(std::string_view name) const;
  // Item lookup (page["title"], list[0]); by default text keys go to attribute().
  virtual std::optional<Value> item(const Value& key) const;
  // The keys of a map-shaped object.
  virtual std::vector<Value> keys() const { return {}; }
  // The length; by default the number of keys of a map. Sequence-shaped objects give theirs.
  virtual std::optional<std::size_t> length() const;
  // False only when the length is known to be 0.
  virtual bool truthy() const;
  // Iteration: the keys of a map, the items of a sequence; Iterable objects override it.
  virtual ValueList items() const;
  virtual Result<Value> call_method(CallContext& ctx, std::string_view name, const Arguments& args) const;
  // Calling the object itself; by default it is not callable.
  virtual Result<Value> call(CallContext& ctx, const Arguments& args) const;
  // The text printed for the object: a map or list written as Python would, else <TYPE>.
  virtual std::string display() const;
  // The work of writing what the display text shows, counted as display_cost() counts a value's
  // and stopping past `limit`: by default the keys and values of a map, the items of a sequence
  // or iterable, and one unit for any other object.
  virtual std::uint64_t display_cost(std::uint64_t limit) const;
};

// An empty list and an empty map, made once: values never change once made, so every holder of an
// empty one may share these.
const Value& empty_list();
const Value& empty_map();

// The truth of a value as an {% if %} sees it; undefined counts as false here.
bool is_truthy(const Value& value);
// Python's str(): what {{ value }} writes (undefined gives the empty text).
std::string to_display(const Value& value);
// Python's repr(): how values are written inside lists and maps.
std::string to_repr(const Value& value);
// The error for a value that nests deeper than kMaxValueDepth.
Error too_deep_error();
// An int, or a bool as Python counts it (True is 1).
std::int64_t int_of(const Value& v);
// Two numbers (int, float or bool) in Python's order: exact across int and float; nan is unordered.
std::partial_ordering compare_numbers(const Value& a, const Value& b);
// Equality as Jinja2's ==: numbers across int, float and bool; lists and maps by content.
bool values_equal(const Value& a, const Value& b);
// A total order: numbers by value, texts by bytes, lists element-wise, other kinds by kind.
int compare_values(const Value& a, const Value& b);

// The length of a text (in characters), list, map or sized object.
std::optional<std::size_t> value_length(const Value& value);
// Python's float repr: 1.0, 0.1, 1e+20, inf, nan.
std::string format_float(double d);
// The type name used in messages: "string", "int", "list", an object's type name, ...
std::string type_name(const Value& value);

// Attribute access (x.name) as templates see it: map keys and object attributes; nullopt when
// there is none.
std::optional<Value> get_attribute(const Value& container, std::string_view name);
// Item access (x[key]): map keys, list and text indices (negative from the end), object items.
std::optional<Value> get_item(const Value& container, const Value& key);
// The items that a for loop over the value visits (a map's keys, a text's characters);
// nullopt when it cannot be iterated.
std::optional<ValueList> iterate(const Value& value);

// HTML escaping as Jinja2 does it (markupsafe): & < > " ' become entities.
std::string escape_html(std::string_view text);

}  // namespace jinja
