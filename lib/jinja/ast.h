// The syntax tree of a compiled template.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jinja/value.h"

namespace jinja {

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

enum class ExprKind {
  Const,
  Name,
  List,
  Tuple,
  Dict,
  GetAttr,
  GetItem,
  Slice,
  Call,
  Filter,
  Test,
  Neg,
  Pos,
  Not,
  Binary,
  Compare,
  And,
  Or,
  CondExpr,
  BlockInput,  // the rendered body of a {% filter %} block
};

struct CallArgs {
  std::vector<ExprPtr> positional;
  std::vector<std::pair<std::string, ExprPtr>> keyword;
  ExprPtr spread;          // f(*items): more positional arguments
  ExprPtr keyword_spread;  // f(**map): more keyword arguments
};

struct Expr {
  ExprKind kind;
  std::uint32_t depth = 1;  // levels of this expression and the ones inside it
  std::uint32_t line = 0;
  std::size_t start = 0;  // byte span in the template text
  std::size_t end = 0;
  Value constant;                  // Const
  std::string name;                // Name, GetAttr attribute, Filter and Test name, Binary operator
  std::vector<ExprPtr> children;   // operands, items, dict keys and values in turn, slice parts
  CallArgs args;                   // Call, Filter and Test arguments
  std::vector<std::string> ops;    // Compare operators, one per operand after the first
  bool negated = false;            // Test with "is not"
};

enum class StmtKind {
  Output,
  Print,
  If,
  For,
  Set,
  SetBlock,
  Block,
  Extends,
  Include,
  Import,
  FromImport,
  Macro,
  CallBlock,
  FilterBlock,
  With,
  Autoescape,
};

struct MacroSignature {
  std::vector<std::string> params;
  std::vector<ExprPtr> defaults;  // one per param; null when the param has no default
  bool uses_caller = false;
  bool uses_varargs = false;
  bool uses_kwargs = false;
};

struct Stmt {
  StmtKind kind;
  std::uint32_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;                 // Output text; Block, Macro and Import names
  ExprPtr expr;                     // printed value, condition, iterable, set value, template name
  ExprPtr target;                   // for and set targets
  ExprPtr filter;                   // for's inline condition; set-block and filter-block filters
  std::vector<ExprPtr> conditions;  // If: one per branch after the first
  Body body;
  std::vector<Body> branches;       // If: elif bodies and an optional final else; For: else body
  bool flag = false;                // Block: scoped; For: recursive; Include, Import and From: with context
  bool ignore_missing = false;      // Include: "ignore missing"
  std::vector<std::pair<std::string, std::string>> names;  // FromImport names; With targets by name
  std::vector<ExprPtr> values;      // With values
  MacroSignature signature;         // Macro, CallBlock
};

struct Program {
  std::string name;
  std::string source;
  bool escape_html = false;  // the auto-escape choice for the template's name
  Body body;
  std::map<std::string, const Stmt*> blocks;  // every block of the template by name
};

// Compiles a template text; the error of the first syntax fault otherwise.
struct LexerOptions;
Result<std::shared_ptr<Program>> parse_template(std::string name, std::string source, const LexerOptions& options);

}  // namespace jinja
