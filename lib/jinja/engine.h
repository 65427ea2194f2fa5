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
  virtual AutoEscape escape_mode() const = 0;
  // Uses up work units; an error when the render has none left.
  virtual Result<void> charge(std::uint64_t units) = 0;
};

// Registers the built-in functions, filters and tests.
void register_builtins(Environment::Settings& settings);

// A namespace() object with the given attributes.
Value make_namespace(ValueMap values);
// Python's printf-style formatting, TEXT % ARGS: a tuple gives the arguments in turn, a map
// the %(name)s arguments, any other value the one argument. Safe text escapes the arguments it
// writes as text and gives safe text, as Jinja2's Markup does.
Result<Value> percent_format(const Value& format, const Value& args);

}  // namespace jinja
