// Internals shared by the renderer and the built-in functions, filters and tests.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "jinja/ast.h"
#include "jinja/environment.h"
#include "jinja/lexer.h"

namespace jinja {

struct Environment::Settings {
  LexerOptions lexer;
  UndefinedMode undefined_mode = UndefinedMode::SemiStrict;
  AutoEscapeCallback auto_escape;
  Formatter formatter = format_default;
  std::optional<std::uint64_t> fuel;
  std::map<std::string, Value, std::less<>> globals;  // functions and global values
  std::map<std::string, Function, std::less<>> filters;
  std::map<std::string, Function, std::less<>> tests;
  std::map<std::string, std::shared_ptr<const Program>, std::less<>> templates;
};

// What the built-ins need of a render beyond the host's CallContext.
class Engine : public CallContext {
 public:
  virtual Result<Value> apply_filter(std::string_view name, const Arguments& args) = 0;
  virtual Result<bool> apply_test(std::string_view name, const Arguments& args) = 0;
  virtual bool has_filter(std::string_view name) const = 0;
  virtual bool has_test(std::string_view name) const = 0;
  virtual AutoEscape escape_mode() const = 0;
};

// Work for a value made, about what it takes in memory: a unit per byte of text, this many per
// item of a list or entry of a map.
constexpr std::uint64_t kItemCost = 32;
inline std::uint64_t making_cost(const Value& v) {
  return v.is_string() ? v.as_string().size()
         : v.is_list() ? v.as_list().size() * kItemCost
         : v.is_map()  ? v.as_map().size() * kItemCost
                       : 0;
}

// The items that iterate() gives, charged as they are made: a unit per item of a list, and
// kItemCost per character of a text, key of a map and item of a host object; nullopt when the
// value can't be iterated.
Result<std::optional<ValueList>> charged_items(CallContext& ctx, const Value& value);
// Charges reading the arguments whole, or writing them as text: the positional ones from `from`
// on, and every keyword one.
Result<void> charge_arguments(CallContext& ctx, const Arguments& args, std::size_t from, bool as_text);
// Whether iterate() would give items, found without making them.
bool is_iterable(const Value& value);

// Where `needle` first occurs in `text` at or after `from`, or npos: in time linear in their
// lengths, also for a needle that nearly matches everywhere.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0);
// Whether `needle` occurs in `text`, charged for reading both.
Result<bool> text_contains(CallContext& ctx, std::string_view text, std::string_view needle);
// Whether an item equals `needle`, charged for the comparisons.
Result<bool> sequence_contains(CallContext& ctx, const ValueList& items, const Value& needle);

// "extends cycle: 'a.html' extends 'b.html', which extends 'a.html'" for the templates of a circle
// of extends tags, each extending the next and the last the first.
std::string extends_cycle_text(const std::vector<std::string>& cycle);

// Filters of their own file: Python's textwrap, Jinja2's urlize and Python's pprint.
Result<Value> wordwrap_filter(Engine& engine, const Arguments& args);
Result<Value> urlize_filter(Engine& engine, const Arguments& args);
Result<Value> pprint_filter(Engine& engine, const Arguments& args);

// Registers the built-in functions, filters and tests.
void register_builtins(Environment::Settings& settings);

// A namespace() object with the given attributes.
Value make_namespace(ValueMap values);
// The text with `old` replaced, at most `count` times when that is given; with `markup`, the
// text and the arguments are escaped unless safe and the result is safe, as Jinja2's
// Markup.replace does; without, the result is plain text.
Result<Value> replace_text(Engine& e, const Value& text, const Value& old, const Value& replacement, const Value& count,
                           bool markup);

// TEXT.strip(CHARS), lstrip or rstrip (white space without CHARS) as Python strips Jinja2's
// Markup: safe text strips the characters of plain CHARS' escaped form and stays safe.
Value strip_text(const Value& text, const Value& chars, bool left, bool right);
// TEXT + TEXT as Python adds Jinja2's Markup: safe text on either side escapes the other side
// and gives safe text; two plain texts give plain text.
Value add_texts(const Value& a, const Value& b);
// SEPARATOR.join(ITEMS) as Python joins: texts only, giving plain text even from safe items; or,
// with a safe separator, any items, escaped unless safe, giving safe text.
Result<Value> join_texts(CallContext& ctx, const Value& separator, const Value& items);

// repr() with every character beyond ASCII escaped, as Python's ascii() writes it.
std::string to_ascii_repr(const Value& value);

// Widths and precisions of formats beyond this are cut to it, so that a format cannot ask for
// gigabytes.
constexpr int kMaxFieldWidth = 400;

// Python's TEXT.format(ARGS): safe text escapes what it writes of the arguments and gives safe
// text, as Jinja2's Markup does.
Result<Value> str_format(CallContext& ctx, const Value& format, const Arguments& args);

// Python's printf-style formatting, TEXT % ARGS: a tuple gives the arguments in turn, a map
// the %(name)s arguments, any other value the one argument. Safe text escapes the arguments it
// writes as text and gives safe text, as Jinja2's Markup does.
Result<Value> percent_format(CallContext& ctx, const Value& format, const Value& args);

}  // namespace jinja
