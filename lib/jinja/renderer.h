// The renderer: the state of one render of a template and the work it does, for the files that
// define its parts (render.cpp, render_statements.cpp and render_expressions.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jinja/engine.h"

namespace jinja {

// Nesting of macro calls, includes, blocks and calls that a render may reach, and the stack it
// may use, before it stops with the out-of-work error instead of overflowing the stack.
constexpr std::size_t kMaxDepth = 400;
constexpr std::size_t kStackBudget = 1 << 20;
// Work units: one per statement, a few per expression evaluated, more per pass of a loop, per
// call of a function, method, filter or test, and per call of a macro, block or recursive loop
// and per include and import, and one per item or byte that values made, read or compared hold
// and that the output gets. A unit is a few nanoseconds of work or less, so a render that would
// run for hours, or write more than memory holds, stops at a site render's 200,000,000 units
// within about a second.
constexpr std::uint64_t kExpressionCost = 3;
constexpr std::uint64_t kLoopIterationCost = 100;
constexpr std::uint64_t kFilterCost = 30;
constexpr std::uint64_t kCallCost = 100;

struct RenderError {
  Error error;
};

// Hashes names given as any kind of string, so that finding one copies nothing.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// The variables of one level of names, in the order they were set. Names are found through a
// hash index once there are many, so that a template setting thousands of them stays linear.
class Scope {
 public:
  std::shared_ptr<Scope> parent;
  std::optional<Value> context;  // the render context, at a root scope

  const std::vector<std::pair<std::string, Value>>& vars() const { return vars_; }

  const Value* find_here(std::string_view name) const {
    std::size_t i = position(name);
    return i < vars_.size() ? &vars_[i].second : nullptr;
  }
  void set(std::string_view name, Value value) {
    if (std::size_t i = position(name); i < vars_.size()) {
      vars_[i].second = std::move(value);
      return;
    }
    vars_.emplace_back(std::string(name), std::move(value));
    if (index_) {
      index_->emplace(vars_.back().first, vars_.size() - 1);
    } else if (vars_.size() >= kIndexFrom) {
      index_ = std::make_unique<Index>();
      for (std::size_t i = 0; i < vars_.size(); ++i) index_->emplace(vars_[i].first, i);
    }
  }
  void clear() {
    vars_.clear();
    index_.reset();
  }

 private:
  using Index = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;
  static constexpr std::size_t kIndexFrom = 16;

  std::size_t position(std::string_view name) const {
    if (index_) {
      auto it = index_->find(name);
      return it == index_->end() ? vars_.size() : it->second;
    }
    for (std::size_t i = 0; i < vars_.size(); ++i) {
      if (vars_[i].first == name) return i;
    }
    return vars_.size();
  }

  std::vector<std::pair<std::string, Value>> vars_;
  std::unique_ptr<Index> index_;
};

// The blocks of one render of a template and of the templates it extends, by name, the most
// derived first. Shared, so that super and self stay usable wherever a template keeps them.
struct BlockChain {
  std::string template_name;  // the template that was rendered
  std::vector<std::string> templates;  // it and the templates it extends, in that order
  std::map<std::string, std::vector<std::pair<std::shared_ptr<const Program>, const Stmt*>>, std::less<>> blocks;
};

struct Frame {
  std::shared_ptr<const Program> program;
  std::shared_ptr<Scope> root;
  std::shared_ptr<Scope> scope;
  AutoEscape escape = AutoEscape::None;
  std::shared_ptr<BlockChain> blocks;
  std::shared_ptr<const Program> parent;  // set by {% extends %}
  const Stmt* extends = nullptr;          // the {% extends %} that set it
  bool discard = false;                   // output after {% extends %} is dropped
  std::string* out = nullptr;
};

inline Value text_value(std::string text, AutoEscape escape) {
  return escape == AutoEscape::Html ? Value::safe(std::move(text)) : Value(std::move(text));
}

// What a block inside a macro renders with: the blocks of the template the macro was defined in,
// and the scope its blocks see.
struct BlockContext {
  std::shared_ptr<BlockChain> blocks;
  std::shared_ptr<Scope> root;
};

class BlockCall;
class Macro;

class Renderer final : public Engine {
 public:
  explicit Renderer(const Environment::Settings& settings) : settings_(settings), fuel_(settings.fuel) {}
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // A macro or a call block's caller keeps the scope it was defined in, and a recursive loop's
  // variable the scope around the loop; such a scope may hold it, itself or through a namespace.
  // Clearing those scopes breaks the cycles so that nothing of the render outlives it.
  ~Renderer();

  Result<std::string> render(std::shared_ptr<const Program> program, const Value& context);

  // ---- CallContext and Engine ----

