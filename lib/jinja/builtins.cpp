// The built-in functions, filters and tests, as Jinja2 defines them.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <random>

#include <unicode/uchar.h>

#include "jinja/engine.h"
#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

using Builtin = Result<Value> (*)(Engine&, const Arguments&);

// The most items range() makes, so that a typo cannot exhaust the memory.
constexpr std::int64_t kMaxItems = 1'000'000;

// The text between single quotes, as messages show names.
std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

Error type_error(std::string message) { return Error(ErrorKind::InvalidOperation, std::move(message)); }

// A text result that keeps the input's safe flag, as Markup methods do in Jinja2.
Value like(const Value& input, std::string text) {
  return input.is_safe() ? Value::safe(std::move(text)) : Value(std::move(text));
}

// An item of `seq` as Python's seq[i] gives it: a character of safe text is safe.
Value character_like(const Value& seq, Value item) {
  return seq.is_safe() ? Value::safe(item.as_string()) : item;
}

std::optional<std::int64_t> as_integer(const Value& v) {
  if (v.is_int()) return v.as_int();
  if (v.is_bool()) return std::int64_t{v.as_bool()};
  return std::nullopt;
}

// A float's whole part as a 64-bit integer; the conversion error when it does not fit.
Result<std::int64_t> whole_part(double d) {
  // 2^63: the first value above every 64-bit integer, exactly representable as a double.
  constexpr double LIMIT = 9223372036854775808.0;
  double whole = std::trunc(d);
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

// The items of a value, charged as they are made.
Result<ValueList> items_arg(Engine& e, const Value& v) {
  auto items = charged_items(e, v);
  if (!items) return items.take_error();
  if (!*items) return type_error(quoted(type_name(v)) + " object is not iterable");
  return std::move(**items);
}

bool given(const Value& v) { return !v.is_undefined() && !v.is_none(); }

// Attribute paths like "author.name" or "tags.0", as Jinja2's attribute getters read them.
Value follow_path(const Value& item, const Value& path, const Value& fallback) {
  if (!path.is_string()) {
    auto v = get_item(item, path);
    if (v) return *v;
    return fallback.is_undefined() ? Value::undefined({to_display(path), "", 0}) : fallback;
  }
  Value current = item;
  const std::string& p = path.as_string();
  std::size_t from = 0;
  while (true) {
    std::size_t dot = p.find('.', from);
    std::string part = p.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    std::optional<Value> next;
    bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) next = get_item(current, Value(std::strtoll(part.c_str(), nullptr, 10)));
    if (!next) next = get_item(current, Value(part));
    if (!next) next = get_attribute(current, part);
    if (!next) return fallback.is_undefined() ? Value::undefined({part, "", 0}) : fallback;
    current = std::move(*next);
    if (dot == std::string::npos) return current;
    from = dot + 1;
  }
}

// Charges following an attribute path `times` times: each time reads the path whole.
Result<void> charge_following(Engine& e, const Value& path, std::uint64_t times) {
  return e.charge(times * reading_cost(path, e.work_left()));
}

Value fold_case(const Value& v, bool case_sensitive) {
  if (!case_sensitive && v.is_string()) return Value(textutil::to_lower(v.as_string()));
  return v;
}

// Sort keys: one or more comma-separated attribute paths, or the item itself.
ValueList sort_keys(const Value& item, const Value& attribute, bool case_sensitive, const Value& fallback = Value::none()) {
  ValueList keys;
  if (!given(attribute)) {
    keys.push_back(fold_case(item, case_sensitive));
  } else if (attribute.is_string() && attribute.as_string().find(',') != std::string::npos) {
    const std::string& a = attribute.as_string();
    std::size_t from = 0;
    while (from <= a.size()) {
      std::size_t comma = a.find(',', from);
      std::string part = a.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      keys.push_back(fold_case(follow_path(item, Value(part), fallback), case_sensitive));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  } else {
    keys.push_back(fold_case(follow_path(item, attribute, fallback), case_sensitive));
  }
  return keys;
}

// Sort keys in order, as lists of them compare.
int compare_keys(const ValueList& a, const ValueList& b, WorkMeter& meter) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (int c = compare_values(a[i], b[i], meter)) return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The sort keys of an item, charged for following the attribute path and reading what it finds.
Result<ValueList> charged_sort_keys(Engine& e, const Value& item, const Value& attribute, bool case_sensitive,
                                    const Value& fallback = Value::none()) {
  if (auto r = e.charge_reading(attribute); !r) return r.take_error();
  ValueList keys = sort_keys(item, attribute, case_sensitive, fallback);
  if (!case_sensitive) {
    for (const Value& key : keys) {
      if (auto r = e.charge_reading(key); !r) return r.take_error();
    }
  }
  return keys;
}

// A stable sort: each item's keys are found once, and the comparisons are charged as they go.
Result<Value> sorted(Engine& e, const ValueList& items, const Value& attribute, bool case_sensitive, bool reverse,
                     const Value& fallback = Value::none()) {
  std::vector<std::pair<ValueList, Value>> keyed;
  keyed.reserve(items.size());
  for (const Value& item : items) {
    auto keys = charged_sort_keys(e, item, attribute, case_sensitive, fallback);
    if (!keys) return keys.take_error();
    keyed.emplace_back(std::move(*keys), item);
  }
  // Once the meter is spent every comparison says "equal", which no sort can be misled by.
  WorkMeter meter = e.meter();
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    int c = compare_keys(a.first, b.first, meter);
    return reverse ? c > 0 : c < 0;
  });
  if (auto r = e.settle(meter); !r) return r.take_error();
  ValueList out;
  out.reserve(keyed.size());
  for (auto& [key, item] : keyed) out.push_back(std::move(item));
  return Value(std::move(out));
}

// ---- functions ----

Result<Value> fn_range(Engine& e, const Arguments& args) {
  if (!args.keyword.empty()) return Error(ErrorKind::TooManyArguments, "range() takes no keyword arguments");
  if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "range expected at least 1 argument, got 0");
  if (args.positional.size() > 3) return Error(ErrorKind::TooManyArguments, "range expected at most 3 arguments");
  std::int64_t nums[3] = {0, 0, 1};
  for (std::size_t i = 0; i < args.positional.size(); ++i) {
    auto n = as_integer(args.positional[i]);
    if (!n) return type_error("'" + type_name(args.positional[i]) + "' object cannot be interpreted as an integer");
    nums[args.positional.size() == 1 ? 1 : i] = *n;
  }
  auto [start, stop, step] = nums;
  if (step == 0) return type_error("range() arg 3 must not be zero");
  __int128 span = step > 0 ? static_cast<__int128>(stop) - start : static_cast<__int128>(start) - stop;
  __int128 stride = step > 0 ? step : -static_cast<__int128>(step);
  __int128 wide_count = span > 0 ? (span + stride - 1) / stride : 0;
  if (wide_count > static_cast<__int128>(kMaxItems)) return type_error("range() is too large");
  auto count = static_cast<std::int64_t>(wide_count);
  if (auto r = e.charge(static_cast<std::uint64_t>(count)); !r) return r.take_error();
  ValueList out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) out.push_back(Value(start + i * step));
  return Value(std::move(out));
}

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
        if (!kv || kv->size() != 2) return type_error(std::string(fn) + " needs key and value pairs");
        map.set((*kv)[0], (*kv)[1]);
      }
    } else {
      return type_error(std::string(fn) + " needs a mapping, not " + type_name(first));
    }
  }
  for (const auto& [key, value] : args.keyword) map.set(Value(key), value);
  return map;
}

Result<Value> fn_dict(Engine&, const Arguments& args) {
  auto map = keyword_map(args, "dict");
  if (!map) return map.take_error();
  return Value(std::move(*map));
}

