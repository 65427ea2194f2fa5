/*
 * Parses JSON text into engine values through nlohmann's SAX interface. The parser calls Builder
 * once per scalar and per container boundary; Builder keeps a stack of open containers and adds
 * each finished value to the innermost one, or makes it the result when none is open.
 * value_from_json runs the parser over the whole text and then reads the outcome from take().
 * Nesting beyond kMaxValueDepth and parser errors both end as errors rather than values.
 */
#include "jinja/json.h"

#include <nlohmann/json.hpp>

namespace jinja {

namespace {

// Builds values straight from the parser's events: no recursion, so the nesting limit is checked
// as containers open, and map keys go through ValueMap's index, so big objects load in linear time.
class Builder : public nlohmann::json::json_sax_t {
 public:
  // The depth error is checked first: once open() refuses a container, the parse stops and any
  // partial result is discarded.
  Result<Value> take() {
    if (too_deep_) return too_deep_error();
    if (!error_.empty()) return Error(ErrorKind::BadSerialization, error_);
    return std::move(result_);
  }

  bool null() override { return add(Value::none()); }
  bool boolean(bool b) override { return add(Value(b)); }
  bool number_integer(number_integer_t i) override { return add(Value(static_cast<std::int64_t>(i))); }
  // Unsigned numbers are stored as the engine's signed 64-bit integers.
  bool number_unsigned(number_unsigned_t u) override { return add(Value(static_cast<std::int64_t>(u))); }
  bool number_float(number_float_t d, const string_t&) override { return add(Value(static_cast<double>(d))); }
  bool string(string_t& s) override { return add(Value(std::move(s))); }
  // Binary values, which the SAX interface can report, become none.
  bool binary(binary_t&) override { return add(Value::none()); }
  bool start_object(std::size_t) override { return open(true); }
  // The key waits on the innermost open map until its value arrives; add() moves it out into the
  // entry.
  bool key(string_t& k) override {
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    error_ = e.what();
    return false;
  }

 private:
  struct Open {
    bool is_map;
    ValueList items;
    ValueMap map;
    std::string key;
  };

  // With nothing open, the value is the whole document, so a top-level scalar such as 5 becomes
  // the result directly.
  bool add(Value v) {
    if (open_.empty()) {
      result_ = std::move(v);
    } else if (Open& top = open_.back(); top.is_map) {
      top.map.set(Value(std::move(top.key)), std::move(v));
    } else {
      top.items.push_back(std::move(v));
    }
    return true;
  }

  // The check runs before pushing, so at most kMaxValueDepth containers are ever open; returning
  // false stops the parser at once.
  bool open(bool is_map) {
    if (open_.size() >= kMaxValueDepth) {
      too_deep_ = true;
      return false;
    }
    open_.push_back(Open{is_map, {}, {}, {}});
    return true;
  }

  // The finished container is popped before add(), so add() places it in its parent, or makes it
  // the result when it was the outermost one.
  bool close() {
    Open top = std::move(open_.back());
    open_.pop_back();
    return add(top.is_map ? Value(std::move(top.map)) : Value(std::move(top.items)));
  }

  std::vector<Open> open_;
  Value result_;
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

// The parser's own return value is not read; take() decides the outcome from what the builder
// recorded.
Result<Value> value_from_json(std::string_view json) {
  Builder builder;
  nlohmann::json::sax_parse(json, &builder);
  return builder.take();
}

}  // namespace jinja
