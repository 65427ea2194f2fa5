// The document model and its edits. Every line (key = value, or a table header) carries a
// Position; printing sorts the lines by it, so parsed lines come back in their source order and
// edits only move or add the lines they touch.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "toml/key_path.h"
#include "toml/text.h"
#include "toml/toml.h"

namespace toml {

namespace {

// Lines the editor adds sort after every parsed line (whose majors are byte offsets).
constexpr std::uint64_t kAddedMajor = std::uint64_t{1} << 62;

// Process-wide increasing numbers; relaxed order is enough because only distinct, growing values
// are needed, not ordering with other memory.
std::uint64_t next_order() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// Each call gives a larger major than every earlier call, so a line placed this way prints after
// everything placed before it, parsed lines included.
Position position_at_end() { return {kAddedMajor + next_order(), 0}; }

// How far a key's line is indented when it is an indented line.
std::string_view indentation_of(std::string_view leading) {
  // Takes what follows the last line end in the leading text and returns it only if it is all
  // spaces and tabs: "# note\n    " gives "    ", while leading ending in "# c" gives "".
  std::size_t start = leading.find_last_of('\n');
  std::string_view indent = leading.substr(start == std::string_view::npos ? 0 : start + 1);
  bool blank = std::all_of(indent.begin(), indent.end(), [](char c) { return c == ' ' || c == '\t'; });
  return blank ? indent : std::string_view();
}

// Shortest round-trip text with ".0" added when it would read as an integer: 3.0 prints "3.0", not
// "3", while "1e+20" already has an exponent. Non-finite values use TOML's nan and inf spellings.
std::string floating_repr(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Gathers, orders and prints lines, and moves tables between places in a document.
class Layout {
 public:
  // A line to print, with the value to write after its '=' when it is a key line.
  struct LineRef {
    Line* line;
    const Value* value;  // null for a header
  };

  // Gathers a table's header, if it has one, then every line under it, sub-tables and arrays of
  // tables included; print sorts them. The const_casts give back mutable lines so adopt can
  // renumber them.
  static void collect_table(const Table& table, std::vector<LineRef>& out) {
    if (table.has_header()) out.push_back({const_cast<Line*>(&table.header_), nullptr});
    collect_entries(table, out);
  }

  static void collect_entries(const Table& table, std::vector<LineRef>& out) {
    for (const auto& entry : table.entries_) {
      const Item& item = entry->item_;
      if (const Value* value = item.value()) {
        out.push_back({const_cast<Line*>(&entry->line_), value});
      } else if (const Table* sub = item.table()) {
        collect_table(*sub, out);
      } else if (const ArrayOfTables* tables = item.array_of_tables()) {
        for (const Table& element : *tables) collect_table(element, out);
      }
    }
  }

  // The key = value lines of a table's own values and of its dotted sub-tables.
  static void collect_key_lines(const Table& table, std::vector<Line*>& out) {
    // Headered sub-tables and arrays of tables are left out: their lines live in their own
    // sections.
    for (const auto& entry : table.entries_) collect_entry_key_lines(*entry, out);
  }

  static void collect_entry_key_lines(const Entry& entry, std::vector<Line*>& out) {
    if (entry.item_.value() != nullptr) {
      out.push_back(const_cast<Line*>(&entry.line_));
    } else if (const Table* sub = entry.item_.table(); sub != nullptr && sub->is_dotted()) {
      collect_key_lines(*sub, out);
    }
  }

  static bool earlier(const Line* a, const Line* b) { return a->position() < b->position(); }

  // lines must not be empty.
  static Line* first(const std::vector<Line*>& lines) { return *std::min_element(lines.begin(), lines.end(), earlier); }

  // Stable, so lines with equal positions keep the order they were gathered in.
  static void sort_by_position(std::vector<LineRef>& lines) {
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineRef& a, const LineRef& b) { return earlier(a.line, b.line); });
  }

  static void print_line(const LineRef& ref, std::string& out) {
    // A line that follows a last line without a line end starts on a line of its own.
    if (!out.empty() && out.back() != '\n') out += '\n';
    const Line& line = *ref.line;
    // A line prints as leading, head and after_head, then for a key line '=' and the value with
    // its own prefix and suffix, and last its line end.
    out += line.leading();
    out += line.head();
    out += line.after_head();
    if (ref.value != nullptr) {
      out += '=';
      ref.value->write(out);
    }
    out += line.newline();
  }

  // Prints in position order. trailing goes just before the first line an edit added (major at or
  // above kAddedMajor), so it stays after the parsed lines and added lines follow it; with no
  // added lines it closes the output.
  static std::string print(std::vector<LineRef> lines, const std::string* trailing) {
    sort_by_position(lines);
    std::string out;
    bool trailing_done = trailing == nullptr;
    for (const LineRef& ref : lines) {
      if (!trailing_done && ref.line->position().major >= kAddedMajor) {
        out += *trailing;
        trailing_done = true;
      }
      print_line(ref, out);
    }
    if (!trailing_done) out += *trailing;
    return out;
  }