Result<Value> fn_namespace(Engine&, const Arguments& args) {
  auto map = keyword_map(args, "namespace");
  if (!map) return map.take_error();
  return make_namespace(std::move(*map));
}

// joiner(sep): a function that gives the empty text the first time and the separator after.
class Joiner : public Callable {
 public:
  explicit Joiner(Value separator) : separator_(std::move(separator)) {}
  Result<Value> call(CallContext&, const Arguments&) const override {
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
  return Value(std::shared_ptr<Callable>(std::make_shared<Joiner>((*a)[0].is_undefined() ? Value(", ") : (*a)[0])));
}

// cycler(a, b, ...): next() gives the current item and moves on, wrapping around; current is the
// item next() gives next; reset() goes back to the first.
class Cycler : public Object {
 public:
  explicit Cycler(ValueList items) : items_(std::move(items)) {}
  std::string type_name() const override { return "Cycler"; }
  std::optional<Value> attribute(std::string_view name) const override {
    if (name == "current") return items_[position_];
    return std::nullopt;
  }
  Result<Value> call_method(CallContext&, std::string_view name, const Arguments&) const override {
    if (name == "next") {
      Value item = items_[position_];
      position_ = (position_ + 1) % items_.size();
      return item;
    }
    if (name == "reset") {
      position_ = 0;
      return Value::none();
    }
    return Error(ErrorKind::UnknownMethod, "Cycler has no method named " + std::string(name));
  }

 private:
  ValueList items_;
  mutable std::size_t position_ = 0;
};

Result<Value> fn_cycler(Engine&, const Arguments& args) {
  if (!args.keyword.empty()) return Error(ErrorKind::TooManyArguments, "cycler() takes no keyword arguments");
  if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "at least one item has to be provided");
  return Value(std::shared_ptr<Object>(std::make_shared<Cycler>(args.positional)));
}

// ---- filters ----

Result<Value> f_length(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  // A text's characters are counted; other lengths are known.
  if (auto r = e.charge((*a)[0].is_string() ? (*a)[0].as_string().size() : 0); !r) return r.take_error();
  auto n = value_length((*a)[0]);
  if (!n) return type_error("object of type '" + type_name((*a)[0]) + "' has no len()");
  return Value(*n);
}

Result<Value> f_default(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "default_value", "boolean"}, 1);
  if (!a) return a.take_error();
  const ValueList& v = *a;
  Value fallback = v[1].is_undefined() ? Value("") : v[1];
  if (v[0].is_undefined() || (is_truthy(v[2]) && !is_truthy(v[0]))) return fallback;
  return v[0];
}

Result<Value> f_safe(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  if ((*a)[0].is_safe()) return (*a)[0];
  return Value::safe(to_display((*a)[0]));
}

Result<Value> f_escape(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  if ((*a)[0].is_safe()) return (*a)[0];
  return Value::safe(escape_html(to_display((*a)[0])));
}

Result<Value> f_sort(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "reverse", "case_sensitive", "attribute"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  return sorted(e, *items, (*a)[3], is_truthy((*a)[2]), is_truthy((*a)[1]));
}

Result<Value> f_join(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "d", "attribute"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  Value sep = (*a)[1].is_undefined() ? Value("") : (*a)[1];
  if (given((*a)[2])) {
    if (auto r = charge_following(e, (*a)[2], items->size()); !r) return r.take_error();
    for (Value& item : *items) item = follow_path(item, (*a)[2], Value());
  }
  // Joining prints the items, and printing an undefined value is an error.
  for (const Value& item : *items) {
    if (item.is_undefined()) return undefined_error(item);
  }
  bool markup = e.escape_mode() == AutoEscape::Html &&
                (sep.is_safe() || std::any_of(items->begin(), items->end(), [](const Value& v) { return v.is_safe(); }));
  // Each piece is read and copied; the separator, maybe a big one, once per item.
  auto piece = [&](const Value& v) -> Result<std::string> {
    if (auto r = e.charge_display(v); !r) return r.take_error();
    return markup && !v.is_safe() ? escape_html(to_display(v)) : to_display(v);
  };
  auto separator = piece(sep);
  if (!separator) return separator.take_error();
  std::string out;
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (i > 0) {
      if (auto r = e.charge(separator->size()); !r) return r.take_error();
      out += *separator;
    }
    auto item = piece((*items)[i]);
    if (!item) return item.take_error();
    out += *item;
  }
  return markup ? Value::safe(std::move(out)) : Value(std::move(out));
}

Result<Value> text_filter(const Arguments& args, std::string (*f)(std::string_view)) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  return like((*a)[0], f(to_display((*a)[0])));
}

Result<Value> f_upper(Engine&, const Arguments& args) { return text_filter(args, textutil::to_upper); }
Result<Value> f_lower(Engine&, const Arguments& args) { return text_filter(args, textutil::to_lower); }

// Jinja2's own upper-casing of a word's first character (not the title case of Python's methods).
std::string upper_first(std::string_view s) {
  // In ASCII upper case and title case agree.
  if (utf8::is_ascii(s)) return utf8::capitalize(s);
  std::u32string chars = utf8::decode(s);
  if (chars.empty()) return "";
  return utf8::upper_char(chars[0]) + utf8::lower(std::u32string_view(chars).substr(1));
}

Result<Value> f_capitalize(Engine&, const Arguments& args) { return text_filter(args, utf8::capitalize); }

// Jinja2's title: each piece after a run of white space, '-', '(', '{', '[' or '<' gets its
// first character upper-cased and the rest lower-cased.
std::string title(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto is_break = [](char32_t c) { return utf8::is_space(c) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<'; };
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    bool breaks = is_break(utf8::char_at(s, i));
    while (i < s.size() && is_break(utf8::char_at(s, i)) == breaks) i = utf8::char_end(s, i);
    std::string_view piece = s.substr(start, i - start);
    out += breaks ? std::string(piece) : upper_first(piece);
  }
  return out;
}

// Plain text even from safe text: Jinja2 builds the result anew.
Result<Value> f_title(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  return Value(title(to_display((*a)[0])));
}

Result<Value> f_trim(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "chars"}, 1);
  if (!a) return a.take_error();
  return strip_text((*a)[0], (*a)[1], true, true);
}

}  // namespace

Result<Value> replace_text(Engine& e, const Value& input, const Value& old, const Value& replacement, const Value& limit,
                           bool markup) {
  auto text_of = [&](const Value& v) { return markup && !v.is_safe() ? escape_html(to_display(v)) : to_display(v); };
  std::string s = text_of(input), old_text = text_of(old), new_text = text_of(replacement);
  std::int64_t count = -1;
  if (given(limit)) {
    auto c = integer_arg(limit, "count");
    if (!c) return c.take_error();
    count = *c;
  }
  std::string out;
  std::size_t from = 0;
  std::int64_t done = 0;
  // Each insertion spends work, so that a long text cannot grow without bound.
  auto insert_new = [&]() -> Result<void> {
    if (auto r = e.charge(new_text.size() + 1); !r) return r;
    out += new_text;
    ++done;
    return {};
  };
  if (old_text.empty()) {
    std::u32string chars = utf8::decode(s);
    for (std::size_t i = 0; i <= chars.size(); ++i) {
      if (count < 0 || done < count) {
        if (auto r = insert_new(); !r) return r.take_error();
      }
      if (i < chars.size()) textutil::append_utf8(out, chars[i]);
    }
    return markup ? Value::safe(out) : Value(out);
  }
  for (std::size_t p = find_text(s, old_text); p != std::string::npos && (count < 0 || done < count);
       p = find_text(s, old_text, from)) {
    out.append(s, from, p - from);
    if (auto r = insert_new(); !r) return r.take_error();
    from = p + old_text.size();
  }
  out.append(s, from);
  return markup ? Value::safe(out) : Value(out);
}

