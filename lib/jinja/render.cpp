#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

#include "jinja/engine.h"
#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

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
// The largest text or list that "x" * n may make (bytes or items).
constexpr std::uint64_t kMaxRepeatedSize = 10'000'000;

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

AutoEscape escape_of(const Program& p) { return p.escape_html ? AutoEscape::Html : AutoEscape::None; }

Value text_value(std::string text, AutoEscape escape) {
  return escape == AutoEscape::Html ? Value::safe(std::move(text)) : Value(std::move(text));
}

// {% set ns = namespace() %}: the one value whose attributes templates may assign, and so the one
// way a template could build a value that holds itself or nests without end; assign() refuses both.
class Namespace : public Object {
 public:
  explicit Namespace(ValueMap values) : values_(std::move(values)) {}
  std::string type_name() const override { return "Namespace"; }
  std::optional<Value> attribute(std::string_view name) const override {
    const Value* v = values_.find(name);
    return v ? std::optional<Value>(*v) : std::nullopt;
  }
  std::string display() const override { return "<Namespace " + to_repr(Value(values_)) + ">"; }
  std::uint64_t display_cost(std::uint64_t limit) const override {
    std::uint64_t cost = 0;
    for (const auto& [key, value] : values_) {
      for (const Value* part : {&key, &value}) {
        if (cost <= limit) cost += jinja::display_cost(*part, limit - cost);
      }
    }
    return cost;
  }

  // Checking the value walks its containers: a unit of work per part visited.
  Result<void> assign(CallContext& ctx, std::string_view name, Value value) {
    Walked walked;
    std::uint64_t visits = 0;
    Nesting found = nesting(value, kMaxValueDepth, walked, visits);
    if (auto r = ctx.charge(visits); !r) return r;
    switch (found) {
      case Nesting::HoldsItself: return Error(ErrorKind::InvalidOperation, "a namespace can't hold itself");
      case Nesting::TooDeep: return too_deep_error();
      case Nesting::Fine: break;
    }
    values_.set(Value(name), std::move(value));
    return {};
  }

 private:
  enum class Nesting { Fine, HoldsItself, TooDeep };
  // For each container walked, the most levels that were left when it was walked, so that parts
  // shared by several containers are not walked again.
  using Walked = std::map<const void*, std::size_t>;

  Nesting nesting(const Value& v, std::size_t levels_left, Walked& walked, std::uint64_t& visits) const {
    ++visits;
    const void* container = nullptr;
    const ValueMap* map = nullptr;
    if (v.is_list()) {
      container = &v.as_list();
    } else if (v.is_map()) {
      container = map = &v.as_map();
    } else if (auto* ns = v.is_object() ? dynamic_cast<const Namespace*>(v.as_object().get()) : nullptr) {
      if (ns == this) return Nesting::HoldsItself;
      container = ns;
      map = &ns->values_;
    } else {
      return Nesting::Fine;
    }
    if (levels_left == 0) return Nesting::TooDeep;
    auto [it, fresh] = walked.try_emplace(container, levels_left);
    if (!fresh) {
      if (it->second >= levels_left) return Nesting::Fine;
      it->second = levels_left;
    }
    Nesting worst = Nesting::Fine;
    auto visit = [&](const Value& part) {
      if (worst == Nesting::Fine) worst = nesting(part, levels_left - 1, walked, visits);
    };
    if (map) {
      for (const auto& [key, value] : *map) {
        visit(key);
        visit(value);
      }
    } else {
      for (const Value& item : v.as_list()) visit(item);
    }
    return worst;
  }

  ValueMap values_;
};

// The loop variable of a for loop. In a loop marked recursive, loop(items) renders the loop's
// body for those items one level deeper.
class LoopObject : public Object {
 public:
  LoopObject(Value items, const Stmt& loop, std::shared_ptr<Scope> outer, std::size_t depth)
      : list_(std::move(items)), items_(list_.as_list()), loop_(loop), outer_(std::move(outer)), depth_(depth) {}
  const ValueList& loop_items() const { return items_; }
  std::string type_name() const override { return "LoopContext"; }
  std::optional<Value> attribute(std::string_view name) const override {
    auto n = static_cast<std::int64_t>(items_.size());
    auto i = static_cast<std::int64_t>(index_);
    if (name == "index") return Value(i + 1);
    if (name == "index0") return Value(i);
    if (name == "revindex") return Value(n - i);
    if (name == "revindex0") return Value(n - i - 1);
    if (name == "first") return Value(i == 0);
    if (name == "last") return Value(i == n - 1);
    if (name == "length") return Value(n);
    if (name == "depth") return Value(depth_);
    if (name == "depth0") return Value(depth_ - 1);
    if (name == "previtem" && index_ > 0) return items_[index_ - 1];
    if (name == "nextitem" && index_ + 1 < items_.size()) return items_[index_ + 1];
    return std::nullopt;
  }
  Result<Value> call_method(CallContext& ctx, std::string_view name, const Arguments& args) const override {
    if (name == "changed") {
      Value now = Value::tuple(args.positional);
      WorkMeter meter = ctx.meter();
      bool changed = !last_changed_ || !values_equal(*last_changed_, now, meter);
      if (auto r = ctx.settle(meter); !r) return r.take_error();
      last_changed_ = std::move(now);
      return Value(changed);
    }
    if (name != "cycle") return Error(ErrorKind::UnknownMethod, "LoopContext has no method named " + std::string(name));
    if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "no items for cycling given");
    return args.positional[index_ % args.positional.size()];
  }
  std::string display() const override {
    return "<LoopContext " + std::to_string(index_ + 1) + "/" + std::to_string(items_.size()) + ">";
  }
  Result<Value> call(CallContext& ctx, const Arguments& args) const override;
  void set_index(std::size_t i) { index_ = i; }

 private:
  Value list_;  // keeps the items alive as long as the loop variable lives
  const ValueList& items_;
  const Stmt& loop_;
  std::shared_ptr<Scope> outer_;  // the scope around the for statement, for a recursive loop
  std::size_t depth_;
  std::size_t index_ = 0;
  mutable std::optional<Value> last_changed_;  // the values of the last loop.changed() call
};

class Renderer;

// What a block inside a macro renders with: the blocks of the template the macro was defined in,
// and the scope its blocks see.
struct BlockContext {
  std::shared_ptr<BlockChain> blocks;
  std::shared_ptr<Scope> root;
};

// A macro, or the body of a {% call %} block given to the macro as caller.
class Macro : public Callable {
 public:
  Macro(std::shared_ptr<const Program> program, const Stmt* node, std::shared_ptr<Scope> closure, AutoEscape escape,
        BlockContext context, std::string name)
      : program(std::move(program)),
        node(node),
        closure(std::move(closure)),
        escape(escape),
        context(std::move(context)),
        name_(std::move(name)) {}
  Result<Value> call(CallContext& ctx, const Arguments& args) const override;
  std::string name() const override { return "Macro '" + name_ + "'"; }
  const std::string& macro_name() const { return name_; }
  // What Jinja2's macro objects tell about themselves.
  std::optional<Value> attribute(std::string_view attribute) const override {
    const MacroSignature& signature = node->signature;
    if (attribute == "name") return node->kind == StmtKind::CallBlock ? Value::none() : Value(name_);
    if (attribute == "arguments") return Value::tuple(ValueList(signature.params.begin(), signature.params.end()));
    if (attribute == "catch_varargs") return Value(signature.uses_varargs);
    if (attribute == "catch_kwargs") return Value(signature.uses_kwargs);
    if (attribute == "caller") return Value(signature.uses_caller);
    return std::nullopt;
  }

  std::shared_ptr<const Program> program;
  const Stmt* node;
  std::shared_ptr<Scope> closure;
  AutoEscape escape;
  BlockContext context;

 private:
  std::string name_;
};

// Renders one block of an inheritance chain: super() inside a block is the next block of the same
// name up the chain, self.NAME() the most derived block of that name. super() of a scoped block
// sees the same variables as the block; self.NAME() sees the template's top-level ones.
class BlockCall : public Callable {
 public:
  BlockCall(std::shared_ptr<BlockChain> chain, std::string block, std::size_t index, std::shared_ptr<Scope> outer)
      : chain(std::move(chain)), block(std::move(block)), index(index), outer(std::move(outer)) {}
  Result<Value> call(CallContext& ctx, const Arguments& args) const override;
  std::string name() const override { return "block '" + block + "'"; }

  std::shared_ptr<BlockChain> chain;
  std::string block;
  std::size_t index;
  std::shared_ptr<Scope> outer;  // null: the top-level scope of the render that calls it
};

// self in a template: its blocks by name, as the inheritance chain defines them.
class SelfReference : public Object {
 public:
  explicit SelfReference(std::shared_ptr<BlockChain> chain) : chain_(std::move(chain)) {}
  std::string type_name() const override { return "TemplateReference"; }
  std::optional<Value> attribute(std::string_view name) const override {
    if (chain_->blocks.find(name) == chain_->blocks.end()) return std::nullopt;
    return Value(std::shared_ptr<Callable>(std::make_shared<BlockCall>(chain_, std::string(name), 0, nullptr)));
  }
  std::string display() const override { return "<TemplateReference " + to_repr(Value(chain_->template_name)) + ">"; }