  // The key path of a key = value line, from the table whose section holds it.
  static std::string relative_key(const Table& table, const std::string& key) {
    std::vector<std::string> keys = path_keys(table.path_, table.owner_depth_);
    keys.push_back(key);
    return format_key_path(keys);
  }

  // E.g. an array element at path a.b gets "[[a.b]]", any other table "[a.b]"; format_key_path
  // decides the key spelling.
  static std::string header_text(const Table& table) {
    std::string keys = format_key_path(path_keys(table.path_));
    return table.array_element_ ? concat({"[[", keys, "]]"}) : concat({"[", keys, "]"});
  }

  // Gives a table without a place for key lines a header at the end of the document.
  static void give_header(Table& table) {
    // The table now owns a section, so its key lines are written relative to its own full path.
    table.origin_ = Table::Origin::Header;
    table.owner_depth_ = static_cast<std::uint32_t>(path_size(table.path_));
    table.header_.set_position(position_at_end());
    table.header_.set_head(header_text(table), table.header_.after_head());
    table.header_.set_newline("\n");
  }

  // Sets up the line of a value entry just added to a table.
  static void place_key_line(Table& table, Entry& entry) {
    // The entry is already in the table, so its own line is dropped: lines holds only key lines
    // that were there before.
    std::vector<Line*> lines;
    collect_key_lines(table, lines);
    lines.erase(std::remove(lines.begin(), lines.end(), &entry.line_), lines.end());
    // An implicit or dotted table with no key lines has nowhere to put one, so it gets a header of
    // its own at the end.
    if (lines.empty() && (table.is_implicit() || table.is_dotted())) give_header(table);
    const Line* anchor = nullptr;
    if (!lines.empty()) {
      // The new line follows the table's last key line, or its header when there is none; with
      // neither, anchor stays null.
      anchor = *std::max_element(lines.begin(), lines.end(), earlier);
    } else if (table.has_header()) {
      anchor = &table.header_;
    }
    Line& line = entry.line_;
    std::optional<Span> key_span = line.key_span();
    // The line is reset to an unset line, keeping only the key span.
    line = Line();
    line.set_key_span(key_span);
    // Same major as the anchor and a fresh, larger minor: the line sorts after the anchor and
    // lines added there earlier, but before the next parsed line. With no anchor, major 0 puts it
    // above every parsed line.
    line.set_position({anchor != nullptr ? anchor->position().major : 0, next_order()});
    // Only a key-line anchor lends its indentation; a header's leading is not copied.
    if (!lines.empty()) line.set_leading(indentation_of(anchor->leading()));
    line.set_head(relative_key(table, entry.key()), " ");
    // Takes the anchor's line end so CRLF files stay CRLF; "\n" when there is no anchor or it ends
    // without one.
    line.set_newline(anchor != nullptr && !anchor->newline().empty() ? anchor->newline() : "\n");
    space_new_value(*entry.item_.value());
  }

  // A value put on a key's line stands one space after the '=' unless it brings its own spacing.
  static void space_new_value(Value& value) {
    if (value.prefix().empty()) value.set_decor(" ", value.suffix());
  }

  // Moves a table (new, or copied from elsewhere) under `path`, after the rest of the document.
  static void adopt(Table& table, const KeyPathPtr& path, bool array_element) {
    // A header the table gains comes before its key lines.
    if (!table.has_header()) table.header_.set_position(position_at_end());
    // Lines keep their relative order but all move to the end: sorted by old position, each takes
    // a fresh end position in turn, after the header's.
    std::vector<LineRef> lines;
    collect_table(table, lines);
    sort_by_position(lines);
    for (const LineRef& ref : lines) ref.line->set_position(position_at_end());
    // Header and key text need rewriting only when the path or array-element status changes, or
    // when a header is gained.
    bool rewrite =
        path_keys(table.path_) != path_keys(path) || table.array_element_ != array_element || !table.has_header();
    // An implicit table stays implicit; any other becomes a headered table.
    if (table.origin_ != Table::Origin::Implicit) table.origin_ = Table::Origin::Header;
    table.array_element_ = array_element;
    repath(table, path, static_cast<std::uint32_t>(path_size(path)), rewrite);
  }

  // Points a table and everything under it at path; owner_depth is the path size of the section
  // that prints a dotted table's key lines.
  static void repath(Table& table, const KeyPathPtr& path, std::uint32_t owner_depth, bool rewrite) {
    table.path_ = path;
    // A dotted table keeps printing in the section holding it; any other table starts its own.
    table.owner_depth_ = table.is_dotted() ? owner_depth : static_cast<std::uint32_t>(path_size(path));
    if (rewrite && table.has_header()) table.header_.set_head(header_text(table), table.header_.after_head());
    for (auto& entry : table.entries_) {
      KeyPathPtr child_path = extend_path(path, entry->key_);
      Item& item = entry->item_;
      if (Value* value = item.value()) {
        if (rewrite) rewrite_key_line(table, *entry, *value);
      } else if (Table* sub = item.table()) {
        repath(*sub, child_path, table.owner_depth_, rewrite);
      } else if (ArrayOfTables* tables = item.array_of_tables()) {
        // 0 is passed as owner depth; repath uses it only for a dotted table.
        for (Table& element : *tables) repath(element, child_path, 0, rewrite);
      }
    }
  }