namespace {

Result<Value> f_replace(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"s", "old", "new", "count"}, 3);
  if (!a) return a.take_error();
  // Where output is escaped, safe text on either side makes the result safe, and plain text is
  // escaped before it is searched; elsewhere the result is plain text, also from safe text.
  bool markup = e.escape_mode() == AutoEscape::Html && ((*a)[0].is_safe() || (*a)[1].is_safe() || (*a)[2].is_safe());
  return replace_text(e, (*a)[0], (*a)[1], (*a)[2], (*a)[3], markup);
}

// The Windows-1252 characters that numeric references to 0x80-0x9F stand for; 0 where the code
// point stays itself.
constexpr char16_t kC1References[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// What a numeric reference to `code` stands for, as Python's html.unescape reads it: NUL,
// surrogates and numbers past Unicode are U+FFFD, 0x80-0x9F mostly Windows-1252 characters, and
// the other control characters and the non-characters nothing.
void append_numeric_reference(std::string& out, std::uint32_t code) {
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  if (code >= 0x80 && code <= 0x9F) {
    if (char16_t c = kC1References[code - 0x80]) code = c;
  } else if ((code >= 0x01 && code <= 0x08) || code == 0x0B || (code >= 0x0E && code <= 0x1F) || code == 0x7F ||
             (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
    return;
  }
  textutil::append_utf8(out, static_cast<char32_t>(code));
}

// A numeric reference at `at` ("&#65;", "&#x41", the ';' optional) appended to `out`: the offset
// after it, or 0 when there is none.
std::size_t decode_numeric_reference(const std::string& s, std::size_t at, std::string& out) {
  std::size_t i = at + 2;
  if (i > s.size() || s[at + 1] != '#') return 0;
  bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  std::size_t digits = i;
  std::uint32_t code = 0;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int digit = std::isdigit(c) ? c - '0' : hex && std::isxdigit(c) ? std::tolower(c) - 'a' + 10 : -1;
    if (digit < 0) break;
    // Every number past Unicode reads alike, so the value stops growing there.
    code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  if (i == digits) return 0;
  append_numeric_reference(out, code);
  return i < s.size() && s[i] == ';' ? i + 1 : i;
}

// A named character reference that striptags decodes (a few of HTML5's); a legacy one is also
// read without its ';', at the start of a longer name too.
struct NamedReference {
  std::string_view name;
  const char* text;
  bool legacy;
};

constexpr NamedReference kNamedReferences[] = {
    {"amp", "&", true},       {"lt", "<", true},        {"gt", ">", true},        {"quot", "\"", true},
    {"apos", "'", false},     {"nbsp", "\u00a0", true}, {"AMP", "&", true},       {"LT", "<", true},
    {"GT", ">", true},        {"QUOT", "\"", true},     {"Lt", "\u226a", false}, {"Gt", "\u226b", false}};

// The named reference at `at` appended to `out`, as Python's html.unescape reads one: a name of
// up to 32 characters and its ';', or else the longest legacy name that begins it, the rest kept.
// The offset after what was read, or 0 when there is none.
std::size_t decode_named_reference(const std::string& s, std::size_t at, std::string& out) {
  std::size_t end = at + 1;
  while (end < s.size() && end - at <= 32 && std::string_view("\t\n\f <&#;").find(s[end]) == std::string_view::npos) ++end;
  std::string_view word(s.data() + at + 1, end - at - 1);
  if (end < s.size() && s[end] == ';') {
    for (const NamedReference& r : kNamedReferences) {
      if (word == r.name) {
        out += r.text;
        return end + 1;
      }
    }
  }
  const NamedReference* longest = nullptr;
  for (const NamedReference& r : kNamedReferences) {
    if (r.legacy && word.starts_with(r.name) && (!longest || r.name.size() > longest->name.size())) longest = &r;
  }
  if (!longest) return 0;
  out += longest->text;
  return at + 1 + longest->name.size();
}

std::string unescape_entities(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    if (std::size_t end = decode_numeric_reference(s, i, out)) {
      i = end - 1;
      continue;
    }
    if (std::size_t end = decode_named_reference(s, i, out)) {
      i = end - 1;
      continue;
    }
    out += '&';
  }
  return out;
}

std::string join_words(const std::string& s) {
  std::string out;
  for (const std::string& word : utf8::split_whitespace(s)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

Result<Value> f_striptags(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  std::string s = to_display((*a)[0]), stripped;
  // Once a search for the end of a comment or tag fails, every later one would too: remembering
  // that keeps a text of many unclosed '<' linear.
  bool comments_close = true, tags_close = true;
  for (std::size_t i = 0; i < s.size();) {
    if (comments_close && s.compare(i, 4, "<!--") == 0) {
      std::size_t end = find_text(s, "-->", i + 4);
      if (end != std::string::npos) {
        i = end + 3;
        continue;
      }
      comments_close = false;
    }
    if (tags_close && s[i] == '<') {
      std::size_t end = s.find('>', i + 1);
      if (end != std::string::npos) {
        i = end + 1;
        continue;
      }
      tags_close = false;
    }
    stripped += s[i++];
  }
  return Value(unescape_entities(join_words(stripped)));
}

Result<Value> f_truncate(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"s", "length", "killwords", "end", "leeway"}, 1);
  if (!a) return a.take_error();
  std::int64_t length = 255, leeway = 5;
  if (given((*a)[1])) {
    auto n = integer_arg((*a)[1], "length");
    if (!n) return n.take_error();
    length = *n;
  }
  if (given((*a)[4])) {
    auto n = integer_arg((*a)[4], "leeway");
    if (!n) return n.take_error();
    leeway = *n;
  }
  Value end = !given((*a)[3]) ? Value("...") : (*a)[3].is_string() ? (*a)[3] : Value(to_display((*a)[3]));
  std::size_t end_length = utf8::count_chars(end.as_string());
  if (length < static_cast<std::int64_t>(end_length)) return type_error("expected length >= " + std::to_string(end_length) + ", got " + std::to_string(length));
  if (leeway < 0) return type_error("expected leeway >= 0, got " + std::to_string(leeway));
  const Value& value = (*a)[0];
  std::string shown;
  if (!value.is_string()) {
    if (auto r = e.charge_display(value); !r) return r.take_error();
    shown = to_display(value);
  }
  std::string_view text = value.is_string() ? std::string_view(value.as_string()) : shown;
  // Only the characters up to the longest text kept whole are read.
  std::size_t kept_whole =
      utf8::char_offset(text, static_cast<std::uint64_t>(length) + static_cast<std::uint64_t>(leeway));
  if (auto r = e.charge(kept_whole); !r) return r.take_error();
  if (kept_whole == text.size()) return value.is_string() ? value : Value(utf8::encode(utf8::decode(text)));
  std::size_t cut = utf8::char_offset(text, static_cast<std::size_t>(length) - end_length);
  std::u32string head = utf8::decode(text.substr(0, cut));
  if (!is_truthy((*a)[2])) {
    std::size_t space = head.rfind(U' ');
    if (space != std::u32string::npos) head = head.substr(0, space);
  }
  // The cut of safe text stays safe, and safe text on either side escapes the other.
  return add_texts(like((*a)[0], utf8::encode(head)), end);
}

Result<Value> f_wordcount(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"s"}, 1);
  if (!a) return a.take_error();
  std::int64_t n = 0;
  bool in_word = false;
  const std::string text = to_display((*a)[0]);
  for (std::size_t i = 0; i < text.size(); i = utf8::char_end(text, i)) {
    bool w = utf8::is_word_char(utf8::char_at(text, i));
    if (w && !in_word) ++n;
    in_word = w;
  }
  return Value(n);
}

