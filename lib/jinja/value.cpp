/*
 * The template engine's Value and the Python-like operations on it: truthiness, repr and display
 * text, equality, ordering, hashing, indexing and iteration. Bools, ints and floats travel as raw
 * bits in the stored pointer of an owner-less shared_ptr, while strings, lists, maps, objects and
 * callables are heap data shared between copies. ValueMap keeps entries in insertion order in a
 * vector and, once it holds kIndexFrom entries, adds a hash index built with hash_value, which
 * agrees with values_equal. Equality and ordering charge their work to a WorkMeter and give up
 * once it is spent; reading_cost and display_cost estimate the same kind of work ahead of time,
 * stopping near a limit.
 */
#include "jinja/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdio>

#include <unicode/uchar.h>

#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

// A shared empty info, so undefined_info() can return a reference even for an undefined value that
// carries none.
const UndefinedInfo& empty_undefined_info() {
  static const UndefinedInfo info;
  return info;
}

// Values of different kinds order by this rank alone, so None sorts before every number and any
// string before any list; bool, int and float share one rank so that they compare as numbers.
int kind_rank(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: return 0;
    case ValueKind::None: return 1;
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float: return 2;
    case ValueKind::String: return 3;
    case ValueKind::List: return 4;
    case ValueKind::Map: return 5;
    case ValueKind::Callable: return 6;
    case ValueKind::Object: return 7;
  }
  return 8;
}

template <class Seq>
std::string join_repr(const Seq& items, char open, char close, bool tuple) {
  // Each item is written by to_repr; a tuple of one item gets Python's trailing comma, as in (1,),
  // and an empty sequence gives just the two brackets.
  std::string out(1, open);
  bool first = true;
  for (const Value& item : items) {
    if (!first) out += ", ";
    first = false;
    out += to_repr(item);
  }
  if (tuple && items.size() == 1) out += ',';
  out += close;
  return out;
}

// Key and value pairs written as a Python dict; a map-shaped object may list a key twice.
template <class Pairs>
std::string map_repr(const Pairs& pairs) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) out += ", ";
    first = false;
    out += to_repr(key);
    out += ": ";
    out += to_repr(value);
  }
  return out + "}";
}