  // A key line under a new path; entries of an inline table get the spacing of a key line.
  static void rewrite_key_line(const Table& table, Entry& entry, Value& value) {
    Line& line = entry.line_;
    // A line with a line end is already a full key line, so only its key text changes.
    if (!line.newline().empty()) {
      line.set_head(relative_key(table, entry.key()), line.after_head());
      return;
    }
    // A line with no line end, as an inline table's entries have, gets one space after the key, a
    // "\n" end and a spaced value.
    line.set_head(relative_key(table, entry.key()), line.after_head().empty() ? " " : line.after_head());
    line.set_newline("\n");
    space_new_value(value);
  }

  // A value gets a key line beside its table's others; a table, or each element of an array of
  // tables, moves to the end of the document under the entry's path.
  static void place_item(Table& table, Entry& entry) {
    Item& item = entry.item_;
    KeyPathPtr path = extend_path(table.path_, entry.key_);
    if (item.value() != nullptr) {
      place_key_line(table, entry);
    } else if (Table* sub = item.table()) {
      adopt(*sub, path, false);
    } else if (ArrayOfTables* tables = item.array_of_tables()) {
      for (Table& element : *tables) adopt(element, path, true);
    }
  }

  // Entries are taken out, stably sorted and put back; each Entry keeps its address, so index_
  // stays valid. If the order did not change, positions are left alone.
  static void sort_entries(Table& table, const std::function<bool(const Entry&, const Entry&)>& less) {
    std::vector<std::unique_ptr<Entry>> sorted;
    for (auto& entry : table.entries_) sorted.push_back(std::move(entry));
    std::vector<const Entry*> before;
    for (auto& entry : sorted) before.push_back(entry.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const auto& a, const auto& b) { return less(*a, *b); });
    bool unchanged = std::equal(before.begin(), before.end(), sorted.begin(),
                                [](const Entry* a, const auto& b) { return a == b.get(); });
    table.entries_ = std::move(sorted);
    if (unchanged) return;
    // The key lines trade the places they held: each entry's lines follow the new entry order.
    std::vector<Line*> lines;
    // Lines are gathered in the new entry order, each entry's own lines in their current order,
    // and the sorted old positions are dealt out in turn. E.g. b at 10 and a at 20, sorted to a,
    // b: slots [10, 20], so a takes 10 and b takes 20. Headered sub-tables keep their places.
    for (auto& entry : table.entries_) {
      std::vector<Line*> own;
      collect_entry_key_lines(*entry, own);
      std::stable_sort(own.begin(), own.end(), earlier);
      lines.insert(lines.end(), own.begin(), own.end());
    }
    std::vector<Position> slots;
    for (const Line* line : lines) slots.push_back(line->position());
    std::sort(slots.begin(), slots.end());
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i]->set_position(slots[i]);
  }
};

// ----- CountedRef -----