std::string url_quote(const std::string& s, bool for_query) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' ||
        c == '~' || (c == '/' && !for_query)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && for_query) {
      out += '+';
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

Result<Value> f_urlencode(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  const Value& v = (*a)[0];
  if (v.is_string()) return Value(url_quote(v.as_string(), false));
  ValueList pairs;
  if (v.is_map()) {
    for (const auto& [key, value] : v.as_map()) pairs.push_back(Value::tuple({key, value}));
  } else if (auto items = iterate(v)) {
    pairs = std::move(*items);
  } else {
    return Value(url_quote(to_display(v), false));
  }
  std::string out;
  for (const Value& pair : pairs) {
    auto kv = iterate(pair);
    if (!kv || kv->size() != 2) return type_error("urlencode needs key and value pairs");
    if (!out.empty()) out += '&';
    out += url_quote(to_display((*kv)[0]), true) + "=" + url_quote(to_display((*kv)[1]), true);
  }
  return Value(std::move(out));
}

// The first or last item; an undefined value for an empty sequence, as Jinja2 gives. Only that
// item of a list or text is read.
Result<Value> end_item(Engine& e, const Arguments& args, bool last) {
  auto a = bind_arguments(args, {"seq"}, 1);
  if (!a) return a.take_error();
  const Value& seq = (*a)[0];
  std::optional<Value> item;
  if (seq.is_list()) {
    if (!seq.as_list().empty()) item = last ? seq.as_list().back() : seq.as_list().front();
  } else if (seq.is_string()) {
    const std::string& text = seq.as_string();
    std::size_t at = last ? utf8::last_char_start(text) : 0;
    if (!text.empty()) item = Value(utf8::char_text(text, at));
  } else {
    auto items = items_arg(e, seq);
    if (!items) return items.take_error();
    if (!items->empty()) item = last ? items->back() : items->front();
  }
  if (!item) {
    return Value::undefined({last ? "last item of an empty sequence" : "first item of an empty sequence", "", 0});
  }
  // Jinja2 reads the last item by index, which keeps a character of safe text safe, and the
  // first by iterating, which gives a plain character.
  return last ? character_like(seq, std::move(*item)) : std::move(*item);
}

Result<Value> f_first(Engine& e, const Arguments& args) { return end_item(e, args, false); }
Result<Value> f_last(Engine& e, const Arguments& args) { return end_item(e, args, true); }

Result<Value> f_list(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  return Value(std::move(*items));
}

Result<Value> f_reverse(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  const Value& v = (*a)[0];
  if (v.is_string()) {
    if (auto r = e.charge(v.as_string().size()); !r) return r.take_error();
    std::u32string chars = utf8::decode(v.as_string());
    std::reverse(chars.begin(), chars.end());
    return like(v, utf8::encode(chars));
  }
  auto items = items_arg(e, v);
  if (!items) return items.take_error();
  std::reverse(items->begin(), items->end());
  return Value(std::move(*items));
}

// map('filter', args...) or map(attribute='x', default=...).
Result<Value> f_map(Engine& e, const Arguments& args) {
  if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "map needs a value");
  if (!is_truthy(args.positional[0])) return Value(ValueList{});
  auto items = items_arg(e, args.positional[0]);
  if (!items) return items.take_error();
  if (const Value* attribute = args.keyword_value("attribute")) {
    const Value* fallback = args.keyword_value("default");
    if (auto r = charge_following(e, *attribute, items->size()); !r) return r.take_error();
    for (Value& item : *items) item = follow_path(item, *attribute, fallback ? *fallback : Value());
    return Value(std::move(*items));
  }
  if (args.positional.size() < 2) return Error(ErrorKind::MissingArgument, "map requires a filter argument");
  const Value& filter = args.positional[1];
  if (!filter.is_string()) return type_error("map needs the name of a filter");
  for (Value& item : *items) {
    Arguments call;
    call.positional.push_back(item);
    call.positional.insert(call.positional.end(), args.positional.begin() + 2, args.positional.end());
    call.keyword = args.keyword;
    auto r = e.apply_filter(filter.as_string(), call);
    if (!r) return r.take_error();
    item = std::move(*r);
  }
  return Value(std::move(*items));
}

// select, reject, selectattr and rejectattr.
Result<Value> select_items(Engine& e, const Arguments& args, bool by_attribute, bool keep_when) {
  std::size_t min_args = by_attribute ? 2 : 1;
  if (args.positional.size() < min_args) return Error(ErrorKind::MissingArgument, "missing attribute to select by");
  if (!is_truthy(args.positional[0])) return Value(ValueList{});  // Jinja2 yields nothing for a false value
  auto items = items_arg(e, args.positional[0]);
  if (!items) return items.take_error();
  std::size_t test_at = by_attribute ? 2 : 1;
  if (by_attribute) {
    if (auto r = charge_following(e, args.positional[1], items->size()); !r) return r.take_error();
  }
  ValueList out;
  for (const Value& item : *items) {
    Value subject = by_attribute ? follow_path(item, args.positional[1], Value()) : item;
    bool pass = false;
    if (args.positional.size() <= test_at) {
      pass = is_truthy(subject);
    } else {
      const Value& test = args.positional[test_at];
      if (!test.is_string()) return type_error("the test must be given by its name");
      Arguments call;
      call.positional.push_back(subject);
      call.positional.insert(call.positional.end(), args.positional.begin() + static_cast<std::ptrdiff_t>(test_at) + 1,
                             args.positional.end());
      call.keyword = args.keyword;
      auto r = e.apply_test(test.as_string(), call);
      if (!r) return r.take_error();
      pass = *r;
    }
    if (pass == keep_when) out.push_back(item);
  }
  return Value(std::move(out));
}

Result<Value> f_select(Engine& e, const Arguments& args) { return select_items(e, args, false, true); }
Result<Value> f_reject(Engine& e, const Arguments& args) { return select_items(e, args, false, false); }
Result<Value> f_selectattr(Engine& e, const Arguments& args) { return select_items(e, args, true, true); }
Result<Value> f_rejectattr(Engine& e, const Arguments& args) { return select_items(e, args, true, false); }

Result<Value> f_unique(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "case_sensitive", "attribute"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  ValueList out, seen;
  WorkMeter meter = e.meter();
  for (const Value& item : *items) {
    if (auto r = e.charge_reading((*a)[2]); !r) return r.take_error();
    Value key = fold_case(given((*a)[2]) ? follow_path(item, (*a)[2], Value()) : item, is_truthy((*a)[1]));
    if (auto r = e.charge(is_truthy((*a)[1]) ? 0 : reading_cost(key, e.work_left())); !r) return r.take_error();
    if (std::none_of(seen.begin(), seen.end(), [&](const Value& s) { return values_equal(s, key, meter); })) {
      seen.push_back(key);
      out.push_back(item);
    }
    if (meter.spent()) break;
  }
  if (auto r = e.settle(meter); !r) return r.take_error();
  return Value(std::move(out));
}