// Python's str.isprintable() for one character beyond ASCII: not a control, format, surrogate,
// private-use, unassigned or separator character.
bool is_printable(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

// Python's escape of a character repr() does not show: \xhh, \uhhhh or \Uhhhhhhhh.
std::string escaped_character(char32_t c) {
  // The longest form, a backslash, 'U' and eight hex digits plus the terminator, takes 11 bytes.
  char buf[16];
  const char* form = c <= 0xFF ? "\\x%02x" : c <= 0xFFFF ? "\\u%04x" : "\\U%08x";
  std::snprintf(buf, sizeof buf, form, static_cast<unsigned>(c));
  return buf;
}

// Python's repr of a string: double quotes only when the text holds a single quote and no double
// quote, so it's becomes "it's"; otherwise single quotes, with any single quote inside escaped.
std::string string_repr(const std::string& s) {
  char quote = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t length = utf8::sequence_length(s, i);
      if (length == 0) {  // not UTF-8: the byte as it is
        out += s[i++];
        continue;
      }
      // sequence_length has checked the lead byte and its continuation bytes, so decoding just
      // this slice yields exactly one code point.
      char32_t decoded = utf8::decode(std::string_view(s).substr(i, length))[0];
      out += is_printable(decoded) ? s.substr(i, length) : escaped_character(decoded);
      i += length;
      continue;
    }
    // An ASCII byte: step past it first, then write either it or its escape.
    ++i;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += escaped_character(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

// An integer against a float exactly, as Python compares them: the integer is not first rounded to
// a double, so 2**53 + 1 is above 2.0**53.
std::partial_ordering compare_int_float(std::int64_t i, double d) {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  // Every double at or above 2^63 lies above every int64, and every one below -2^63 lies below;
  // -2^63 itself is exact and falls through, so the cast below stays in range.
  if (d >= 0x1p63) return std::partial_ordering::less;
  if (d < -0x1p63) return std::partial_ordering::greater;
  // Integer parts decide first; when they match, the sign of the fraction does: i = 3 against 3.5
  // gives whole 3 and 0 <=> 0.5, so less; i = -3 against -3.5 gives 0 <=> -0.5, so greater.
  const double whole = std::trunc(d);
  const auto w = static_cast<std::int64_t>(whole);
  if (i != w) return i <=> w;
  return 0.0 <=> d - whole;
}

}  // namespace

namespace {

// Mixes h into seed in a way that depends on order, so [1, 2] and [2, 1] usually hash apart.
std::size_t combine(std::size_t seed, std::size_t h) { return seed ^ (h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2)); }

// A hash that agrees with values_equal: 1, 1.0 and true hash alike, as in Python.
std::size_t hash_value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return std::hash<std::int64_t>{}(v.as_bool());
    case ValueKind::Int: return std::hash<std::int64_t>{}(v.as_int());
    case ValueKind::Float: {
      double d = v.as_float();
      // A whole float within int64 range hashes as that integer, so 2.0 and 2 land alike; the
      // 9.2e18 bound keeps the cast below 2^63, about 9.22e18.
      bool whole = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
      return whole ? std::hash<std::int64_t>{}(static_cast<std::int64_t>(d)) : std::hash<double>{}(d);
    }
    case ValueKind::String: return std::hash<std::string_view>{}(v.as_string());
    case ValueKind::List: {
      // The hash starts from the tuple flag, since values_equal tells a tuple from a list with the
      // same items.
      std::size_t h = v.is_tuple();
      for (const Value& item : v.as_list()) h = combine(h, hash_value(item));
      return h;
    }
    // A map hashes by its size alone: equal maps always have the same size whatever their order,
    // so this stays consistent with values_equal, though maps of one size all collide.
    case ValueKind::Map: return v.as_map().size();
    // Callables and objects hash by pointer, matching the identity comparison in values_equal.
    case ValueKind::Callable: return std::hash<const void*>{}(v.as_callable().get());
    case ValueKind::Object: return std::hash<const void*>{}(v.as_object().get());
    // Undefined and None all hash to 0.
    default: return 0;
  }
}

}  // namespace

ValueMap::ValueMap() = default;
// The index is copied rather than shared, so the copy and the original never see each other's
// later entries.
ValueMap::ValueMap(const ValueMap& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
ValueMap::ValueMap(ValueMap&& other) noexcept = default;
ValueMap& ValueMap::operator=(const ValueMap& other) {
  // A full copy is built first and then moved in, so the copy is complete before the old entries
  // are released.
  if (this != &other) *this = ValueMap(other);
  return *this;
}
ValueMap& ValueMap::operator=(ValueMap&& other) noexcept = default;
ValueMap::~ValueMap() = default;

// Returns the position of the key, or entries_.size() when it is absent; the hash is read only
// when the index exists, which is why find() passes 0 without one and skips hashing.
std::size_t ValueMap::position(const Value& key, std::size_t hash) const {
  if (!index_) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (values_equal(entries_[i].first, key)) return i;
    }
    return entries_.size();
  }
  // The index maps a hash to entry positions and may hold several per hash, so every candidate is
  // still checked with values_equal.
  auto [from, to] = index_->equal_range(hash);
  for (auto it = from; it != to; ++it) {
    if (values_equal(entries_[it->second].first, key)) return it->second;
  }
  return entries_.size();
}

const Value* ValueMap::find(const Value& key) const {
  std::size_t i = position(key, index_ ? hash_value(key) : 0);
  return i < entries_.size() ? &entries_[i].second : nullptr;
}

// Looks a string key up without building a Value; this relies on hash_value of a string being
// std::hash of its text, so both lookups land in the same bucket.
const Value* ValueMap::find(std::string_view key) const {
  if (!index_) {
    for (const auto& entry : entries_) {
      if (entry.first.is_string() && entry.first.as_string() == key) return &entry.second;
    }
    return nullptr;
  }
  auto [from, to] = index_->equal_range(std::hash<std::string_view>{}(key));
  for (auto it = from; it != to; ++it) {
    const Value& k = entries_[it->second].first;
    if (k.is_string() && k.as_string() == key) return &entries_[it->second].second;
  }
  return nullptr;
}