template <class Block>
CountedRef<Block>::CountedRef(const CountedRef& other) : block_(other.block_) {
  // Relaxed is enough: the copied-from ref already holds a count, so the block cannot be freed
  // meanwhile.
  if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

template <class Block>
void CountedRef<Block>::release() {
  // block_ must not be null. acq_rel makes every owner's writes visible to the one that drops the
  // last count and deletes the block.
  if (block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
}

// ----- SharedString -----

struct SharedString::Block : RefCount {
  std::string text;
};

// Instantiates CountedRef for this block here, where its member definitions are.
template class CountedRef<SharedString::Block>;

SharedString::SharedString(std::string text) : block_(new Block{{}, std::move(text)}) {}

const std::string& SharedString::get() const {
  // A SharedString with no block reads as the empty string.
  static const std::string none;
  return block_.get() != nullptr ? block_->text : none;
}

// ----- KeyPathPtr -----

template class CountedRef<KeyPath>;

// The new node is one longer than this path and points back to it, so extended paths share their
// prefix; extending a path of size 1 gives a node of size 2 whose parent is this.
KeyPathPtr KeyPathPtr::extended(SharedString key) const {
  KeyPathPtr path;
  path.node_ = CountedRef(new KeyPath{{}, static_cast<std::uint32_t>(path_size(*this) + 1), *this, std::move(key)});
  return path;
}

// ----- TextRef -----

struct TextRef::Block : RefCount {
  // true: middle is a whole parsed text shared by many values and lines, read through slices.
  // false: middle is one piece's own text, and decor and position belong to it.
  bool source = false;
  std::string middle;  // a source's whole text
  Decor decor;
  Position position;
};

template class CountedRef<TextRef::Block>;

TextRef TextRef::source(std::string text) {
  TextRef ref;
  ref.block_ = CountedRef(new Block{{}, true, std::move(text), {}, {}});
  return ref;
}

TextRef TextRef::own(std::string middle, Decor decor) {
  TextRef ref;
  ref.block_ = CountedRef(new Block{{}, false, std::move(middle), std::move(decor), {}});
  return ref;
}

// Own blocks are copied deep, so editing one copy's text, decor or position leaves the other
// alone; source blocks are shared and only counted.
TextRef::TextRef(const TextRef& other)
    : block_(other.is_own() ? CountedRef(new Block{{}, false, other.middle(), other.decor(), other.position()})
                            : other.block_) {}

bool TextRef::is_source() const { return is_set() && block_->source; }

// begin and end are byte offsets into middle with begin at most end; substr throws
// std::out_of_range if begin passes the end.
std::string_view TextRef::slice(std::uint32_t begin, std::uint32_t end) const {
  return std::string_view(block_->middle).substr(begin, end - begin);
}

// Mutable through a const TextRef, since the block, not the ref, holds the text.
std::string& TextRef::middle() const { return block_->middle; }

Decor& TextRef::decor() const { return block_->decor; }


Position& TextRef::position() const { return block_->position; }

// ----- Value -----

Value::Value(const Value& other)
    : text_(other.text_), span_(other.span_), prefix_size_(other.prefix_size_), suffix_size_(other.suffix_size_) {
  // text_ goes through TextRef's copy, which gives an own text a block of its own.
  copy_content(other);
}

Value::Value(Value&& other) noexcept
    : text_(std::move(other.text_)),
      span_(other.span_),
      prefix_size_(other.prefix_size_),
      suffix_size_(other.suffix_size_) {
  move_content(other);
}

Value& Value::operator=(const Value& other) {
  // Copy first, then a noexcept move, so a throwing copy leaves *this unchanged.
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // The old content is freed before move_content overwrites the union.
  destroy_content();
  move_content(other);
  text_ = std::move(other.text_);
  span_ = other.span_;
  prefix_size_ = other.prefix_size_;
  suffix_size_ = other.suffix_size_;
  return *this;
}

// Leaves an Integer 0, so the union keeps no freed pointer and a second call frees nothing.
void Value::destroy_content() {
  switch (kind_) {
    case Kind::String: content_.string.~SharedString(); break;
    case Kind::DateTime: delete content_.datetime; break;
    case Kind::Array: delete content_.array; break;
    case Kind::InlineTable: delete content_.table; break;
    default: break;
  }
  kind_ = Kind::Integer;
  content_.integer = 0;
}

void Value::copy_content(const Value& other) {
  kind_ = other.kind_;
  switch (kind_) {
    // Strings share their text through SharedString; date-times, arrays and inline tables get deep
    // copies on the heap.
    case Kind::String: new (&content_.string) SharedString(other.content_.string); break;
    case Kind::DateTime: content_.datetime = new DateTime(*other.content_.datetime); break;
    case Kind::Array: content_.array = new ArrayContent(*other.content_.array); break;
    case Kind::InlineTable: content_.table = new Table(*other.content_.table); break;
    case Kind::Float: content_.floating = other.content_.floating; break;
    case Kind::Boolean: content_.flag = other.content_.flag; break;
    // Integer and any kind not listed copy the integer member.
    default: content_.integer = other.content_.integer; break;
  }
}

// Leaves `other` holding nothing that needs freeing.
void Value::move_content(Value& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::String: new (&content_.string) SharedString(std::move(other.content_.string)); break;
    // Pointers are taken and nulled in other, so other.destroy_content below deletes null.
    case Kind::DateTime: content_.datetime = std::exchange(other.content_.datetime, nullptr); break;
    case Kind::Array: content_.array = std::exchange(other.content_.array, nullptr); break;
    case Kind::InlineTable: content_.table = std::exchange(other.content_.table, nullptr); break;
    default: copy_content(other); break;
  }
  other.destroy_content();
}

void Value::set_string(SharedString text) {
  destroy_content();
  new (&content_.string) SharedString(std::move(text));
  kind_ = Kind::String;
}

void Value::set_integer(std::int64_t number) {
  destroy_content();
  // destroy_content already set kind_ to Integer.
  content_.integer = number;
}

void Value::set_float(double number) {
  destroy_content();
  content_.floating = number;
  kind_ = Kind::Float;
}

void Value::set_bool(bool flag) {
  destroy_content();
  content_.flag = flag;
  kind_ = Kind::Boolean;
}

void Value::set_datetime(DateTime datetime) {
  destroy_content();
  content_.datetime = new DateTime(std::move(datetime));
  kind_ = Kind::DateTime;
}

Value::ArrayContent& Value::set_array(ArrayContent array) {
  destroy_content();
  content_.array = new ArrayContent(std::move(array));
  kind_ = Kind::Array;
  return *content_.array;
}

void Value::set_inline_table(Table table) {
  destroy_content();
  content_.table = new Table(std::move(table));
  kind_ = Kind::InlineTable;
}

// The spelling is escape_basic_string's form of text; the content keeps text itself.
Value Value::basic_string(std::string_view text) {
  Value value;
  value.set_repr(escape_basic_string(text));
  value.set_string(SharedString(std::string(text)));
  return value;
}

Value Value::string(std::string_view text) {
  Value value = basic_string(text);
  // Same content as basic_string, spelled the way format_string picks.
  value.set_repr(format_string(text));
  return value;
}

Value Value::integer(std::int64_t number) {
  Value value;
  value.set_integer(number);
  value.set_repr(std::to_string(number));
  return value;
}

Value Value::floating(double number) {
  Value value;
  value.set_float(number);
  value.set_repr(floating_repr(number));
  return value;
}

Value Value::boolean(bool flag) {
  Value value;
  value.set_bool(flag);
  value.set_repr(flag ? "true" : "false");
  return value;
}

Value Value::array(std::vector<Value> elements) {
  // Elements print as "[1, 2, 3]": no space before the first, one after each comma.
  for (std::size_t i = 0; i < elements.size(); ++i) elements[i].set_decor(i == 0 ? "" : " ", "");
  Value value;
  value.set_array(ArrayContent{std::move(elements), {}, false});
  return value;
}

Kind Value::kind() const { return kind_; }

const std::string* Value::as_string() const { return kind_ == Kind::String ? &content_.string.get() : nullptr; }

std::optional<std::int64_t> Value::as_integer() const {
  return kind_ == Kind::Integer ? std::optional(content_.integer) : std::nullopt;
}

std::optional<double> Value::as_float() const {
  return kind_ == Kind::Float ? std::optional(content_.floating) : std::nullopt;
}

std::optional<bool> Value::as_bool() const { return kind_ == Kind::Boolean ? std::optional(content_.flag) : std::nullopt; }

const DateTime* Value::as_datetime() const { return kind_ == Kind::DateTime ? content_.datetime : nullptr; }

const Value::ArrayContent* Value::array_content() const { return kind_ == Kind::Array ? content_.array : nullptr; }

Value::ArrayContent* Value::array_content() {
  return const_cast<ArrayContent*>(std::as_const(*this).array_content());
}

const std::vector<Value>* Value::as_array() const {
  const ArrayContent* array = array_content();
  return array != nullptr ? &array->elements : nullptr;
}

std::vector<Value>* Value::as_array() {
  ArrayContent* array = array_content();
  return array != nullptr ? &array->elements : nullptr;
}

const Table* Value::as_inline_table() const { return kind_ == Kind::InlineTable ? content_.table : nullptr; }

// Empty text drops the stored trailing instead of keeping an empty string.
void Value::keep_trailing(ArrayContent& array, std::string text) {
  if (text.empty()) {
    array.trailing.reset();
  } else {
    array.trailing.emplace(std::move(text));
  }
}

const std::string& Value::trailing() const {
  static const std::string none;
  const ArrayContent* array = array_content();
  return array != nullptr && array->trailing.get() != nullptr ? *array->trailing.get() : none;
}

bool Value::trailing_comma() const {
  const ArrayContent* array = array_content();
  return array != nullptr && array->trailing_comma;
}

// Arrays only; on any other kind the call does nothing.
void Value::set_trailing(std::string text, bool comma) {
  if (ArrayContent* array = array_content()) {
    keep_trailing(*array, std::move(text));
    array->trailing_comma = comma;
  }
}

void Value::write_repr(std::string& out) const {
  const ArrayContent* array = array_content();
  if (array == nullptr) {
    out += own_repr();
    return;
  }
  // E.g. elements "1" and " 2" with trailing_comma and trailing " " print "[1, 2, ]".
  out += '[';
  for (std::size_t i = 0; i < array->elements.size(); ++i) {
    array->elements[i].write(out);
    if (i + 1 < array->elements.size() || array->trailing_comma) out += ',';
  }
  out += trailing();
  out += ']';
}

void Value::write(std::string& out) const {
  // A parsed scalar prints as one slice covering prefix, spelling and suffix; arrays are rebuilt
  // because their elements can change.
  if (text_.is_source() && array_content() == nullptr) {
    Span span = *span_.get();
    out += text_.slice(static_cast<std::uint32_t>(span.begin) - prefix_size_,
                       static_cast<std::uint32_t>(span.end) + suffix_size_);
    return;
  }
  out += prefix();
  write_repr(out);
  out += suffix();
}

// The spelling without decor: a slice of the source, an own text, or "" for an unset text.
std::string_view Value::own_repr() const {
  if (text_.is_source()) {
    Span span = *span_.get();
    return text_.slice(static_cast<std::uint32_t>(span.begin), static_cast<std::uint32_t>(span.end));
  }
  return text_.is_own() ? std::string_view(text_.middle()) : std::string_view();
}

// For a source value the prefix is the prefix_size_ bytes just before the span; suffix reads
// suffix_size_ bytes just after it.
std::string_view Value::prefix() const {
  if (text_.is_source()) {
    auto begin = static_cast<std::uint32_t>(span_.get()->begin);
    return text_.slice(begin - prefix_size_, begin);
  }
  return text_.is_own() ? std::string_view(text_.decor().prefix) : std::string_view();
}

std::string_view Value::suffix() const {
  if (text_.is_source()) {
    auto end = static_cast<std::uint32_t>(span_.get()->end);
    return text_.slice(end, end + suffix_size_);
  }
  return text_.is_own() ? std::string_view(text_.decor().suffix) : std::string_view();
}

// Decor sizes stay 0 until keep_decor sets them.
void Value::keep_source(const TextRef& source, Span span) {
  text_ = source;
  span_ = span;
  prefix_size_ = suffix_size_ = 0;
}

// Sizes fit 16 bits; a prefix or suffix over 0xFFFF bytes, such as a 70000-byte comment block, is
// copied into an own text instead.
void Value::keep_decor(std::size_t prefix_size, std::size_t suffix_size) {
  constexpr std::size_t kMaxSize = 0xFFFF;
  if (prefix_size > kMaxSize || suffix_size > kMaxSize) {
    Span span = *span_.get();
    auto begin = static_cast<std::uint32_t>(span.begin);
    auto end = static_cast<std::uint32_t>(span.end);
    set_decor(text_.slice(static_cast<std::uint32_t>(begin - prefix_size), begin),
              text_.slice(end, static_cast<std::uint32_t>(end + suffix_size)));
    return;
  }
  prefix_size_ = static_cast<std::uint16_t>(prefix_size);
  suffix_size_ = static_cast<std::uint16_t>(suffix_size);
}

// Replaces the spelling and drops any decor; set_decor adds it back.
void Value::set_repr(std::string repr) {
  text_ = TextRef::own(std::move(repr), {});
  prefix_size_ = suffix_size_ = 0;
}

void Value::set_decor(std::string_view prefix, std::string_view suffix) {
  // own_repr and the prefix and suffix views may point into the current text; all are copied into
  // the new block before text_ is replaced.
  text_ = TextRef::own(std::string(own_repr()), Decor{std::string(prefix), std::string(suffix)});
  prefix_size_ = suffix_size_ = 0;
}

Decor& Value::decor() {
  // A source-backed value becomes an own text first, so edits through the returned reference take
  // effect.
  if (!text_.is_own()) set_decor(prefix(), suffix());
  return text_.decor();
}

std::string Value::repr() const {
  std::string out;
  write_repr(out);
  return out;
}

std::string Value::text() const {
  std::string out;
  write(out);
  return out;
}

// Takes other's kind, content and spelling but keeps this value's spacing and comments. prefix and
// suffix are copied first because the move replaces the text they view.
void Value::set(Value other) {
  std::string prefix(this->prefix());
  std::string suffix(this->suffix());
  *this = std::move(other);
  set_decor(prefix, suffix);
}

// ----- Item -----

Item::Item(Table table) : content_(Boxed<Table>(std::move(table))) {}

const Table* Item::table() const {
  const auto* table = std::get_if<Boxed<Table>>(&content_);
  return table != nullptr ? table->get() : nullptr;
}

Table* Item::table() { return const_cast<Table*>(std::as_const(*this).table()); }
Item::Item(ArrayOfTables tables) : content_(std::move(tables)) {}

Kind Item::kind() const {
  if (const Value* v = value()) return v->kind();
  if (table() != nullptr) return Kind::Table;
  if (array_of_tables() != nullptr) return Kind::ArrayOfTables;
  return Kind::None;
}

// An array of tables spans as its first element; an empty one has no span.
std::optional<Span> Item::span() const {
  if (const Value* v = value()) return v->span();
  if (const Table* t = table()) return t->span();
  const ArrayOfTables* tables = array_of_tables();
  if (tables != nullptr && tables->size() > 0) return (*tables)[0].span();
  return std::nullopt;
}

std::string Item::text() const {
  if (const Value* v = value()) return v->text();
  if (const Table* t = table()) return t->to_string();
  // Elements' lines are merged and sorted by position, with no trailing text.
  std::vector<Layout::LineRef> lines;
  if (const ArrayOfTables* tables = array_of_tables()) {
    for (const Table& element : *tables) Layout::collect_table(element, lines);
  }
  return Layout::print(std::move(lines), nullptr);
}

// ----- Entry -----

std::string& Entry::leading() {
  // The text before the entry as printed: a headered table's leading, a dotted table's earliest
  // key line, an array's first element, else the entry's own line. Returned mutable, so source
  // lines are made own first.
  if (Table* table = item_.table(); table != nullptr) {
    if (!table->is_dotted()) return table->leading();
    std::vector<Line*> lines;
    Layout::collect_key_lines(*table, lines);
    if (!lines.empty()) return Layout::first(lines)->leading_for_edit();
  }
  if (ArrayOfTables* tables = item_.array_of_tables(); tables != nullptr && tables->size() > 0) {
    return (*tables)[0].leading();
  }
  return line_.leading_for_edit();
}

// ----- Line -----

std::string_view Line::leading() const {
  // A source line is three adjacent slices: leading_size_ bytes before head_begin_, head_size_
  // bytes of head, then after_size_ bytes; an own line keeps them as decor prefix, middle and
  // decor suffix.
  if (text_.is_source()) return text_.slice(head_begin_ - leading_size_, head_begin_);
  return text_.is_own() ? std::string_view(text_.decor().prefix) : std::string_view();
}

std::string_view Line::head() const {
  if (text_.is_source()) return text_.slice(head_begin_, head_begin_ + head_size_);
  return text_.is_own() ? std::string_view(text_.middle()) : std::string_view();
}

std::string_view Line::after_head() const {
  if (text_.is_source()) {
    std::uint32_t head_end = head_begin_ + head_size_;
    return text_.slice(head_end, head_end + after_size_);
  }
  return text_.is_own() ? std::string_view(text_.decor().suffix) : std::string_view();
}

// Piece sizes are kept in 16-bit fields.
constexpr std::uint32_t kMaxPieceSize = 0xFFFF;

// Shares the source when every piece fits 16 bits; otherwise copies the pieces into an own text
// with the position the source line would report, head_begin + 1.
void Line::keep_source(const TextRef& source, std::uint32_t leading_begin, std::uint32_t head_begin,
                       std::uint32_t head_end, std::uint32_t after_end) {
  head_begin_ = head_begin;
  if (head_begin - leading_begin > kMaxPieceSize || head_end - head_begin > kMaxPieceSize ||
      after_end - head_end > kMaxPieceSize) {
    text_ = TextRef::own(std::string(source.slice(head_begin, head_end)),
                         Decor{std::string(source.slice(leading_begin, head_begin)),
                               std::string(source.slice(head_end, after_end))});
    text_.position() = {head_begin + std::uint64_t{1}, 0};
    return;
  }
  text_ = source;
  leading_size_ = static_cast<std::uint16_t>(head_begin - leading_begin);
  head_size_ = static_cast<std::uint16_t>(head_end - head_begin);
  after_size_ = static_cast<std::uint16_t>(after_end - head_end);
}

std::optional<Span> Line::key_span() const {
  if (!has_key_span_) return std::nullopt;
  // Relative to head_begin_: head_begin_ 100, offset 2, size 3 gives 102 to 105.
  std::size_t begin = std::size_t{head_begin_} + key_offset_;
  return Span{begin, begin + key_size_};
}

void Line::set_key_span(std::optional<Span> span) {
  // A line that prints nothing counts from the key itself.
  if (span && !text_.is_set()) head_begin_ = static_cast<std::uint32_t>(span->begin);
  // Kept only if the span starts at or after head_begin_ and both offset and size fit 16 bits;
  // otherwise the line has none.
  has_key_span_ = span && span->begin >= head_begin_ && span->begin - head_begin_ <= kMaxPieceSize &&
                  span->end - span->begin <= kMaxPieceSize;
  if (!has_key_span_) return;
  key_offset_ = static_cast<std::uint16_t>(span->begin - head_begin_);
  key_size_ = static_cast<std::uint16_t>(span->end - span->begin);
}

// Own lines report the position set on them; an unset line reports 0.
Position Line::position() const {
  if (text_.is_own()) return text_.position();
  return {text_.is_source() ? head_begin_ + std::uint64_t{1} : 0, 0};  // 0 is kept for keys added above every line
}

void Line::set_position(Position position) {
  // Positions live only in own blocks, so the line is copied out of the source first.
  make_own();
  text_.position() = position;
}

// Copies the pieces and the current position; from then on position() no longer follows the source
// offset.
void Line::make_own() {
  if (text_.is_own()) return;
  TextRef own = TextRef::own(std::string(head()), Decor{std::string(leading()), std::string(after_head())});
  own.position() = position();
  text_ = std::move(own);
}

std::string& Line::leading_for_edit() {
  make_own();
  return text_.decor().prefix;
}

void Line::set_leading(std::string_view text) {
  // Copied before make_own, since text may view this line's text, which make_own can release.
  std::string leading(text);
  make_own();
  text_.decor().prefix = std::move(leading);
}

void Line::set_head(std::string_view head, std::string_view after_head) {
  // Copied first for the same reason as in set_leading.
  std::string new_head(head);
  std::string new_after_head(after_head);
  make_own();
  text_.middle() = std::move(new_head);
  text_.decor().suffix = std::move(new_after_head);
}

std::string_view Line::newline() const {
  switch (newline_) {
    case End::Lf:
      return "\n";
    case End::CrLf:
      return "\r\n";
    default:
      return {};
  }
}

void Line::set_newline(std::string_view newline) {
  // Any other string, "" included, stores no line end.
  newline_ = newline == "\r\n" ? End::CrLf : newline == "\n" ? End::Lf : End::None;
}

// ----- Table -----

Table::Table() {
  // A fresh header sorts after every line so far, so a header the table gains later prints at the
  // end.
  header_.set_position(position_at_end());
  header_.set_newline("\n");
}

Table::Table(const Table& other)
    : origin_(other.origin_),
      array_element_(other.array_element_),
      owner_depth_(other.owner_depth_),
      header_(other.header_),
      path_(other.path_) {
  // Entries are copied one by one and the index rebuilt, since other's index points at other's
  // entries.
  for (const auto& entry : other.entries_) entries_.push_back(std::make_unique<Entry>(*entry));
  rebuild_index();
}

Table::Table(Table&& other) noexcept = default;
Table& Table::operator=(Table&& other) noexcept = default;
Table::~Table() = default;

Table& Table::operator=(const Table& other) {
  if (this != &other) *this = Table(other);
  return *this;
}

// Small tables are searched in order; larger ones get an index.
constexpr std::size_t kIndexFrom = 32;

void Table::rebuild_index() {
  index_.reset();
  // Below kIndexFrom no index is kept; its keys view the entries' keys, valid while the entries
  // live.
  if (entries_.size() < kIndexFrom) return;
  index_ = std::make_unique<std::unordered_map<std::string_view, Entry*>>();
  // emplace keeps the first entry for a repeated key, the same one the linear search returns.
  for (auto& entry : entries_) index_->emplace(entry->key(), entry.get());
}

void Table::index_entry(Entry& entry) {
  if (index_) {
    index_->emplace(entry.key(), &entry);
  } else if (entries_.size() >= kIndexFrom) {
    rebuild_index();
  }
}

const Entry* Table::find(std::string_view key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? nullptr : it->second;
  }
  for (const auto& entry : entries_) {
    if (entry->key() == key) return entry.get();
  }
  return nullptr;
}