Result<Value> extreme(Engine& e, const Arguments& args, bool want_max) {
  auto a = bind_arguments(args, {"value", "case_sensitive", "attribute"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  if (items->empty()) return Value::undefined({want_max ? "max of an empty sequence" : "min of an empty sequence", "", 0});
  bool case_sensitive = is_truthy((*a)[1]);
  const Value* best = nullptr;
  ValueList best_key;
  WorkMeter meter = e.meter();
  for (const Value& item : *items) {
    auto key = charged_sort_keys(e, item, (*a)[2], case_sensitive);
    if (!key) return key.take_error();
    int c = best ? compare_keys(*key, best_key, meter) : 0;
    if (!best || (want_max ? c > 0 : c < 0)) {
      best = &item;
      best_key = std::move(*key);
    }
  }
  if (auto r = e.settle(meter); !r) return r.take_error();
  return *best;
}

Result<Value> f_min(Engine& e, const Arguments& args) { return extreme(e, args, false); }
Result<Value> f_max(Engine& e, const Arguments& args) { return extreme(e, args, true); }

Result<Value> add_numbers(const Value& a, const Value& b) {
  bool an = a.is_number() || a.is_bool(), bn = b.is_number() || b.is_bool();
  if (!an || !bn) return type_error("unsupported operand type(s) for +: '" + type_name(a) + "' and '" + type_name(b) + "'");
  if (a.is_float() || b.is_float()) return Value(a.as_number() + b.as_number());
  std::int64_t r = 0;
  if (__builtin_add_overflow(*as_integer(a), *as_integer(b), &r)) return type_error("integer overflow");
  return Value(r);
}

// Python's sum(): numbers added, or, from a list or tuple start, lists or tuples joined; the
// joined items are gathered once, so that many terms cost no more than their items.
Result<Value> f_sum(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"iterable", "attribute", "start"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  Value total = given((*a)[2]) ? (*a)[2] : Value(0);
  std::optional<ValueList> joined;
  if (total.is_list()) joined = total.as_list();
  const std::uint64_t path_cost = given((*a)[1]) ? reading_cost((*a)[1], e.work_left()) : 0;
  for (const Value& item : *items) {
    if (auto r = e.charge(path_cost); !r) return r.take_error();
    Value term = given((*a)[1]) ? follow_path(item, (*a)[1], Value()) : item;
    if (term.is_undefined()) return undefined_error(term);
    if (joined && term.is_list() && term.is_tuple() == total.is_tuple()) {
      // The same list may be added any number of times.
      if (auto r = e.charge(term.as_list().size() * kItemCost); !r) return r.take_error();
      joined->insert(joined->end(), term.as_list().begin(), term.as_list().end());
      continue;
    }
    if (joined) return type_error("can only concatenate " + type_name(total) + " (not \"" + type_name(term) + "\") to " + type_name(total));
    auto r = add_numbers(total, term);
    if (!r) return r.take_error();
    total = std::move(*r);
  }
  if (!joined) return total;
  return total.is_tuple() ? Value::tuple(std::move(*joined)) : Value(std::move(*joined));
}

// Python's round(x, n): correctly rounded, ties to even.
double python_round(double x, std::int64_t digits) {
  if (!std::isfinite(x)) return x;
  if (digits >= 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::min<std::int64_t>(digits, 300)), x);
    return std::strtod(buf, nullptr);
  }
  double scale = std::pow(10.0, static_cast<double>(-digits));
  return std::nearbyint(x / scale) * scale;
}

// Python's round(n, digits) of an integer: a multiple of 10 ** -digits, ties to even.
Result<Value> round_integer(std::int64_t n, std::int64_t digits) {
  if (digits >= 0) return Value(n);
  if (digits < -19) return Value(0);  // beyond every 64-bit integer
  __int128 scale = 1;
  for (std::int64_t i = 0; i < -digits; ++i) scale *= 10;
  __int128 q = n / scale, r = n % scale;
  if (r < 0) {
    --q;
    r += scale;
  }
  if (2 * r > scale || (2 * r == scale && q % 2 != 0)) ++q;
  __int128 rounded = q * scale;
  if (rounded > INT64_MAX || rounded < INT64_MIN) return type_error("integer overflow");
  return Value(static_cast<std::int64_t>(rounded));
}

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
    if (!v.is_float()) return round_integer(*as_integer(v), precision);
    return Value(python_round(v.as_float(), precision));
  }
  double scale = std::pow(10.0, static_cast<double>(precision));
  double x = v.as_number() * scale;
  // Python's ceil and floor give whole numbers, which have no negative zero.
  double whole = (method == "ceil" ? std::ceil(x) : std::floor(x)) + 0.0;
  return Value(whole / scale);
}

// Python's int() and float() of a text: every Unicode decimal digit reads as its ASCII digit and
// other white space as a space; ASCII white space around is dropped and '_' stands between digits.
std::optional<std::string> numeric_text(const std::string& s) {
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
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::size_t begin = ascii.find_first_not_of(kSpace);
  if (begin == std::string::npos) return std::nullopt;
  std::string t = ascii.substr(begin, ascii.find_last_not_of(kSpace) + 1 - begin);
  std::string out;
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
  char prefix = digits.size() > 1 && digits[0] == '0' ? static_cast<char>(std::tolower(static_cast<unsigned char>(digits[1]))) : 0;
  int prefixed_base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 0;
  if (base == 0) {
    base = prefixed_base != 0 ? prefixed_base : 10;
    if (prefixed_base == 0 && digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos) {
      return std::nullopt;
    }
  }
  if (prefixed_base != 0 && prefixed_base == base) digits = digits.substr(2);
  // strtoll would skip white space after the sign and stop at a NUL as at the end.
  if (digits.empty() || !std::isalnum(static_cast<unsigned char>(digits[0]))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(digits.c_str(), &end, base);
  if (end != digits.c_str() + digits.size() || errno == ERANGE) return std::nullopt;
  return negative ? -n : n;
}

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
  if (d && std::isfinite(*d) && std::fabs(*d) < 9.2e18) return Value(static_cast<std::int64_t>(std::trunc(*d)));
  return fallback;
}

Result<Value> f_float(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "default"}, 1);
  if (!a) return a.take_error();
  if (auto d = parse_float((*a)[0])) return Value(*d);
  return given((*a)[1]) ? (*a)[1] : Value(0.0);
}

// One item of a sequence, picked at random; an undefined value for an empty one.
// Only the item picked is made: a text is counted through, not decoded.
Result<Value> f_random(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"seq"}, 1);
  if (!a) return a.take_error();
  const Value& seq = (*a)[0];
  bool sequence = seq.is_string() || seq.is_list() || (seq.is_object() && seq.as_object()->shape() == ObjectShape::Seq);
  if (!sequence) return type_error("random needs a sequence, not " + type_name(seq));
  thread_local std::mt19937_64 generator{std::random_device{}()};
  auto pick = [](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(generator); };
  if (seq.is_string()) {
    const std::string& text = seq.as_string();
    if (auto r = e.charge(text.size()); !r) return r.take_error();
    std::size_t n = utf8::decoded_length(text);
    if (n == 0) return Value::undefined({});
    std::size_t at = utf8::char_offset(text, pick(n));
    return character_like(seq, Value(utf8::char_text(text, at)));
  }
  if (seq.is_list()) {
    if (seq.as_list().empty()) return Value::undefined({});
    return seq.as_list()[pick(seq.as_list().size())];
  }
  auto items = items_arg(e, seq);
  if (!items) return items.take_error();
  if (items->empty()) return Value::undefined({});
  return (*items)[pick(items->size())];
}

// x|attr('name') is x.name.
Result<Value> f_attr(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"obj", "name"}, 2);
  if (!a) return a.take_error();
  std::string name = to_display((*a)[1]);
  if (auto v = get_attribute((*a)[0], name)) return *v;
  return Value::undefined({name, "", 0});
}

Result<Value> f_forceescape(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  return Value::safe(escape_html(to_display((*a)[0])));
}

Result<Value> f_filesizeformat(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "binary"}, 1);
  if (!a) return a.take_error();
  auto bytes = parse_float((*a)[0]);
  if (!bytes) return type_error("could not convert " + to_repr((*a)[0]) + " to a number");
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
  for (; i < 7 && *bytes >= unit * base; ++i) unit *= base;
  std::snprintf(buf, sizeof buf, "%.1f %s", *bytes / unit, (binary ? powers_of_two : decimal)[i]);
  return Value(buf);
}

Result<Value> f_string(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  if ((*a)[0].is_string()) return (*a)[0];
  return Value(to_display((*a)[0]));
}

