// TOML 1.1 reader and format-keeping editor (namespace toml, library qel_toml).
//
// Reading
//   toml::ParseResult r = toml::parse(text);                // a std::string moved in becomes the
//                                                          // document's source, else it is copied
//   if (!r) { r.error.message; r.error.offset; }          // syntax error: message + byte offset
//   const toml::Table& root = r.document->root();
//   for (const toml::Entry& e : root) {                    // order of first appearance
//     e.key();  e.key_span();                              // decoded key, where it was written
//     const toml::Item& item = e.item();
//     item.kind();                                         // Kind::String ... Kind::ArrayOfTables
//     item.span();                                         // the value, or the table's header
//     item.text();                                         // the editor's own text of the item
//   }
//   Table::find(key) gives the Entry (key, key span, item); Table::get(key) the Item. An Item is
//   a Value, a Table or an ArrayOfTables (item.value(), item.table(), item.array_of_tables()).
//   A Value gives its content through as_string(), as_integer(), as_float(), as_bool(),
//   as_datetime(), as_array() and as_inline_table() (null / nullopt for another kind); repr() is
//   the value as written. item.text() of a value is repr() with its decor: the whitespace before
//   it and the whitespace and same-line comment after it; of a table, its key lines as printed.
//   A DateTime says which of date, time, seconds and offset were written; an impossible calendar
//   date is a syntax error. Spans are byte offsets into the text an item was parsed from; items
//   made by the program have none. toml::parse_value reads one value alone, such as
//   '["en", "fi"]'.
//
//   Tables are written with a [header] (has_header()), made implicitly by a longer header such
//   as [a.b] for a (is_implicit()), or made by dotted keys such as a.b = 1 (is_dotted()). Inline
//   tables are values; their content is a Table read through Value::as_inline_table() and is not
//   edited in place (copy it into a Table to make it one). Duplicate keys, redefined tables,
//   integers outside 64 bits, invalid UTF-8, nesting deeper than kMaxDepth and texts longer
//   than kMaxTextSize are syntax errors.
//
// Editing (the document prints back byte for byte where nothing changed)
//   Table::set(key, value)      an existing value is replaced where it stands, keeping the
//                               whitespace and comment around it; a new key goes after the
//                               table's last key = value line, with that line's indentation and
//                               line ending; without one, right after the table's header (at the
//                               top of the document for the root; an implicit table gets a
//                               [header] of its own after the rest of the document).
//   Table::insert(key, item)    puts an item in whole, its own decor included (a value without
//                               a prefix gets one space after '='); tables and arrays of tables
//                               get [headers] after the rest of the document.
//                               Items and tables copy deeply, so they can come from another
//                               document.
//   Table::remove(key)          drops a key with its lines and the comments above them.
//   Table::sort_entries(less)   stable reorder of a table's items: key = value lines (with the
//                               comments above them) trade places; [headers] keep their order.
//                               An order that holds already changes nothing.
//   Entry::leading()            the blank lines and comments above a key's line or header.
//   Value::decor()              whitespace before a value, whitespace and comment after it;
//                               Value::set(other) replaces the content and keeps this decor.
//   Value::as_array()           elements can be replaced, added or given new decor;
//                               set_trailing(text, comma) shapes the array's closing bracket.
//   Document::to_string()       the document as text.
//
//   Value::string(text) writes a string in its plainest form: "basic", 'literal',
//   """multi-line""", '''multi-line literal''', or a basic string with escapes (tabs as \t in
//   every basic form); Value::basic_string(text) always the one-line basic form; Value::integer,
//   Value::floating, Value::boolean and Value::array (one line: ["a", "b"]) make the others.
//   Documents are plain values: reading one from several threads at once is safe.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace toml {

// Arrays, inline tables and key paths nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 512;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Texts are at most this long, so that the model keeps its offsets in 32 bits.
inline constexpr std::size_t kMaxTextSize = 0xFFFFFFFE;