Entry* Table::find(std::string_view key) { return const_cast<Entry*>(std::as_const(*this).find(key)); }

const Item* Table::get(std::string_view key) const {
  const Entry* entry = find(key);
  return entry != nullptr ? &entry->item() : nullptr;
}

Item* Table::get(std::string_view key) {
  Entry* entry = find(key);
  return entry != nullptr ? &entry->item() : nullptr;
}

// No duplicate check; set and insert look the key up first.
Entry& Table::append(SharedString key, std::optional<Span> key_span, Item&& item) {
  entries_.push_back(std::make_unique<Entry>(std::move(key), key_span, std::move(item)));
  index_entry(*entries_.back());
  return *entries_.back();
}

// Prints this table's entries only, not its header.
std::string Table::to_string() const {
  std::vector<Layout::LineRef> lines;
  Layout::collect_entries(*this, lines);
  return Layout::print(std::move(lines), nullptr);
}

Entry& Table::set(std::string_view key, Value value) {
  Entry* entry = find(key);
  // An existing value takes the new content but keeps its line and spacing; any other item under
  // key is replaced through insert.
  if (entry != nullptr && entry->item().value() != nullptr) {
    entry->item().value()->set(std::move(value));
    return *entry;
  }
  return insert(key, Item(std::move(value)));
}

