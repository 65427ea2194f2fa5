/*
 * Turns template source into a flat token list: Data tokens for the text between tags, and for
 * each {{ }} or {% %} tag a begin token, the expression tokens inside it and an end token.
 * Comments give no tokens, and a raw block gives one Data token. Lexer::run walks the text from
 * tag to tag and trims the text before each tag for "-" and lstrip_blocks. Each tag lexer returns
 * the offset just past its closer, after applying "-", "+" and trim_blocks there. Line numbers
 * come from a forward-moving cursor, so tokens are made in rising offset order, and the list
 * always ends with an End token.
 */
#include "jinja/lexer.h"

#include <algorithm>
#include <cstdio>

#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Any byte at or above 0x80 counts as a name character, so UTF-8 letters pass in names without
// being decoded.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// Data text with every \r\n and lone \r written as \n, as Jinja2 does.
std::string normalize_newlines(std::string_view text) {
  // "a\r\nb\rc" becomes "a\nb\nc"; the output is never longer than the input.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

class Lexer {
 public:
  Lexer(std::string_view source, const LexerOptions& options) : src_(source), options_(options) {
    // Only one final line break (\r\n, \n or \r) is dropped, so "x\n\n" still ends in one newline.
    if (!options.keep_trailing_newline) src_ = without_final_newline(src_);
  }

  Result<std::vector<Token>> run() {
    // True when the next text starts a line: at the very start, or after a tag whose consumed text
    // ended in '\n'. lstrip_blocks then strips leading blanks even from a text with no line break
    // in it.
    bool line_starting = true;
    while (pos_ < src_.size()) {
      std::size_t tag = find_tag(pos_);
      if (tag == std::string_view::npos) {
        emit_data(src_.substr(pos_), pos_);
        pos_ = src_.size();
        break;
      }
      // find_tag guarantees that tag + 1 exists. sign is the optional '-' or '+' right after the
      // opener, or '\0' at the end of the source.
      char type = src_[tag + 1];
      char sign = tag + 2 < src_.size() ? src_[tag + 2] : '\0';
      std::string_view text = src_.substr(pos_, tag - pos_);
      // A raw opener is recognised here, so its body is later taken verbatim rather than lexed.
      std::size_t raw_end = type == '%' ? raw_open_end(tag) : 0;
      if (sign == '-') {
        std::size_t keep = text.size();
        while (keep > 0 && is_space(text[keep - 1])) --keep;
        text = text.substr(0, keep);
      } else if (sign != '+' && options_.lstrip_blocks && type != '{') {
        std::size_t line_start = text.rfind('\n');
        line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
        if ((line_start > 0 || line_starting) &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(line_start), text.end(), is_space)) {
          text = text.substr(0, line_start);
        }
      }
      emit_data(text, pos_);
      std::size_t after = 0;
      if (raw_end) {
        auto r = lex_raw(tag, raw_end);
        if (!r) return r.take_error();
        after = *r;
      } else if (type == '#') {
        auto r = lex_comment(tag);
        if (!r) return r.take_error();
        after = *r;
      } else {
        auto r = lex_tag(tag, type);
        if (!r) return r.take_error();
        after = *r;
      }
      // The cursor moves on to wherever the tag lexer stopped, which already includes any
      // whitespace eaten after the closer.
      line_starting = after > 0 && src_[after - 1] == '\n';
      pos_ = after;
    }
    // The End token's offset and end are both the source length.
    tokens_.push_back(Token{TokenKind::End, "", src_.size(), src_.size(), line_at(src_.size())});
    return std::move(tokens_);
  }

 private:
  static std::string_view without_final_newline(std::string_view s) {
    if (s.ends_with("\r\n")) return s.substr(0, s.size() - 2);
    if (s.ends_with('\n') || s.ends_with('\r')) return s.substr(0, s.size() - 1);
    return s;
  }

  // The line of an offset, counted on from the last offset asked for (from the start when the
  // new one lies before it).
  std::uint32_t line_at(std::size_t offset) {
    // A query before the cursor resets it to the start and recounts, so offsets asked for out of
    // order cost a rescan.
    if (offset < line_pos_) {
      line_pos_ = 0;
      line_count_ = 1;
    }
    for (; line_pos_ < offset && line_pos_ < src_.size(); ++line_pos_) {
      char c = src_[line_pos_];
      // A \r counts as a break only when no \n follows it, so \r\n counts once, at its \n.
      if (c == '\n' || (c == '\r' && (line_pos_ + 1 >= src_.size() || src_[line_pos_ + 1] != '\n'))) ++line_count_;
    }
    return line_count_;
  }

  Error syntax_error(std::string message, std::size_t offset) {
    Error e(ErrorKind::SyntaxError, std::move(message));
    e.line = line_at(offset);
    e.span = Span{offset, offset};
    return e;
  }

  // Returns the first '{' that is followed by '{', '%' or '#'. Any other '{' is data, and the
  // search resumes after it.
  std::size_t find_tag(std::size_t from) const {
    for (std::size_t i = src_.find('{', from); i != std::string_view::npos; i = src_.find('{', i + 1)) {
      if (i + 1 < src_.size() && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#')) return i;
    }
    return std::string_view::npos;
  }

  void emit_data(std::string_view text, std::size_t offset) {
    if (text.empty()) return;
    // Newlines are normalised after trimming, so offset and end still span the raw bytes while the
    // text may be shorter.
    tokens_.push_back(Token{TokenKind::Data, normalize_newlines(text), offset, offset + text.size(), line_at(offset)});
  }

  // After a tag closer: "-" eats all white space, "+" nothing, else trim_blocks one line break.
  std::size_t after_close(std::size_t closer_end, char sign, bool trim = true) const {
    // lex_tag passes trim as false for {{ }} tags, so trim_blocks acts only after block, comment
    // and raw closers, while "-" acts after any closer.
    std::size_t p = closer_end;
    if (sign == '-') {
      while (p < src_.size() && is_space(src_[p])) ++p;
    } else if (sign != '+' && trim && options_.trim_blocks) {
      if (src_.compare(p, 2, "\r\n") == 0) {
        p += 2;
      } else if (p < src_.size() && (src_[p] == '\n' || src_[p] == '\r')) {
        ++p;
      }
    }
    return p;
  }

  // Matches "{%[-+]? raw [-]?%}" at the tag; the end of the opener, or 0.
  std::size_t raw_open_end(std::size_t tag) const { return match_keyword_tag(tag, "raw"); }

  std::size_t match_keyword_tag(std::size_t tag, std::string_view word) const {
    // The caller has already checked that a '%' follows the '{'. Only whitespace may stand between
    // the word and the closer.
    std::size_t p = tag + 2;
    if (p < src_.size() && (src_[p] == '-' || src_[p] == '+')) ++p;
    while (p < src_.size() && is_space(src_[p])) ++p;
    if (src_.compare(p, word.size(), word) != 0) return 0;
    p += word.size();
    std::size_t before_space = p;
    while (p < src_.size() && is_space(src_[p])) ++p;
    // With no space after the word, the next byte must not continue a name, so "{%rawx%}" does not
    // match "raw" while "{%raw%}" does.
    if (p == before_space && p < src_.size() && is_name_char(src_[p])) return 0;
    if (src_.compare(p, 3, "-%}") == 0 || src_.compare(p, 3, "+%}") == 0) return p + 3;
    if (src_.compare(p, 2, "%}") == 0) return p + 2;
    return 0;
  }

  Result<std::size_t> lex_raw(std::size_t tag, std::size_t open_end) {
    // With a "-%}" closer the sign sits three bytes before the opener's end. With a plain "%}"
    // that byte is the word's last letter or a space, never '-'.
    char open_sign = src_[open_end - 3];
    std::size_t body = open_end;
    if (open_sign == '-') {
      while (body < src_.size() && is_space(src_[body])) ++body;
    }
    // Every later {% tag is checked for endraw, and the first match ends the body. Any other tags
    // in between stay data, and raw blocks do not nest.
    for (std::size_t t = find_tag(body); t != std::string_view::npos; t = find_tag(t + 1)) {
      if (src_[t + 1] != '%') continue;
      std::size_t end = match_keyword_tag(t, "endraw");
      if (!end) continue;
      std::string_view text = src_.substr(body, t - body);
      char sign = src_[t + 2];
      // "{%- endraw" strips all trailing blanks of the body. lstrip_blocks strips only a blank
      // tail after the last line break and keeps the break; unlike in run, a body with no break is
      // never stripped.
      if (sign == '-') {
        std::size_t keep = text.size();
        while (keep > 0 && is_space(text[keep - 1])) --keep;
        text = text.substr(0, keep);
      } else if (sign != '+' && options_.lstrip_blocks) {
        std::size_t line_start = text.rfind('\n');
        if (line_start != std::string_view::npos &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(line_start + 1), text.end(), is_space)) {
          text = text.substr(0, line_start + 1);
        }
      }
      emit_data(text, body);
      // The closer's sign comes from endraw's own closer; trim_blocks applies after it, since trim
      // keeps its default.
      char close_sign = src_[end - 3] == '-' || src_[end - 3] == '+' ? src_[end - 3] : '\0';
      return after_close(end, close_sign);
    }
    return syntax_error("Missing end of raw directive", tag);
  }

  Result<std::size_t> lex_comment(std::size_t tag) {
    // The opener's own sign ("{#-") is not the closer's ("-#}"), also in "{#-#}".
    std::size_t body = tag + 2;
    if (body < src_.size() && (src_[body] == '-' || src_[body] == '+')) ++body;
    // The first "#}" ends the comment, so comments do not nest.
    std::size_t close = src_.find("#}", body);
    if (close == std::string_view::npos) return syntax_error("Missing end of comment tag", tag);
    char sign = (close > body && (src_[close - 1] == '-' || src_[close - 1] == '+')) ? src_[close - 1] : '\0';
    // Comment closers follow the same "-", "+" and trim_blocks rules as block closers.
    return after_close(close + 2, sign);
  }

  // The closer of a tag at p: its length and sign, or 0.
  std::size_t closer_at(std::size_t p, char type, char& sign) const {
    std::string_view closer = type == '{' ? "}}" : "%}";
    sign = '\0';
    // A "+" closer exists only for block tags, so in "{{ x +}}" the '+' is lexed as an operator
    // and "}}" then closes the tag.
    if ((src_[p] == '-' || (src_[p] == '+' && type == '%')) && src_.compare(p + 1, 2, closer) == 0) {
      sign = src_[p];
      return 3;
    }
    return src_.compare(p, 2, closer) == 0 ? 2 : 0;
  }

  Result<std::size_t> lex_tag(std::size_t tag, char type) {
    std::size_t p = tag + 2;
    if (p < src_.size() && (src_[p] == '-' || src_[p] == '+')) ++p;
    // The begin token spans the opener and its sign; run has already applied that sign to the
    // preceding text.
    tokens_.push_back(Token{type == '{' ? TokenKind::VariableBegin : TokenKind::BlockBegin, "", tag, p, line_at(tag)});
    // Holds the closing brackets still expected, innermost last. The tag closer is tried only when
    // none is open, so in "{{ {'a': {}}}}" the first two '}' close the two maps.
    std::vector<char> balance;
    while (true) {
      while (p < src_.size() && is_space(src_[p])) ++p;
      if (p >= src_.size()) {
        // Running out of source inside a tag is reported at the tag's opener.
        return syntax_error(type == '{' ? "unexpected end of template, expected 'end of print statement'"
                                        : "unexpected end of template, expected 'end of statement block'",
                            tag);
      }
      char sign = '\0';
      if (balance.empty()) {
        if (std::size_t n = closer_at(p, type, sign)) {
          tokens_.push_back(Token{type == '{' ? TokenKind::VariableEnd : TokenKind::BlockEnd, "", p, p + n, line_at(p)});
          return after_close(p + n, sign, type == '%');
        }
      }
      auto r = lex_token(p, balance);
      if (!r) return r.take_error();
      p = *r;
    }
  }

  Result<std::size_t> lex_token(std::size_t p, std::vector<char>& balance) {
    char c = src_[p];
    std::uint32_t line = line_at(p);
    // A number always starts with a digit; a leading '.' or sign is lexed as an operator.
    if (is_digit(c)) return lex_number(p, line);
    if (is_name_start(c)) {
      std::size_t e = p;
      while (e < src_.size() && is_name_char(src_[e])) ++e;
      tokens_.push_back(Token{TokenKind::Name, std::string(src_.substr(p, e - p)), p, e, line});
      return e;
    }
    if (c == '\'' || c == '"') return lex_string(p, line);
    // Two-character operators are tried first, so "//" is one token and not two "/".
    static const char* const two[] = {"//", "**", "==", "!=", ">=", "<="};
    for (const char* op : two) {
      if (src_.compare(p, 2, op) == 0) {
        tokens_.push_back(Token{TokenKind::Operator, op, p, p + 2, line});
        return p + 2;
      }
    }
    // Any other character is an error, including a lone '!' (only "!=" is an operator).
    if (std::string_view("+-/*%~[](){}><=.:|,;").find(c) == std::string_view::npos) {
      return syntax_error(std::string("unexpected char '") + c + "'", p);
    }
    // Opening brackets push the closer they expect. A mismatched closer is an error, so "(]"
    // reports "unexpected ']', expected ')'".
    if (c == '(' || c == '[' || c == '{') {
      balance.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
    } else if (c == ')' || c == ']' || c == '}') {
      if (balance.empty()) return syntax_error(std::string("unexpected '") + c + "'", p);
      char expected = balance.back();
      balance.pop_back();
      if (expected != c) return syntax_error(std::string("unexpected '") + c + "', expected '" + expected + "'", p);
    }
    tokens_.push_back(Token{TokenKind::Operator, std::string(1, c), p, p + 1, line});
    return p + 1;
  }

  std::size_t digits(std::size_t p, bool (*ok)(char)) const {
    // Digits with single '_' separators between them.
    std::size_t e = p;
    while (e < src_.size() && (ok(src_[e]) || (src_[e] == '_' && e > p && e + 1 < src_.size() && ok(src_[e + 1])))) ++e;
    return e;
  }

  Result<std::size_t> lex_number(std::size_t p, std::uint32_t line) {
    auto is_bin = [](char c) { return c == '0' || c == '1'; };
    auto is_oct = [](char c) { return c >= '0' && c <= '7'; };
    auto is_hex = [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // A prefixed literal needs at least one digit after the prefix, optionally after one '_'.
    // Otherwise lexing falls back to decimal, so "0x" becomes the integer "0" followed by the name
    // "x".
    if (int base = integer_literal_base(src_.substr(p)); base != 10 && p + 2 < src_.size()) {
      std::size_t start = p + 2;
      if (start < src_.size() && src_[start] == '_') ++start;
      // The unary + turns each capture-less lambda into a function pointer, so the conditional has
      // one type.
      bool (*ok)(char) = base == 2 ? +is_bin : base == 8 ? +is_oct : +is_hex;
      std::size_t e = digits(start, ok);
      if (e > start) {
        tokens_.push_back(Token{TokenKind::Integer, std::string(src_.substr(p, e - p)), p, e, line});
        return e;
      }
    }
    std::size_t e = digits(p, is_digit);
    bool is_float = false;
    // Right after a '.', digits are an index (items.0.1), never a float.
    bool after_dot = p > 0 && src_[p - 1] == '.';
    // The fraction needs a digit right after the dot, so "1.x" is the integer 1, the operator '.'
    // and the name x.
    if (!after_dot && e + 1 < src_.size() && src_[e] == '.' && is_digit(src_[e + 1])) {
      e = digits(e + 1, is_digit);
      is_float = true;
    }
    // An exponent needs a digit after its optional sign. "1e" stays the integer "1" followed by
    // the name "e", while "2E+3" is one float token.
    if (!after_dot && e < src_.size() && (src_[e] == 'e' || src_[e] == 'E')) {
      std::size_t x = e + 1;
      if (x < src_.size() && (src_[x] == '+' || src_[x] == '-')) ++x;
      if (x < src_.size() && is_digit(src_[x])) {
        e = digits(x, is_digit);
        is_float = true;
      }
    }
    tokens_.push_back(Token{is_float ? TokenKind::Float : TokenKind::Integer, std::string(src_.substr(p, e - p)), p, e, line});
    return e;
  }

  // Decodes the usual backslash escapes as it reads. An unknown escape such as "\q" keeps its
  // backslash, and a backslash before a newline drops both. Up to three octal digits make one code
  // point, so "\12" is a newline.
  Result<std::size_t> lex_string(std::size_t p, std::uint32_t line) {
    char quote = src_[p];
    std::string out;
    std::size_t i = p + 1;
    while (i < src_.size() && src_[i] != quote) {
      if (src_[i] != '\\') {
        out += src_[i++];
        continue;
      }
      // A backslash as the last byte leaves the loop, and the check after it reports the string as
      // unterminated.
      if (i + 1 >= src_.size()) break;
      char e = src_[i + 1];
      i += 2;
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\n': break;
        case 'x':
        case 'u':
        case 'U': {
          std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          if (i + n > src_.size()) return bad_escape(p, e);
          char32_t cp = 0;
          for (std::size_t k = 0; k < n; ++k) {
            char h = src_[i + k];
            int d = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (d < 0) return bad_escape(p, e);
            cp = cp * 16 + static_cast<char32_t>(d);
          }
          if (cp > 0x10FFFF) return bad_escape(p, e);
          i += n;
          textutil::append_utf8(out, cp);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            char32_t cp = static_cast<char32_t>(e - '0');
            for (int k = 0; k < 2 && i < src_.size() && src_[i] >= '0' && src_[i] <= '7'; ++k) cp = cp * 8 + static_cast<char32_t>(src_[i++] - '0');
            textutil::append_utf8(out, cp);
          } else {
            out += '\\';
            out += e;
          }
      }
    }
    // An unterminated string is reported at its opening quote.
    if (i >= src_.size()) return syntax_error("unexpected char " + std::string(1, quote), p);
    // Newlines are normalised in the decoded text, so an escaped "\r" or "\r\n" also becomes "\n".
    tokens_.push_back(Token{TokenKind::String, normalize_newlines(out), p, i + 1, line});
    return i + 1;
  }

  Error bad_escape(std::size_t p, char e) {
    // Error at the opening quote with an empty message; the kind and the detail name the escape.
    Error err = syntax_error("", p);
    err.kind = ErrorKind::BadEscape;
    err.detail = std::string("truncated \\") + e + " escape";
    return err;
  }

  // A view: the source must outlive the lexer, while tokens copy their text out.
  std::string_view src_;
  LexerOptions options_;
  std::size_t pos_ = 0;
  std::vector<Token> tokens_;
  // line_count_ is the line at offset line_pos_; line_at advances both together.
  std::size_t line_pos_ = 0;
  std::uint32_t line_count_ = 1;
};

}  // namespace

int integer_literal_base(std::string_view text) {
  // Only the second character is checked, so "0x" with no digits still answers 16; lex_number
  // falls back to decimal in that case.
  if (text.size() < 2 || text[0] != '0') return 10;
  switch (text[1]) {
    case 'b': case 'B': return 2;
    case 'o': case 'O': return 8;
    case 'x': case 'X': return 16;
    default: return 10;
  }
}

Result<std::vector<Token>> tokenize(std::string_view source, const LexerOptions& options) {
  return Lexer(source, options).run();
}

}  // namespace jinja
