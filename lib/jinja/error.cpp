/*
 * Maps each error kind to its description and builds an error's message and one-line summary from
 * it; innermost follows the chain of causes that included or imported templates attach.
 */
#include "jinja/error.h"

namespace jinja {

// The switch names every ErrorKind, so the final return is reached only by a value outside the
// enum, such as one cast from an integer.
std::string_view kind_description(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NonPrimitive: return "not a primitive";
    case ErrorKind::NonKey: return "not a key type";
    case ErrorKind::InvalidOperation: return "invalid operation";
    case ErrorKind::SyntaxError: return "syntax error";
    case ErrorKind::TemplateNotFound: return "template not found";
    case ErrorKind::TooManyArguments: return "too many arguments";
    case ErrorKind::MissingArgument: return "missing argument";
    case ErrorKind::UnknownFilter: return "unknown filter";
    case ErrorKind::UnknownTest: return "unknown test";
    case ErrorKind::UnknownFunction: return "unknown function";
    case ErrorKind::UnknownMethod: return "unknown method";
    case ErrorKind::BadEscape: return "bad string escape";
    case ErrorKind::UndefinedError: return "undefined value";
    case ErrorKind::BadSerialization: return "could not serialize to value";
    case ErrorKind::BadInclude: return "could not render include";
    case ErrorKind::EvalBlock: return "could not render block";
    case ErrorKind::CannotUnpack: return "cannot unpack";
    case ErrorKind::WriteFailure: return "failed to write output";
    case ErrorKind::OutOfFuel: return "engine ran out of fuel";
    case ErrorKind::InvalidDelimiter: return "invalid custom delimiters";
    case ErrorKind::UnknownBlock: return "unknown block";
  }
  return "error";
}

// A non-empty detail always wins, so an error made with only a kind still has a message.
std::string Error::message() const { return detail.empty() ? std::string(kind_description(kind)) : detail; }

// Recurses along cause until an error has none; an error without a cause is its own innermost.
const Error& Error::innermost() const { return cause ? cause->innermost() : *this; }

std::string Error::describe() const {
  std::string out = std::string(kind_description(kind)) + ": " + message();
  if (!template_name.empty()) {
    out += " (in " + template_name;
    if (line) out += " line " + std::to_string(line);
    out += ")";
  }
  return out;
}

}  // namespace jinja
