// The renderer's statements: output, control flow, assignments, blocks of output, macros and
// calls, includes and imports; and the values they make: namespaces, loop variables and macros.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jinja/renderer.h"

namespace jinja {

// A macro, or the body of a {% call %} block given to the macro as caller.
class Macro : public Callable {
 public:
  // node points into the tree of `program`, which this object shares, so the pointer stays valid
  // as long as the macro lives.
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
    // A call block's body reports no name, even though it is built with the name "caller".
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

namespace {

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
  // Each part is measured with only the budget left. Once the total passes limit, no further part
  // is measured, so a huge namespace costs no walk beyond the limit.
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
    // The walk is charged before its result is checked, so a refused value still costs its work.
    Nesting found = nesting(value, kMaxValueDepth, walked, visits);
    if (auto r = ctx.charge(visits); !r) return r;
    switch (found) {
      case Nesting::HoldsItself: return Error(ErrorKind::InvalidOperation, "a namespace can't hold itself");
      case Nesting::TooDeep: return too_deep_error();
      case Nesting::Fine: break;
    }
    // Setting an existing attribute replaces its value.
    values_.set(Value(name), std::move(value));
    return {};
  }

 private:
  enum class Nesting { Fine, HoldsItself, TooDeep };
  // For each container walked, the most levels that were left when it was walked, so that parts
  // shared by several containers are not walked again.
  using Walked = std::map<const void*, std::size_t>;

  // Only lists, maps and namespaces are walked, while other values, including other objects, count
  // as leaves. Reaching this namespace gives HoldsItself, and a container reached with no levels
  // left gives TooDeep. With 2 levels, [[[1]]] is TooDeep at the innermost list, while [[1]] is
  // Fine.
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
    // This check comes after the kind test, so a scalar at the last level is still fine.
    if (levels_left == 0) return Nesting::TooDeep;
    // A container reached again with no more levels left than before is not walked again. This
    // keeps shared parts cheap. A cycle of lists also ends, since each return to a container has
    // fewer levels left.
    auto [it, fresh] = walked.try_emplace(container, levels_left);
    if (!fresh) {
      if (it->second >= levels_left) return Nesting::Fine;
      it->second = levels_left;
    }
    Nesting worst = Nesting::Fine;
    auto visit = [&](const Value& part) {
      // Once anything other than Fine is found, the remaining parts are neither walked nor
      // counted.
      if (worst == Nesting::Fine) worst = nesting(part, levels_left - 1, walked, visits);
    };
    if (map) {
      for (const auto& [key, value] : *map) {
        // Keys are walked as well as values.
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
    // For example, with 3 items at index 0: index 1, revindex 3, revindex0 2, first true, last
    // false.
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
    // At the ends there is no previous or next item, so the attribute is absent.
    if (name == "previtem" && index_ > 0) return items_[index_ - 1];
    if (name == "nextitem" && index_ + 1 < items_.size()) return items_[index_ + 1];
    return std::nullopt;
  }
  Result<Value> call_method(CallContext& ctx, std::string_view name, const Arguments& args) const override {
    if (name == "changed") {
      Value now = Value::tuple(args.positional);
      WorkMeter meter = ctx.meter();
      // The first call always reports a change. Later calls compare the arguments with those of
      // the previous changed() call, and the comparison's work is metered.
      bool changed = !last_changed_ || !values_equal(*last_changed_, now, meter);
      if (auto r = ctx.settle(meter); !r) return r.take_error();
      last_changed_ = std::move(now);
      return Value(changed);
    }
    if (name != "cycle") return Error(ErrorKind::UnknownMethod, "LoopContext has no method named " + std::string(name));
    if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "no items for cycling given");
    // Picks the argument by pass number, e.g. pass index 4 with 3 arguments gives the second
    // argument (index 1).
    return args.positional[index_ % args.positional.size()];
  }
  std::string display() const override {
    // The position shown is 1-based.
    return "<LoopContext " + std::to_string(index_ + 1) + "/" + std::to_string(items_.size()) + ">";
  }
  Result<Value> call(CallContext& ctx, const Arguments& args) const override;
  void set_index(std::size_t i) { index_ = i; }