 private:
  std::shared_ptr<BlockChain> chain_;
};

class Renderer final : public Engine {
 public:
  explicit Renderer(const Environment::Settings& settings) : settings_(settings), fuel_(settings.fuel) {}
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // A macro or a call block's caller keeps the scope it was defined in, and a recursive loop's
  // variable the scope around the loop; such a scope may hold it, itself or through a namespace.
  // Clearing those scopes breaks the cycles so that nothing of the render outlives it.
  ~Renderer() {
    for (const auto& scope : kept_scopes_) {
      scope->clear();
      scope->parent.reset();
    }
  }

  Result<std::string> render(std::shared_ptr<const Program> program, const Value& context) {
    char base = 0;
    stack_base_ = &base;
    std::string out;
    if (context.depth() > kMaxValueDepth) return too_deep_error();
    auto root = std::make_shared<Scope>();
    root->context = context;
    try {
      render_program(std::move(program), root, out);
    } catch (RenderError& e) {
      return std::move(e.error);
    } catch (const std::exception& e) {  // such as running out of memory
      return Error(ErrorKind::InvalidOperation, e.what());
    }
    return out;
  }

  // ---- CallContext and Engine ----

  const std::string& template_name() const override { return frame_.program->name; }

  std::vector<std::string> visible_names() const override {
    std::vector<std::string> names;
    for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) {
      for (const auto& [key, value] : s->vars()) names.push_back(key);
      if (s->context) {
        if (s->context->is_map()) {
          for (const auto& [key, value] : s->context->as_map()) names.push_back(to_display(key));
        } else if (s->context->is_object()) {
          for (const Value& key : s->context->as_object()->keys()) names.push_back(to_display(key));
        }
      }
    }
    for (const auto& [key, value] : settings_.globals) names.push_back(key);
    return names;
  }

  Value lookup(std::string_view name) const override {
    if (const Value* v = find_name(name)) return *v;
    if (auto v = context_lookup(name)) return *v;
    return Value::undefined({std::string(name), frame_.program->name, 0});
  }

  UndefinedMode undefined_mode() const override { return settings_.undefined_mode; }

  // What a filter gives costs work by its size, also where map() applies it to each item.
  Result<Value> apply_filter(std::string_view name, const Arguments& args) override {
    auto it = settings_.filters.find(name);
    if (it == settings_.filters.end()) return Error(ErrorKind::UnknownFilter, "No filter named '" + std::string(name) + "'.");
    if (auto r = charge(kFilterCost); !r) return r.take_error();
    auto result = it->second(*this, args);
    if (result) {
      if (auto r = charge(making_cost(*result)); !r) return r.take_error();
    }
    return result;
  }

  Result<bool> apply_test(std::string_view name, const Arguments& args) override {
    auto it = settings_.tests.find(name);
    if (it == settings_.tests.end()) return Error(ErrorKind::UnknownTest, "No test named '" + std::string(name) + "'.");
    if (auto r = charge(kFilterCost); !r) return r.take_error();
    auto r = it->second(*this, args);
    if (!r) return r.take_error();
    return is_truthy(*r);
  }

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
  Result<Value> call_macro(const Macro& macro, const Arguments& args) {
    AutoEscape call_site = frame_.escape;
    // Binding looks up every keyword argument among the parameters.
    const std::uint64_t binding =
        args.positional.size() + args.keyword.size() * (macro.node->signature.params.size() + 1);
    if (auto r = charge(kCallCost + binding); !r) return r.take_error();
    try {
      auto scope = std::make_shared<Scope>();
      scope->parent = macro.closure;
      FrameSwap swap(*this);
      frame_.program = macro.program;
      frame_.scope = scope;
      frame_.escape = macro.escape;
      frame_.blocks = macro.context.blocks;
      frame_.root = macro.context.root;
      frame_.discard = false;
      std::string out;
      frame_.out = &out;
      bind_macro_arguments(macro, args, *scope);
      exec_body(macro.node->body);
      return text_value(std::move(out), call_site);
    } catch (RenderError& e) {
      return std::move(e.error);
    }
  }

  Result<Value> call_loop(const Stmt& loop, const Arguments& args, std::shared_ptr<Scope> outer, std::size_t depth) {
    if (!loop.flag) {
      return Error(ErrorKind::InvalidOperation, "Tried to call non recursive loop. Maybe you forgot the 'recursive' modifier.");
    }
    if (args.positional.size() != 1 || !args.keyword.empty()) {
      return Error(ErrorKind::TooManyArguments, "loop() takes exactly one argument, the items");
    }
    if (auto r = charge(kCallCost); !r) return r.take_error();
    try {
      std::string out;
      std::string* saved_out = frame_.out;
      frame_.out = &out;
      ScopeSwap swap(*this, std::move(outer));
      run_loop(loop, args.positional[0], depth);
      frame_.out = saved_out;
      return text_value(std::move(out), frame_.escape);
    } catch (RenderError& e) {
      return std::move(e.error);
    }
  }

  Result<Value> call_block(const BlockCall& block) {
    if (auto r = charge(kCallCost); !r) return r.take_error();
    try {
      std::string out;
      FrameSwap swap(*this);
      frame_.out = &out;
      frame_.blocks = block.chain;
      render_block(block.block, block.index, block.outer ? block.outer : frame_.root);
      return text_value(std::move(out), frame_.escape);
    } catch (RenderError& e) {
      return std::move(e.error);
    }
  }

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

  std::shared_ptr<const Program> load(const Value& name, const Stmt& at) {
    if (name.is_undefined()) fail(undefined_here(name, *at.expr), *at.expr);
    if (!name.is_string()) fail(Error(ErrorKind::TemplateNotFound, "template name must be a string, not " + type_name(name)), at);
    auto it = settings_.templates.find(name.as_string());
    if (it == settings_.templates.end()) {
      fail(Error(ErrorKind::TemplateNotFound, "template \"" + name.as_string() + "\" does not exist"), at);
    }
    return it->second;
  }

  void render_program(std::shared_ptr<const Program> program, std::shared_ptr<Scope> root, std::string& out) {
    auto chain = std::make_shared<BlockChain>();
    chain->template_name = program->name;
    FrameSwap swap(*this);
    frame_ = Frame{};
    frame_.root = root;
    frame_.scope = root;
    frame_.blocks = chain;
    frame_.out = &out;
    while (program) {
      for (const auto& [name, stmt] : program->blocks) chain->blocks[name].emplace_back(program, stmt);
      chain->templates.push_back(program->name);
      frame_.program = program;
      frame_.escape = escape_of(*program);
      frame_.discard = false;
      frame_.parent = nullptr;
      exec_body(program->body);
      program = std::move(frame_.parent);
      if (!program) break;
      auto again = std::find(chain->templates.begin(), chain->templates.end(), program->name);
      if (again != chain->templates.end()) {
        std::vector<std::string> cycle(again, chain->templates.end());
        fail(Error(ErrorKind::InvalidOperation, extends_cycle_text(cycle)), *frame_.extends);
      }
    }
  }

  BlockContext block_context() const { return BlockContext{frame_.blocks, frame_.root}; }

  // Renders the block in a scope inside `outer`: the scope where a scoped block is used, else the
  // scope that the blocks around it see. Blocks inside it see `outer` in turn.
  void render_block(const std::string& name, std::size_t index, std::shared_ptr<Scope> outer) {
    auto it = frame_.blocks->blocks.find(name);
    if (it == frame_.blocks->blocks.end() || index >= it->second.size()) {
      throw RenderError{Error(ErrorKind::UnknownBlock, "block '" + name + "' is not defined")};
    }
    const auto& [program, stmt] = it->second[index];
    auto scope = std::make_shared<Scope>();
    scope->parent = outer;
    if (index + 1 < it->second.size()) {
      scope->set("super",
                 Value(std::shared_ptr<Callable>(std::make_shared<BlockCall>(frame_.blocks, name, index + 1, std::move(outer)))));
    }
    DepthGuard depth(*this, stmt);
    FrameSwap swap(*this);
    frame_.program = program;
    frame_.root = scope->parent;
    frame_.scope = scope;
    frame_.escape = escape_of(*program);
    frame_.discard = false;
    exec_body(stmt->body);
  }

  // ---- names ----

  const Value* find_name(std::string_view name) const {
    for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) {
      if (const Value* v = s->find_here(name)) return v;
    }
    return nullptr;
  }

  std::optional<Value> context_lookup(std::string_view name) const {
    for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) {
      if (s->context) {
        if (auto v = get_attribute(*s->context, name)) return v;
      }
    }
    auto it = settings_.globals.find(name);
    if (it != settings_.globals.end()) return it->second;
    return std::nullopt;
  }

  // The levels of names that a lookup goes through, at most.
  std::size_t scope_levels() const {
    std::size_t levels = 0;
    for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) ++levels;
    return levels;
  }

  Value lookup_name(const Expr& e) const {
    if (const Value* v = find_name(e.name)) return *v;
    if (auto v = context_lookup(e.name)) return *v;
    if (e.name == "self") return Value(std::shared_ptr<Object>(std::make_shared<SelfReference>(frame_.blocks)));
    return undefined_for(e);
  }

  // ---- statements ----

  void exec_body(const Body& body) {
    for (const StmtPtr& s : body) exec(*s);
  }

  void reject_undefined(const Value& v, const Expr& at) {
    if (v.is_undefined() && !v.undefined_info().prints_empty) {
      fail(undefined_here(v.undefined_info().expression.empty() ? undefined_for(at) : v, at), at);
    }
  }

  void write(const Value& v, const Expr& at) {
    reject_undefined(v, at);
    // A list or map is written whole, and may hold one big text many times.
    if (!v.is_string()) use_fuel(display_cost(v, work_left()), at);
    std::size_t before = frame_.out->size();
    auto r = settings_.formatter(*frame_.out, frame_.escape, v);
    if (!r) fail(r.take_error(), at);
    use_output_fuel(frame_.out->size() - before, at);
  }

  // What a filter block's filter gives is written as it is: its input was the block's output,
  // escaped already where output is, so escaping it again would escape the template's own text.
  // Only text can be written so.
  void write_filtered_block(const Value& v, const Expr& at) {
    reject_undefined(v, at);
    if (!v.is_string()) fail(Error(ErrorKind::InvalidOperation, "a filter block's filter gave " + type_name(v) + ", not text"), at);
    use_output_fuel(v.as_string().size(), at);
    frame_.out->append(v.as_string());
  }

  void exec(const Stmt& s) {
    use_fuel(1, s);
    switch (s.kind) {
      case StmtKind::Output:
        if (!frame_.discard) {
          use_output_fuel(s.text.size(), s);
          frame_.out->append(s.text);
        }
        break;
      case StmtKind::Print:
        if (!frame_.discard) write(eval(*s.expr), *s.expr);
        break;
      case StmtKind::If: exec_if(s); break;
      case StmtKind::For: exec_for(s); break;
      case StmtKind::Set: assign(*s.target, eval(*s.expr), s); break;
      case StmtKind::SetBlock: {
        Value v = text_value(render_to_string(s.body), frame_.escape);
        if (s.filter) v = with_block_input(v, *s.filter);
        assign(*s.target, std::move(v), s);
        break;
      }
      case StmtKind::Block:
        if (!frame_.discard) render_block(s.text, 0, s.flag ? frame_.scope : frame_.root);
        break;
      case StmtKind::Extends: {
        if (frame_.parent) fail(Error(ErrorKind::InvalidOperation, "tried to extend a second time in a template"), s);
        frame_.parent = load(eval(*s.expr), s);
        frame_.extends = &s;
        frame_.discard = true;
        break;
      }
      case StmtKind::Include: exec_include(s); break;
      case StmtKind::Import: frame_.scope->set(s.text, Value(import_module(s))); break;
      case StmtKind::FromImport: {
        ValueMap module = import_module(s);
        for (const auto& [name, alias] : s.names) {
          const Value* v = module.find(std::string_view(name));
          frame_.scope->set(alias, v ? *v : Value::undefined({name, frame_.program->name, s.line}));
        }
        break;
      }
      case StmtKind::Macro:
        kept_scopes_.push_back(frame_.scope);
        frame_.scope->set(s.text, Value(std::shared_ptr<Callable>(
                                      std::make_shared<Macro>(frame_.program, &s, frame_.scope, frame_.escape, block_context(), s.text))));
        break;
      case StmtKind::CallBlock: exec_call_block(s); break;
      case StmtKind::FilterBlock: {
        Value body = text_value(render_to_string(s.body), frame_.escape);
        Value v = with_block_input(body, *s.filter);
        if (!frame_.discard) write_filtered_block(v, *s.filter);
        break;
      }
      case StmtKind::With: {
        auto scope = std::make_shared<Scope>();
        scope->parent = frame_.scope;
        for (std::size_t i = 0; i < s.names.size(); ++i) scope->set(s.names[i].first, eval(*s.values[i]));
        ScopeSwap swap(*this, scope);
        exec_body(s.body);
        break;
      }
      case StmtKind::Autoescape: {
        AutoEscape saved = frame_.escape;
        frame_.escape = truth(eval(*s.expr), *s.expr) ? AutoEscape::Html : AutoEscape::None;
        exec_body(s.body);
        frame_.escape = saved;
        break;
      }
    }
  }

  struct ScopeSwap {
    ScopeSwap(Renderer& r, std::shared_ptr<Scope> scope) : r(r), saved(std::move(r.frame_.scope)) {
      r.frame_.scope = std::move(scope);
    }
    ~ScopeSwap() { r.frame_.scope = std::move(saved); }
    Renderer& r;
    std::shared_ptr<Scope> saved;
  };

  std::string render_to_string(const Body& body) {
    std::string out;
    std::string* saved = frame_.out;
    bool saved_discard = frame_.discard;
    frame_.out = &out;
    frame_.discard = false;
    exec_body(body);
    frame_.out = saved;
    frame_.discard = saved_discard;
    return out;
  }

  Value with_block_input(Value input, const Expr& filter) {
    Value saved = std::move(block_input_);
    block_input_ = std::move(input);
    Value v = eval(filter);
    block_input_ = std::move(saved);
    return v;
  }

  void exec_if(const Stmt& s) {
    if (truth(eval(*s.expr), *s.expr)) {
      exec_body(s.body);
      return;
    }
    for (std::size_t i = 0; i < s.conditions.size(); ++i) {
      if (truth(eval(*s.conditions[i]), *s.conditions[i])) {
        exec_body(s.branches[i]);
        return;
      }
    }
    if (s.branches.size() > s.conditions.size()) exec_body(s.branches.back());
  }

  ValueList items_of(const Value& v, const Expr& at) {
    if (v.is_undefined()) fail(undefined_here(v, at), at);
    auto items = unwrap(charged_items(*this, v), at);
    if (!items) fail(Error(ErrorKind::InvalidOperation, type_name(v) + " is not iterable"), at);
    return std::move(*items);
  }

  void exec_for(const Stmt& s) { run_loop(s, eval(*s.expr), 1); }

  // The for loop over the items, in the current scope; depth counts recursive loop() calls.
  void run_loop(const Stmt& s, Value iterable, std::size_t depth) {
    if (!iterable.is_list()) iterable = Value(items_of(iterable, *s.expr));
    auto scope = std::make_shared<Scope>();
    scope->parent = frame_.scope;
    ScopeSwap swap(*this, scope);
    if (s.filter) {
      ValueList kept;
      for (const Value& item : iterable.as_list()) {
        use_fuel(kLoopIterationCost, s);
        assign(*s.target, item, s);
        if (truth(eval(*s.filter), *s.filter)) kept.push_back(item);
      }
      iterable = Value(std::move(kept));
    }
    // Only a recursive loop's variable needs the scope around the loop, to run loop(items) in.
    if (s.flag) kept_scopes_.push_back(scope->parent);
    auto loop = std::make_shared<LoopObject>(iterable, s, s.flag ? scope->parent : nullptr, depth);
    const ValueList& items = loop->loop_items();
    Value loop_value{std::shared_ptr<Object>(loop)};
    for (std::size_t i = 0; i < items.size(); ++i) {
      use_fuel(kLoopIterationCost, s);
      // Every pass starts afresh: what the body set in the pass before is gone, as in Jinja2.
      scope->clear();
      scope->set("loop", loop_value);
      loop->set_index(i);
      assign(*s.target, items[i], s);
      exec_body(s.body);
    }
    if (items.empty() && !s.branches.empty()) {
      ScopeSwap outer(*this, scope->parent);
      exec_body(s.branches.front());
    }
  }

  void assign(const Expr& target, Value value, const Stmt& at) {
    switch (target.kind) {
      case ExprKind::Name: frame_.scope->set(target.name, std::move(value)); return;
      case ExprKind::Tuple: {
        auto items = value.is_map() ? std::nullopt : unwrap(charged_items(*this, value), at);
        if (!items) fail(Error(ErrorKind::CannotUnpack, "cannot unpack " + type_name(value)), at);
        if (items->size() != target.children.size()) {
          fail(Error(ErrorKind::CannotUnpack, items->size() < target.children.size()
                                                  ? "not enough values to unpack (expected " + std::to_string(target.children.size()) +
                                                        ", got " + std::to_string(items->size()) + ")"
                                                  : "too many values to unpack (expected " +
                                                        std::to_string(target.children.size()) + ")"),
               at);
        }
        for (std::size_t i = 0; i < items->size(); ++i) assign(*target.children[i], (*items)[i], at);
        return;
      }
      case ExprKind::GetAttr: {
        Value base = lookup_name(*target.children[0]);
        auto* ns = base.is_object() ? dynamic_cast<Namespace*>(base.as_object().get()) : nullptr;
        if (!ns) fail(Error(ErrorKind::InvalidOperation, "can only assign attributes to namespace objects"), at);
        if (auto r = ns->assign(*this, target.name, std::move(value)); !r) fail(r.take_error(), at);
        return;
      }
      default: fail(Error(ErrorKind::InvalidOperation, "cannot assign to this expression"), at);
    }
  }

  void exec_include(const Stmt& s) {
    if (frame_.discard) return;
    Value names = eval(*s.expr);
    if (names.is_undefined()) fail(undefined_here(names, *s.expr), *s.expr);
    use_fuel(kCallCost + display_cost(names, work_left()), s);
    ValueList candidates = names.is_list() ? names.as_list() : ValueList{names};
    std::shared_ptr<const Program> program;
    for (const Value& name : candidates) {
      if (!name.is_string()) continue;
      auto it = settings_.templates.find(name.as_string());
      if (it != settings_.templates.end()) {
        program = it->second;
        break;
      }
    }
    if (!program) {
      if (s.ignore_missing) return;
      if (candidates.size() == 1) load(candidates.front(), s);
      fail(Error(ErrorKind::TemplateNotFound, "none of the templates " + to_repr(names) + " exist"), s);
    }
    auto root = std::make_shared<Scope>();
    if (s.flag) root->parent = frame_.scope;
    DepthGuard depth(*this, &s);
    try {
      render_program(program, root, *frame_.out);
    } catch (RenderError& e) {
      fail(nested_error(ErrorKind::BadInclude, "error in included template \"" + program->name + "\"", std::move(e.error)), s);
    }
  }

  static Error nested_error(ErrorKind kind, std::string detail, Error cause) {
    Error e(kind, std::move(detail));
    e.cause = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  ValueMap import_module(const Stmt& s) {
    use_fuel(kCallCost, s);
    auto program = load(eval(*s.expr), s);
    auto root = std::make_shared<Scope>();
    if (s.flag) root->parent = visible_names_now(s);
    std::string discarded;
    DepthGuard depth(*this, &s);
    try {
      render_program(program, root, discarded);
    } catch (RenderError& e) {
      fail(nested_error(ErrorKind::BadInclude, "error in imported template \"" + program->name + "\"", std::move(e.error)), s);
    }
    ValueMap module;
    for (const auto& [name, value] : root->vars()) {
      if (!name.starts_with("_")) module.set(Value(name), value);
    }
    return module;
  }

  // A copy of the names visible here, each with its current value, over the render contexts: a
  // module imported with context keeps seeing them as they were at the import.
  std::shared_ptr<Scope> visible_names_now(const Stmt& at) {
    auto copy = std::make_shared<Scope>();
    Scope* last = copy.get();
    for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) {
      use_fuel(s->vars().size(), at);
      for (const auto& [name, value] : s->vars()) {
        if (!copy->find_here(name)) copy->set(name, value);
      }
      if (s->context) {
        last->parent = std::make_shared<Scope>();
        last = last->parent.get();
        last->context = s->context;
      }
    }
    kept_scopes_.push_back(copy);
    return copy;
  }

  void exec_call_block(const Stmt& s) {
    const Expr& call = *s.expr;
    kept_scopes_.push_back(frame_.scope);
    Value caller(std::shared_ptr<Callable>(std::make_shared<Macro>(frame_.program, &s, frame_.scope, frame_.escape, block_context(), "caller")));
    Value v = eval_call(call, &caller);
    if (!frame_.discard) write(v, call);
  }

  void bind_macro_arguments(const Macro& macro, const Arguments& args, Scope& scope) {
    const MacroSignature& sig = macro.node->signature;
    const std::size_t n = sig.params.size();
    std::vector<bool> given(n, false);
    ValueList varargs;
    for (std::size_t i = 0; i < args.positional.size(); ++i) {
      if (i < n) {
        scope.set(sig.params[i], args.positional[i]);
        given[i] = true;
      } else if (sig.uses_varargs) {
        varargs.push_back(args.positional[i]);
      } else {
        throw RenderError{Error(ErrorKind::TooManyArguments, "macro '" + macro.macro_name() + "' takes not more than " +
                                                                 std::to_string(n) + " argument(s)")};
      }
    }
    ValueMap kwargs;
    // As in Jinja2, a keyword fills a parameter that no positional argument filled; any other
    // keyword, one for a parameter given by position too, goes to kwargs.
    for (const auto& [key, value] : args.keyword) {
      auto i = static_cast<std::size_t>(std::find(sig.params.begin(), sig.params.end(), key) - sig.params.begin());
      if (i < n && !given[i]) {
        scope.set(key, value);
        given[i] = true;
      } else if (key == "caller" && sig.uses_caller) {
        scope.set("caller", value);
      } else if (sig.uses_kwargs) {
        kwargs.set(Value(key), value);
      } else {
        throw RenderError{Error(ErrorKind::TooManyArguments,
                                "macro '" + macro.macro_name() + "' takes no keyword argument '" + key + "'")};
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (given[i]) continue;
      if (sig.defaults[i]) {
        scope.set(sig.params[i], eval(*sig.defaults[i]));
      } else {
        scope.set(sig.params[i], Value::undefined({sig.params[i], macro.program->name, macro.node->line}));
      }
    }
    if (sig.uses_varargs) scope.set("varargs", Value::tuple(std::move(varargs)));
    if (sig.uses_kwargs) scope.set("kwargs", Value(std::move(kwargs)));
  }

  // ---- expressions ----

  // A value an operation made costs work by its size, so that no loop can grow a value (such
  // as a text doubled again and again) beyond what the work limit allows.
  Value made(Value v, const Expr& at) {
    use_fuel(making_cost(v), at);
    return v;
  }

  // Every value an expression makes is refused when it nests too deeply, so that none that
  // the render holds can overflow the stack of a walk through it.
  Value eval(const Expr& e) {
    Value v = eval_value(e);
    if (v.depth() > kMaxValueDepth) fail(too_deep_error(), e);
    return v;
  }

  Value eval_value(const Expr& e) {
    // A name is looked up by hashing or comparing it.
    use_fuel(kExpressionCost + e.name.size() / 8, e);
    switch (e.kind) {
      case ExprKind::Const: return e.constant;
      case ExprKind::Name: use_fuel(scope_levels(), e); return lookup_name(e);
      case ExprKind::List:
      case ExprKind::Tuple: {
        ValueList items;
        items.reserve(e.children.size());
        for (const auto& c : e.children) items.push_back(eval(*c));
        return e.kind == ExprKind::Tuple ? Value::tuple(std::move(items)) : Value(std::move(items));
      }
      case ExprKind::Dict: {
        ValueMap map;
        for (std::size_t i = 0; i + 1 < e.children.size(); i += 2) {
          Value key = eval(*e.children[i]);
          if (key.is_list() && !key.is_tuple()) fail(Error(ErrorKind::NonKey, "unhashable type: 'list'"), *e.children[i]);
          if (key.is_map()) fail(Error(ErrorKind::NonKey, "unhashable type: 'dict'"), *e.children[i]);
          use_fuel(reading_cost(key, work_left()), *e.children[i]);
          map.set(std::move(key), eval(*e.children[i + 1]));
        }
        return Value(std::move(map));
      }
      case ExprKind::GetAttr: {
        Value base = eval(*e.children[0]);
        if (base.is_undefined()) return undefined_member(base, e);
        if (auto v = get_attribute(base, e.name)) return *v;
        return undefined_for(e);
      }
      case ExprKind::GetItem: {
        Value base = eval(*e.children[0]);
        Value key = eval(*e.children[1]);
        if (base.is_undefined()) return undefined_member(base, e);
        use_fuel(item_cost(base, key), e);
        if (auto v = get_item(base, key)) return *v;
        return undefined_for(e);
      }
      case ExprKind::Slice: return eval_slice(e);
      case ExprKind::Call: return made(eval_call(e, nullptr), e);
      case ExprKind::Filter: return eval_filter(e);
      case ExprKind::Test: return Value(eval_test(e));
      case ExprKind::Neg:
      case ExprKind::Pos: {
        Value v = eval(*e.children[0]);
        if (v.is_undefined()) fail(undefined_here(v, *e.children[0]), e);
        if (!v.is_number() && !v.is_bool()) {
          fail(Error(ErrorKind::InvalidOperation, "bad operand type for unary " + std::string(e.kind == ExprKind::Neg ? "-" : "+") +
                                                      ": '" + type_name(v) + "'"),
               e);
        }
        if (e.kind == ExprKind::Pos) return v.is_bool() ? Value(std::int64_t{v.as_bool()}) : v;
        if (v.is_float()) return Value(-v.as_float());
        std::int64_t i = v.is_bool() ? v.as_bool() : v.as_int();
        if (i == std::numeric_limits<std::int64_t>::min()) fail(Error(ErrorKind::InvalidOperation, "integer overflow"), e);
        return Value(-i);
      }
      case ExprKind::Not: return Value(!truth(eval(*e.children[0]), *e.children[0]));
      case ExprKind::Binary: return made(eval_binary(e), e);
      case ExprKind::Compare: return eval_compare(e);
      case ExprKind::And: {
        Value left = eval(*e.children[0]);
        if (!truth(left, *e.children[0])) return left;
        return eval(*e.children[1]);
      }
      case ExprKind::Or: {
        Value left = eval(*e.children[0]);
        if (truth(left, *e.children[0])) return left;
        return eval(*e.children[1]);
      }
      case ExprKind::CondExpr: {
        if (truth(eval(*e.children[0]), *e.children[0])) return eval(*e.children[1]);
        if (e.children[2]) return eval(*e.children[2]);
        UndefinedInfo info{source_text(e), frame_.program->name, e.line};
        info.prints_empty = true;
        return Value::undefined(std::move(info));
      }
      case ExprKind::BlockInput: return block_input_;
    }
    return Value();
  }

  // The work of finding an item: hashing or comparing the key, and walking a text up to the
  // character (through all of it for one counted from the end).
  std::uint64_t item_cost(const Value& base, const Value& key) const {
    std::uint64_t cost = reading_cost(key, work_left());
    if (base.is_string() && (key.is_int() || key.is_bool())) {
      std::int64_t i = int_of(key);
      std::uint64_t size = base.as_string().size();
      cost += i < 0 ? size : std::min<std::uint64_t>(size, (static_cast<std::uint64_t>(i) + 1) * 4);
    }
    return cost;
  }

  Value undefined_member(const Value& base, const Expr& e) const {
    if (settings_.undefined_mode == UndefinedMode::Strict) fail(undefined_here(base, *e.children[0]), e);
    return undefined_for(e);
  }

  Value eval_slice(const Expr& e) {
    Value base = eval(*e.children[0]);
    if (base.is_undefined()) return undefined_member(base, e);
    std::optional<std::int64_t> parts[3];
    for (int i = 0; i < 3; ++i) {
      if (!e.children[static_cast<std::size_t>(i) + 1]) continue;
      Value v = eval(*e.children[static_cast<std::size_t>(i) + 1]);
      if (v.is_none()) continue;
      if (!v.is_int() && !v.is_bool()) {
        fail(Error(ErrorKind::InvalidOperation, "slice indices must be integers or None"), e);
      }
      parts[i] = v.is_bool() ? v.as_bool() : v.as_int();
    }
    if (parts[2] && *parts[2] == 0) fail(Error(ErrorKind::InvalidOperation, "slice step cannot be zero"), e);
    // Calls pick(i) for each index of the slice of a sequence of n items, in order.
    auto each_index = [&](std::size_t n, auto pick) {
      auto len = static_cast<std::int64_t>(n);
      std::int64_t step = parts[2].value_or(1);
      auto clamp = [&](std::optional<std::int64_t> v, std::int64_t dflt, std::int64_t lo, std::int64_t hi) {
        if (!v) return dflt;
        std::int64_t x = *v < 0 ? *v + len : *v;
        return std::clamp(x, lo, hi);
      };
      if (step > 0) {
        std::int64_t start = clamp(parts[0], 0, 0, len), stop = clamp(parts[1], len, 0, len);
        for (std::int64_t i = start; i < stop; i += step) pick(static_cast<std::size_t>(i));
      } else {
        std::int64_t start = clamp(parts[0], len - 1, -1, len - 1), stop = clamp(parts[1], -1, -1, len - 1);
        for (std::int64_t i = start; i > stop; i += step) pick(static_cast<std::size_t>(i));
      }
    };
    if (base.is_string()) {
      std::string text = slice_text(base.as_string(), parts, each_index, e);
      return made(base.is_safe() ? Value::safe(std::move(text)) : Value(std::move(text)), e);
    }
    std::optional<ValueList> iterated;
    if (base.is_object() && base.as_object()->shape() == ObjectShape::Seq) {
      use_fuel(base.as_object()->length().value_or(0) * kItemCost, e);
      iterated = iterate(base);
    }
    if (!base.is_list() && !iterated) fail(Error(ErrorKind::InvalidOperation, type_name(base) + " cannot be sliced"), e);
    const ValueList& items = iterated ? *iterated : base.as_list();
    ValueList out;
    each_index(items.size(), [&](std::size_t i) { out.push_back(items[i]); });
    return made(base.is_tuple() ? Value::tuple(std::move(out)) : Value(std::move(out)), e);
  }

  // A slice of a text, which walks only the characters up to its end when it counts forward
  // from the start; any other slice decodes the whole text.
  template <class EachIndex>
  std::string slice_text(const std::string& s, const std::optional<std::int64_t> (&parts)[3], EachIndex each_index,
                         const Expr& e) {
    auto counted_from_start = [](const std::optional<std::int64_t>& part) { return !part || *part >= 0; };
    if (parts[2].value_or(1) == 1 && counted_from_start(parts[0]) && parts[1] && *parts[1] >= 0) {
      std::size_t from = utf8::char_offset(s, static_cast<std::size_t>(parts[0].value_or(0)));
      std::size_t chars = static_cast<std::size_t>(std::max<std::int64_t>(*parts[1] - parts[0].value_or(0), 0));
      std::size_t to = from + utf8::char_offset(std::string_view(s).substr(from), chars);
      use_fuel(to, e);
      return utf8::encode(utf8::decode(std::string_view(s).substr(from, to - from)));
    }
    use_fuel(s.size(), e);
    std::u32string chars = utf8::decode(s);
    std::u32string out;
    each_index(chars.size(), [&](std::size_t i) { out += chars[i]; });
    return utf8::encode(out);
  }

  Arguments eval_args(const CallArgs& call) {
    Arguments args;
    args.positional.reserve(call.positional.size());
    for (const auto& a : call.positional) args.positional.push_back(eval(*a));
    if (call.spread) {
      ValueList more = items_of(eval(*call.spread), *call.spread);
      use_fuel(more.size(), *call.spread);
      args.positional.insert(args.positional.end(), more.begin(), more.end());
    }
    for (const auto& [key, value] : call.keyword) args.keyword.emplace_back(key, eval(*value));
    if (call.keyword_spread) {
      Value more = eval(*call.keyword_spread);
      if (more.is_undefined()) fail(undefined_here(more, *call.keyword_spread), *call.keyword_spread);
      if (!more.is_map()) fail(Error(ErrorKind::InvalidOperation, "** needs a mapping, not " + type_name(more)), *call.keyword_spread);
      use_fuel(more.as_map().size(), *call.keyword_spread);
      for (const auto& [key, value] : more.as_map()) {
        if (!key.is_string()) fail(Error(ErrorKind::InvalidOperation, "keywords must be strings"), *call.keyword_spread);
        args.keyword.emplace_back(key.as_string(), value);
      }
    }
    return args;
  }

  Value eval_call(const Expr& e, const Value* caller) {
    DepthGuard depth(*this, &e);
    use_fuel(kFilterCost, e);
    const Expr& callee = *e.children[0];
    if (callee.kind == ExprKind::GetAttr) {
      Value base = eval(*callee.children[0]);
      if (base.is_undefined()) fail(undefined_here(base, *callee.children[0]), callee);
      Arguments args = eval_args(e.args);
      if (caller) args.keyword.emplace_back("caller", *caller);
      return unwrap(call_method(base, callee.name, args), e);
    }
    Value f = eval(callee);
    Arguments args = eval_args(e.args);
    if (caller) args.keyword.emplace_back("caller", *caller);
    if (f.is_undefined() && callee.kind == ExprKind::Name) {
      fail(Error(ErrorKind::UnknownFunction, callee.name + " is unknown"), callee);
    }
    if (f.is_undefined()) fail(undefined_here(f, callee), callee);
    if (f.is_object()) return unwrap(f.as_object()->call(*this, args), e);
    if (!f.is_callable()) fail(Error(ErrorKind::InvalidOperation, type_name(f) + " is not callable"), e);
    return unwrap(f.as_callable()->call(*this, args), e);
  }

  Result<Value> call_method(const Value& base, const std::string& name, const Arguments& args) {
    if (auto member = get_attribute(base, name); member && member->is_callable()) {
      return member->as_callable()->call(*this, args);
    }
    if (base.is_object()) return base.as_object()->call_method(*this, name, args);
    return builtin_method(base, name, args);
  }

  Result<Value> builtin_method(const Value& base, const std::string& name, const Arguments& args);

  // The arguments of a filter or test: the value it applies to, then its own.
  Arguments applied_args(const Expr& e) {
    Arguments args;
    args.positional.push_back(eval(*e.children[0]));
    Arguments rest = eval_args(e.args);
    for (Value& v : rest.positional) args.positional.push_back(std::move(v));
    args.keyword = std::move(rest.keyword);
    return args;
  }

  Value eval_filter(const Expr& e) {
    Arguments args = applied_args(e);
    DepthGuard depth(*this, &e);
    return unwrap(apply_filter(e.name, args), e);
  }

  bool eval_test(const Expr& e) {
    bool result = unwrap(apply_test(e.name, applied_args(e)), e);
    return e.negated ? !result : result;
  }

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

Result<Value> Macro::call(CallContext& ctx, const Arguments& args) const {
  return dynamic_cast<Renderer&>(ctx).call_macro(*this, args);
}

Result<Value> LoopObject::call(CallContext& ctx, const Arguments& args) const {
  return dynamic_cast<Renderer&>(ctx).call_loop(loop_, args, outer_, depth_ + 1);
}

Result<Value> BlockCall::call(CallContext& ctx, const Arguments&) const {
  return dynamic_cast<Renderer&>(ctx).call_block(*this);
}

// ---- operators ----

bool numeric(const Value& v) { return v.is_number() || v.is_bool(); }

std::string python_type(const Value& v) {
  switch (v.kind()) {
    case ValueKind::None: return "NoneType";
    case ValueKind::String: return "str";
    case ValueKind::Map: return "dict";
    default: return type_name(v);
  }
}

Error operand_error(const std::string& op, const Value& a, const Value& b) {
  return Error(ErrorKind::InvalidOperation,
               "unsupported operand type(s) for " + op + ": '" + python_type(a) + "' and '" + python_type(b) + "'");
}

// Exponentiation by squaring: at most 63 squarings, so a huge exponent costs no more than a small one.
// Once the squared base overflows, any remaining factor would too.
std::optional<Value> int_power(std::int64_t base, std::int64_t exponent) {
  std::int64_t result = 1;
  while (exponent > 0) {
    if ((exponent & 1) != 0 && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
    exponent >>= 1;
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
  return Value(result);
}

std::optional<Value> int_op(const std::string& op, std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (op == "+") {
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "-") {
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "*") {
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  } else if (op == "//") {
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1) return std::nullopt;
    r = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --r;
  } else if (op == "%") {
    if (b == -1) return Value(std::int64_t{0});
    r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
  } else if (op == "**") {
    return int_power(a, b);
  }
  return Value(r);
}

// Python's float floor division: the quotient of a minus its remainder, snapped to a whole
// number, so that it agrees with %: 2 // 0.1 is 19.0, as 2 % 0.1 is almost 0.1.
double float_floor_divide(double a, double b) {
  double mod = std::fmod(a, b);
  double div = (a - mod) / b;
  if (mod != 0 && ((b < 0) != (mod < 0))) div -= 1.0;
  if (div == 0) return std::copysign(0.0, a / b);
  double floor_div = std::floor(div);
  return div - floor_div > 0.5 ? floor_div + 1.0 : floor_div;
}

// Python's true division of integers, correctly rounded also where an integer has more bits
// than a double holds, which converting both first would round twice.
double int_true_divide(std::int64_t a, std::int64_t b) {
  constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
  auto magnitude = [](std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); };
  std::uint64_t n = magnitude(a), d = magnitude(b);
  if (n <= kExactInDouble && d <= kExactInDouble) return static_cast<double>(a) / static_cast<double>(b);
  // A quotient of 55 or 56 bits with the lowest bit set when a remainder is left: rounding that to
  // a double rounds as the exact quotient does.
  int shift = 55 + std::bit_width(d) - std::bit_width(n);
  unsigned __int128 numerator = n, denominator = d;
  if (shift >= 0) {
    numerator <<= shift;
  } else {
    denominator <<= -shift;
  }
  auto quotient = static_cast<std::uint64_t>(numerator / denominator) | (numerator % denominator != 0 ? 1 : 0);
  double result = std::ldexp(static_cast<double>(quotient), -shift);
  return (a < 0) != (b < 0) ? -result : result;
}

double float_op(const std::string& op, double a, double b) {
  if (op == "+") return a + b;
  if (op == "-") return a - b;
  if (op == "*") return a * b;
  if (op == "/") return a / b;
  if (op == "//") return float_floor_divide(a, b);
  double m = std::fmod(a, b);
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  // As in Python, the remainder takes the divisor's sign, a zero one too.
  return m == 0 ? std::copysign(0.0, b) : m;
}

// Safe text joined with other text escapes the other and stays safe, as Jinja2's Markup does.
Value markup_join(const Value& a, const Value& b) {
  auto part = [](const Value& v) { return v.is_safe() ? v.as_string() : escape_html(to_display(v)); };
  return Value::safe(part(a) + part(b));
}

Value Renderer::concat(const Value& a, const Value& b, const Expr& e) {
  // A list or map becomes text whole, and may hold one big text many times.
  for (const Value* operand : {&a, &b}) {
    if (!operand->is_string()) use_fuel(display_cost(*operand, work_left()), e);
  }
  if (frame_.escape == AutoEscape::Html && (a.is_safe() || b.is_safe())) return markup_join(a, b);
  return Value(to_display(a) + to_display(b));
}

// Python's float power, which fails where the result is no finite number: zero to a negative
// power divides by zero, and finite numbers whose power overflows are out of range.
Value Renderer::float_power(double base, double exponent, const Expr& e) {
  if (base == 0.0 && exponent < 0.0) fail(Error(ErrorKind::InvalidOperation, "zero cannot be raised to a negative power"), e);
  double result = std::pow(base, exponent);
  if (std::isinf(result) && std::isfinite(base) && std::isfinite(exponent)) {
    fail(Error(ErrorKind::InvalidOperation, "numerical result out of range"), e);
  }
  return Value(result);
}

Value Renderer::eval_binary(const Expr& e) {
  Value a = eval(*e.children[0]);
  Value b = eval(*e.children[1]);
  if (a.is_undefined()) fail(undefined_here(a, *e.children[0]), *e.children[0]);
  if (b.is_undefined()) fail(undefined_here(b, *e.children[1]), *e.children[1]);
  const std::string& op = e.name;
  if (op == "~") return concat(a, b, e);
  if (op == "%" && a.is_string()) return unwrap(percent_format(*this, a, b), e);
  if (numeric(a) && numeric(b)) {
    bool zero = b.is_float() ? b.as_float() == 0.0 : int_of(b) == 0;
    if ((op == "/" || op == "//" || op == "%") && zero) {
      fail(Error(ErrorKind::InvalidOperation, op == "%" ? "integer modulo by zero" : "division by zero"), e);
    }
    if (op == "/" && !a.is_float() && !b.is_float()) return Value(int_true_divide(int_of(a), int_of(b)));
    if (a.is_float() || b.is_float() || op == "/" || (op == "**" && int_of(b) < 0)) {
      if (op == "**") return float_power(a.as_number(), b.as_number(), e);
      return Value(float_op(op, a.as_number(), b.as_number()));
    }
    if (auto r = int_op(op, int_of(a), int_of(b))) return *r;
    fail(Error(ErrorKind::InvalidOperation, "integer overflow"), e);
  }
  if (op == "+" && a.is_string() && b.is_string()) return add_texts(a, b);
  if (op == "+" && a.is_list() && b.is_list() && a.is_tuple() == b.is_tuple()) {
    ValueList items = a.as_list();
    items.insert(items.end(), b.as_list().begin(), b.as_list().end());
    return a.is_tuple() ? Value::tuple(std::move(items)) : Value(std::move(items));
  }
  if (op == "*" && (b.is_string() || b.is_list()) && (a.is_int() || a.is_bool())) return repeat(b, a, e);
  if (op == "*" && (a.is_string() || a.is_list()) && (b.is_int() || b.is_bool())) return repeat(a, b, e);
  fail(operand_error(op, a, b), e);
}

// "ab" * 3 and [1] * 3.
Value Renderer::repeat(const Value& a, const Value& b, const Expr& e) {
  auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(0, int_of(b)));
  std::uint64_t unit = std::max<std::size_t>(a.is_string() ? a.as_string().size() : a.as_list().size(), 1);
  if (n > kMaxRepeatedSize / unit) fail(Error(ErrorKind::InvalidOperation, "the repeated value would be too large"), e);
  use_fuel(n * unit + 1, e);
  if (a.is_string()) {
    std::string out;
    for (std::uint64_t i = 0; i < n; ++i) out += a.as_string();
    return a.is_safe() ? Value::safe(std::move(out)) : Value(std::move(out));
  }
  ValueList out;
  for (std::uint64_t i = 0; i < n; ++i) out.insert(out.end(), a.as_list().begin(), a.as_list().end());
  return a.is_tuple() ? Value::tuple(std::move(out)) : Value(std::move(out));
}