// An existing key keeps its first position and its stored key; only the value is replaced.
void ValueMap::set(Value key, Value value) {
  std::size_t hash = hash_value(key);
  std::size_t i = position(key, hash);
  if (i < entries_.size()) {
    entries_[i].second = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (index_) {
    // i was entries_.size() before the emplace, which is the new entry's position.
    index_->emplace(hash, i);
  } else if (entries_.size() >= kIndexFrom) {
    index_ = std::make_unique<Index>();
    for (std::size_t e = 0; e < entries_.size(); ++e) index_->emplace(hash_value(entries_[e].first), e);
  }
}

void ValueMap::reserve(std::size_t entries) { entries_.reserve(entries); }

Value::Value() : kind_(ValueKind::Undefined) {}
// Scalars own nothing: the aliasing constructor stores the bits as the pointer of an empty
// shared_ptr, so no allocation takes place (a bool as 1 or 0, an int as its two's-complement bits,
// a double through bit_cast).
Value::Value(ValueKind kind, std::uint64_t bits)
    : kind_(kind), data_(std::shared_ptr<void>(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits))) {}
Value::Value(bool b) : Value(ValueKind::Bool, b ? 1 : 0) {}
Value::Value(std::int64_t i, IntTag) : Value(ValueKind::Int, static_cast<std::uint64_t>(i)) {}
Value::Value(double d) : Value(ValueKind::Float, std::bit_cast<std::uint64_t>(d)) {}
Value::Value(const char* text) : Value(std::string(text)) {}
Value::Value(std::string_view text) : Value(std::string(text)) {}
Value::Value(std::string text) : kind_(ValueKind::String), data_(std::make_shared<std::string>(std::move(text))) {}
// depth_ ends up one more than the deepest item's depth, so a list of lists is one level deeper
// than its deepest inner list.
Value::Value(ValueList list) : kind_(ValueKind::List), data_(std::make_shared<ValueList>(std::move(list))) {
  for (const Value& item : as_list()) depth_ = std::max(depth_, item.depth_);
  ++depth_;
}
Value::Value(ValueMap map) : kind_(ValueKind::Map), data_(std::make_shared<ValueMap>(std::move(map))) {
  // Keys count toward depth as well as values.
  for (const auto& [key, value] : as_map()) depth_ = std::max({depth_, key.depth_, value.depth_});
  ++depth_;
}
Value::Value(std::shared_ptr<Object> object) : kind_(ValueKind::Object), data_(std::move(object)) {}
Value::Value(std::shared_ptr<Callable> callable) : kind_(ValueKind::Callable), data_(std::move(callable)) {}

Value Value::none() {
  Value v;
  v.kind_ = ValueKind::None;
  return v;
}

// The default constructor leaves the kind Undefined; the info rides in data_.
Value Value::undefined(UndefinedInfo info) {
  Value v;
  v.data_ = std::make_shared<UndefinedInfo>(std::move(info));
  return v;
}

Value Value::safe(std::string text) {
  Value v(std::move(text));
  // flag_ marks a string as safe here and, in tuple(), a list as a tuple; its meaning depends on
  // the kind.
  v.flag_ = true;
  return v;
}

Value Value::tuple(ValueList items) {
  Value v(std::move(items));
  v.flag_ = true;
  return v;
}

// A bool counts as 1.0 or 0.0, and any kind that is not a number gives 0.0.
double Value::as_number() const {
  switch (kind_) {
    case ValueKind::Int: return static_cast<double>(as_int());
    case ValueKind::Bool: return as_bool() ? 1.0 : 0.0;
    case ValueKind::Float: return as_float();
    default: return 0.0;
  }
}

// These accessors cast data_ without checking the kind, so callers must test the kind first.
const std::string& Value::as_string() const { return *static_cast<const std::string*>(data_.get()); }
const ValueList& Value::as_list() const { return *static_cast<const ValueList*>(data_.get()); }
const ValueMap& Value::as_map() const { return *static_cast<const ValueMap*>(data_.get()); }
std::shared_ptr<Object> Value::as_object() const { return std::static_pointer_cast<Object>(data_); }
std::shared_ptr<Callable> Value::as_callable() const { return std::static_pointer_cast<Callable>(data_); }

