// The built-in filter tojson: a value as JSON text that is safe inside HTML.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "jinja/builtins.h"
#include "jinja/utf8.h"

namespace jinja {

namespace {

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
  // Cost is the indent width times (level + 1) times (items + 1): roughly the padding of every
  // item line plus the closing line. Indent "  " at level 0 with 3 items charges 2 * 1 * 4 = 8.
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
  // An empty container prints its bracket pair bare, with no newline or padding even when
  // indenting, and is not charged.
  if (count == 0) {
    out += brackets;
    return {};
  }
  if (auto r = charge_indentation(e, indent, level, count); !r) return r;
  // Without an indent the items share one line, separated by ", ". With one, each item gets its
  // own padded line after a bare ",". So [1, 2] with indent "  " becomes "[\n  1,\n  2\n]".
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

// Appends v's JSON form to out, recursing into containers; level is the nesting depth used for
// padding. Undefined values, callables, plain objects and unsupported map keys are errors. The
// first error stops the walk and leaves out partly written.
Result<void> to_json(Engine& e, std::string& out, const Value& v, const std::string& indent, int level) {
  switch (v.kind()) {
    case ValueKind::None: out += "null"; return {};
    case ValueKind::Bool: out += v.as_bool() ? "true" : "false"; return {};
    case ValueKind::Int: out += std::to_string(v.as_int()); return {};
    case ValueKind::Float: {
      double d = v.as_float();
      // NaN and the infinities are written as the tokens NaN, Infinity and -Infinity rather than
      // refused.
      out += std::isnan(d) ? "NaN" : std::isinf(d) ? (d > 0 ? "Infinity" : "-Infinity") : format_float(d);
      return {};
    }
    case ValueKind::String: json_string(out, v.as_string()); return {};
    case ValueKind::Undefined: return undefined_error(v);
    case ValueKind::Map:
    case ValueKind::Object:
      // Objects of map shape are written like maps, but their keys go through to_display without a
      // type check, and a key whose item is missing writes a default Value.
      if (v.is_map() || v.as_object()->shape() == ObjectShape::Map) {
        std::vector<std::pair<std::string, Value>> entries;
        if (v.is_map()) {
          for (const auto& [key, value] : v.as_map()) {
            if (!key.is_string() && !key.is_number() && !key.is_bool() && !key.is_none()) {
              return Error(ErrorKind::BadSerialization, "keys must be str, int, float, bool or None");
            }
            // Strings are kept as they are, None becomes "null", bools "true" or "false", and
            // numbers their display text.
            std::string k = key.is_string() ? key.as_string() : key.is_none() ? "null" : key.is_bool() ? (key.as_bool() ? "true" : "false") : to_display(key);
            entries.emplace_back(k, value);
          }
        } else {
          for (const Value& key : v.as_object()->keys()) entries.emplace_back(to_display(key), v.as_object()->item(key).value_or(Value()));
        }
        // Entries are ordered by the bytes of their key text. The stable sort keeps map order
        // among equal texts, so the int key 1 and the string key "1" both appear.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        return json_items(e, out, indent, level, "{}", entries.size(), [&](std::size_t i) {
          json_string(out, entries[i].first);
          out += ": ";
          return to_json(e, out, entries[i].second, indent, level + 1);
        });
      }
      // Objects that are neither plain nor map-shaped fall through and are written as a list of
      // what iterating them gives.
      if (v.as_object()->shape() == ObjectShape::Plain) {
        return Error(ErrorKind::BadSerialization, "Object of type " + v.as_object()->type_name() + " is not JSON serializable");
      }
      [[fallthrough]];
    case ValueKind::List: {
      // The items are gathered first, so their count is known for charging and for the empty case.
      ValueList items = *iterate(v);
      return json_items(e, out, indent, level, "[]", items.size(),
                        [&](std::size_t i) { return to_json(e, out, items[i], indent, level + 1); });
    }
    case ValueKind::Callable: return Error(ErrorKind::BadSerialization, "a callable is not JSON serializable");
  }
  return {};
}

}  // namespace

// The indent argument may be a string, used as it is, or an integer giving that many spaces, with
// negatives counting as 0. Any other given value goes to integer_arg, whose error is returned. The
// result is marked safe because json_string escapes the HTML-significant characters.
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
    // The width is charged before the padding string is built, so an oversized indent fails on the
    // budget before allocating.
    if (auto r = e.charge(width); !r) return r.take_error();
    indent = std::string(width, ' ');
  }
  std::string out;
  if (auto r = to_json(e, out, (*a)[0], indent, 0); !r) return r.take_error();
  return Value::safe(std::move(out));
}

}  // namespace jinja