// `needle in container` as Python's operator finds it, charged as it searches; nullopt when the
// container can't be searched.
Result<std::optional<bool>> contains(CallContext& ctx, const Value& container, const Value& needle) {
  if (container.is_string()) {
    if (!needle.is_string()) return std::optional<bool>();
    auto found = text_contains(ctx, container.as_string(), needle.as_string());
    if (!found) return found.take_error();
    return std::optional<bool>(*found);
  }
  if (container.is_map() || (container.is_object() && container.as_object()->shape() == ObjectShape::Map)) {
    if (auto r = ctx.charge_reading(needle); !r) return r.take_error();
    if (container.is_map()) return std::optional<bool>(container.as_map().find(needle) != nullptr);
    return std::optional<bool>(needle.is_string() && container.as_object()->attribute(needle.as_string()).has_value());
  }
  auto items = charged_items(ctx, container);
  if (!items) return items.take_error();
  if (!*items) return std::optional<bool>();
  auto found = sequence_contains(ctx, **items, needle);
  if (!found) return found.take_error();
  return std::optional<bool>(*found);
}

Value Renderer::eval_compare(const Expr& e) {
  Value left = eval(*e.children[0]);
  for (std::size_t i = 0; i < e.ops.size(); ++i) {
    Value right = eval(*e.children[i + 1]);
    const std::string& op = e.ops[i];
    bool loose = settings_.undefined_mode == UndefinedMode::SemiStrict && (op == "==" || op == "!=");
    if (!loose) {
      if (left.is_undefined()) fail(undefined_here(left, *e.children[i]), *e.children[i]);
      if (right.is_undefined()) fail(undefined_here(right, *e.children[i + 1]), *e.children[i + 1]);
    }
    bool result = false;
    WorkMeter meter = this->meter();
    if (op == "==" || op == "!=") {
      result = values_equal(left, right, meter) == (op == "==");
    } else if (op == "in" || op == "notin") {
      if (right.is_map() && ((left.is_list() && !left.is_tuple()) || left.is_map())) {
        fail(Error(ErrorKind::NonKey, "unhashable type: '" + python_type(left) + "'"), e);
      }
      std::optional<bool> found = unwrap(contains(*this, right, left), e);
      if (!found) {
        fail(Error(ErrorKind::InvalidOperation, "argument of type '" + python_type(right) + "' is not iterable"), e);
      }
      result = *found == (op == "in");
    } else {
      bool comparable = (numeric(left) && numeric(right)) || (left.is_string() && right.is_string()) ||
                        (left.is_list() && right.is_list());
      if (!comparable) {
        fail(Error(ErrorKind::InvalidOperation, "'" + op + "' not supported between instances of '" + python_type(left) +
                                                    "' and '" + python_type(right) + "'"),
             e);
      }
      const std::partial_ordering order =
          numeric(left) && numeric(right) ? compare_numbers(left, right) : compare_values(left, right, meter) <=> 0;
      result = op == "<" ? order < 0 : op == ">" ? order > 0 : op == "<=" ? order <= 0 : order >= 0;
    }
    use_fuel(meter.used, e);
    if (!result) return Value(false);
    left = std::move(right);
  }
  return Value(true);
}

