// Errors of the template engine, returned as values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace jinja {

enum class ErrorKind {
  NonPrimitive,
  NonKey,
  InvalidOperation,
  SyntaxError,
  TemplateNotFound,
  TooManyArguments,
  MissingArgument,
  UnknownFilter,
  UnknownTest,
  UnknownFunction,
  UnknownMethod,
  BadEscape,
  UndefinedError,
  BadSerialization,
  BadInclude,
  EvalBlock,
  CannotUnpack,
  WriteFailure,
  OutOfFuel,
  InvalidDelimiter,
  UnknownBlock,
};

// The engine's description of a kind; the message of an error without a detail.
std::string_view kind_description(ErrorKind kind);

// A byte range in the text of the template that was compiled.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct Error {
  ErrorKind kind = ErrorKind::InvalidOperation;
  std::string detail;
  std::string template_name;  // empty when the error belongs to no template
  std::uint32_t line = 0;     // 1-based; 0 when unknown
  std::optional<Span> span;
  std::shared_ptr<const Error> cause;  // the error inside an included or imported template
  // OutOfFuel: the units that went to writing output, so that a render that stopped because its
  // output grew can be told from one that looped.
  std::uint64_t written = 0;

  Error() = default;
  Error(ErrorKind k, std::string d = {}) : kind(k), detail(std::move(d)) {}

  // The detail, or the kind's description when there is none.
  std::string message() const;
  // The innermost engine error: this one, or its cause's innermost.
  const Error& innermost() const;
  // "kind: message (in NAME line N)", for tools and tests.
  std::string describe() const;
};

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }
  Error&& take_error() { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }
  Error&& take_error() { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace jinja
