// The template environment: settings, registered functions, filters, tests and globals, and the
// compiled templates by name.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/error.h"
#include "jinja/value.h"

namespace jinja {

enum class AutoEscape { None, Html };

// Writes one printed value; the engine calls it for every {{ }} output.
using Formatter = std::function<Result<void>(std::string& out, AutoEscape mode, const Value& value)>;
// Chooses the escaping of a template by its name; called once per template.
using AutoEscapeCallback = std::function<AutoEscape(std::string_view name)>;

// The engine's own formatter: safe text as it is, other values by their display text, escaped
// for HTML when the mode asks for it.
Result<void> format_default(std::string& out, AutoEscape mode, const Value& value);

// The undefined-value error for an undefined value: "`EXPR` is undefined" and where it came from.
Error undefined_error(const Value& undefined);

// Binds a call's arguments to parameter names: positional ones in order, then keywords by name.
// Parameters not given are undefined values; the first `required` parameters must be given.
Result<ValueList> bind_arguments(const Arguments& args, std::initializer_list<std::string_view> names,
                                 std::size_t required);

// An argument as a count: a non-negative integer, a float without a fraction, or a truth value as
// 0 or 1; an invalid-operation error for anything else.
Result<std::uint64_t> to_unsigned(const Value& value);

struct Program;
class Environment;

// Templates that extend one another in a circle, and the error to report for them.
struct ExtendsCycle {
  std::vector<std::string> templates;  // each extends the next, and the last the first
  Error error;                         // placed at the first one's extends tag
};

class Template {
 public:
  const std::string& name() const;
  // Renders with the context (a map or a map-shaped object) as the top-level variables.
  Result<std::string> render(const Value& context) const;

 private:
  friend class Environment;
  Template(const Environment* env, std::shared_ptr<const Program> program) : env_(env), program_(std::move(program)) {}
  const Environment* env_;
  std::shared_ptr<const Program> program_;
};

class Environment {
 public:
  // An environment with the built-in functions, filters and tests and Jinja2's default settings.
  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Remove the first line break after a block tag.
  void set_trim_blocks(bool on);
  // Remove spaces and tabs before a block tag at the start of a line.
  void set_lstrip_blocks(bool on);
  // Keep a template's final line break.
  void set_keep_trailing_newline(bool on);
  void set_undefined_mode(UndefinedMode mode);
  void set_auto_escape_callback(AutoEscapeCallback callback);
  void set_formatter(Formatter formatter);
  // Work units one render may use; unlimited when unset.
  void set_fuel(std::optional<std::uint64_t> units);

  void add_function(std::string name, Function function);
  void add_filter(std::string name, Function filter);
  void add_test(std::string name, Function test);
  void add_global(std::string name, Value value);

  // Compiles a template and stores it under the name, replacing one of the same name.
  Result<void> add_template(std::string name, std::string source);
  Result<Template> get_template(std::string_view name) const;
  std::vector<std::string> template_names() const;
  // The circle of {% extends %} tags with quoted names, each the first statement of its kind at
  // the top level of its template, that leads from the template back to it; nothing when there is
  // none or the template only leads into one.
  std::optional<ExtendsCycle> extends_cycle(std::string_view name) const;
  Result<std::string> render(std::string_view name, const Value& context) const;

  struct Settings;

 private:
  friend class Template;
  friend class Renderer;
  std::unique_ptr<Settings> settings_;
};

}  // namespace jinja
