// The built-in filters of lists, maps and other values with items or attributes: length, default,
// sort, join, first, last, list, reverse, map, select, reject, unique, min, max, sum, random,
// attr, items, xmlattr, dictsort, batch, slice and groupby.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "jinja/builtins.h"
#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

// An item of `seq` as Python's seq[i] gives it: a character of safe text is safe.
Value character_like(const Value& seq, Value item) {
  // Used only with one character cut from a text. A safe text gives a safe character; any other
  // seq leaves item as it is.
  return seq.is_safe() ? Value::safe(item.as_string()) : item;
}

// Attribute paths like "author.name" or "tags.0", as Jinja2's attribute getters read them.
Value follow_path(const Value& item, const Value& path, const Value& fallback) {
  // A non-string path, such as the integer index given by dictsort, is a single item lookup. When
  // it fails the result is the fallback, or an undefined value named after the path when the
  // fallback is itself undefined.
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
    // Each dot-separated part is tried as an integer index if it is all digits, then as a string
    // key, then as an attribute. "tags.0" on {"tags": ["a", "b"]} reads index 0 of tags, giving
    // "a".
    bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) next = get_item(current, Value(std::strtoll(part.c_str(), nullptr, 10)));
    if (!next) next = get_item(current, Value(part));
    if (!next) next = get_attribute(current, part);
    // The first part that cannot be found ends the walk, and the undefined value is named after
    // that part.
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
  // Only strings are lowered; other keys compare as they are.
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
  // When one key list is a prefix of the other, the shorter sorts first.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The sort keys of an item, charged for following the attribute path and reading what it finds.
Result<ValueList> charged_sort_keys(Engine& e, const Value& item, const Value& attribute, bool case_sensitive,
                                    const Value& fallback = Value::none()) {
  // The attribute text is charged for each item. Lowered keys are new strings, so each is charged
  // again when case is ignored.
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
  // Keys are found once per item, so paths are not followed again for each comparison.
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
    // Reversing flips the comparison instead of the result, so items with equal keys keep their
    // input order even when reversed.
    return reverse ? c > 0 : c < 0;
  });
  // The work the comparisons recorded in the meter is settled with the engine, and its error is
  // returned instead of the list.
  if (auto r = e.settle(meter); !r) return r.take_error();
  ValueList out;
  out.reserve(keyed.size());
  for (auto& [key, item] : keyed) out.push_back(std::move(item));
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
    // For a text, only its first or last code point is cut out; an empty text gives no item.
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

// select, reject, selectattr and rejectattr.
Result<Value> select_items(Engine& e, const Arguments& args, bool by_attribute, bool keep_when) {
  std::size_t min_args = by_attribute ? 2 : 1;
  if (args.positional.size() < min_args) return Error(ErrorKind::MissingArgument, "missing attribute to select by");
  // A false value, such as an empty list, none or an empty text, gives an empty list without being
  // iterated.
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
    // Without a test name, an item passes when its subject is truthy.
    if (args.positional.size() <= test_at) {
      pass = is_truthy(subject);
    } else {
      const Value& test = args.positional[test_at];
      if (!test.is_string()) return type_error("the test must be given by its name");
      Arguments call;
      call.positional.push_back(subject);
      // Positional arguments after the test name and all keyword arguments are passed after the
      // subject, so select('divisibleby', 3) calls divisibleby(item, 3).
      call.positional.insert(call.positional.end(), args.positional.begin() + static_cast<std::ptrdiff_t>(test_at) + 1,
                             args.positional.end());
      call.keyword = args.keyword;
      auto r = e.apply_test(test.as_string(), call);
      if (!r) return r.take_error();
      pass = *r;
    }
    // select and selectattr keep passing items, reject and rejectattr the failing ones. The whole
    // item is kept, not the attribute it was tested by.
    if (pass == keep_when) out.push_back(item);
  }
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
    // The first item starts as the best. A later one replaces it only when strictly greater (max)
    // or smaller (min), so ties keep the earliest: max of [2, 5, 5] returns the first 5.
    int c = best ? compare_keys(*key, best_key, meter) : 0;
    if (!best || (want_max ? c > 0 : c < 0)) {
      best = &item;
      best_key = std::move(*key);
    }
  }
  if (auto r = e.settle(meter); !r) return r.take_error();
  // best points into *items, which lives until this return.
  return *best;
}

