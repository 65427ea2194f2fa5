// Splits a template text into data and tag tokens, applying the whitespace rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jinja/error.h"

namespace jinja {

enum class TokenKind { Data, VariableBegin, VariableEnd, BlockBegin, BlockEnd, Name, String, Integer, Float, Operator, End };

struct Token {
  TokenKind kind;
  std::string text;  // data text, name, decoded string, operator or number text
  std::size_t offset = 0;  // byte offset of the token in the template text
  std::size_t end = 0;
  std::uint32_t line = 1;
};

struct LexerOptions {
  bool trim_blocks = false;
  bool lstrip_blocks = false;
  bool keep_trailing_newline = false;
};

// The base that an integer literal's prefix names ("0b", "0o" or "0x", in either case), else 10.
int integer_literal_base(std::string_view text);

// The tokens of a template, or the syntax error of the first bad spot.
Result<std::vector<Token>> tokenize(std::string_view source, const LexerOptions& options);

}  // namespace jinja