const UndefinedInfo& Value::undefined_info() const {
  // A plain Value() has no data_, so it also gets the shared empty info.
  if (kind_ != ValueKind::Undefined || !data_) return empty_undefined_info();
  return *static_cast<const UndefinedInfo*>(data_.get());
}

const Value& empty_list() {
  static const Value empty{ValueList{}};
  return empty;
}

const Value& empty_map() {
  static const Value empty{ValueMap{}};
  return empty;
}

// Linear search; when a name appears twice, the first match wins.
const Value* Arguments::keyword_value(std::string_view name) const {
  for (const auto& [key, value] : keyword) {
    if (key == name) return &value;
  }
  return nullptr;
}

namespace {

class FunctionCallable : public Callable {
 public:
  FunctionCallable(std::string name, Function function) : name_(std::move(name)), function_(std::move(function)) {}
  Result<Value> call(CallContext& ctx, const Arguments& args) const override { return function_(ctx, args); }
  std::string name() const override { return name_; }

 private:
  std::string name_;
  Function function_;
};

}  // namespace

Value make_function(std::string name, Function function) {
  return Value(std::shared_ptr<Callable>(std::make_shared<FunctionCallable>(std::move(name), std::move(function))));
}

// By default an object has no attributes, and item() with a string key falls back to attribute().
std::optional<Value> Object::attribute(std::string_view) const { return std::nullopt; }

std::optional<Value> Object::item(const Value& key) const {
  if (key.is_string()) return attribute(key.as_string());
  return std::nullopt;
}

// By default only map-shaped objects know their length, which is the number of keys.
std::optional<std::size_t> Object::length() const {
  if (shape() == ObjectShape::Map) return keys().size();
  return std::nullopt;
}

// An object without a length is truthy; one with a length is truthy when that length is not zero.
bool Object::truthy() const {
  auto n = length();
  return !n || *n != 0;
}

// A map shape gives its keys and a sequence shape gives item(0) to item(n - 1), with a missing
// item as Undefined; other shapes give nothing unless a subclass overrides this.
ValueList Object::items() const {
  if (shape() == ObjectShape::Map) return keys();
  ValueList out;
  if (shape() == ObjectShape::Seq) {
    std::size_t n = length().value_or(0);
    for (std::size_t i = 0; i < n; ++i) out.push_back(item(Value(i)).value_or(Value()));
  }
  return out;
}

Result<Value> Object::call_method(CallContext&, std::string_view name, const Arguments&) const {
  return Error(ErrorKind::UnknownMethod, type_name() + " has no method named " + std::string(name));
}

Result<Value> Object::call(CallContext&, const Arguments&) const {
  return Error(ErrorKind::InvalidOperation, type_name() + " is not callable");
}

// Each part is charged only while the cost is still within the limit, and it is given the budget
// left, so the total stops close to the limit instead of walking everything; a plain object costs
// 1.
std::uint64_t Object::display_cost(std::uint64_t limit) const {
  std::uint64_t cost = 0;
  auto add = [&](const Value& part) {
    if (cost <= limit) cost += jinja::display_cost(part, limit - cost);
  };
  switch (shape()) {
    case ObjectShape::Map:
      for (const Value& key : keys()) {
        add(key);
        if (auto value = item(key)) add(*value);
      }
      break;
    case ObjectShape::Seq:
      for (std::size_t i = 0, n = length().value_or(0); i < n && cost <= limit; ++i) {
        if (auto value = item(Value(i))) add(*value);
      }
      break;
    case ObjectShape::Iterable:
      for (const Value& value : items()) add(value);
      break;
    case ObjectShape::Plain: cost = 1; break;
  }
  return cost;
}

// A map shape is written as a dict, with a key that has no item shown as Undefined; a sequence or
// iterable as a list; a plain object as its type name in angle brackets.
std::string Object::display() const {
  switch (shape()) {
    case ObjectShape::Map: {
      std::vector<std::pair<Value, Value>> pairs;
      for (Value& key : keys()) {
        auto value = item(key);
        pairs.emplace_back(key, value ? *value : Value());
      }
      return map_repr(pairs);
    }
    case ObjectShape::Seq:
    case ObjectShape::Iterable: return join_repr(items(), '[', ']', false);
    case ObjectShape::Plain: break;
  }
  std::string out = "<";
  out += type_name();
  out += ">";
  return out;
}