Entry& Table::insert(std::string_view key, Item item) {
  Entry* entry = find(key);
  // Value over value: the new value is spaced and takes over the existing line in place.
  if (entry != nullptr && entry->item_.value() != nullptr && item.value() != nullptr) {
    Layout::space_new_value(*item.value());
    entry->item_ = std::move(item);
    return *entry;
  }
  // A replaced or new item is placed like a new one: a value gets a fresh key line, a table moves
  // to the end.
  if (entry != nullptr) {
    entry->item_ = std::move(item);
  } else {
    entry = &append(SharedString(std::string(key)), std::nullopt, std::move(item));
  }
  Layout::place_item(*this, *entry);
  return *entry;
}

bool Table::remove(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry->key() == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  // Rebuilt because the index's view of the erased entry's key would dangle.
  rebuild_index();
  return true;
}

void Table::sort_entries(const std::function<bool(const Entry&, const Entry&)>& less) {
  Layout::sort_entries(*this, less);
}

// ----- Document -----

Document::Document() : root_(Table::Origin::Root) {}

// Prints the root's entries with the trailing text; when byte_order_mark_ is set, the three bytes
// below precede it.
std::string Document::to_string() const {
  std::vector<Layout::LineRef> lines;
  Layout::collect_entries(root_, lines);
  std::string text = Layout::print(std::move(lines), &trailing_);
  return byte_order_mark_ ? concat({"\xEF\xBB\xBF", text}) : text;
}

}  // namespace toml