// A span as the model keeps it: half the size of an optional Span.
class StoredSpan {
 public:
  StoredSpan() = default;
  StoredSpan(Span span) : StoredSpan(std::optional<Span>(span)) {}
  StoredSpan(std::optional<Span> span)
      : begin_(span ? static_cast<std::uint32_t>(span->begin) : kNone),
        end_(span ? static_cast<std::uint32_t>(span->end) : 0) {}
  std::optional<Span> get() const {
    if (begin_ == kNone) return std::nullopt;
    return Span{begin_, end_};
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::uint32_t begin_ = kNone;
  std::uint32_t end_ = 0;
};

// A rarely used or large part kept out of line and copied deeply, so that the common objects
// stay small. Empty until given a value.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  explicit Boxed(T value) : owned_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : owned_(other.owned_ ? std::make_unique<T>(*other.owned_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) owned_ = other.owned_ ? std::make_unique<T>(*other.owned_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  T* get() const { return owned_.get(); }
  T& emplace(T value) {
    owned_ = std::make_unique<T>(std::move(value));
    return *owned_;
  }
  void reset() { owned_.reset(); }

 private:
  std::unique_ptr<T> owned_;
};

enum class Kind : std::uint8_t {
  None,
  String,
  Integer,
  Float,
  Boolean,
  DateTime,
  Array,
  InlineTable,
  Table,
  ArrayOfTables,
};

struct DateTime {
  bool has_date = false;
  bool has_time = false;
  bool has_seconds = false;
  bool has_offset = false;
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::string fraction;  // digits after the decimal point, as written; empty without
  bool offset_is_z = false;
  int offset_minutes = 0;  // east of UTC; 0 for "Z"
};

// Whitespace and comments that print before and after a value.
struct Decor {
  std::string prefix;
  std::string suffix;
};

// The reference count of a block shared through CountedRef, one for the handle that made it.
// Atomic (a copy adds with relaxed order, a release subtracts with acquire-release order): handles
// to one block may be copied and dropped on several threads at once, as reading a document does.
struct RefCount {
  std::atomic<std::uint32_t> refs{1};
};

// A handle to a block that derives from RefCount: copies share the block, and the last one
// released deletes it. Copying and releasing are defined and instantiated for each block in the
// library's source, where the block's type is complete, so that the blocks stay private to it.
template <class Block>
class CountedRef {
 public:
  CountedRef() = default;
  explicit CountedRef(Block* block) : block_(block) {}  // takes over a new block
  CountedRef(const CountedRef& other);
  CountedRef(CountedRef&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  CountedRef& operator=(CountedRef other) noexcept {
    swap(other);
    return *this;
  }
  ~CountedRef() {
    if (block_ != nullptr) release();  // moved-from handles are common and cost no call
  }
  void swap(CountedRef& other) noexcept { std::swap(block_, other.block_); }
  Block* get() const { return block_; }
  Block* operator->() const { return block_; }

 private:
  void release();
  Block* block_ = nullptr;
};

// An immutable string shared by reference count, so that the keys and strings a document
// repeats are kept once.
class SharedString {
 public:
  SharedString() = default;
  SharedString(std::string text);
  const std::string& get() const;
  operator std::string_view() const { return get(); }
  bool is_set() const { return block_.get() != nullptr; }

 private:
  struct Block;
  CountedRef<Block> block_;
};

struct KeyPath;

// A table's keys from the root, shared by reference count between a table and the tables below
// it, so that making a table one level deeper costs one node whatever the depth.
class KeyPathPtr {
 public:
  // One key more.
  KeyPathPtr extended(SharedString key) const;
  const KeyPath* get() const { return node_.get(); }
  const KeyPath* operator->() const { return node_.get(); }