Result<Value> f_abs(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"x"}, 1);
  if (!a) return a.take_error();
  const Value& v = (*a)[0];
  if (v.is_float()) return Value(std::fabs(v.as_float()));
  auto i = as_integer(v);
  if (!i) return type_error("bad operand type for abs(): '" + type_name(v) + "'");
  if (*i == INT64_MIN) return type_error("integer overflow");
  return Value(*i < 0 ? -*i : *i);
}

Result<Value> mapping_items(const Value& v) {
  ValueList out;
  if (v.is_undefined()) return Value(std::move(out));
  if (v.is_map()) {
    for (const auto& [key, value] : v.as_map()) out.push_back(Value::tuple({key, value}));
  } else if (v.is_object() && v.as_object()->shape() == ObjectShape::Map) {
    for (const Value& key : v.as_object()->keys()) out.push_back(Value::tuple({key, v.as_object()->item(key).value_or(Value())}));
  } else {
    return type_error("can only get item pairs from a mapping");
  }
  return Value(std::move(out));
}

Result<Value> f_items(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  return mapping_items((*a)[0]);
}

// Attributes of an element from a map: ' key="value"' for every value that is neither none nor
// undefined, escaped; a key that could end the attribute or the tag is refused.
Result<Value> f_xmlattr(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"d", "autospace"}, 1);
  if (!a) return a.take_error();
  auto pairs = mapping_items((*a)[0]);
  if (!pairs) return pairs.take_error();
  std::string out;
  for (const Value& pair : pairs->as_list()) {
    const Value& key = pair.as_list()[0];
    const Value& value = pair.as_list()[1];
    if (value.is_none() || value.is_undefined()) continue;
    std::string name = to_display(key);
    if (name.find_first_of(" \t\n\r\f\v/>=") != std::string::npos) {
      return type_error("Invalid character in attribute name: " + to_repr(Value(name)));
    }
    if (!out.empty()) out += ' ';
    out += escape_html(name) + "=\"" + (value.is_safe() ? value.as_string() : escape_html(to_display(value))) + "\"";
  }
  if (!out.empty() && ((*a)[1].is_undefined() || is_truthy((*a)[1]))) out = " " + out;
  return e.escape_mode() == AutoEscape::Html ? Value::safe(std::move(out)) : Value(std::move(out));
}

Result<Value> f_dictsort(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "case_sensitive", "by", "reverse"}, 1);
  if (!a) return a.take_error();
  auto pairs = mapping_items((*a)[0]);
  if (!pairs) return pairs.take_error();
  std::string by = given((*a)[2]) ? to_display((*a)[2]) : "key";
  if (by != "key" && by != "value") return type_error("You can only sort by either \"key\" or \"value\"");
  return sorted(e, pairs->as_list(), Value(by == "key" ? std::int64_t{0} : std::int64_t{1}), is_truthy((*a)[1]),
                is_truthy((*a)[3]));
}

Result<Value> f_batch(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "linecount", "fill_with"}, 2);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  auto n = integer_arg((*a)[1], "linecount");
  if (!n) return n.take_error();
  if (*n <= 0) return type_error("linecount must be above 0");
  ValueList out, current;
  for (const Value& item : *items) {
    current.push_back(item);
    if (static_cast<std::int64_t>(current.size()) == *n) out.push_back(Value(std::exchange(current, {})));
  }
  if (!current.empty()) {
    if (given((*a)[2])) {
      if (auto r = e.charge(static_cast<std::uint64_t>(*n) - current.size()); !r) return r.take_error();
      while (static_cast<std::int64_t>(current.size()) < *n) current.push_back((*a)[2]);
    }
    out.push_back(Value(std::move(current)));
  }
  return Value(std::move(out));
}

Result<Value> f_slice(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "slices", "fill_with"}, 2);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  auto slices = integer_arg((*a)[1], "slices");
  if (!slices) return slices.take_error();
  if (*slices <= 0) return type_error("slices must be above 0");
  if (auto r = e.charge(static_cast<std::uint64_t>(*slices)); !r) return r.take_error();
  auto length = static_cast<std::int64_t>(items->size());
  std::int64_t per = length / *slices, extra = length % *slices, offset = 0;
  ValueList out;
  for (std::int64_t k = 0; k < *slices; ++k) {
    std::int64_t start = offset + k * per;
    if (k < extra) ++offset;
    std::int64_t end = offset + (k + 1) * per;
    ValueList part(items->begin() + start, items->begin() + end);
    if (given((*a)[2]) && k >= extra) part.push_back((*a)[2]);
    out.push_back(Value(std::move(part)));
  }
  return Value(std::move(out));
}

// The (grouper, list) pairs of groupby; a tuple that also answers .grouper and .list.
class GroupTuple : public Object {
 public:
  GroupTuple(Value grouper, Value list) : grouper_(std::move(grouper)), list_(std::move(list)) {}
  ObjectShape shape() const override { return ObjectShape::Seq; }
  std::string type_name() const override { return "tuple"; }
  std::optional<Value> attribute(std::string_view name) const override {
    if (name == "grouper") return grouper_;
    if (name == "list") return list_;
    return std::nullopt;
  }
  std::optional<Value> item(const Value& key) const override {
    if (key.is_string()) return attribute(key.as_string());
    if (!key.is_int()) return std::nullopt;
    if (key.as_int() == 0) return grouper_;
    if (key.as_int() == 1) return list_;
    return std::nullopt;
  }
  std::optional<std::size_t> length() const override { return 2; }
  std::string display() const override { return to_repr(Value::tuple({grouper_, list_})); }

 private:
  Value grouper_;
  Value list_;
};

Result<Value> f_groupby(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "attribute", "default", "case_sensitive"}, 2);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  bool case_sensitive = is_truthy((*a)[3]);
  Value fallback = given((*a)[2]) ? (*a)[2] : Value::none();
  if (!given((*a)[2])) {
    // Without a default, an item that lacks the attribute is an error, as comparing its
    // undefined key is in Jinja2.
    for (const Value& item : *items) {
      if (Value key = follow_path(item, (*a)[1], Value()); key.is_undefined()) return undefined_error(key);
    }
  }
  auto sorted_items = sorted(e, *items, (*a)[1], case_sensitive, false, fallback);
  if (!sorted_items) return sorted_items.take_error();
  // The attribute is followed twice more for every item, and each key compared with the last.
  if (auto r = charge_following(e, (*a)[1], 2 * items->size()); !r) return r.take_error();
  WorkMeter meter = e.meter();
  ValueList out, group;
  Value group_key;
  auto flush = [&]() {
    if (group.empty()) return;
    Value grouper = follow_path(group.front(), (*a)[1], fallback);
    out.push_back(Value(std::shared_ptr<Object>(std::make_shared<GroupTuple>(grouper, Value(std::exchange(group, {}))))));
  };
  for (const Value& item : sorted_items->as_list()) {
    Value key = fold_case(follow_path(item, (*a)[1], fallback), case_sensitive);
    if (!group.empty() && !values_equal(key, group_key, meter)) flush();
    group_key = key;
    group.push_back(item);
  }
  flush();
  if (auto r = e.settle(meter); !r) return r.take_error();
  return Value(std::move(out));
}

