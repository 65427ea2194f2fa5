// Recursive-descent TOML 1.1 parser that records every byte of the input in the document:
// leading text, key and header text, value decor and line ends, so printing gives it back.
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>

#include "textutil/textutil.h"
#include "toml/key_path.h"
#include "toml/text.h"
#include "toml/toml.h"

namespace toml {

namespace {

// Thrown inside the parser only; parse() turns it into a ParseError.
struct Failure {
  // Human-readable reason; it becomes the result's error message unchanged.
  std::string message;
  // Byte offset into the parsed text. fail() clamps it to the text size, so a position past the
  // last byte is reported as the end.
  std::size_t offset;
};

// One simple key of a dotted key or header. The name is interned, and the span covers the raw key
// text, quotes included, so errors and printing can point at it.
struct KeyPart {
  SharedString name;
  Span span;
};

// Also used to find where a keyword, number or date ends: "truex" is not the boolean true, and
// "12ab" is not a number.
bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Precondition: is_hex_digit(c). (c | 0x20) folds 'A' to 'F' onto 'a' to 'f', so 'F' gives 15.
// Octal and binary digits take the first branch.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Control characters that may not appear in comments and strings (tab is allowed).
bool is_forbidden_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Validates the whole text once, so the byte-wise scanners may pass any byte of 0x80 or more as
// part of a well-formed sequence. Returns the offset of the first bad lead byte, or npos when the
// text is valid.
std::size_t invalid_utf8_offset(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // A stray continuation byte (0x80 to 0xBF) gets length 0. Lead bytes above 0xF4 are refused
    // next because they could only encode values past U+10FFFF.
    int length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (length == 0 || c > 0xf4 || i + length > text.size()) return i;
    // Keeps the payload bits of the lead byte. For length 3 the mask is 0x7f >> 3 = 0x0f.
    char32_t code = c & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return i;
      code = (code << 6) | (next & 0x3f);
    }
    // The smallest code point each length may encode. Anything below is an overlong form: C0 80
    // decodes to 0 with length 2 and is rejected. Surrogates are refused as well.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return i;
    i += length;
  }
  return std::string_view::npos;
}

// Precondition: month is 1 to 12, which parse_datetime checks before calling. With this leap rule
// 2000 and 2024 have a February 29, and 1900 does not.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Names the key path up to the part that clashed: count 2 of a.b.c gives a.b.
std::string dotted_name(const std::vector<KeyPart>& keys, std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(keys[i].name.get());
  return format_key_path(names);
}

// Keys and strings repeat from table to table: each is kept once. Open addressing over the shared
// strings themselves keeps the table at 8 bytes a slot.
class Interner {
 public:
  // Grows first whenever one more entry would fill more than half the slots, so probing always
  // meets an empty slot and ends. It also grows when the text is already present. With 16 slots
  // and 8 entries, the next call grows to 32. Equal texts come back as the same shared string.
  SharedString get(std::string_view text) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    SharedString& slot = slots_[slot_of(text)];
    if (!slot.is_set()) {
      slot = SharedString(std::string(text));
      ++count_;
    }
    return slot;
  }

 private:
  // Linear probing from the hash, stopping at the matching string or at the first empty slot,
  // which is where an insert goes. The mask works only because the size is a power of two. The
  // table must be non-empty, which get() ensures.
  std::size_t slot_of(std::string_view text) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>{}(text) & mask;; i = (i + 1) & mask) {
      if (!slots_[i].is_set() || slots_[i].get() == text) return i;
    }
  }

  // Doubles the table, starting at 16, and reinserts each string under the new mask. count_ stays
  // the same because nothing is added or dropped.
  void grow() {
    std::vector<SharedString> old(std::max<std::size_t>(16, slots_.size() * 2));
    std::swap(old, slots_);
    for (SharedString& text : old) {
      if (!text.is_set()) continue;
      std::size_t slot = slot_of(text.get());  // before the move empties `text`
      slots_[slot] = std::move(text);
    }
  }

  std::vector<SharedString> slots_;  // a power of two, at most half full
  // Number of filled slots, used only by the load check in get().
  std::size_t count_ = 0;
};

}  // namespace

// Reads text_ forward from pos_. Each step consumes what it recognises and throws Failure on the
// first error, which run_parser turns into the result's error.
class Parser {
 public:
  // text_ is initialised from source_, which is declared before it and so is already built. All
  // spans and error offsets are relative to text_.
  explicit Parser(TextRef source) : source_(std::move(source)), text_(source_.middle()) {}