 private:
  CountedRef<KeyPath> node_;
};

// Where a line stands among the document's lines when it is printed.
struct Position {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  friend auto operator<=>(const Position&, const Position&) = default;
};

// The text that values and lines print. A parsed document's source is one block shared by
// everything parsed from it, which keeps spans into it; a value or line that the program made or
// edited has a block of its own, never shared, holding its middle and decor apart and its line's
// position.
class TextRef {
 public:
  TextRef() = default;
  static TextRef source(std::string text);
  static TextRef own(std::string middle, Decor decor);
  TextRef(const TextRef& other);  // shares a source, copies an own block
  TextRef(TextRef&& other) noexcept = default;
  TextRef& operator=(TextRef other) noexcept {
    block_.swap(other.block_);
    return *this;
  }

  bool is_source() const;
  bool is_own() const { return is_set() && !is_source(); }
  bool is_set() const { return block_.get() != nullptr; }
  // Of a source.
  std::string_view slice(std::uint32_t begin, std::uint32_t end) const;
  // Of an own block.
  std::string& middle() const;
  Decor& decor() const;
  Position& position() const;

 private:
  struct Block;
  CountedRef<Block> block_;
};

class Table;
class Entry;
class Item;

class Value {
 public:
  Value() { new (&content_.string) SharedString(); }  // the empty string
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { destroy_content(); }

  static Value string(std::string_view text);
  // Always one line: a basic string with escapes, line feeds as \n.
  static Value basic_string(std::string_view text);
  static Value integer(std::int64_t number);
  static Value floating(double number);
  static Value boolean(bool flag);
  static Value array(std::vector<Value> elements);  // one line: ["a", "b"]

  Kind kind() const;
  const std::string* as_string() const;
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_float() const;
  std::optional<bool> as_bool() const;
  const DateTime* as_datetime() const;
  const std::vector<Value>* as_array() const;
  std::vector<Value>* as_array();
  const Table* as_inline_table() const;

  std::string repr() const;  // the value as written, without decor
  std::string text() const;  // decor prefix + repr + decor suffix
  std::optional<Span> span() const { return span_.get(); }
  // The decor, for editing.
  Decor& decor();
  // Arrays: the text between the last element (or its comma) and ']', and that comma.
  const std::string& trailing() const;
  bool trailing_comma() const;
  void set_trailing(std::string text, bool comma);

  // Takes other's content and keeps this value's decor.
  void set(Value other);

 private:
  friend class Parser;
  friend class Layout;
  void write(std::string& out) const;
  void write_repr(std::string& out) const;
  std::string_view prefix() const;
  std::string_view suffix() const;
  std::string_view own_repr() const;
  void set_repr(std::string repr);
  void set_decor(std::string_view prefix, std::string_view suffix);
  // A parsed value: its text is `source` at the span, with the given decor on either side.
  void keep_source(const TextRef& source, Span span);
  void keep_decor(std::size_t prefix_size, std::size_t suffix_size);

  struct ArrayContent {
    std::vector<Value> elements;
    Boxed<std::string> trailing;  // most arrays have none
    bool trailing_comma = false;
  };
  const ArrayContent* array_content() const;
  ArrayContent* array_content();
  static void keep_trailing(ArrayContent& array, std::string text);

  // The content, by kind: a union rather than a variant, so that a value fits in 32 bytes.
  void set_string(SharedString text);
  void set_integer(std::int64_t number);
  void set_float(double number);
  void set_bool(bool flag);
  void set_datetime(DateTime datetime);
  ArrayContent& set_array(ArrayContent array);
  void set_inline_table(Table table);
  void destroy_content();
  void copy_content(const Value& other);
  void move_content(Value& other) noexcept;
  union Content {
    SharedString string;
    std::int64_t integer;
    double floating;
    bool flag;
    DateTime* datetime;
    ArrayContent* array;
    Table* table;
    Content() : integer(0) {}
    ~Content() {}
  };