Result<Value> add_numbers(const Value& a, const Value& b) {
  // Bools are accepted as numbers alongside ints and floats.
  bool an = a.is_number() || a.is_bool(), bn = b.is_number() || b.is_bool();
  if (!an || !bn) return type_error("unsupported operand type(s) for +: '" + type_name(a) + "' and '" + type_name(b) + "'");
  // Any float operand makes the sum a float.
  if (a.is_float() || b.is_float()) return Value(a.as_number() + b.as_number());
  std::int64_t r = 0;
  // An int64 overflow is reported as an error rather than wrapping.
  if (__builtin_add_overflow(*as_integer(a), *as_integer(b), &r)) return type_error("integer overflow");
  return Value(r);
}

Result<Value> mapping_items(const Value& v) {
  ValueList out;
  // An undefined value has no pairs, so this yields an empty list.
  if (v.is_undefined()) return Value(std::move(out));
  if (v.is_map()) {
    // Each pair is a (key, value) tuple, in the map's own order.
    for (const auto& [key, value] : v.as_map()) out.push_back(Value::tuple({key, value}));
  } else if (v.is_object() && v.as_object()->shape() == ObjectShape::Map) {
    for (const Value& key : v.as_object()->keys()) out.push_back(Value::tuple({key, v.as_object()->item(key).value_or(Value())}));
  } else {
    return type_error("can only get item pairs from a mapping");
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
  // String keys are read as attribute names and integers 0 and 1 as the two fields; any other key
  // gives no item.
  std::optional<Value> item(const Value& key) const override {
    if (key.is_string()) return attribute(key.as_string());
    if (!key.is_int()) return std::nullopt;
    if (key.as_int() == 0) return grouper_;
    if (key.as_int() == 1) return list_;
    return std::nullopt;
  }
  std::optional<std::size_t> length() const override { return 2; }
  // Displays as the plain two-element tuple would.
  std::string display() const override { return to_repr(Value::tuple({grouper_, list_})); }

 private:
  Value grouper_;
  Value list_;
};

}  // namespace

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
  // default_value falls back to "". With boolean true, falsy values are replaced too:
  // ""|default("x", true) is "x", while ""|default("x") stays "".
  if (v[0].is_undefined() || (is_truthy(v[2]) && !is_truthy(v[0]))) return fallback;
  return v[0];
}

Result<Value> f_sort(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "reverse", "case_sensitive", "attribute"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  // sorted takes attribute, case_sensitive and reverse, in that order.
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
    // Each item is replaced by what its path gives; a missing path gives an undefined value, which
    // the check below refuses.
    for (Value& item : *items) item = follow_path(item, (*a)[2], Value());
  }
  // Joining prints the items, and printing an undefined value is an error.
  for (const Value& item : *items) {
    if (item.is_undefined()) return undefined_error(item);
  }
  // In HTML mode, if the separator or any item is safe, the unsafe pieces are escaped and the
  // result is safe. So ["<b>", safe "<i>"] joins to a safe "&lt;b&gt;<i>". Otherwise the pieces
  // are joined as they are.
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
      // The separator is charged each time it is copied.
      if (auto r = e.charge(separator->size()); !r) return r.take_error();
      out += *separator;
    }
    auto item = piece((*items)[i]);
    if (!item) return item.take_error();
    out += *item;
  }
  return markup ? Value::safe(std::move(out)) : Value(std::move(out));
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
    // Reverses code points, not bytes, so multibyte characters stay whole.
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
  // A false value gives an empty list without being iterated.
  if (!is_truthy(args.positional[0])) return Value(ValueList{});
  auto items = items_arg(e, args.positional[0]);
  if (!items) return items.take_error();
  // An attribute keyword takes precedence over any filter name.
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
    // Arguments after the filter name follow the item, so map('round', 2) calls round(item, 2).
    call.positional.insert(call.positional.end(), args.positional.begin() + 2, args.positional.end());
    call.keyword = args.keyword;
    auto r = e.apply_filter(filter.as_string(), call);
    if (!r) return r.take_error();
    item = std::move(*r);
  }
  return Value(std::move(*items));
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
    // The comparison key is the attribute if given, otherwise the item, lowered unless
    // case_sensitive is truthy; the lowered copy is charged below.
    Value key = fold_case(given((*a)[2]) ? follow_path(item, (*a)[2], Value()) : item, is_truthy((*a)[1]));
    if (auto r = e.charge(is_truthy((*a)[1]) ? 0 : reading_cost(key, e.work_left())); !r) return r.take_error();
    // Each key is compared with every key kept so far, and those comparisons are metered.
    if (std::none_of(seen.begin(), seen.end(), [&](const Value& s) { return values_equal(s, key, meter); })) {
      seen.push_back(key);
      out.push_back(item);
    }
    // Once the meter is spent the loop stops, and settling below returns the error.
    if (meter.spent()) break;
  }
  if (auto r = e.settle(meter); !r) return r.take_error();
  return Value(std::move(out));
}