bool is_truthy(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined:
    case ValueKind::None: return false;
    case ValueKind::Bool: return v.as_bool();
    case ValueKind::Int: return v.as_int() != 0;
    case ValueKind::Float: return v.as_float() != 0.0;
    case ValueKind::String: return !v.as_string().empty();
    case ValueKind::List: return !v.as_list().empty();
    case ValueKind::Map: return !v.as_map().empty();
    case ValueKind::Callable: return true;
    case ValueKind::Object: return v.as_object()->truthy();
  }
  return false;
}

// Python's repr of a float: to_chars gives the shortest digits that read back to the same double,
// and they are then laid out positionally for exponents -4 to 15 and in scientific form otherwise.
std::string format_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, end);
  // sci is like -1.2345e+05: split into sign, digits and exponent.
  bool negative = sci[0] == '-';
  std::size_t epos = sci.find('e');
  std::string mantissa = sci.substr(negative ? 1 : 0, epos - (negative ? 1 : 0));
  int exponent = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out = negative ? "-" : "";
  // With the exponent written in at least two digits: 1e16 gives 1e+16 and 0.00001 gives 1e-05.
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    std::snprintf(buf, sizeof buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + buf;
  }
  // A small number: 0.001234 has exponent -3, so two zeros follow "0." before the digits 1234.
  if (exponent < 0) {
    out += "0.";
    out += std::string(static_cast<std::size_t>(-exponent - 1), '0');
    return out + digits;
  }
  // point is the count of digits before the point: 123.0 has digits "123" and exponent 2, so it is
  // padded to "123.0", while 1.5 splits into "1.5".
  auto point = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= point) {
    out += digits + std::string(point - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, point) + "." + digits.substr(point);
  }
  return out;
}

// The text a value shows as output: nothing for undefined, a string as it is, an object through
// display(), and repr for the rest.
std::string to_display(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: return "";
    case ValueKind::String: return v.as_string();
    case ValueKind::Object: return v.as_object()->display();
    default: return to_repr(v);
  }
}

std::string to_repr(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: return "Undefined";
    case ValueKind::None: return "None";
    case ValueKind::Bool: return v.as_bool() ? "True" : "False";
    case ValueKind::Int: return std::to_string(v.as_int());
    case ValueKind::Float: return format_float(v.as_float());
    case ValueKind::String: return string_repr(v.as_string());
    case ValueKind::List: return join_repr(v.as_list(), v.is_tuple() ? '(' : '[', v.is_tuple() ? ')' : ']', v.is_tuple());
    case ValueKind::Map: return map_repr(v.as_map());
    case ValueKind::Callable: {
      std::string out = "<";
      out += v.as_callable()->name();
      out += ">";
      return out;
    }
    case ValueKind::Object: return v.as_object()->display();
  }
  return "";
}

Error too_deep_error() {
  return Error(ErrorKind::InvalidOperation,
               "the value nests more than " + std::to_string(kMaxValueDepth) + " lists, maps or namespaces deep");
}

// A bool counts as 0 or 1.
std::int64_t int_of(const Value& v) { return v.is_bool() ? v.as_bool() : v.as_int(); }

// A float pair compares as IEEE doubles, so NaN is unordered; a mixed pair goes through
// compare_int_float, reversed with 0 <=> when the float is on the left.
std::partial_ordering compare_numbers(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float()) return a.as_float() <=> b.as_float();
  if (a.is_float()) return 0 <=> compare_int_float(int_of(b), a.as_float());
  if (b.is_float()) return compare_int_float(int_of(a), b.as_float());
  return int_of(a) <=> int_of(b);
}