// Jinja2's indent step by step as Python runs it, so that safe text and a safe indention mix as
// Markup does: with safe text the indention and the line breaks count as safe; with plain text a
// safe indention escapes each line it is put before, and an indented line is plain again once
// joined with a plain line break.
Result<Value> f_indent(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"s", "width", "first", "blank"}, 1);
  if (!a) return a.take_error();
  Value indention("    ");
  if ((*a)[1].is_string()) {
    indention = (*a)[1];
  } else if (given((*a)[1])) {
    auto w = integer_arg((*a)[1], "width");
    if (!w) return w.take_error();
    std::int64_t width = std::max<std::int64_t>(*w, 0);
    if (auto r = e.charge(static_cast<std::uint64_t>(width)); !r) return r.take_error();
    indention = Value(std::string(static_cast<std::size_t>(width), ' '));
  }
  const Value& s = (*a)[0];
  Value newline("\n");
  if (s.is_safe()) {
    indention = Value::safe(indention.as_string());
    newline = Value::safe("\n");
  }
  Value text = add_texts(s.is_string() ? s : Value(to_display(s)), newline);
  ValueList lines;
  for (const std::u32string& line : utf8::split_lines(utf8::decode(text.as_string()))) {
    lines.push_back(like(text, utf8::encode(line)));
  }
  if (auto r = e.charge(lines.size() * (indention.as_string().size() + 1)); !r) return r.take_error();
  Value out;
  if (is_truthy((*a)[3])) {
    auto joined = join_texts(e, add_texts(newline, indention), Value(std::move(lines)));
    if (!joined) return joined.take_error();
    out = std::move(*joined);
  } else {
    out = lines.front();
    if (lines.size() > 1) {
      ValueList rest;
      for (std::size_t i = 1; i < lines.size(); ++i) {
        rest.push_back(lines[i].as_string().empty() ? lines[i] : add_texts(indention, lines[i]));
      }
      auto joined = join_texts(e, newline, Value(std::move(rest)));
      if (!joined) return joined.take_error();
      out = add_texts(out, add_texts(newline, *joined));
    }
  }
  return is_truthy((*a)[2]) ? add_texts(indention, out) : out;
}

Result<Value> f_center(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "width"}, 1);
  if (!a) return a.take_error();
  std::int64_t width = 80;
  if (given((*a)[1])) {
    auto w = integer_arg((*a)[1], "width");
    if (!w) return w.take_error();
    width = *w;
  }
  std::string s = to_display((*a)[0]);
  auto len = static_cast<std::int64_t>(utf8::count_chars(s));
  if (width <= len) return like((*a)[0], s);
  if (auto r = e.charge(static_cast<std::uint64_t>(width)); !r) return r.take_error();
  std::int64_t margin = width - len;
  std::int64_t left = margin / 2 + (margin & width & 1);
  return like((*a)[0], std::string(static_cast<std::size_t>(left), ' ') + s +
                           std::string(static_cast<std::size_t>(margin - left), ' '));
}

void json_string(std::string& out, const std::string& s) {
  out += '"';
  for (char32_t c : utf8::decode(s)) {
    char buf[16];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '&' || c == '\'') {
          if (c >= 0x10000) {
            char32_t v = c - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
          } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          }
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Indentation can make the text far larger than the value; a container's lines cost work
// before they are written.
Result<void> charge_indentation(Engine& e, const std::string& indent, int level, std::size_t items) {
  return e.charge(indent.size() * static_cast<std::uint64_t>(level + 1) * (items + 1));
}

std::string json_pad(const std::string& indent, int level) {
  std::string pad;
  for (int i = 0; i < level; ++i) pad += indent;
  return pad;
}

// A list's or map's items between its two brackets ("[]" or "{}" alone when it has none), one a
// line when indenting; write_item(i) writes the i-th.
template <class WriteItem>
Result<void> json_items(Engine& e, std::string& out, const std::string& indent, int level, const char* brackets,
                        std::size_t count, WriteItem write_item) {
  if (count == 0) {
    out += brackets;
    return {};
  }
  if (auto r = charge_indentation(e, indent, level, count); !r) return r;
  std::string newline = indent.empty() ? "" : "\n";
  std::string item_sep = indent.empty() ? ", " : ",";
  out += brackets[0] + newline;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += item_sep + newline;
    out += json_pad(indent, level + 1);
    if (auto r = write_item(i); !r) return r;
  }
  out += newline + json_pad(indent, level) + brackets[1];
  return {};
}

Result<void> to_json(Engine& e, std::string& out, const Value& v, const std::string& indent, int level) {
  switch (v.kind()) {
    case ValueKind::None: out += "null"; return {};
    case ValueKind::Bool: out += v.as_bool() ? "true" : "false"; return {};
    case ValueKind::Int: out += std::to_string(v.as_int()); return {};
    case ValueKind::Float: {
      double d = v.as_float();
      out += std::isnan(d) ? "NaN" : std::isinf(d) ? (d > 0 ? "Infinity" : "-Infinity") : format_float(d);
      return {};
    }
    case ValueKind::String: json_string(out, v.as_string()); return {};
    case ValueKind::Undefined: return undefined_error(v);
    case ValueKind::Map:
    case ValueKind::Object:
      if (v.is_map() || v.as_object()->shape() == ObjectShape::Map) {
        std::vector<std::pair<std::string, Value>> entries;
        if (v.is_map()) {
          for (const auto& [key, value] : v.as_map()) {
            if (!key.is_string() && !key.is_number() && !key.is_bool() && !key.is_none()) {
              return Error(ErrorKind::BadSerialization, "keys must be str, int, float, bool or None");
            }
            std::string k = key.is_string() ? key.as_string() : key.is_none() ? "null" : key.is_bool() ? (key.as_bool() ? "true" : "false") : to_display(key);
            entries.emplace_back(k, value);
          }
        } else {
          for (const Value& key : v.as_object()->keys()) entries.emplace_back(to_display(key), v.as_object()->item(key).value_or(Value()));
        }
        std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        return json_items(e, out, indent, level, "{}", entries.size(), [&](std::size_t i) {
          json_string(out, entries[i].first);
          out += ": ";
          return to_json(e, out, entries[i].second, indent, level + 1);
        });
      }
      if (v.as_object()->shape() == ObjectShape::Plain) {
        return Error(ErrorKind::BadSerialization, "Object of type " + v.as_object()->type_name() + " is not JSON serializable");
      }
      [[fallthrough]];
    case ValueKind::List: {
      ValueList items = *iterate(v);
      return json_items(e, out, indent, level, "[]", items.size(),
                        [&](std::size_t i) { return to_json(e, out, items[i], indent, level + 1); });
    }
    case ValueKind::Callable: return Error(ErrorKind::BadSerialization, "a callable is not JSON serializable");
  }
  return {};
}

// ---- printf-style formatting ----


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
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char buf[72];
  std::string digits(buf, std::to_chars(buf, buf + sizeof buf, magnitude, base).ptr);
  if (c.type == 'X') std::transform(digits.begin(), digits.end(), digits.begin(), [](char d) { return static_cast<char>(std::toupper(d)); });
  if (c.precision > static_cast<int>(digits.size())) digits.insert(0, static_cast<std::size_t>(c.precision) - digits.size(), '0');
  std::string head = value < 0 ? "-" : has('+') ? "+" : has(' ') ? " " : "";
  if (has('#') && base != 10) head += c.type == 'o' ? "0o" : c.type == 'x' ? "0x" : "0X";
  std::size_t length = head.size() + digits.size();
  std::size_t pad = c.width > static_cast<int>(length) ? static_cast<std::size_t>(c.width) - length : 0;
  if (has('-')) return head + digits + std::string(pad, ' ');
  if (has('0')) return head + std::string(pad, '0') + digits;
  return std::string(pad, ' ') + head + digits;
}

// The text that %s, %r or %a writes of a value.
std::string conversion_text(char type, const Value& v) {
  return type == 's' ? to_display(v) : type == 'r' ? to_repr(v) : to_ascii_repr(v);
}