 private:
  Value list_;  // keeps the items alive as long as the loop variable lives
  const ValueList& items_;
  const Stmt& loop_;
  // outer_ is null for a loop that is not recursive.
  std::shared_ptr<Scope> outer_;  // the scope around the for statement, for a recursive loop
  std::size_t depth_;
  std::size_t index_ = 0;
  mutable std::optional<Value> last_changed_;  // the values of the last loop.changed() call
};

}  // namespace

// ---- macros and blocks, called by their callables ----

Result<Value> Renderer::call_macro(const Macro& macro, const Arguments& args) {
  // The caller's escape mode is read before the frame is swapped, because it alone decides whether
  // the text returned is marked safe, whatever mode the macro's own template uses.
  AutoEscape call_site = frame_.escape;
  // Binding looks up every keyword argument among the parameters.
  const std::uint64_t binding =
      args.positional.size() + args.keyword.size() * (macro.node->signature.params.size() + 1);
  // Binding can look up each keyword among all parameters. For example, 2 positional and 1 keyword
  // argument with 3 parameters cost 2 + 1 × 4 = 6, so 106 units with kCallCost.
  if (auto r = charge(kCallCost + binding); !r) return r.take_error();
  // Errors thrown as RenderError anywhere below, including in argument binding, come back as the
  // call's Result instead of unwinding past the callable.
  try {
    auto scope = std::make_shared<Scope>();
    // The new scope hangs off the scope where the macro was defined, not off the caller's scope,
    // so the body sees the names of its definition site.
    scope->parent = macro.closure;
    // FrameSwap restores the whole frame when this scope ends, also when an error is thrown.
    FrameSwap swap(*this);
    frame_.program = macro.program;
    frame_.scope = scope;
    frame_.escape = macro.escape;
    frame_.blocks = macro.context.blocks;
    frame_.root = macro.context.root;
    // A macro defined or called after {% extends %} must still produce its text, so discarding is
    // turned off inside it.
    frame_.discard = false;
    std::string out;
    frame_.out = &out;
    // Arguments are bound after the frame swap, so default expressions are evaluated in the
    // macro's new scope.
    bind_macro_arguments(macro, args, *scope);
    exec_body(macro.node->body);
    return text_value(std::move(out), call_site);
  } catch (RenderError& e) {
    return std::move(e.error);
  }
}

Result<Value> Renderer::call_loop(const Stmt& loop, const Arguments& args, std::shared_ptr<Scope> outer, std::size_t depth) {
  // flag marks a loop declared recursive.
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
    // The body runs inside the scope that surrounded the for statement, and run_loop then makes
    // its own child scope under it.
    ScopeSwap swap(*this, std::move(outer));
    run_loop(loop, args.positional[0], depth);
    frame_.out = saved_out;
    return text_value(std::move(out), frame_.escape);
  } catch (RenderError& e) {
    return std::move(e.error);
  }
}

// ---- statements ----

void Renderer::exec_body(const Body& body) {
  for (const StmtPtr& s : body) exec(*s);
}

// An undefined value that prints empty passes. Any other fails, and when it carries no expression
// text, the error names the source text at `at` instead.
void Renderer::reject_undefined(const Value& v, const Expr& at) {
  if (v.is_undefined() && !v.undefined_info().prints_empty) {
    fail(undefined_here(v.undefined_info().expression.empty() ? undefined_for(at) : v, at), at);
  }
}

void Renderer::write(const Value& v, const Expr& at) {
  reject_undefined(v, at);
  // A list or map is written whole, and may hold one big text many times.
  if (!v.is_string()) use_fuel(display_cost(v, work_left()), at);
  std::size_t before = frame_.out->size();
  auto r = settings_.formatter(*frame_.out, frame_.escape, v);
  if (!r) fail(r.take_error(), at);
  // Only the growth of the output is counted, so output written earlier is not charged again.
  use_output_fuel(frame_.out->size() - before, at);
}

void Renderer::write_filtered_block(const Value& v, const Expr& at) {
  reject_undefined(v, at);
  // The output is not escaped again, so only text is accepted.
  if (!v.is_string()) fail(Error(ErrorKind::InvalidOperation, "a filter block's filter gave " + type_name(v) + ", not text"), at);
  use_output_fuel(v.as_string().size(), at);
  frame_.out->append(v.as_string());
}