// Each call costs 1 plus the bytes of any strings compared; once the meter is spent the answer is
// false, so callers must check spent() to tell a real mismatch from running out. Across bool, int
// and float values compare as numbers, so true, 1 and 1.0 are all equal.
bool values_equal(const Value& a, const Value& b, WorkMeter& meter) {
  if (meter.spent()) return false;
  ++meter.used;
  bool a_num = a.is_number() || a.is_bool();
  bool b_num = b.is_number() || b.is_bool();
  if (a_num && b_num) return compare_numbers(a, b) == 0;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Undefined:
    case ValueKind::None: return true;
    case ValueKind::String:
      // Sizes are checked before the length is charged, so strings of different sizes cost only 1.
      if (a.as_string().size() != b.as_string().size()) return false;
      meter.used += a.as_string().size();
      return a.as_string() == b.as_string();
    case ValueKind::List: {
      const ValueList& x = a.as_list();
      const ValueList& y = b.as_list();
      if (x.size() != y.size() || a.is_tuple() != b.is_tuple()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!values_equal(x[i], y[i], meter)) return false;
      }
      return true;
    }
    case ValueKind::Map: {
      const ValueMap& x = a.as_map();
      const ValueMap& y = b.as_map();
      if (x.size() != y.size()) return false;
      // Map order is ignored: each key of one map is looked up in the other, and the sizes already
      // match.
      for (const auto& [key, value] : x) {
        // Finding the key hashes and compares it.
        meter.used += reading_cost(key, meter.limit);
        if (meter.spent()) return false;
        const Value* other = y.find(key);
        if (!other || !values_equal(value, *other, meter)) return false;
      }
      return true;
    }
    case ValueKind::Callable: return a.as_callable() == b.as_callable();
    case ValueKind::Object: return a.as_object() == b.as_object();
    default: return false;
  }
}

bool values_equal(const Value& a, const Value& b) {
  WorkMeter unlimited;
  return values_equal(a, b, unlimited);
}