Result<Value> f_min(Engine& e, const Arguments& args) { return extreme(e, args, false); }
Result<Value> f_max(Engine& e, const Arguments& args) { return extreme(e, args, true); }

// Python's sum(): numbers added, or, from a list or tuple start, lists or tuples joined; the
// joined items are gathered once, so that many terms cost no more than their items.
Result<Value> f_sum(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"iterable", "attribute", "start"}, 1);
  if (!a) return a.take_error();
  auto items = items_arg(e, (*a)[0]);
  if (!items) return items.take_error();
  // The start defaults to 0. A list or tuple start switches from adding to joining.
  Value total = given((*a)[2]) ? (*a)[2] : Value(0);
  std::optional<ValueList> joined;
  if (total.is_list()) joined = total.as_list();
  // The path cost is worked out once and charged for each item.
  const std::uint64_t path_cost = given((*a)[1]) ? reading_cost((*a)[1], e.work_left()) : 0;
  for (const Value& item : *items) {
    if (auto r = e.charge(path_cost); !r) return r.take_error();
    Value term = given((*a)[1]) ? follow_path(item, (*a)[1], Value()) : item;
    if (term.is_undefined()) return undefined_error(term);
    // Joining needs a list term of the same kind as the start, so sum([[1], [2]], start=[]) gives
    // [1, 2], while a tuple term fails against a list start.
    if (joined && term.is_list() && term.is_tuple() == total.is_tuple()) {
      // The same list may be added any number of times.
      if (auto r = e.charge(term.as_list().size() * kItemCost); !r) return r.take_error();
      joined->insert(joined->end(), term.as_list().begin(), term.as_list().end());
      continue;
    }
    // Once joining, any other term is an error.
    if (joined) return type_error("can only concatenate " + type_name(total) + " (not \"" + type_name(term) + "\") to " + type_name(total));
    auto r = add_numbers(total, term);
    if (!r) return r.take_error();
    total = std::move(*r);
  }
  if (!joined) return total;
  return total.is_tuple() ? Value::tuple(std::move(*joined)) : Value(std::move(*joined));
}