// ---- methods of built-in types, as Python offers them ----

// Python's str.split(sep, maxsplit): at every separator, or at runs of white space when there is
// none; at most maxsplit times unless it is negative.
ValueList split_text(const std::string& s, const Value* separator, std::int64_t maxsplit) {
  ValueList out;
  auto room = [&]() { return maxsplit < 0 || static_cast<std::int64_t>(out.size()) < maxsplit; };
  if (separator) {
    const std::string& sep = separator->as_string();
    if (sep.empty()) return {Value(s)};
    std::size_t from = 0;
    for (std::size_t p = find_text(s, sep); p != std::string::npos && room(); p = find_text(s, sep, from)) {
      out.push_back(Value(s.substr(from, p - from)));
      from = p + sep.size();
    }
    out.push_back(Value(s.substr(from)));
    return out;
  }
  std::u32string chars = utf8::decode(s);
  for (std::size_t i = 0;;) {
    while (i < chars.size() && utf8::is_space(chars[i])) ++i;
    if (i == chars.size()) break;
    std::size_t start = i;
    if (room()) {
      while (i < chars.size() && !utf8::is_space(chars[i])) ++i;
    } else {
      i = chars.size();  // the rest, white space at its end included
    }
    out.push_back(Value(utf8::encode(std::u32string_view(chars).substr(start, i - start))));
  }
  return out;
}