  // Every byte from the end of one statement to the start of the next statement's key or header is
  // given to that line as its lead. What follows the last statement becomes trailing_, so printing
  // can reproduce the input.
  Document parse_document() {
    check_encoding();
    Document document;
    // check_encoding moves pos_ only past a byte order mark, so pos_ > 0 means a mark was present.
    // The mark stays out of every lead and of trailing_.
    document.byte_order_mark_ = pos_ > 0;
    Table* section = &document.root_;
    for (std::size_t lead_begin = pos_;; lead_begin = pos_) {
      skip_blank_lines();
      if (at_end()) {
        document.trailing_ = std::string(text_.substr(lead_begin));
        return document;
      }
      Line line;
      if (peek() == '[') {
        // A header becomes the section for the following key/value lines until the next header.
        section = &parse_header(document.root_, std::move(line), lead_begin);
      } else {
        parse_key_value_line(*section, std::move(line), lead_begin);
      }
    }
  }

  // Accepts one value with only spaces and tabs around it. A comment or line end after it fails.
  Value parse_lone_value() {
    check_encoding();
    skip_whitespace();
    Value value = parse_value(0);
    skip_whitespace();
    if (!at_end()) fail("expected the end of the value");
    return value;
  }

 private:
  [[noreturn]] void fail(std::string message) { fail(std::move(message), pos_); }
  [[noreturn]] void fail(std::string message, std::size_t offset) {
    throw Failure{std::move(message), std::min(offset, text_.size())};
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool starts_with(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  std::string_view slice(std::size_t begin) const { return text_.substr(begin, pos_ - begin); }

  // The character at the current position for a message: quoted, or its code for a control.
  std::string describe_char() const {
    // At the end peek() gives '\0', which is reported as U+0000.
    auto lead = static_cast<unsigned char>(peek());
    if (lead < 0x20 || lead == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", lead);
      return concat({"character ", code});
    }
    // The text is already validated, so the lead byte's length covers the whole UTF-8 sequence and
    // the quote shows a complete character.
    std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return concat({"character '", text_.substr(pos_, length), "'"});
  }

  // Must run before any other read. The size limit keeps the offsets that at() narrows to 32 bits
  // in range, and the UTF-8 check backs the scanners. A UTF-8 byte order mark is then skipped.
  void check_encoding() {
    if (text_.size() > kMaxTextSize) fail("the text is too large", 0);
    std::size_t bad = invalid_utf8_offset(text_);
    if (bad != std::string_view::npos) fail("the text is not valid UTF-8", bad);
    if (starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  void skip_whitespace() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }

  // A line end: LF or CRLF. Returns its length, 0 when there is none here.
  std::size_t newline_length() const {
    if (peek() == '\n') return 1;
    if (peek() == '\r' && peek(1) == '\n') return 2;
    return 0;
  }

  // Consumes from '#' up to the line end and leaves the line end for the caller. A lone CR is a
  // control character, so it fails here.
  void skip_comment() {
    if (peek() != '#') return;
    ++pos_;
    while (!at_end() && newline_length() == 0) {
      if (is_forbidden_control(static_cast<unsigned char>(peek()))) {
        fail("a control character is not allowed in a comment");
      }
      ++pos_;
    }
  }

  // Whitespace, comments and line ends: before a statement, inside arrays and inline tables.
  void skip_blank_lines() {
    // Ends with pos_ on the first byte that is not whitespace, a comment or a LF/CRLF line end.
    while (true) {
      skip_whitespace();
      skip_comment();
      std::size_t length = newline_length();
      if (length == 0) break;
      pos_ += length;
    }
    // A lone CR stops the loop as if it were content, and reporting it here gives a clearer
    // message than the caller would.
    if (peek() == '\r') fail("a carriage return must be followed by a line feed");
  }

  // After a key = value or a header: whitespace and a comment, then the line end. Returns where
  // the line end starts.
  std::size_t finish_line(Line& line) {
    skip_whitespace();
    skip_comment();
    // tail_end follows the trailing comment, so the caller can keep trailing whitespace and
    // comment apart from the line end.
    std::size_t tail_end = pos_;
    std::size_t length = newline_length();
    // The end of the text is accepted in place of a line end and is recorded as an empty newline.
    if (length == 0 && !at_end()) {
      fail(peek() == '\r' ? "a carriage return must be followed by a line feed"
                          : "expected the end of the line");
    }
    // Stores "", "\n" or "\r\n", so the same ending is printed back.
    line.set_newline(text_.substr(pos_, length));
    pos_ += length;
    return tail_end;
  }

  // Offsets into the source; check_encoding keeps the text within 32 bits.
  static std::uint32_t at(std::size_t offset) { return static_cast<std::uint32_t>(offset); }

  // ----- keys -----

  KeyPart parse_simple_key() {
    std::size_t begin = pos_;
    KeyPart part;
    // Quoted keys go through the string parsers, so escapes work and the name is the decoded text.
    // An empty quoted key "" is accepted.
    if (peek() == '"' || peek() == '\'') {
      if (starts_with("\"\"\"") || starts_with("'''")) fail("a key can't be a multi-line string");
      part.name = interned(peek() == '"' ? parse_basic_string() : parse_literal_string());
    } else {
      while (is_bare_key_char(peek())) ++pos_;
      if (pos_ == begin) {
        // Separates a missing key at a line end or at the end of the text from an unexpected
        // character.
        if (at_end() || newline_length() > 0) fail("expected a key");
        fail(concat({"unexpected ", describe_char(), " where a key should be"}));
      }
      part.name = interned(slice(begin));
    }
    part.span = {begin, pos_};
    return part;
  }

  SharedString interned(std::string_view text) { return interned_.get(text); }

  // depth counts the keys already above this path (the section's path, or the nesting of inline
  // values), so kMaxDepth bounds the full path.
  std::vector<KeyPart> parse_key_path(std::size_t depth) {
    std::vector<KeyPart> keys;
    while (true) {
      keys.push_back(parse_simple_key());
      if (depth + keys.size() > kMaxDepth) fail("keys are nested too deeply", keys.back().span.begin);
      // Whitespace may surround dots, as in "a . b". When no dot follows, pos_ is put back so
      // callers see the key end at its last character.
      std::size_t before_dot = pos_;
      skip_whitespace();
      if (peek() != '.') {
        pos_ = before_dot;
        return keys;
      }
      ++pos_;
      skip_whitespace();
    }
  }

  // ----- statements -----

  Table& parse_header(Table& root, Line line, std::size_t lead_begin) {
    std::size_t begin = pos_;
    // Only "[[" with no space between makes an array-of-tables header. In "[ [a]]" the second '['
    // fails as a key.
    bool array = peek(1) == '[';
    pos_ += array ? 2 : 1;
    skip_whitespace();
    std::vector<KeyPart> keys = parse_key_path(0);
    skip_whitespace();
    if (array ? !starts_with("]]") : peek() != ']') {
      fail(array ? "expected ']]' at the end of the table header" : "expected ']' at the end of the table header");
    }
    pos_ += array ? 2 : 1;
    Span span{begin, pos_};
    std::size_t tail_end = finish_line(line);
    // Splits the line into lead text, header text and tail (whitespace and comment), all as
    // offsets into the source.
    line.keep_source(source_, at(lead_begin), at(begin), at(span.end), at(tail_end));

    Table* parent = &root;
    // Every key but the last names a parent table, made implicitly if missing.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) parent = &header_parent(*parent, keys, i);
    const KeyPart& last = keys.back();
    Entry* existing = parent->find(last.name);
    Table* table = nullptr;
    if (array) {
      // Each [[x]] appends a fresh table to the array, creating the array on first use. The fresh
      // table becomes the section.
      if (existing == nullptr) {
        existing = &parent->append(last.name, last.span, Item(ArrayOfTables()));
      } else if (existing->item().array_of_tables() == nullptr) {
        fail(concat({"'", dotted_name(keys, keys.size()), "' is already defined and is not an array of tables"}),
             last.span.begin);
      }
      ArrayOfTables& tables = *existing->item().array_of_tables();
      tables.tables_.push_back(Table(Table::Origin::Header));
      table = &tables.tables_.back();
      table->array_element_ = true;
    } else if (existing == nullptr) {
      table = existing_table(parent->append(last.name, last.span, Item(Table(Table::Origin::Header))));
    } else {
      table = existing->item().table();
      // A table made implicitly by an earlier header's path may be defined once by its own header.
      // Any other existing table, or a value, is a redefinition.
      if (table == nullptr || !table->is_implicit()) {
        fail(concat({"table '", dotted_name(keys, keys.size()), "' is defined more than once"}), last.span.begin);
      }
    }
    // This also turns a promoted implicit table into a header table.
    table->origin_ = Table::Origin::Header;
    table->header_ = std::move(line);
    table->header_.set_key_span(span);
    table->path_ = extend_path(parent->path_, last.name);
    // For a header table, the owner depth is its own path length: [a.b] gives 2.
    table->owner_depth_ = static_cast<std::uint32_t>(path_size(table->path_));
    return *table;
  }

  static Table* existing_table(Entry& entry) { return entry.item().table(); }

  // The table that key i of a header names, created implicitly when missing.
  Table& header_parent(Table& parent, const std::vector<KeyPart>& keys, std::size_t i) {
    Entry* entry = parent.find(keys[i].name);
    if (entry == nullptr) {
      Table child(Table::Origin::Implicit);
      child.header_.set_key_span(keys[i].span);
      child.path_ = extend_path(parent.path_, keys[i].name);
      child.owner_depth_ = static_cast<std::uint32_t>(path_size(child.path_));
      return *existing_table(parent.append(keys[i].name, keys[i].span, Item(std::move(child))));
    }
    if (Table* table = entry->item().table()) return *table;
    // When the key names an array of tables, the header nests under its latest element: after
    // [[a]] and [[a]], a header [a.b] goes into the second a.
    if (ArrayOfTables* tables = entry->item().array_of_tables()) return (*tables)[tables->size() - 1];
    fail(concat({"'", dotted_name(keys, i + 1), "' is a value, not a table"}), keys[i].span.begin);
  }

  void parse_key_value_line(Table& section, Line line, std::size_t lead_begin) {
    std::size_t key_begin = pos_;
    // Counting from the section's path length makes a header and a dotted key below it share one
    // depth limit.
    std::vector<KeyPart> keys = parse_key_path(path_size(section.path_));
    std::size_t after_key = pos_;
    skip_whitespace();
    // Records lead, key start, key end and the position after the whitespace before '='.
    line.keep_source(source_, at(lead_begin), at(key_begin), at(after_key), at(pos_));
    if (peek() != '=') fail("expected '=' after the key");
    ++pos_;
    std::size_t before_value = pos_;
    skip_whitespace();
    Value value = parse_value(0);
    std::size_t after_value = pos_;
    // For "a = 1  # c\n", before_value is 3 and the value starts at 4, giving a prefix of 1.
    // after_value is 5 and finish_line returns 10, giving a suffix of 5 ("  # c").
    add_decor(value, before_value, finish_line(line) - after_value);
    // The line is finished before the value is placed, so a bad line end is reported ahead of a
    // duplicate key.
    Entry& entry = define_value(section, keys, std::move(value));
    line.set_key_span(keys.back().span);
    entry.line_ = std::move(line);
  }

  // Puts a value under a dotted key path, creating the tables the dots name.
  Entry& define_value(Table& section, const std::vector<KeyPart>& keys, Value&& value) {
    Table* table = &section;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      Entry* entry = table->find(keys[i].name);
      if (entry == nullptr) {
        Table child(Table::Origin::Dotted);
        child.header_.set_key_span(keys[i].span);
        child.path_ = extend_path(table->path_, keys[i].name);
        // Dotted tables take their owner depth from the nearest non-dotted table. In section [a]
        // (depth 1), "b.c.d = 1" gives b and c an owner depth of 1.
        child.owner_depth_ = table->is_dotted() ? table->owner_depth_ : static_cast<std::uint32_t>(path_size(table->path_));
        entry = &table->append(keys[i].name, keys[i].span, Item(std::move(child)));
      } else if (entry->item().table() == nullptr || !entry->item().table()->is_dotted()) {
        fail(concat({"'", dotted_name(keys, i + 1), "' is already defined; dotted keys can't add to it"}),
             keys[i].span.begin);
      }
      table = entry->item().table();
    }
    const KeyPart& last = keys.back();
    if (table->find(last.name) != nullptr) {
      fail(concat({"duplicate key '", dotted_name(keys, keys.size()), "'"}), last.span.begin);
    }
    return table->append(last.name, last.span, Item(std::move(value)));
  }

  // ----- values -----

  Value parse_value(std::size_t depth) {
    // depth counts the arrays and inline tables around this value, which bounds recursion.
    if (depth > kMaxDepth) fail("values are nested too deeply");
    std::size_t begin = pos_;
    Value value;
    char c = peek();
    if (c == '"') {
      value.set_string(interned(starts_with("\"\"\"") ? parse_multiline_basic_string() : parse_basic_string()));
    } else if (c == '\'') {
      value.set_string(interned(starts_with("'''") ? parse_multiline_literal_string() : parse_literal_string()));
    } else if (c == '[') {
      parse_array(value, depth);
    } else if (c == '{') {
      parse_inline_table(value, depth);
    } else if (starts_with("true") && !is_bare_key_char(peek(4))) {
      value.set_bool(true);
      pos_ += 4;
    } else if (starts_with("false") && !is_bare_key_char(peek(5))) {
      value.set_bool(false);
      pos_ += 5;
    } else if (looks_like_date() || looks_like_time()) {
      value.set_datetime(parse_datetime());
    } else if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
      parse_number(value);
    } else if (at_end() || newline_length() > 0 || c == '#') {
      fail("expected a value");
    } else {
      fail(concat({"unexpected ", describe_char(), " where a value should be"}));
    }
    // The span covers only the value's own text. Surrounding blanks are added as decor by the
    // caller.
    value.keep_source(source_, Span{begin, pos_});
    return value;
  }

  // The whitespace and comments from `prefix_begin` to the value, and `suffix_size` bytes after it.
  static void add_decor(Value& value, std::size_t prefix_begin, std::size_t suffix_size) {
    // The prefix is counted back from the value's start, and the suffix forward from its end.
    value.keep_decor(value.span()->begin - prefix_begin, suffix_size);
  }

  void parse_array(Value& value, std::size_t depth) {
    Value::ArrayContent& array = value.set_array({});
    ++pos_;
    parse_elements(array, depth);
    array.elements.shrink_to_fit();  // a parsed array seldom grows: no room is kept for more
  }

  // A ']' at the top of the loop means the array is empty or the last item read was a comma: "[1,
  // 2,]" sets trailing_comma, "[ ]" does not.
  void parse_elements(Value::ArrayContent& array, std::size_t depth) {
    bool after_comma = false;
    while (true) {
      std::size_t prefix_begin = pos_;
      skip_blank_lines();
      if (peek() == ']') {
        // Blank text before ']' that follows no element is kept on the array itself.
        Value::keep_trailing(array, std::string(slice(prefix_begin)));
        array.trailing_comma = after_comma;
        ++pos_;
        return;
      }
      // Rejects a comma with no value before it, as in "[,1]" or "[1,,2]".
      if (peek() == ',') fail("expected a value before ','");
      Value element = parse_value(depth + 1);
      std::size_t suffix_begin = pos_;
      skip_blank_lines();
      // The element's prefix runs from just after '[' or ',' to the value. Its suffix runs from
      // the value to the next ',' or ']'.
      add_decor(element, prefix_begin, pos_ - suffix_begin);
      array.elements.push_back(std::move(element));
      if (peek() == ']') {
        ++pos_;
        return;
      }
      if (peek() != ',') fail(at_end() ? "unterminated array" : "expected ',' or ']' in the array");
      ++pos_;
      after_comma = true;
    }
  }


  void parse_inline_table(Value& value, std::size_t depth) {
    Table table(Table::Origin::Inline);
    ++pos_;
    while (true) {
      // Line ends and comments are accepted between entries and after a trailing comma. No decor
      // is kept for entries; the span parse_value keeps for the whole table covers their text.
      skip_blank_lines();
      if (peek() == '}') break;
      if (peek() == ',') fail("expected a key before ','");
      // Key depth starts at the nesting depth, so deep inline values and their keys share
      // kMaxDepth.
      std::vector<KeyPart> keys = parse_key_path(depth);
      skip_whitespace();
      if (peek() != '=') fail("expected '=' after the key");
      ++pos_;
      skip_whitespace();
      Value entry_value = parse_value(depth + 1);
      // Dotted keys here build dotted subtables of this inline table, and duplicates fail just as
      // at top level.
      define_value(table, keys, std::move(entry_value));
      skip_blank_lines();
      if (peek() == '}') break;
      if (peek() != ',') fail(at_end() ? "unterminated inline table" : "expected ',' or '}' in the inline table");
      ++pos_;
    }
    ++pos_;
    value.set_inline_table(std::move(table));
  }

  // ----- strings -----

  void check_string_char(std::string_view what) {
    if (at_end()) fail(concat({"unterminated ", what}));
    auto c = static_cast<unsigned char>(peek());
    if (c == '\n' || (c == '\r' && peek(1) == '\n')) fail(concat({"a line break is not allowed in a ", what}));
    if (is_forbidden_control(c)) fail(concat({"a control character is not allowed in a ", what}));
  }

  // No escapes: the bytes between the quotes are copied as they are.
  std::string parse_literal_string() {
    ++pos_;
    std::size_t begin = pos_;
    while (peek() != '\'') {
      check_string_char("string");
      ++pos_;
    }
    std::string text(slice(begin));
    ++pos_;
    return text;
  }

  std::string parse_basic_string() {
    ++pos_;
    std::string text;
    while (peek() != '"') {
      check_string_char("string");
      if (peek() == '\\') {
        parse_escape(text);
      } else {
        // Bytes of multi-byte UTF-8 characters are 0x80 or more, so they pass the control check
        // and are copied unchanged.
        text += peek();
        ++pos_;
      }
    }
    ++pos_;
    return text;
  }

  // A run of 3 to 5 closing quotes ends a multi-line string; 1 or 2 extra are content.
  bool multiline_end(char quote, std::string& text) {
    // For content a followed by four quotes, the run is 4: one quote is appended, giving "a'", and
    // all four are consumed. Runs of 1 or 2 return false, and the caller takes one quote at a
    // time.
    std::size_t run = 0;
    while (peek(run) == quote) ++run;
    if (run < 3) return false;
    // The reported offset is the sixth quote.
    if (run > 5) fail("too many quotes at the end of a multi-line string", pos_ + 5);
    text.append(run - 3, quote);
    pos_ += run;
    return true;
  }

  // Only the one line end right after the opening delimiter is dropped.
  void skip_first_newline() { pos_ += newline_length(); }

  void take_multiline_char(std::string& text) {
    // Line ends are kept as written, so CRLF stays CRLF in the value.
    if (std::size_t length = newline_length()) {
      text.append(text_.substr(pos_, length));
      pos_ += length;
      return;
    }
    if (at_end()) fail("unterminated multi-line string");
    if (is_forbidden_control(static_cast<unsigned char>(peek()))) {
      fail("a control character is not allowed in a multi-line string");
    }
    text += peek();
    ++pos_;
  }

  std::string parse_multiline_literal_string() {
    pos_ += 3;
    skip_first_newline();
    std::string text;
    while (!multiline_end('\'', text)) take_multiline_char(text);
    return text;
  }

  std::string parse_multiline_basic_string() {
    pos_ += 3;
    skip_first_newline();
    std::string text;
    while (!multiline_end('"', text)) {
      if (peek() != '\\') {
        take_multiline_char(text);
      } else if (!skip_line_ending_backslash()) {
        parse_escape(text);
      }
    }
    return text;
  }

  // A backslash that ends a line swallows the line end and the blank space after it.
  bool skip_line_ending_backslash() {
    std::size_t after = pos_ + 1;
    while (after < text_.size() && (text_[after] == ' ' || text_[after] == '\t')) ++after;
    std::size_t saved = pos_;
    pos_ = after;
    if (newline_length() == 0) {
      pos_ = saved;
      return false;
    }
    while (true) {
      skip_whitespace();
      std::size_t length = newline_length();
      if (length == 0) return true;
      pos_ += length;
    }
  }

  char32_t parse_hex_escape(int digits) {
    // parse_escape has already moved past the backslash and the letter, so begin is the backslash.
    std::size_t begin = pos_ - 2;
    char32_t code = 0;
    // Eight digits give at most 0xFFFFFFFF, which fits in char32_t, so the range check sees the
    // full value.
    for (int i = 0; i < digits; ++i) {
      if (!is_hex_digit(peek())) fail(concat({"expected ", std::to_string(digits), " hexadecimal digits in the escape"}), begin);
      code = code * 16 + hex_value(peek());
      ++pos_;
    }
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) fail("the escape is not a Unicode scalar value", begin);
    return code;
  }