  Content content_;
  // The source, where the repr is at span_ with the decor around it, or the value's own text
  // (repr in the middle, none for an array: its elements print it).
  TextRef text_;
  StoredSpan span_;
  // Decor is short: its sizes take 16 bits, or the value keeps its own copy.
  std::uint16_t prefix_size_ = 0;
  std::uint16_t suffix_size_ = 0;
  Kind kind_ = Kind::String;
};

// One line of the document: "leading" the blank lines and comments above it; "head" a key as
// written (before '=') or a whole [header]; "after_head" the whitespace before '=' or the
// whitespace and comment after ']'; "newline" its line end: "\n", "\r\n" or none.
class Line {
 public:
  // A parsed line stands where it was written until it is moved.
  Position position() const;
  void set_position(Position position);
  std::string_view leading() const;
  std::string& leading_for_edit();
  void set_leading(std::string_view text);
  std::string_view head() const;
  std::string_view after_head() const;
  void set_head(std::string_view head, std::string_view after_head);
  std::string_view newline() const;
  void set_newline(std::string_view newline);
  // A parsed line: leading, head and after_head stand one after another in `source`.
  void keep_source(const TextRef& source, std::uint32_t leading_begin, std::uint32_t head_begin,
                   std::uint32_t head_end, std::uint32_t after_end);
  // Where the key of the line's entry was written; kept here, where it takes 32 bits more.
  std::optional<Span> key_span() const;
  void set_key_span(std::optional<Span> span);

 private:
  enum class End : std::uint8_t { None, Lf, CrLf };
  void make_own();
  // The source with the sizes below, or the line's own text: leading as the decor's prefix,
  // head in the middle, after_head as the suffix, and its position. Parsed pieces are short:
  // their sizes take 16 bits, or the line keeps a copy of them.
  TextRef text_;
  std::uint32_t head_begin_ = 0;  // in the source; where the key span is counted from
  std::uint16_t leading_size_ = 0;
  std::uint16_t head_size_ = 0;
  std::uint16_t after_size_ = 0;
  std::uint16_t key_offset_ = 0;
  std::uint16_t key_size_ = 0;
  End newline_ = End::None;
  bool has_key_span_ = false;  // a key that far or that long has none
};

class Table {
 public:
  Table();  // a new table; written with a [header] once inserted into a document
  Table(const Table& other);
  Table(Table&& other) noexcept;
  Table& operator=(const Table& other);
  Table& operator=(Table&& other) noexcept;
  ~Table();

  template <class E, class It>
  class Iter {
   public:
    explicit Iter(It it) : it_(it) {}
    E& operator*() const { return **it_; }
    E* operator->() const { return it_->get(); }
    Iter& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const Iter& other) const { return it_ == other.it_; }

   private:
    It it_;
  };
  using EntryList = std::vector<std::unique_ptr<Entry>>;
  using iterator = Iter<Entry, EntryList::iterator>;
  using const_iterator = Iter<const Entry, EntryList::const_iterator>;
  iterator begin() { return iterator(entries_.begin()); }
  iterator end() { return iterator(entries_.end()); }
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const Entry* find(std::string_view key) const;
  Entry* find(std::string_view key);
  const Item* get(std::string_view key) const;
  Item* get(std::string_view key);

  bool has_header() const { return origin_ == Origin::Header; }
  bool is_dotted() const { return origin_ == Origin::Dotted; }
  bool is_implicit() const { return origin_ == Origin::Implicit; }
  std::optional<Span> span() const { return header_.key_span(); }
  // Blank lines and comments above the header.
  std::string& leading() { return header_.leading_for_edit(); }
  // The table's own lines (without its header), as printed.
  std::string to_string() const;

  Entry& set(std::string_view key, Value value);
  Entry& insert(std::string_view key, Item item);
  bool remove(std::string_view key);
  void sort_entries(const std::function<bool(const Entry&, const Entry&)>& less);

 private:
  friend class Parser;
  friend class Document;
  friend class Layout;
  enum class Origin : std::uint8_t { Root, Header, Implicit, Dotted, Inline };
  // A parsed table: its lines have their places already.
  explicit Table(Origin origin) : origin_(origin) {}