// Text padded with spaces to the conversion's width, on the right with the '-' flag.
std::string pad_text(const Conversion& c, const std::string& text) {
  std::size_t length = utf8::count_chars(text);
  std::size_t pad = c.width > static_cast<int>(length) ? static_cast<std::size_t>(c.width) - length : 0;
  bool left = c.flags.find('-') != std::string::npos;
  return (left ? "" : std::string(pad, ' ')) + text + (left ? std::string(pad, ' ') : "");
}

Result<std::string> convert_one(const Conversion& c, const Value& v) {
  std::string text;
  std::string spec = "%" + c.flags + (c.width >= 0 ? std::to_string(c.width) : "") +
                     (c.precision >= 0 ? "." + std::to_string(c.precision) : "");
  char buf[512];
  switch (c.type) {
    case 's':
    case 'r':
    case 'a': {
      std::u32string chars = utf8::decode(conversion_text(c.type, v));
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
      std::snprintf(buf, sizeof buf, (spec + c.type).c_str(), v.as_number());
      return std::string(buf);
    }
    case 'c': {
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
  if (auto r = ctx.charge(format.size()); !r) return r.take_error();
  bool markup = format_value.is_safe();
  ValueList positional = args.is_tuple() ? args.as_list() : ValueList{args};
  std::size_t next = 0;
  bool used_mapping = false;
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) return type_error("incomplete format");
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    const Value* arg = nullptr;
    if (format[i] == '(') {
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
      return static_cast<int>(std::clamp<std::int64_t>(*n, -kMaxFieldWidth, kMaxFieldWidth));
    };
    if (i < format.size() && format[i] == '*') {
      auto width = star();
      if (!width) return width.take_error();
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
        c.precision = std::max(*precision, 0);
      } else {
        c.precision = number();
      }
    }
    if (i >= format.size()) return type_error("incomplete format");
    c.type = format[i];
    if (!arg) {
      if (next >= positional.size()) return type_error("not enough arguments for format string");
      arg = &positional[next++];
    }
    if (arg->is_undefined()) return undefined_error(*arg);
    // The same argument may be written any number of times.
    if (auto r = ctx.charge_display(*arg); !r) return r.take_error();
    Value shown = *arg;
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
  if (!used_mapping && next < positional.size() && !mapping_like) {
    return type_error("not all arguments converted during string formatting");
  }
  return markup ? Value::safe(std::move(out)) : Value(std::move(out));
}

namespace {

Result<Value> f_format(Engine& e, const Arguments& args) {
  if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "format needs a value");
  if (!args.positional.empty() && !args.keyword.empty() && args.positional.size() > 1) {
    return type_error("can't handle positional and keyword arguments at the same time");
  }
  Value params;
  if (!args.keyword.empty()) {
    ValueMap map;
    for (const auto& [key, value] : args.keyword) map.set(Value(key), value);
    params = Value(std::move(map));
  } else {
    params = Value::tuple(ValueList(args.positional.begin() + 1, args.positional.end()));
  }
  const Value& format = args.positional[0];
  return percent_format(e, format.is_string() ? format : Value(to_display(format)), params);
}

Result<Value> f_tojson(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "indent"}, 1);
  if (!a) return a.take_error();
  std::string indent;
  if ((*a)[1].is_string()) {
    indent = (*a)[1].as_string();
  } else if (given((*a)[1])) {
    auto n = integer_arg((*a)[1], "indent");
    if (!n) return n.take_error();
    auto width = static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
    if (auto r = e.charge(width); !r) return r.take_error();
    indent = std::string(width, ' ');
  }
  std::string out;
  if (auto r = to_json(e, out, (*a)[0], indent, 0); !r) return r.take_error();
  return Value::safe(std::move(out));
}

// ---- tests ----

Result<Value> test_of(const Arguments& args, std::size_t n) {
  if (args.positional.size() < n) return Error(ErrorKind::MissingArgument, "test needs " + std::to_string(n - 1) + " argument(s)");
  if (args.positional.size() > n) return Error(ErrorKind::TooManyArguments, "test takes " + std::to_string(n - 1) + " argument(s)");
  return Value::none();
}

// Python's str.isupper() and str.islower(): some cased character, and every cased one in that case.
bool has_case(const std::string& s, bool upper) {
  bool cased = false;
  for (char32_t c : utf8::decode(s)) {
    auto cp = static_cast<UChar32>(c);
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

#define UNARY_TEST(fname, expr)                              \
  Result<Value> fname(Engine&, const Arguments& args) {      \
    if (auto r = test_of(args, 1); !r) return r.take_error(); \
    const Value& v = args.positional[0];                     \
    return Value(static_cast<bool>(expr));                   \
  }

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
  if (auto r = test_of(args, 1); !r) return r.take_error();
  auto i = as_integer(args.positional[0]);
  if (!i) {
    if (args.positional[0].is_float()) {
      // Python's remainder takes the divisor's sign: -1.0 % 2 is 1.0, so -1.0 is odd.
      double r = std::fmod(args.positional[0].as_float(), 2.0);
      return Value((r < 0 ? r + 2.0 : r) == remainder);
    }
    return type_error("even and odd need a number, not " + type_name(args.positional[0]));
  }
  return Value(((*i % 2) + 2) % 2 == remainder);
}

Result<Value> t_even(Engine&, const Arguments& args) { return parity(args, 0); }
Result<Value> t_odd(Engine&, const Arguments& args) { return parity(args, 1); }

Result<Value> t_divisibleby(Engine&, const Arguments& args) {
  if (auto r = test_of(args, 2); !r) return r.take_error();
  const Value& a = args.positional[0];
  const Value& b = args.positional[1];
  if (!(a.is_number() || a.is_bool()) || !(b.is_number() || b.is_bool())) return type_error("divisibleby needs numbers");
  if (b.as_number() == 0) return type_error("modulo by zero");
  if (a.is_float() || b.is_float()) return Value(std::fmod(a.as_number(), b.as_number()) == 0);
  return Value(*as_integer(a) % *as_integer(b) == 0);
}

Result<Value> comparison(Engine& e, const Arguments& args, std::string_view op) {
  if (auto r = test_of(args, 2); !r) return r.take_error();
  const Value& a = args.positional[0];
  const Value& b = args.positional[1];
  bool comparable = op == "==" || op == "!=" || ((a.is_number() || a.is_bool()) && (b.is_number() || b.is_bool())) ||
                    (a.is_string() && b.is_string()) || (a.is_list() && b.is_list());
  if (!comparable) return type_error("'" + std::string(op) + "' not supported between " + type_name(a) + " and " + type_name(b));
  WorkMeter meter = e.meter();
  bool result = false;
  if (op == "==" || op == "!=") {
    result = values_equal(a, b, meter) == (op == "==");
  } else {
    int c = compare_values(a, b, meter);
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
    bool accepts = policy == Undefined::Accepted ||
                   (policy == Undefined::LikeEquality && ctx.undefined_mode() == UndefinedMode::SemiStrict);
    if (!accepts) {
      for (const Value& v : args.positional) {
        if (v.is_undefined()) return undefined_error(v);
      }
    }
    if (auto r = charge_arguments(ctx, args, reads == Reads::Part ? 1 : 0, reads == Reads::AsText); !r) {
      return r.take_error();
    }
    return f(static_cast<Engine&>(ctx), args);
  };
}

}  // namespace

void register_builtins(Environment::Settings& s) {
  auto function = [&](std::string name, Builtin f) {
    s.globals[name] = make_function(name, checked(f, Undefined::Rejected, Reads::Whole));
  };
  function("range", fn_range);
  function("dict", fn_dict);
  function("namespace", fn_namespace);
  function("joiner", fn_joiner);
  function("cycler", fn_cycler);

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
  for (const Entry& e : filters) s.filters[e.name] = checked(e.f, e.undefined, e.reads);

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
  for (const Entry& e : tests) s.tests[e.name] = checked(e.f, e.undefined, e.reads);
}

}  // namespace jinja