Result<Value> Renderer::builtin_method(const Value& base, const std::string& name, const Arguments& args) {
  const ValueList& a = args.positional;
  if (base.is_map()) {
    const ValueMap& map = base.as_map();
    if (name == "items" || name == "keys" || name == "values") {
      ValueList out;
      for (const auto& [key, value] : map) {
        out.push_back(name == "items" ? Value::tuple({key, value}) : name == "keys" ? key : value);
      }
      return Value(std::move(out));
    }
    if (name == "get" && !a.empty()) {
      const Value* v = map.find(a[0]);
      return v ? *v : (a.size() > 1 ? a[1] : Value::none());
    }
  }
  if (base.is_string()) {
    const std::string& s = base.as_string();
    const Value* arg0 = a.empty() ? nullptr : &a[0];
    // Every method of a text but these reads it whole.
    if (name != "startswith" && name != "endswith" && name != "format" && name != "join") {
      if (auto r = charge(s.size()); !r) return r.take_error();
    }
    // Methods of safe text give safe text, as Jinja2's Markup methods do.
    auto like_base = [&](std::string text) { return base.is_safe() ? Value::safe(std::move(text)) : Value(std::move(text)); };
    if (name == "upper") return like_base(textutil::to_upper(s));
    if (name == "lower") return like_base(textutil::to_lower(s));
    if (name == "strip" || name == "lstrip" || name == "rstrip") {
      return strip_text(base, arg0 ? *arg0 : Value(), name != "rstrip", name != "lstrip");
    }
    if (name == "format") return str_format(*this, base, args);
    if (name == "join" && a.size() == 1 && args.keyword.empty()) return join_texts(*this, base, a[0]);
    if ((name == "startswith" || name == "endswith") && arg0 && (arg0->is_string() || arg0->is_tuple())) {
      if (auto r = charge_reading(*arg0); !r) return r.take_error();
      // A tuple of texts matches when any of them does.
      ValueList candidates = arg0->is_tuple() ? arg0->as_list() : ValueList{*arg0};
      return Value(std::any_of(candidates.begin(), candidates.end(), [&](const Value& c) {
        return c.is_string() && (name == "startswith" ? s.starts_with(c.as_string()) : s.ends_with(c.as_string()));
      }));
    }
    if (name == "split") {
      auto a = bind_arguments(args, {"sep", "maxsplit"}, 0);
      if (!a) return a.take_error();
      std::int64_t maxsplit = -1;
      if ((*a)[1].is_int()) maxsplit = (*a)[1].as_int();
      ValueList parts = split_text(s, (*a)[0].is_string() ? &(*a)[0] : nullptr, maxsplit);
      if (base.is_safe()) {
        for (Value& part : parts) part = Value::safe(part.as_string());
      }
      return Value(std::move(parts));
    }
    if (name == "title") return base.is_safe() ? Value::safe(utf8::title(s)) : Value(utf8::title(s));
    if (name == "replace") {
      auto a = bind_arguments(args, {"old", "new", "count"}, 2);
      if (!a) return a.take_error();
      return replace_text(*this, base, (*a)[0], (*a)[1], (*a)[2], base.is_safe());
    }
    if (name == "capitalize") {
      Arguments filter_args;
      filter_args.positional.push_back(base);
      filter_args.positional.insert(filter_args.positional.end(), a.begin(), a.end());
      return apply_filter(name, filter_args);
    }
    if (name == "count" && arg0 && arg0->is_string()) {
      const std::string& piece = arg0->as_string();
      if (piece.empty()) return Value(static_cast<std::int64_t>(utf8::count_chars(s) + 1));
      std::int64_t n = 0;
      for (std::size_t p = find_text(s, piece); p != std::string::npos; p = find_text(s, piece, p + piece.size())) ++n;
      return Value(n);
    }
  }
  if (base.is_list() && name == "index" && !a.empty()) {
    const ValueList& items = base.as_list();
    WorkMeter meter = this->meter();
    std::size_t i = 0;
    while (i < items.size() && !values_equal(items[i], a[0], meter)) ++i;
    if (auto r = settle(meter); !r) return r.take_error();
    if (i < items.size()) return Value(i);
    // The message shows the item looked for.
    if (auto r = charge_display(a[0]); !r) return r.take_error();
    return Error(ErrorKind::InvalidOperation, to_repr(a[0]) + " is not in list");
  }
  return Error(ErrorKind::UnknownMethod, python_type(base) + " has no method named " + name);
}

}  // namespace