  Entry& append(SharedString key, std::optional<Span> key_span, Item&& item);
  void index_entry(Entry& entry);
  void rebuild_index();

  EntryList entries_;
  std::unique_ptr<std::unordered_map<std::string_view, Entry*>> index_;  // for large tables only
  Origin origin_ = Origin::Header;
  bool array_element_ = false;  // header written [[...]]
  std::uint32_t owner_depth_ = 0;  // path length of the table whose section holds our key lines
  Line header_;  // also where the header, or the key that made the table, was written
  KeyPathPtr path_;  // keys from the root
};

class ArrayOfTables {
 public:
  std::size_t size() const { return tables_.size(); }
  Table& operator[](std::size_t i) { return tables_[i]; }
  const Table& operator[](std::size_t i) const { return tables_[i]; }
  std::vector<Table>::iterator begin() { return tables_.begin(); }
  std::vector<Table>::iterator end() { return tables_.end(); }
  std::vector<Table>::const_iterator begin() const { return tables_.begin(); }
  std::vector<Table>::const_iterator end() const { return tables_.end(); }
 private:
  friend class Parser;
  std::vector<Table> tables_;
};

class Item {
 public:
  Item() = default;
  Item(Value value) : content_(std::move(value)) {}
  Item(Table table);
  Item(ArrayOfTables tables);

  Kind kind() const;
  const Value* value() const { return std::get_if<Value>(&content_); }
  Value* value() { return std::get_if<Value>(&content_); }
  const Table* table() const;
  Table* table();
  const ArrayOfTables* array_of_tables() const { return std::get_if<ArrayOfTables>(&content_); }
  ArrayOfTables* array_of_tables() { return std::get_if<ArrayOfTables>(&content_); }

  // The value's span; for a table its header (or the key that made it).
  std::optional<Span> span() const;
  // The editor's own text: a value with its decor; a table's or array of tables' lines.
  std::string text() const;

 private:
  std::variant<std::monostate, Value, Boxed<Table>, ArrayOfTables> content_;
};

class Entry {
 public:
  Entry(SharedString key, std::optional<Span> key_span, Item&& item) : key_(std::move(key)), item_(std::move(item)) {
    line_.set_key_span(key_span);
  }
  const std::string& key() const { return key_.get(); }
  std::optional<Span> key_span() const { return line_.key_span(); }
  Item& item() { return item_; }
  const Item& item() const { return item_; }
  // Blank lines and comments above the key's line, the table's header, or the first line of a
  // table made by dotted keys.
  std::string& leading();

 private:
  friend class Parser;
  friend class Table;
  friend class Layout;
  SharedString key_;
  Item item_;
  Line line_;  // the key = value line of a value entry; for every entry, where the key was written
};

class Document {
 public:
  Document();
  Table& root() { return root_; }
  const Table& root() const { return root_; }
  std::string to_string() const;

 private:
  friend class Parser;
  Table root_;
  bool byte_order_mark_ = false;
  std::string trailing_;  // whitespace and comments after the last line
};

struct ParseError {
  std::string message;
  std::size_t offset = 0;
};

struct ParseResult {
  std::optional<Document> document;
  ParseError error;
  explicit operator bool() const { return document.has_value(); }
};

struct ValueResult {
  std::optional<Value> value;
  ParseError error;
  explicit operator bool() const { return value.has_value(); }
};

ParseResult parse(std::string_view text);
// The same, keeping the given text itself as the document's source instead of a copy of it.
ParseResult parse_adopting(std::string text);
template <class Text>
  requires std::same_as<Text, std::string>
ParseResult parse(Text&& text) {
  return parse_adopting(std::move(text));
}
// One value alone, such as '["en", "fi"]' or "{}", with optional surrounding whitespace.
ValueResult parse_value(std::string_view text);

}  // namespace toml
