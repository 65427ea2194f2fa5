// Internals of the built-ins: the helpers that their files share, and the filters of their own
// files that register_builtins registers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jinja/engine.h"

namespace jinja {

// The text between single quotes, as messages show names.
std::string quoted(std::string_view text);
Error type_error(std::string message);
// A text result that keeps the input's safe flag, as Markup methods do in Jinja2.
Value like(const Value& input, std::string text);
std::optional<std::int64_t> as_integer(const Value& v);
// A float's whole part as a 64-bit integer; the conversion error when it does not fit.
Result<std::int64_t> whole_part(double d);
Result<std::int64_t> integer_arg(const Value& v, std::string_view what);
// The items of a value, charged as they are made.
Result<ValueList> items_arg(Engine& e, const Value& v);
bool given(const Value& v);

// Filters of lists, maps and other values with items or attributes (list_filters.cpp).
Result<Value> f_length(Engine& e, const Arguments& args);
Result<Value> f_default(Engine&, const Arguments& args);
Result<Value> f_sort(Engine& e, const Arguments& args);
Result<Value> f_join(Engine& e, const Arguments& args);
Result<Value> f_first(Engine& e, const Arguments& args);
Result<Value> f_last(Engine& e, const Arguments& args);
Result<Value> f_list(Engine& e, const Arguments& args);
Result<Value> f_reverse(Engine& e, const Arguments& args);
Result<Value> f_map(Engine& e, const Arguments& args);
Result<Value> f_select(Engine& e, const Arguments& args);
Result<Value> f_reject(Engine& e, const Arguments& args);
Result<Value> f_selectattr(Engine& e, const Arguments& args);
Result<Value> f_rejectattr(Engine& e, const Arguments& args);
Result<Value> f_unique(Engine& e, const Arguments& args);
Result<Value> f_min(Engine& e, const Arguments& args);
Result<Value> f_max(Engine& e, const Arguments& args);
Result<Value> f_sum(Engine& e, const Arguments& args);
Result<Value> f_random(Engine& e, const Arguments& args);
Result<Value> f_attr(Engine&, const Arguments& args);
Result<Value> f_items(Engine&, const Arguments& args);
Result<Value> f_xmlattr(Engine& e, const Arguments& args);
Result<Value> f_dictsort(Engine& e, const Arguments& args);
Result<Value> f_batch(Engine& e, const Arguments& args);
Result<Value> f_slice(Engine& e, const Arguments& args);
Result<Value> f_groupby(Engine& e, const Arguments& args);

// Filters of text (text_filters.cpp).
Result<Value> f_safe(Engine&, const Arguments& args);
Result<Value> f_escape(Engine&, const Arguments& args);
Result<Value> f_upper(Engine&, const Arguments& args);
Result<Value> f_lower(Engine&, const Arguments& args);
Result<Value> f_capitalize(Engine&, const Arguments& args);
Result<Value> f_title(Engine&, const Arguments& args);
Result<Value> f_trim(Engine&, const Arguments& args);
Result<Value> f_replace(Engine& e, const Arguments& args);
Result<Value> f_striptags(Engine&, const Arguments& args);
Result<Value> f_truncate(Engine& e, const Arguments& args);
Result<Value> f_wordcount(Engine&, const Arguments& args);
Result<Value> f_urlencode(Engine&, const Arguments& args);
Result<Value> f_forceescape(Engine&, const Arguments& args);
Result<Value> f_string(Engine&, const Arguments& args);
Result<Value> f_indent(Engine& e, const Arguments& args);
Result<Value> f_center(Engine& e, const Arguments& args);
Result<Value> f_format(Engine& e, const Arguments& args);

// Filters of numbers (number_filters.cpp).
Result<Value> f_round(Engine&, const Arguments& args);
Result<Value> f_int(Engine&, const Arguments& args);
Result<Value> f_float(Engine&, const Arguments& args);
Result<Value> f_filesizeformat(Engine&, const Arguments& args);
Result<Value> f_abs(Engine&, const Arguments& args);

// tojson (json_filter.cpp).
Result<Value> f_tojson(Engine& e, const Arguments& args);

}  // namespace jinja