Value make_namespace(ValueMap values) { return Value(std::shared_ptr<Object>(std::make_shared<Namespace>(std::move(values)))); }

Value strip_text(const Value& text, const Value& chars, bool left, bool right) {
  std::optional<std::string> set;
  if (chars.is_string()) set = text.is_safe() && !chars.is_safe() ? escape_html(chars.as_string()) : chars.as_string();
  std::string stripped = utf8::strip(to_display(text), set ? &*set : nullptr, left, right);
  return text.is_safe() ? Value::safe(std::move(stripped)) : Value(std::move(stripped));
}

Value add_texts(const Value& a, const Value& b) {
  return a.is_safe() || b.is_safe() ? markup_join(a, b) : Value(to_display(a) + to_display(b));
}

Result<Value> join_texts(CallContext& ctx, const Value& separator, const Value& items) {
  auto list = charged_items(ctx, items);
  if (!list) return list.take_error();
  if (!*list) return Error(ErrorKind::InvalidOperation, "can only join an iterable");
  std::string out;
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    const Value& item = (**list)[i];
    if (item.is_undefined()) return undefined_error(item);
    if (!separator.is_safe() && !item.is_string()) {
      return Error(ErrorKind::InvalidOperation,
                   "sequence item " + std::to_string(i) + ": expected str instance, " + python_type(item) + " found");
    }
    // The separator and the items are copied, the same ones maybe many times.
    if (auto r = ctx.charge_display(item); !r) return r.take_error();
    if (auto r = ctx.charge(i > 0 ? separator.as_string().size() : 0); !r) return r.take_error();
    if (i > 0) out += separator.as_string();
    if (separator.is_safe()) {
      out += item.is_safe() ? item.as_string() : escape_html(to_display(item));
    } else {
      out += item.as_string();
    }
  }
  return separator.is_safe() ? Value::safe(std::move(out)) : Value(std::move(out));
}

