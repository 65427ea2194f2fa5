// The template environment and its templates, and the helpers that the renderer, the built-ins
// and host functions share: charging work, finding text, binding arguments.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "jinja/renderer.h"
#include "jinja/utf8.h"

namespace jinja {

Result<std::optional<ValueList>> charged_items(CallContext& ctx, const Value& value) {
  // Charged before iterate() makes anything, so an oversized value fails on fuel first: a list of
  // 3 items costs 3, a map of 3 keys 96, and the text "héllo" counts its 5 decoded characters
  // rather than its 6 bytes, for 160.
  std::uint64_t cost = value.is_list()     ? value.as_list().size()
                       : value.is_map()    ? value.as_map().size() * kItemCost
                       : value.is_string() ? utf8::decoded_length(value.as_string()) * kItemCost
                                           : 0;
  if (auto r = ctx.charge(cost); !r) return r.take_error();
  std::optional<ValueList> items = iterate(value);
  // A host object's item count is only known once iterate() has made its items, so it is charged
  // afterwards, kItemCost per item.
  if (items && value.is_object()) {
    if (auto r = ctx.charge(items->size() * kItemCost); !r) return r.take_error();
  }
  return items;
}

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
  // A start equal to the length still searches an empty tail, so find_text("abc", "", 3) is 3
  // while find_text("abc", "", 4) is npos.
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // glibc's memmem is the two-way search: linear, where std::string::find may take the product of
  // the lengths.
  const void* at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  // Subtracting text.data() rather than the search start gives the offset in the whole text, so a
  // hit is never below from.
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

Result<bool> text_contains(CallContext& ctx, std::string_view text, std::string_view needle) {
  // Both lengths are charged in full before searching, matching the linear search, even when the
  // needle is longer than the text.
  if (auto r = ctx.charge(text.size() + needle.size()); !r) return r.take_error();
  return find_text(text, needle) != std::string_view::npos;
}

Result<bool> sequence_contains(CallContext& ctx, const ValueList& items, const Value& needle) {
  // The comparisons record their work on a meter taken from the context; settle hands it back
  // afterwards, and its error replaces the answer, since the any_of predicate cannot return one.
  // any_of stops at the first equal item.
  WorkMeter meter = ctx.meter();
  bool found = std::any_of(items.begin(), items.end(), [&](const Value& v) { return values_equal(v, needle, meter); });
  if (auto r = ctx.settle(meter); !r) return r.take_error();
  return found;
}

Result<void> charge_arguments(CallContext& ctx, const Arguments& args, std::size_t from, bool as_text) {
  // as_text charges for writing each value as text, otherwise for reading it whole.
  auto charge = [&](const Value& v) { return as_text ? ctx.charge_display(v) : ctx.charge_reading(v); };
  // Positional arguments before from are skipped, keyword ones never are; the first failing charge
  // is returned at once.
  for (std::size_t i = from; i < args.positional.size(); ++i) {
    if (auto r = charge(args.positional[i]); !r) return r;
  }
  for (const auto& [name, value] : args.keyword) {
    if (auto r = charge(value); !r) return r;
  }
  return {};
}

bool is_iterable(const Value& value) {
  switch (value.kind()) {
    case ValueKind::List:
    case ValueKind::Map:
    case ValueKind::String: return true;
    // A host object counts unless its shape is Plain; numbers, none, undefined and the other kinds
    // fall to false.
    case ValueKind::Object: return value.as_object()->shape() != ObjectShape::Plain;
    default: return false;
  }
}

Result<void> format_default(std::string& out, AutoEscape mode, const Value& value) {
  // Safe values, and any value when escaping is off, go out as their display text; all others are
  // HTML-escaped. The Result return matches the Formatter type, under which a host's formatter may
  // fail.
  if (value.is_safe() || mode == AutoEscape::None) {
    out += to_display(value);
  } else {
    out += escape_html(to_display(value));
  }
  return {};
}

Error undefined_error(const Value& undefined) {
  const std::string& expr = undefined.undefined_info().expression;
  // An empty expression leaves the detail empty, so message() falls back to "undefined value".
  return Error(ErrorKind::UndefinedError, expr.empty() ? std::string() : "`" + expr + "` is undefined");
}

// Example: names {a, b, c} with required 1; f(1, c=3) gives [1, unset, 3], f(1, a=2) fails with
// multiple values for 'a', f(b=2) fails with missing 'a', and f(d=1) with an unexpected keyword.
// Slots not given keep a default-constructed Value.
Result<ValueList> bind_arguments(const Arguments& args, std::initializer_list<std::string_view> names, std::size_t required) {
  ValueList out(names.size());
  std::vector<bool> given(names.size(), false);
  // Too many positional arguments are rejected before any keyword is looked at, so the message
  // counts only the positional ones.
  if (args.positional.size() > names.size()) {
    return Error(ErrorKind::TooManyArguments, "expected at most " + std::to_string(names.size()) + " argument(s), got " +
                                                  std::to_string(args.positional.size()));
  }
  for (std::size_t i = 0; i < args.positional.size(); ++i) {
    out[i] = args.positional[i];
    given[i] = true;
  }
  for (const auto& [key, value] : args.keyword) {
    auto it = std::find(names.begin(), names.end(), key);
    if (it == names.end()) return Error(ErrorKind::TooManyArguments, "unexpected keyword argument '" + key + "'");
    auto i = static_cast<std::size_t>(it - names.begin());
    if (given[i]) return Error(ErrorKind::TooManyArguments, "got multiple values for argument '" + key + "'");
    out[i] = value;
    given[i] = true;
  }
  // Only the first required names are checked, so required parameters must come first in names.
  for (std::size_t i = 0; i < required; ++i) {
    if (!given[i]) return Error(ErrorKind::MissingArgument, "missing argument '" + std::string(names.begin()[i]) + "'");
  }
  return out;
}

Result<std::uint64_t> to_unsigned(const Value& value) {
  // An undefined argument reports itself as undefined rather than as a failed conversion.
  if (value.is_undefined()) return undefined_error(value);
  if (value.is_bool()) return std::uint64_t{value.as_bool()};
  if (value.is_int() && value.as_int() >= 0) return static_cast<std::uint64_t>(value.as_int());
  // 18446744073709551616.0 is 2^64, exactly representable, so the strict bound keeps the cast in
  // range and rejects 2^64 itself; NaN fails every comparison and is rejected, while -0.0 passes
  // and gives 0.
  if (value.is_float() && value.as_float() >= 0 && value.as_float() < 18446744073709551616.0 &&
      value.as_float() == std::floor(value.as_float())) {
    return static_cast<std::uint64_t>(value.as_float());
  }
  return Error(ErrorKind::InvalidOperation, "cannot convert " + to_repr(value) + " (" + type_name(value) + ") to a count");
}

const std::string& Template::name() const { return program_->name; }

Result<std::string> Template::render(const Value& context) const {
  // The Template shares the program by shared_ptr, so a later add_template under the same name
  // leaves it rendering the old program; it keeps only a raw pointer to the environment, which
  // must outlive it.
  return Renderer(*env_->settings_).render(program_, context);
}

// Built-ins are registered first, so add_filter, add_test or add_function under a built-in's name
// replaces it.
Environment::Environment() : settings_(std::make_unique<Settings>()) { register_builtins(*settings_); }
Environment::~Environment() = default;

void Environment::set_trim_blocks(bool on) { settings_->lexer.trim_blocks = on; }
void Environment::set_lstrip_blocks(bool on) { settings_->lexer.lstrip_blocks = on; }
void Environment::set_keep_trailing_newline(bool on) { settings_->lexer.keep_trailing_newline = on; }
void Environment::set_undefined_mode(UndefinedMode mode) { settings_->undefined_mode = mode; }
void Environment::set_auto_escape_callback(AutoEscapeCallback callback) { settings_->auto_escape = std::move(callback); }
void Environment::set_formatter(Formatter formatter) { settings_->formatter = std::move(formatter); }
void Environment::set_fuel(std::optional<std::uint64_t> units) { settings_->fuel = units; }

namespace {

// A host's function is charged for reading its arguments whole before it runs, so that any
// that reads them is bounded by the render's work, however often a template calls it.
Function charged_for_arguments(Function function) {
  // Every argument, positional from the first and keyword, is charged by reading; when that fails
  // the host function is never called.
  return [function = std::move(function)](CallContext& ctx, const Arguments& args) -> Result<Value> {
    if (auto r = charge_arguments(ctx, args, 0, false); !r) return r.take_error();
    return function(ctx, args);
  };
}

}  // namespace

void Environment::add_function(std::string name, Function function) {
  // The function value is made from name before the next statement moves name into the map key;
  // functions and add_global values share globals, so either replaces the other under the same
  // name.
  Value f = make_function(name, charged_for_arguments(std::move(function)));
  settings_->globals[std::move(name)] = std::move(f);
}
void Environment::add_filter(std::string name, Function filter) {
  settings_->filters[std::move(name)] = charged_for_arguments(std::move(filter));
}
void Environment::add_test(std::string name, Function test) {
  settings_->tests[std::move(name)] = charged_for_arguments(std::move(test));
}
void Environment::add_global(std::string name, Value value) { settings_->globals[std::move(name)] = std::move(value); }

Result<void> Environment::add_template(std::string name, std::string source) {
  // A parse failure returns before storing, leaving any earlier template of that name in place.
  auto program = parse_template(name, std::move(source), settings_->lexer);
  if (!program) return program.take_error();
  (*program)->escape_html = settings_->auto_escape && settings_->auto_escape(name) == AutoEscape::Html;
  settings_->templates[std::move(name)] = std::move(*program);
  return {};
}

Result<Template> Environment::get_template(std::string_view name) const {
  auto it = settings_->templates.find(name);
  if (it == settings_->templates.end()) {
    return Error(ErrorKind::TemplateNotFound, "template \"" + std::string(name) + "\" does not exist");
  }
  return Template(this, it->second);
}

std::string extends_cycle_text(const std::vector<std::string>& cycle) {
  auto quoted = [](const std::string& name) { return "'" + name + "'"; };
  // cycle must not be empty. Example: ["a.html", "b.html"] gives "extends cycle: 'a.html' extends
  // 'b.html', which extends 'a.html'": the loop runs to i == size, where i % size wraps back to
  // the first name to close the circle.
  std::string text = "extends cycle: " + quoted(cycle.front());
  if (cycle.size() == 1) return text + " extends itself";
  for (std::size_t i = 1; i <= cycle.size(); ++i) {
    text += i == 1 ? " extends " : ", which extends ";
    text += quoted(cycle[i % cycle.size()]);
  }
  return text;
}

namespace {

// The first {% extends %} at the top level of the template when it names its parent in quotes.
const Stmt* quoted_extends(const Program& program) {
  for (const StmtPtr& s : program.body) {
    if (s->kind != StmtKind::Extends) continue;
    // Only the first Extends statement counts: when its parent is not a constant string the result
    // is nullptr, without looking at later ones.
    return s->expr->kind == ExprKind::Const && s->expr->constant.is_string() ? s.get() : nullptr;
  }
  return nullptr;
}

}  // namespace

// Follows parents from name until the chain returns to its start. Example: a extends b, b extends
// a gives [a, b] with the error at a's tag; a, b, c, b ends with nothing, because b recurs at
// index 1, a circle that a only leads into. A missing template or one without a quoted extends
// also ends with nothing.
std::optional<ExtendsCycle> Environment::extends_cycle(std::string_view name) const {
  std::vector<std::string> chain{std::string(name)};
  const Stmt* first_tag = nullptr;
  // When the starting template is not stored, the loop never runs and the result is nothing.
  for (auto it = settings_->templates.find(name); it != settings_->templates.end();) {
    const Stmt* tag = quoted_extends(*it->second);
    if (!tag) return std::nullopt;
    if (!first_tag) first_tag = tag;
    const std::string& parent = tag->expr->constant.as_string();
    auto again = std::find(chain.begin(), chain.end(), parent);
    if (again == chain.begin()) {
      Error error(ErrorKind::SyntaxError, extends_cycle_text(chain));
      error.template_name = chain.front();
      error.line = first_tag->line;
      error.span = Span{first_tag->start, first_tag->end};
      return ExtendsCycle{std::move(chain), std::move(error)};
    }
    if (again != chain.end()) return std::nullopt;
    chain.push_back(parent);
    it = settings_->templates.find(parent);
  }
  return std::nullopt;
}

std::vector<std::string> Environment::template_names() const {
  std::vector<std::string> names;
  // std::map keeps its keys ordered, so the names come out sorted by their bytes.
  for (const auto& [name, program] : settings_->templates) names.push_back(name);
  return names;
}

Result<std::string> Environment::render(std::string_view name, const Value& context) const {
  auto t = get_template(name);
  if (!t) return t.take_error();
  return t->render(context);
}

}  // namespace jinja