void Renderer::exec(const Stmt& s) {
  // Every statement costs one unit, including those skipped by discarding.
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
    // Assignments run even while discarding, so a {% set %} after {% extends %} still takes
    // effect.
    case StmtKind::Set: assign(*s.target, eval(*s.expr), s); break;
    case StmtKind::SetBlock: {
      // render_to_string turns discarding off, so the block's text is captured even after {%
      // extends %}.
      Value v = text_value(render_to_string(s.body), frame_.escape);
      if (s.filter) v = with_block_input(v, *s.filter);
      assign(*s.target, std::move(v), s);
      break;
    }
    case StmtKind::Block:
      // A scoped block (flag) sees the current scope. Any other block sees the root scope. Index 0
      // selects the most derived definition of the block.
      if (!frame_.discard) render_block(s.text, 0, s.flag ? frame_.scope : frame_.root);
      break;
    case StmtKind::Extends: {
      if (frame_.parent) fail(Error(ErrorKind::InvalidOperation, "tried to extend a second time in a template"), s);
      frame_.parent = load(eval(*s.expr), s);
      frame_.extends = &s;
      // From here on, the template's own output is dropped.
      frame_.discard = true;
      break;
    }
    case StmtKind::Include: exec_include(s); break;
    case StmtKind::Import: frame_.scope->set(s.text, Value(import_module(s))); break;
    case StmtKind::FromImport: {
      ValueMap module = import_module(s);
      for (const auto& [name, alias] : s.names) {
        const Value* v = module.find(std::string_view(name));
        // A name the module lacks becomes an undefined value that records the name, the importing
        // template and the statement's line.
        frame_.scope->set(alias, v ? *v : Value::undefined({name, frame_.program->name, s.line}));
      }
      break;
    }
    case StmtKind::Macro:
      // The macro's closure is this very scope, and the scope will hold the macro, so the scope is
      // kept for the destructor to clear and break that cycle.
      kept_scopes_.push_back(frame_.scope);
      frame_.scope->set(s.text, Value(std::shared_ptr<Callable>(
                                    std::make_shared<Macro>(frame_.program, &s, frame_.scope, frame_.escape, block_context(), s.text))));
      break;
    case StmtKind::CallBlock: exec_call_block(s); break;
    case StmtKind::FilterBlock: {
      // The body and its filter are still evaluated while discarding, so their assignments and
      // errors happen; only the write is skipped.
      Value body = text_value(render_to_string(s.body), frame_.escape);
      Value v = with_block_input(body, *s.filter);
      if (!frame_.discard) write_filtered_block(v, *s.filter);
      break;
    }
    case StmtKind::With: {
      auto scope = std::make_shared<Scope>();
      scope->parent = frame_.scope;
      // Each value is evaluated before the swap, in the enclosing scope, so one value cannot see a
      // name set earlier in the same {% with %}.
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

// Both the output target and the discard flag are saved and restored around the body.
std::string Renderer::render_to_string(const Body& body) {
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

// block_input_ is the value a block's filter expression receives as its input. Saving and
// restoring it lets nested filter blocks each see their own.
Value Renderer::with_block_input(Value input, const Expr& filter) {
  Value saved = std::move(block_input_);
  block_input_ = std::move(input);
  Value v = eval(filter);
  block_input_ = std::move(saved);
  return v;
}

void Renderer::exec_if(const Stmt& s) {
  if (truth(eval(*s.expr), *s.expr)) {
    exec_body(s.body);
    return;
  }
  // conditions[i] pairs with branches[i]. One extra branch beyond the conditions is the else
  // branch, e.g. 2 conditions with 3 branches.
  for (std::size_t i = 0; i < s.conditions.size(); ++i) {
    if (truth(eval(*s.conditions[i]), *s.conditions[i])) {
      exec_body(s.branches[i]);
      return;
    }
  }
  if (s.branches.size() > s.conditions.size()) exec_body(s.branches.back());
}

ValueList Renderer::items_of(const Value& v, const Expr& at) {
  if (v.is_undefined()) fail(undefined_here(v, at), at);
  // charged_items pays for listing the items and gives nothing for a value that cannot be
  // iterated.
  auto items = unwrap(charged_items(*this, v), at);
  if (!items) fail(Error(ErrorKind::InvalidOperation, type_name(v) + " is not iterable"), at);
  return std::move(*items);
}

// A loop written in the template starts at depth 1, and each recursive loop() call adds one.
void Renderer::exec_for(const Stmt& s) { run_loop(s, eval(*s.expr), 1); }

void Renderer::run_loop(const Stmt& s, Value iterable, std::size_t depth) {
  if (!iterable.is_list()) iterable = Value(items_of(iterable, *s.expr));
  auto scope = std::make_shared<Scope>();
  scope->parent = frame_.scope;
  ScopeSwap swap(*this, scope);
  // A loop filter assigns each item into the loop scope and keeps the items whose filter is true.
  // loop.length and the index attributes then count only the kept items.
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
  // outer stays null for a loop that is not recursive, so such a loop's variable holds no scope.
  auto loop = std::make_shared<LoopObject>(iterable, s, s.flag ? scope->parent : nullptr, depth);
  const ValueList& items = loop->loop_items();
  // The same loop object is shared by every pass; set_index moves it along.
  Value loop_value{std::shared_ptr<Object>(loop)};
  for (std::size_t i = 0; i < items.size(); ++i) {
    use_fuel(kLoopIterationCost, s);
    // Every pass starts afresh: what the body set in the pass before is gone, as in Jinja2.
    scope->clear();
    scope->set("loop", loop_value);
    // The index is set before the target is assigned, so loop attributes match the current item
    // throughout the pass.
    loop->set_index(i);
    assign(*s.target, items[i], s);
    exec_body(s.body);
  }
  // The else branch runs only when no items remain after filtering. It runs in the scope around
  // the loop, not the loop's own scope.
  if (items.empty() && !s.branches.empty()) {
    ScopeSwap outer(*this, scope->parent);
    exec_body(s.branches.front());
  }
}

void Renderer::assign(const Expr& target, Value value, const Stmt& at) {
  switch (target.kind) {
    case ExprKind::Name: frame_.scope->set(target.name, std::move(value)); return;
    case ExprKind::Tuple: {
      // A map is never unpacked into a tuple target; it fails as "cannot unpack". Example: (a, b)
      // given 3 items fails with "too many values to unpack (expected 2)".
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
      // Nested targets such as (a, (b, c)) unpack recursively, item by item.
      for (std::size_t i = 0; i < items->size(); ++i) assign(*target.children[i], (*items)[i], at);
      return;
    }
    case ExprKind::GetAttr: {
      // Only `name.attr = …` on a namespace is allowed. The base is looked up by name, and the
      // namespace checks the value before storing it.
      Value base = lookup_name(*target.children[0]);
      auto* ns = base.is_object() ? dynamic_cast<Namespace*>(base.as_object().get()) : nullptr;
      if (!ns) fail(Error(ErrorKind::InvalidOperation, "can only assign attributes to namespace objects"), at);
      if (auto r = ns->assign(*this, target.name, std::move(value)); !r) fail(r.take_error(), at);
      return;
    }
    default: fail(Error(ErrorKind::InvalidOperation, "cannot assign to this expression"), at);
  }
}

void Renderer::exec_include(const Stmt& s) {
  // While discarding, the include is skipped entirely, and its name expression is not even
  // evaluated.
  if (frame_.discard) return;
  Value names = eval(*s.expr);
  if (names.is_undefined()) fail(undefined_here(names, *s.expr), *s.expr);
  use_fuel(kCallCost + display_cost(names, work_left()), s);
  // A list of names is tried in order, and the first one that is a known template wins. Entries
  // that are not text are skipped.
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
    // With a single candidate, load gets the chance to report its own error for that name; if it
    // returns, the generic not-found error still follows.
    if (candidates.size() == 1) load(candidates.front(), s);
    fail(Error(ErrorKind::TemplateNotFound, "none of the templates " + to_repr(names) + " exist"), s);
  }
  auto root = std::make_shared<Scope>();
  // With context (flag), the included template sees the current names. Otherwise it starts from an
  // empty root.
  if (s.flag) root->parent = frame_.scope;
  DepthGuard depth(*this, &s);
  try {
    // The included template writes straight into the current output.
    render_program(program, root, *frame_.out);
  } catch (RenderError& e) {
    fail(nested_error(ErrorKind::BadInclude, "error in included template \"" + program->name + "\"", std::move(e.error)), s);
  }
}

Error Renderer::nested_error(ErrorKind kind, std::string detail, Error cause) {
  Error e(kind, std::move(detail));
  e.cause = std::make_shared<const Error>(std::move(cause));
  return e;
}

ValueMap Renderer::import_module(const Stmt& s) {
  use_fuel(kCallCost, s);
  auto program = load(eval(*s.expr), s);
  auto root = std::make_shared<Scope>();
  // With context, the module sees a snapshot of the names visible now, not live scopes.
  if (s.flag) root->parent = visible_names_now(s);
  std::string discarded;
  DepthGuard depth(*this, &s);
  try {
    render_program(program, root, discarded);
  } catch (RenderError& e) {
    fail(nested_error(ErrorKind::BadInclude, "error in imported template \"" + program->name + "\"", std::move(e.error)), s);
  }
  ValueMap module;
  // Every top-level name the module set is exported, in the order set, except names starting with
  // an underscore.
  for (const auto& [name, value] : root->vars()) {
    if (!name.starts_with("_")) module.set(Value(name), value);
  }
  return module;
}

std::shared_ptr<Scope> Renderer::visible_names_now(const Stmt& at) {
  auto copy = std::make_shared<Scope>();
  Scope* last = copy.get();
  // The scopes are walked from innermost outward. find_here keeps the first value found for each
  // name, so inner names shadow outer ones.
  for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) {
    use_fuel(s->vars().size(), at);
    for (const auto& [name, value] : s->vars()) {
      if (!copy->find_here(name)) copy->set(name, value);
    }
    // Each render context met is chained in the same order below the copy, so context lookups
    // still go through them innermost first.
    if (s->context) {
      last->parent = std::make_shared<Scope>();
      last = last->parent.get();
      last->context = s->context;
    }
  }
  kept_scopes_.push_back(copy);
  return copy;
}

void Renderer::exec_call_block(const Stmt& s) {
  const Expr& call = *s.expr;
  kept_scopes_.push_back(frame_.scope);
  // The call block's body becomes a macro named "caller", defined in the current scope and passed
  // to the called macro.
  Value caller(std::shared_ptr<Callable>(std::make_shared<Macro>(frame_.program, &s, frame_.scope, frame_.escape, block_context(), "caller")));
  Value v = eval_call(call, &caller);
  // The call is still evaluated while discarding; only its output is dropped.
  if (!frame_.discard) write(v, call);
}

void Renderer::bind_macro_arguments(const Macro& macro, const Arguments& args, Scope& scope) {
  const MacroSignature& sig = macro.node->signature;
  const std::size_t n = sig.params.size();
  std::vector<bool> given(n, false);
  ValueList varargs;
  // Positional arguments fill parameters in order. Extras go to varargs when the macro uses it and
  // are an error otherwise.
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
    // i equals n when the keyword names no parameter.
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
    // Defaults are evaluated after every explicit argument is bound. So in m(a, b=a) called as
    // m(1), b sees a = 1 and becomes 1.
    if (sig.defaults[i]) {
      scope.set(sig.params[i], eval(*sig.defaults[i]));
    } else {
      // A parameter with neither an argument nor a default becomes an undefined value naming the
      // parameter and the macro's line.
      scope.set(sig.params[i], Value::undefined({sig.params[i], macro.program->name, macro.node->line}));
    }
  }
  if (sig.uses_varargs) scope.set("varargs", Value::tuple(std::move(varargs)));
  if (sig.uses_kwargs) scope.set("kwargs", Value(std::move(kwargs)));
}

// The reference cast throws std::bad_cast unless ctx is the Renderer.
Result<Value> Macro::call(CallContext& ctx, const Arguments& args) const {
  return dynamic_cast<Renderer&>(ctx).call_macro(*this, args);
}

Result<Value> LoopObject::call(CallContext& ctx, const Arguments& args) const {
  // Each recursive loop() call renders one level deeper, so loop.depth grows by one.
  return dynamic_cast<Renderer&>(ctx).call_loop(loop_, args, outer_, depth_ + 1);
}

// The map's entries become the namespace's initial attributes.
Value make_namespace(ValueMap values) { return Value(std::shared_ptr<Object>(std::make_shared<Namespace>(std::move(values)))); }

}  // namespace jinja