// ---- public interface ----

Result<std::optional<ValueList>> charged_items(CallContext& ctx, const Value& value) {
  std::uint64_t cost = value.is_list()     ? value.as_list().size()
                       : value.is_map()    ? value.as_map().size() * kItemCost
                       : value.is_string() ? utf8::decoded_length(value.as_string()) * kItemCost
                                           : 0;
  if (auto r = ctx.charge(cost); !r) return r.take_error();
  std::optional<ValueList> items = iterate(value);
  if (items && value.is_object()) {
    if (auto r = ctx.charge(items->size() * kItemCost); !r) return r.take_error();
  }
  return items;
}

std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // glibc's memmem is the two-way search: linear, where std::string::find may take the product of
  // the lengths.
  const void* at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

Result<bool> text_contains(CallContext& ctx, std::string_view text, std::string_view needle) {
  if (auto r = ctx.charge(text.size() + needle.size()); !r) return r.take_error();
  return find_text(text, needle) != std::string_view::npos;
}

Result<bool> sequence_contains(CallContext& ctx, const ValueList& items, const Value& needle) {
  WorkMeter meter = ctx.meter();
  bool found = std::any_of(items.begin(), items.end(), [&](const Value& v) { return values_equal(v, needle, meter); });
  if (auto r = ctx.settle(meter); !r) return r.take_error();
  return found;
}