  const std::string& template_name() const override { return frame_.program->name; }

  std::vector<std::string> visible_names() const override;

  Value lookup(std::string_view name) const override;

  UndefinedMode undefined_mode() const override { return settings_.undefined_mode; }

  // What a filter gives costs work by its size, also where map() applies it to each item.
  Result<Value> apply_filter(std::string_view name, const Arguments& args) override;

  Result<bool> apply_test(std::string_view name, const Arguments& args) override;

  bool has_filter(std::string_view name) const override { return settings_.filters.contains(name); }
  bool has_test(std::string_view name) const override { return settings_.tests.contains(name); }

  AutoEscape escape_mode() const override { return frame_.escape; }

  Result<void> charge(std::uint64_t units) override {
    if (fuel_) {
      if (*fuel_ < units) {
        *fuel_ = 0;
        Error e(ErrorKind::OutOfFuel);
        e.written = written_;
        return e;
      }
      *fuel_ -= units;
    }
    return {};
  }

  std::uint64_t work_left() const override { return fuel_ ? *fuel_ : UINT64_MAX; }

  // ---- macros and blocks, called by their callables ----

  // The output is safe when the calling template escapes, as in Jinja2: what the macro's own
  // template writes unescaped is taken as it is, also by an escaping caller.
  Result<Value> call_macro(const Macro& macro, const Arguments& args);

  Result<Value> call_loop(const Stmt& loop, const Arguments& args, std::shared_ptr<Scope> outer, std::size_t depth);

  Result<Value> call_block(const BlockCall& block);

 private:
  struct FrameSwap {
    explicit FrameSwap(Renderer& r) : r(r), saved(r.frame_) {}
    ~FrameSwap() { r.frame_ = std::move(saved); }
    Renderer& r;
    Frame saved;
  };

  // Counts nesting; past the limit the render stops with the out-of-work error at the node.
  struct DepthGuard {
    template <class Node>
    DepthGuard(Renderer& r, const Node* at) : r(r) {
      char here = 0;
      auto base = reinterpret_cast<std::uintptr_t>(r.stack_base_), now = reinterpret_cast<std::uintptr_t>(&here);
      std::size_t used = base > now ? base - now : now - base;
      if (++r.depth_ > kMaxDepth || used > kStackBudget) {
        --r.depth_;
        Error e(ErrorKind::OutOfFuel);
        if (at) r.locate(e, *at);
        throw RenderError{std::move(e)};
      }
    }
    ~DepthGuard() { --r.depth_; }
    Renderer& r;
  };

  // ---- errors ----

  void locate(Error& e, std::uint32_t line, std::size_t start, std::size_t end) const {
    if (!e.template_name.empty() || !frame_.program) return;
    e.template_name = frame_.program->name;
    e.line = line;
    e.span = Span{start, end};
  }
  void locate(Error& e, const Expr& at) const { locate(e, at.line, at.start, at.end); }
  void locate(Error& e, const Stmt& at) const { locate(e, at.line, at.start, at.end); }

  template <class Node>
  [[noreturn]] void fail(Error e, const Node& at) const {
    locate(e, at);
    throw RenderError{std::move(e)};
  }

  template <class T, class Node>
  T unwrap(Result<T> r, const Node& at) const {
    if (!r) fail(r.take_error(), at);
    return std::move(*r);
  }

  template <class Node>
  void use_fuel(std::uint64_t units, const Node& at) {
    if (auto r = charge(units); !r) fail(r.take_error(), at);
  }

  // Work for output written: a unit per byte.
  template <class Node>
  void use_output_fuel(std::uint64_t bytes, const Node& at) {
    written_ += bytes;
    use_fuel(bytes, at);
  }

  // The undefined-value error, naming where the value came from when that is elsewhere.
  template <class Node>
  Error undefined_here(const Value& v, const Node& at) const {
    Error e = undefined_error(v);
    const UndefinedInfo& info = v.undefined_info();
    if (!info.template_name.empty() && info.line != 0 &&
        (info.template_name != frame_.program->name || info.line != at.line)) {
      e.detail += " (from " + info.template_name + ":" + std::to_string(info.line) + ")";
    }
    return e;
  }

  std::string source_text(const Expr& e) const {
    const std::string& src = frame_.program->source;
    if (e.start >= src.size() || e.end <= e.start) return e.name;
    return src.substr(e.start, std::min(e.end, src.size()) - e.start);
  }

  Value undefined_for(const Expr& e) const {
    return Value::undefined({source_text(e), frame_.program->name, e.line});
  }

  template <class Node>
  bool truth(const Value& v, const Node& at) const {
    if (v.is_undefined() && settings_.undefined_mode == UndefinedMode::Strict && !v.undefined_info().prints_empty) {
      fail(undefined_here(v, at), at);
    }
    return is_truthy(v);
  }