  void parse_escape(std::string& text) {
    std::size_t begin = pos_;
    ++pos_;
    // At the end of the text peek() gives '\0', which falls to the default case.
    char c = peek();
    ++pos_;
    switch (c) {
      case 'b': text += '\b'; return;
      case 't': text += '\t'; return;
      case 'n': text += '\n'; return;
      case 'f': text += '\f'; return;
      case 'r': text += '\r'; return;
      case 'e': text += '\x1b'; return;
      case '"': text += '"'; return;
      case '\\': text += '\\'; return;
      // \x takes exactly two hex digits, so \x41 gives 'A'.
      case 'x': textutil::append_utf8(text, parse_hex_escape(2)); return;
      case 'u': textutil::append_utf8(text, parse_hex_escape(4)); return;
      case 'U': textutil::append_utf8(text, parse_hex_escape(8)); return;
      default: fail("invalid escape sequence in a string", begin);
    }
  }

  // ----- numbers -----

  // Digits with single underscores between them; returns them without underscores.
  std::string take_digits(bool (*is_valid)(char), std::string_view what) {
    std::string digits;
    std::size_t begin = pos_;
    while (true) {
      if (!is_valid(peek())) fail(concat({"expected a digit in the ", what}));
      while (is_valid(peek())) digits += text_[pos_++];
      if (peek() != '_') break;
      ++pos_;
    }
    if (digits.empty()) fail(concat({"expected a digit in the ", what}), begin);
    return digits;
  }