// Returns -1, 0 or 1. A spent meter gives 0, and so does a comparison with NaN, because an
// unordered result is neither below nor above zero.
int compare_values(const Value& a, const Value& b, WorkMeter& meter) {
  if (meter.spent()) return 0;
  ++meter.used;
  int ra = kind_rank(a), rb = kind_rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (a.kind()) {
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float: {
      const std::partial_ordering order = compare_numbers(a, b);
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case ValueKind::String: {
      meter.used += std::min(a.as_string().size(), b.as_string().size());
      int c = a.as_string().compare(b.as_string());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ValueKind::List: {
      const ValueList& x = a.as_list();
      const ValueList& y = b.as_list();
      for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (int c = compare_values(x[i], y[i], meter)) return c;
        if (meter.spent()) return 0;
      }
      return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    case ValueKind::Map: {
      // Maps order by size alone; callables, objects, None and undefined tie with any value of
      // their own kind.
      std::size_t x = a.as_map().size(), y = b.as_map().size();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: return 0;
  }
}

int compare_values(const Value& a, const Value& b) {
  WorkMeter unlimited;
  return compare_values(a, b, unlimited);
}

namespace {

// Each value costs 1 and a string adds its bytes; containers add their parts, stopping once the
// limit is passed. Objects are costed through display_cost only when display is set, and otherwise
// count as 1.
void add_reading_cost(const Value& v, bool display, std::uint64_t limit, std::uint64_t& cost) {
  ++cost;
  if (v.is_object() && display) {
    cost += v.as_object()->display_cost(limit > cost ? limit - cost : 0);
  } else if (v.is_string()) {
    cost += v.as_string().size();
  } else if (v.is_list()) {
    for (const Value& item : v.as_list()) {
      if (cost > limit) return;
      add_reading_cost(item, display, limit, cost);
    }
  } else if (v.is_map()) {
    for (const auto& [key, value] : v.as_map()) {
      if (cost > limit) return;
      add_reading_cost(key, display, limit, cost);
      add_reading_cost(value, display, limit, cost);
    }
  }
}

}  // namespace

std::uint64_t reading_cost(const Value& value, std::uint64_t limit) {
  std::uint64_t cost = 0;
  add_reading_cost(value, false, limit, cost);
  return cost;
}

std::uint64_t display_cost(const Value& value, std::uint64_t limit) {
  std::uint64_t cost = 0;
  add_reading_cost(value, true, limit, cost);
  return cost;
}

std::optional<std::size_t> value_length(const Value& v) {
  switch (v.kind()) {
    // A string's length is its count of bytes that are not UTF-8 continuation bytes.
    case ValueKind::String: return utf8::count_chars(v.as_string());
    case ValueKind::List: return v.as_list().size();
    case ValueKind::Map: return v.as_map().size();
    case ValueKind::Object: return v.as_object()->length();
    default: return std::nullopt;
  }
}

std::string type_name(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::None: return "none";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int: return "int";
    case ValueKind::Float: return "float";
    case ValueKind::String: return "string";
    case ValueKind::List: return v.is_tuple() ? "tuple" : "list";
    case ValueKind::Map: return "map";
    case ValueKind::Callable: return "callable";
    case ValueKind::Object: return v.as_object()->type_name();
  }
  return "value";
}

// A map answers only for string keys; objects and callables answer through their attribute()
// method.
std::optional<Value> get_attribute(const Value& container, std::string_view name) {
  if (container.is_map()) {
    const Value* v = container.as_map().find(name);
    return v ? std::optional<Value>(*v) : std::nullopt;
  }
  if (container.is_object()) return container.as_object()->attribute(name);
  if (container.is_callable()) return container.as_callable()->attribute(name);
  return std::nullopt;
}

std::optional<Value> get_item(const Value& container, const Value& key) {
  switch (container.kind()) {
    case ValueKind::Map: {
      const Value* v = container.as_map().find(key);
      return v ? std::optional<Value>(*v) : std::nullopt;
    }
    case ValueKind::List:
    case ValueKind::String: {
      if (!key.is_int() && !key.is_bool()) return std::nullopt;
      // A bool index counts as 0 or 1.
      std::int64_t i = key.is_bool() ? key.as_bool() : key.as_int();
      if (container.is_list()) {
        auto n = static_cast<std::int64_t>(container.as_list().size());
        // A negative index counts from the end: -1 on three items gives 2.
        if (i < 0) i += n;
        if (i < 0 || i >= n) return std::nullopt;
        return container.as_list()[static_cast<std::size_t>(i)];
      }
      // Only the characters up to the one asked for are walked, or all for one from the end.
      const std::string& s = container.as_string();
      // For a string, negative indexes count characters: -1 on "héllo" becomes 4, the offset of
      // "o".
      if (i < 0) i += static_cast<std::int64_t>(utf8::decoded_length(s));
      if (i < 0) return std::nullopt;
      std::size_t at = utf8::char_offset(s, static_cast<std::size_t>(i));
      // An offset at the end of the text means the index was past the last character.
      if (at >= s.size()) return std::nullopt;
      std::string piece = utf8::char_text(s, at);
      // A character taken from a safe string stays safe.
      return container.is_safe() ? Value::safe(std::move(piece)) : Value(std::move(piece));
    }
    case ValueKind::Object: {
      auto object = container.as_object();
      // A sequence-shaped object gets a negative int key turned into length plus key; every other
      // key goes to item() unchanged.
      if (object->shape() == ObjectShape::Seq && key.is_int() && key.as_int() < 0) {
        auto n = static_cast<std::int64_t>(object->length().value_or(0));
        return object->item(Value(key.as_int() + n));
      }
      return object->item(key);
    }
    default: return std::nullopt;
  }
}

std::optional<ValueList> iterate(const Value& value) {
  switch (value.kind()) {
    // Lists give a copy of their items, maps their keys in insertion order, and strings one string
    // per character, with an invalid byte read as U+FFFD.
    case ValueKind::List: return value.as_list();
    case ValueKind::Map: {
      ValueList keys;
      for (const auto& [key, v] : value.as_map()) keys.push_back(key);
      return keys;
    }
    case ValueKind::String: {
      ValueList chars;
      for (char32_t c : utf8::decode(value.as_string())) chars.push_back(Value(utf8::encode(std::u32string(1, c))));
      return chars;
    }
    case ValueKind::Object:
      if (value.as_object()->shape() == ObjectShape::Plain) return std::nullopt;
      return value.as_object()->items();
    default: return std::nullopt;
  }
}

// "&#34;" is the numeric character reference for a double quote.
std::string escape_html(std::string_view text) { return textutil::escape_html(text, "&#34;"); }

}  // namespace jinja