// One item of a sequence, picked at random; an undefined value for an empty one.
// Only the item picked is made: a text is counted through, not decoded.
Result<Value> f_random(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"seq"}, 1);
  if (!a) return a.take_error();
  const Value& seq = (*a)[0];
  bool sequence = seq.is_string() || seq.is_list() || (seq.is_object() && seq.as_object()->shape() == ObjectShape::Seq);
  if (!sequence) return type_error("random needs a sequence, not " + type_name(seq));
  // Seeded once per thread from random_device, so picks cannot be repeated.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // pick needs n above 0; each caller returns early on an empty sequence.
  auto pick = [](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(generator); };
  if (seq.is_string()) {
    const std::string& text = seq.as_string();
    if (auto r = e.charge(text.size()); !r) return r.take_error();
    std::size_t n = utf8::decoded_length(text);
    if (n == 0) return Value::undefined({});
    // The text is counted in code points, and only the chosen one is located and cut out.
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
  // The name is the argument's display text, so x|attr(1) looks up "1".
  std::string name = to_display((*a)[1]);
  if (auto v = get_attribute((*a)[0], name)) return *v;
  return Value::undefined({name, "", 0});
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
    // Refused characters are white space, '/', '>' and '='.
    if (name.find_first_of(" \t\n\r\f\v/>=") != std::string::npos) {
      return type_error("Invalid character in attribute name: " + to_repr(Value(name)));
    }
    if (!out.empty()) out += ' ';
    // Values already marked safe are written as they are; others are escaped after display.
    out += escape_html(name) + "=\"" + (value.is_safe() ? value.as_string() : escape_html(to_display(value))) + "\"";
  }
  // A leading space is added unless autospace is given and falsy, so {"id": "x", "c": none} gives
  // ' id="x"'.
  if (!out.empty() && ((*a)[1].is_undefined() || is_truthy((*a)[1]))) out = " " + out;
  // Marked safe only when autoescaping HTML.
  return e.escape_mode() == AutoEscape::Html ? Value::safe(std::move(out)) : Value(std::move(out));
}

Result<Value> f_dictsort(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "case_sensitive", "by", "reverse"}, 1);
  if (!a) return a.take_error();
  auto pairs = mapping_items((*a)[0]);
  if (!pairs) return pairs.take_error();
  std::string by = given((*a)[2]) ? to_display((*a)[2]) : "key";
  if (by != "key" && by != "value") return type_error("You can only sort by either \"key\" or \"value\"");
  // by becomes tuple index 0 or 1, which follow_path reads as an item because it is not a string.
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
    // A full row is moved out, and std::exchange leaves current empty for the next one.
    if (static_cast<std::int64_t>(current.size()) == *n) out.push_back(Value(std::exchange(current, {})));
  }
  if (!current.empty()) {
    if (given((*a)[2])) {
      // Only the missing cells are charged. Five items with linecount 3 and fill "x" give [[a, b,
      // c], [d, e, "x"]].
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
  // The slice count is charged, so a huge count costs work even on an empty list.
  if (auto r = e.charge(static_cast<std::uint64_t>(*slices)); !r) return r.take_error();
  auto length = static_cast<std::int64_t>(items->size());
  // The first `extra` slices get one more item each, and offset counts the extras handed out so
  // far. For 7 items in 3 slices, per is 2 and extra is 1, giving [0, 3), [3, 5) and [5, 7). The
  // fill goes on slices 1 and 2.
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
  // A stable sort by the group key first, so each group is one run of equal keys.
  auto sorted_items = sorted(e, *items, (*a)[1], case_sensitive, false, fallback);
  if (!sorted_items) return sorted_items.take_error();
  // The attribute is followed twice more for every item, and each key compared with the last.
  if (auto r = charge_following(e, (*a)[1], 2 * items->size()); !r) return r.take_error();
  WorkMeter meter = e.meter();
  ValueList out, group;
  Value group_key;
  auto flush = [&]() {
    if (group.empty()) return;
    // The grouper is read again from the group's first item without lowering, so in case-blind
    // grouping "A" and "a" share a group named after whichever sorted first.
    Value grouper = follow_path(group.front(), (*a)[1], fallback);
    out.push_back(Value(std::shared_ptr<Object>(std::make_shared<GroupTuple>(grouper, Value(std::exchange(group, {}))))));
  };
  for (const Value& item : sorted_items->as_list()) {
    Value key = fold_case(follow_path(item, (*a)[1], fallback), case_sensitive);
    // Keys are compared with the previous item's key only, on the metered equality.
    if (!group.empty() && !values_equal(key, group_key, meter)) flush();
    group_key = key;
    group.push_back(item);
  }
  flush();
  if (auto r = e.settle(meter); !r) return r.take_error();
  return Value(std::move(out));
}

}  // namespace jinja