Result<void> charge_arguments(CallContext& ctx, const Arguments& args, std::size_t from, bool as_text) {
  auto charge = [&](const Value& v) { return as_text ? ctx.charge_display(v) : ctx.charge_reading(v); };
  for (std::size_t i = from; i < args.positional.size(); ++i) {
    if (auto r = charge(args.positional[i]); !r) return r;
  }
  for (const auto& [name, value] : args.keyword) {
    if (auto r = charge(value); !r) return r;
  }
  return {};
}

bool is_iterable(const Value& value) {
  switch (value.kind()) {
    case ValueKind::List:
    case ValueKind::Map:
    case ValueKind::String: return true;
    case ValueKind::Object: return value.as_object()->shape() != ObjectShape::Plain;
    default: return false;
  }
}

Result<void> format_default(std::string& out, AutoEscape mode, const Value& value) {
  if (value.is_safe() || mode == AutoEscape::None) {
    out += to_display(value);
  } else {
    out += escape_html(to_display(value));
  }
  return {};
}

Error undefined_error(const Value& undefined) {
  const std::string& expr = undefined.undefined_info().expression;
  return Error(ErrorKind::UndefinedError, expr.empty() ? std::string() : "`" + expr + "` is undefined");
}

Result<ValueList> bind_arguments(const Arguments& args, std::initializer_list<std::string_view> names, std::size_t required) {
  ValueList out(names.size());
  std::vector<bool> given(names.size(), false);
  if (args.positional.size() > names.size()) {
    return Error(ErrorKind::TooManyArguments, "expected at most " + std::to_string(names.size()) + " argument(s), got " +
                                                  std::to_string(args.positional.size()));
  }
  for (std::size_t i = 0; i < args.positional.size(); ++i) {
    out[i] = args.positional[i];
    given[i] = true;
  }
  for (const auto& [key, value] : args.keyword) {
    auto it = std::find(names.begin(), names.end(), key);
    if (it == names.end()) return Error(ErrorKind::TooManyArguments, "unexpected keyword argument '" + key + "'");
    auto i = static_cast<std::size_t>(it - names.begin());
    if (given[i]) return Error(ErrorKind::TooManyArguments, "got multiple values for argument '" + key + "'");
    out[i] = value;
    given[i] = true;
  }
  for (std::size_t i = 0; i < required; ++i) {
    if (!given[i]) return Error(ErrorKind::MissingArgument, "missing argument '" + std::string(names.begin()[i]) + "'");
  }
  return out;
}

Result<std::uint64_t> to_unsigned(const Value& value) {
  if (value.is_undefined()) return undefined_error(value);
  if (value.is_bool()) return std::uint64_t{value.as_bool()};
  if (value.is_int() && value.as_int() >= 0) return static_cast<std::uint64_t>(value.as_int());
  if (value.is_float() && value.as_float() >= 0 && value.as_float() < 18446744073709551616.0 &&
      value.as_float() == std::floor(value.as_float())) {
    return static_cast<std::uint64_t>(value.as_float());
  }
  return Error(ErrorKind::InvalidOperation, "cannot convert " + to_repr(value) + " (" + type_name(value) + ") to a count");
}

const std::string& Template::name() const { return program_->name; }

Result<std::string> Template::render(const Value& context) const {
  return Renderer(*env_->settings_).render(program_, context);
}

Environment::Environment() : settings_(std::make_unique<Settings>()) { register_builtins(*settings_); }
Environment::~Environment() = default;

void Environment::set_trim_blocks(bool on) { settings_->lexer.trim_blocks = on; }
void Environment::set_lstrip_blocks(bool on) { settings_->lexer.lstrip_blocks = on; }
void Environment::set_keep_trailing_newline(bool on) { settings_->lexer.keep_trailing_newline = on; }
void Environment::set_undefined_mode(UndefinedMode mode) { settings_->undefined_mode = mode; }
void Environment::set_auto_escape_callback(AutoEscapeCallback callback) { settings_->auto_escape = std::move(callback); }
void Environment::set_formatter(Formatter formatter) { settings_->formatter = std::move(formatter); }
void Environment::set_fuel(std::optional<std::uint64_t> units) { settings_->fuel = units; }

namespace {

// A host's function is charged for reading its arguments whole before it runs, so that any
// that reads them is bounded by the render's work, however often a template calls it.
Function charged_for_arguments(Function function) {
  return [function = std::move(function)](CallContext& ctx, const Arguments& args) -> Result<Value> {
    if (auto r = charge_arguments(ctx, args, 0, false); !r) return r.take_error();
    return function(ctx, args);
  };
}

}  // namespace

void Environment::add_function(std::string name, Function function) {
  Value f = make_function(name, charged_for_arguments(std::move(function)));
  settings_->globals[std::move(name)] = std::move(f);
}
void Environment::add_filter(std::string name, Function filter) {
  settings_->filters[std::move(name)] = charged_for_arguments(std::move(filter));
}
void Environment::add_test(std::string name, Function test) {
  settings_->tests[std::move(name)] = charged_for_arguments(std::move(test));
}
void Environment::add_global(std::string name, Value value) { settings_->globals[std::move(name)] = std::move(value); }

Result<void> Environment::add_template(std::string name, std::string source) {
  auto program = parse_template(name, std::move(source), settings_->lexer);
  if (!program) return program.take_error();
  (*program)->escape_html = settings_->auto_escape && settings_->auto_escape(name) == AutoEscape::Html;
  settings_->templates[std::move(name)] = std::move(*program);
  return {};
}

Result<Template> Environment::get_template(std::string_view name) const {
  auto it = settings_->templates.find(name);
  if (it == settings_->templates.end()) {
    return Error(ErrorKind::TemplateNotFound, "template \"" + std::string(name) + "\" does not exist");
  }
  return Template(this, it->second);
}

std::string extends_cycle_text(const std::vector<std::string>& cycle) {
  auto quoted = [](const std::string& name) { return "'" + name + "'"; };
  std::string text = "extends cycle: " + quoted(cycle.front());
  if (cycle.size() == 1) return text + " extends itself";
  for (std::size_t i = 1; i <= cycle.size(); ++i) {
    text += i == 1 ? " extends " : ", which extends ";
    text += quoted(cycle[i % cycle.size()]);
  }
  return text;
}

namespace {

// The first {% extends %} at the top level of the template when it names its parent in quotes.
const Stmt* quoted_extends(const Program& program) {
  for (const StmtPtr& s : program.body) {
    if (s->kind != StmtKind::Extends) continue;
    return s->expr->kind == ExprKind::Const && s->expr->constant.is_string() ? s.get() : nullptr;
  }
  return nullptr;
}

}  // namespace

std::optional<ExtendsCycle> Environment::extends_cycle(std::string_view name) const {
  std::vector<std::string> chain{std::string(name)};
  const Stmt* first_tag = nullptr;
  for (auto it = settings_->templates.find(name); it != settings_->templates.end();) {
    const Stmt* tag = quoted_extends(*it->second);
    if (!tag) return std::nullopt;
    if (!first_tag) first_tag = tag;
    const std::string& parent = tag->expr->constant.as_string();
    auto again = std::find(chain.begin(), chain.end(), parent);
    if (again == chain.begin()) {
      Error error(ErrorKind::SyntaxError, extends_cycle_text(chain));
      error.template_name = chain.front();
      error.line = first_tag->line;
      error.span = Span{first_tag->start, first_tag->end};
      return ExtendsCycle{std::move(chain), std::move(error)};
    }
    if (again != chain.end()) return std::nullopt;
    chain.push_back(parent);
    it = settings_->templates.find(parent);
  }
  return std::nullopt;
}

std::vector<std::string> Environment::template_names() const {
  std::vector<std::string> names;
  for (const auto& [name, program] : settings_->templates) names.push_back(name);
  return names;
}

Result<std::string> Environment::render(std::string_view name, const Value& context) const {
  auto t = get_template(name);
  if (!t) return t.take_error();
  return t->render(context);
}

}  // namespace jinja