  void parse_number(Value& value) {
    std::size_t begin = pos_;
    bool negative = peek() == '-';
    bool sign = negative || peek() == '+';
    if (sign) ++pos_;
    // The sign was already consumed, so "-inf" gives negative infinity and "+nan" gives NaN.
    if (starts_with("inf") || starts_with("nan")) {
      double special = starts_with("inf") ? std::numeric_limits<double>::infinity()
                                          : std::numeric_limits<double>::quiet_NaN();
      pos_ += 3;
      value.set_float(negative ? -special : special);
      expect_number_end();
      return;
    }
    // Prefixed integers take no sign: "+0x1" reads "0" and then fails at 'x' in expect_number_end.
    if (!sign && peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
      parse_prefixed_integer(value);
      return;
    }
    std::string digits = take_digits(is_digit, "number");
    // "0" and "0.5" pass; "01" and "007.5" fail.
    if (digits.size() > 1 && digits[0] == '0') fail("a number can't have leading zeros", begin);
    bool is_float = peek() == '.' || peek() == 'e' || peek() == 'E';
    if (!is_float) {
      expect_number_end();
      value.set_integer(decimal_integer(digits, negative, begin));
      return;
    }
    // A leading '+' is left out because std::from_chars does not accept it. The underscores are
    // already gone.
    std::string number = (negative ? "-" : "") + digits;
    if (peek() == '.') {
      ++pos_;
      number += '.' + take_digits(is_digit, "fraction");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      number += 'e';
      if (peek() == '+' || peek() == '-') number += text_[pos_++];
      number += take_digits(is_digit, "exponent");
    }
    expect_number_end();
    value.set_float(to_double(number));
  }