  // ---- templates ----

  std::shared_ptr<const Program> load(const Value& name, const Stmt& at);

  void render_program(std::shared_ptr<const Program> program, std::shared_ptr<Scope> root, std::string& out);

  BlockContext block_context() const;

  // Renders the block in a scope inside `outer`: the scope where a scoped block is used, else the
  // scope that the blocks around it see. Blocks inside it see `outer` in turn.
  void render_block(const std::string& name, std::size_t index, std::shared_ptr<Scope> outer);

  // ---- names ----

  const Value* find_name(std::string_view name) const;

  std::optional<Value> context_lookup(std::string_view name) const;

  // The levels of names that a lookup goes through, at most.
  std::size_t scope_levels() const;

  Value lookup_name(const Expr& e) const;

  // ---- statements ----

  void exec_body(const Body& body);

  void reject_undefined(const Value& v, const Expr& at);

  void write(const Value& v, const Expr& at);

  // What a filter block's filter gives is written as it is: its input was the block's output,
  // escaped already where output is, so escaping it again would escape the template's own text.
  // Only text can be written so.
  void write_filtered_block(const Value& v, const Expr& at);

  void exec(const Stmt& s);

  struct ScopeSwap {
    ScopeSwap(Renderer& r, std::shared_ptr<Scope> scope) : r(r), saved(std::move(r.frame_.scope)) {
      r.frame_.scope = std::move(scope);
    }
    ~ScopeSwap() { r.frame_.scope = std::move(saved); }
    Renderer& r;
    std::shared_ptr<Scope> saved;
  };

  std::string render_to_string(const Body& body);

  Value with_block_input(Value input, const Expr& filter);

  void exec_if(const Stmt& s);

  ValueList items_of(const Value& v, const Expr& at);

  void exec_for(const Stmt& s);

  // The for loop over the items, in the current scope; depth counts recursive loop() calls.
  void run_loop(const Stmt& s, Value iterable, std::size_t depth);

  void assign(const Expr& target, Value value, const Stmt& at);

  void exec_include(const Stmt& s);

  static Error nested_error(ErrorKind kind, std::string detail, Error cause);

  ValueMap import_module(const Stmt& s);

  // A copy of the names visible here, each with its current value, over the render contexts: a
  // module imported with context keeps seeing them as they were at the import.
  std::shared_ptr<Scope> visible_names_now(const Stmt& at);

  void exec_call_block(const Stmt& s);

  void bind_macro_arguments(const Macro& macro, const Arguments& args, Scope& scope);

  // ---- expressions ----

  // A value an operation made costs work by its size, so that no loop can grow a value (such
  // as a text doubled again and again) beyond what the work limit allows.
  Value made(Value v, const Expr& at);

  // Every value an expression makes is refused when it nests too deeply, so that none that
  // the render holds can overflow the stack of a walk through it.
  Value eval(const Expr& e);

  Value eval_value(const Expr& e);

  // The work of finding an item: hashing or comparing the key, and walking a text up to the
  // character (through all of it for one counted from the end).
  std::uint64_t item_cost(const Value& base, const Value& key) const;

  Value undefined_member(const Value& base, const Expr& e) const;

  Value eval_slice(const Expr& e);

  // A slice of a text, which walks only the characters up to its end when it counts forward
  // from the start; any other slice decodes the whole text.
  template <class EachIndex>
  std::string slice_text(const std::string& s, const std::optional<std::int64_t> (&parts)[3], EachIndex each_index,
                         const Expr& e);

  Arguments eval_args(const CallArgs& call);

  Value eval_call(const Expr& e, const Value* caller);

  Result<Value> call_method(const Value& base, const std::string& name, const Arguments& args);

  Result<Value> builtin_method(const Value& base, const std::string& name, const Arguments& args);

  // The arguments of a filter or test: the value it applies to, then its own.
  Arguments applied_args(const Expr& e);

  Value eval_filter(const Expr& e);

  bool eval_test(const Expr& e);

  Value eval_binary(const Expr& e);
  Value float_power(double base, double exponent, const Expr& e);
  Value repeat(const Value& a, const Value& b, const Expr& e);
  Value eval_compare(const Expr& e);
  Value concat(const Value& a, const Value& b, const Expr& e);

  const Environment::Settings& settings_;
  std::optional<std::uint64_t> fuel_;
  std::uint64_t written_ = 0;  // units of fuel that went to output
  std::size_t depth_ = 0;
  const char* stack_base_ = nullptr;
  std::vector<std::shared_ptr<Scope>> kept_scopes_;
  Frame frame_;
  Value block_input_;
};

}  // namespace jinja