  static double to_double(const std::string& number) {
    double result = 0;
    // On result_out_of_range, from_chars leaves result untouched. The sign and an "e-" then choose
    // the value: "1e400" becomes infinity and "-1e-400" becomes -0.0.
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (error == std::errc::result_out_of_range) {
      bool tiny = number.find("e-") != std::string::npos;
      double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
      result = number[0] == '-' ? -magnitude : magnitude;
    }
    return result;
  }

  void expect_number_end() {
    // Catches text run into a number, such as "1a", "1e5.2", "1+2" or "123:4".
    if (is_bare_key_char(peek()) || peek() == '.' || peek() == '+' || peek() == ':') {
      fail("invalid number");
    }
  }

  std::int64_t decimal_integer(const std::string& digits, bool negative, std::size_t begin) {
    std::uint64_t magnitude = 0;
    // The magnitude of INT64_MIN is one more than INT64_MAX. The check is the floor form of
    // magnitude * 10 + digit <= limit, so 9223372036854775808 passes only when negative.
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (char d : digits) {
      std::uint64_t digit = d - '0';
      if (magnitude > (limit - digit) / 10) fail("the integer is too large for 64 bits", begin);
      magnitude = magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic and then converting gives INT64_MIN for the largest
    // magnitude without signed overflow.
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }

  void parse_prefixed_integer(Value& value) {
    std::size_t begin = pos_;
    char base_char = peek(1);
    pos_ += 2;
    int base = base_char == 'x' ? 16 : base_char == 'o' ? 8 : 2;
    // Unary + turns the captureless lambdas into function pointers, so all branches of the
    // conditional share is_hex_digit's type.
    auto valid = base == 16 ? is_hex_digit
                 : base == 8 ? +[](char c) { return c >= '0' && c <= '7'; }
                             : +[](char c) { return c == '0' || c == '1'; };
    std::string digits = take_digits(valid, "number");
    expect_number_end();
    std::uint64_t result = 0;
    for (char d : digits) {
      // hex_value also serves octal and binary digits, which are all '0' to '7'.
      std::uint64_t digit = hex_value(d);
      // With no sign allowed, the limit is INT64_MAX: 0x7FFFFFFFFFFFFFFF fits, and
      // 0x8000000000000000 fails.
      if (result > (9223372036854775807ull - digit) / base) fail("the integer is too large for 64 bits", begin);
      result = result * base + digit;
    }
    value.set_integer(static_cast<std::int64_t>(result));
  }

  // ----- dates and times -----

  bool digits_at(std::size_t offset, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit(peek(offset + i))) return false;
    }
    return true;
  }
  bool looks_like_date() const { return digits_at(0, 4) && peek(4) == '-'; }
  bool looks_like_time() const { return digits_at(0, 2) && peek(2) == ':'; }

  // Takes exactly count digits, so "7:32" fails for the hour.
  int take_number(std::size_t count, std::string_view what) {
    if (!digits_at(0, count)) fail(concat({"expected ", std::to_string(count), " digits for the ", what}));
    int result = 0;
    for (std::size_t i = 0; i < count; ++i) result = result * 10 + (text_[pos_++] - '0');
    return result;
  }

  void expect_char(char c, std::string_view what) {
    if (peek() != c) fail(concat({"expected '", std::string(1, c), "' in the ", what}));
    ++pos_;
  }

  DateTime parse_datetime() {
    std::size_t begin = pos_;
    DateTime result;
    if (looks_like_date()) {
      result.has_date = true;
      result.year = take_number(4, "year");
      expect_char('-', "date");
      result.month = take_number(2, "month");
      expect_char('-', "date");
      result.day = take_number(2, "day");
      // The month is range-checked first because days_in_month indexes by month. 2023-02-29 fails
      // here.
      if (result.month < 1 || result.month > 12 || result.day < 1 ||
          result.day > days_in_month(result.year, result.month)) {
        fail("not a real calendar date", begin);
      }
      // A space counts as the separator only when a time follows, so "1979-05-27 # note" stays a
      // date.
      bool separator = peek() == 'T' || peek() == 't' || (peek() == ' ' && digits_at(1, 2) && peek(3) == ':');
      if (!separator) {
        expect_datetime_end();
        return result;
      }
      ++pos_;
    }
    parse_time(result);
    // An offset is read only after a date. A lone time is local, so "07:32:00Z" fails in
    // expect_datetime_end at 'Z'.
    if (result.has_date) parse_offset(result);
    expect_datetime_end();
    return result;
  }

  void parse_time(DateTime& result) {
    std::size_t begin = pos_;
    result.has_time = true;
    result.hour = take_number(2, "hour");
    expect_char(':', "time");
    result.minute = take_number(2, "minute");
    // Seconds are optional: "07:32" is accepted with has_seconds false and second left as it was.
    if (peek() == ':') {
      ++pos_;
      result.has_seconds = true;
      result.second = take_number(2, "seconds");
      if (peek() == '.') {
        ++pos_;
        std::size_t fraction_begin = pos_;
        while (is_digit(peek())) ++pos_;
        if (pos_ == fraction_begin) fail("expected digits after the decimal point");
        // The fractional digits are kept as text, with any number of digits.
        result.fraction = std::string(slice(fraction_begin));
      }
    }
    // Seconds up to 60 allow a leap second.
    if (result.hour > 23 || result.minute > 59 || result.second > 60) fail("not a valid time of day", begin);
  }

  void parse_offset(DateTime& result) {
    if (peek() == 'Z' || peek() == 'z') {
      ++pos_;
      result.has_offset = true;
      result.offset_is_z = true;
      return;
    }
    if (peek() != '+' && peek() != '-') return;
    std::size_t begin = pos_;
    int sign = peek() == '-' ? -1 : 1;
    ++pos_;
    int hours = take_number(2, "offset hours");
    expect_char(':', "offset");
    int minutes = take_number(2, "offset minutes");
    if (hours > 23 || minutes > 59) fail("not a valid time offset", begin);
    result.has_offset = true;
    // "-05:30" gives -(5 * 60 + 30) = -330.
    result.offset_minutes = sign * (hours * 60 + minutes);
  }

  void expect_datetime_end() {
    if (is_bare_key_char(peek()) || peek() == '.' || peek() == ':' || peek() == '+') fail("invalid date or time");
  }

  // Owns the text that text_ views and that kept spans refer to.
  TextRef source_;
  Interner interned_;
  std::string_view text_;
  std::size_t pos_ = 0;
};

namespace {

// Runs one parse; a failure becomes the result's error.
template <class Result, class Parse>
Result run_parser(Parse parse) {
  Result result;
  try {
    parse(result);
  } catch (const Failure& failure) {
    // Only Failure is caught. Other exceptions leave run_parser, and the document or value is
    // assigned only when parsing finished.
    result.error = {failure.message, failure.offset};
  }
  return result;
}

}  // namespace

ParseResult parse(std::string_view text) { return parse_adopting(std::string(text)); }

// Takes the text by value and moves it into the source, so spans refer to the parser's own copy.
ParseResult parse_adopting(std::string text) {
  return run_parser<ParseResult>([&](ParseResult& result) {
    result.document = Parser(TextRef::source(std::move(text))).parse_document();
  });
}

ValueResult parse_value(std::string_view text) {
  return run_parser<ValueResult>([&](ValueResult& result) {
    // The lone value is parsed from a private copy of the text.
    result.value = Parser(TextRef::source(std::string(text))).parse_lone_value();
  });
}

}  // namespace toml
