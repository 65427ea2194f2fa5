// The renderer's core: one render of a template, the calls that host code and templates make into
// it, the chain of blocks that templates extend, loading templates, and names.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "jinja/renderer.h"

namespace jinja {

// Renders one block of an inheritance chain: super() inside a block is the next block of the same
// name up the chain, self.NAME() the most derived block of that name. super() of a scoped block
// sees the same variables as the block; self.NAME() sees the template's top-level ones.
class BlockCall : public Callable {
 public:
  // `index` is the block's position in the chain's list for that name. Index 0 is the most derived
  // template, and each super() goes one step further up.
  BlockCall(std::shared_ptr<BlockChain> chain, std::string block, std::size_t index, std::shared_ptr<Scope> outer)
      : chain(std::move(chain)), block(std::move(block)), index(index), outer(std::move(outer)) {}
  Result<Value> call(CallContext& ctx, const Arguments& args) const override;
  std::string name() const override { return "block '" + block + "'"; }

  std::shared_ptr<BlockChain> chain;
  std::string block;
  std::size_t index;
  std::shared_ptr<Scope> outer;  // null: the top-level scope of the render that calls it
};

namespace {

// The escape mode comes from the template being rendered, so a block runs with its defining
// template's setting.
AutoEscape escape_of(const Program& p) { return p.escape_html ? AutoEscape::Html : AutoEscape::None; }

// self in a template: its blocks by name, as the inheritance chain defines them.
class SelfReference : public Object {
 public:
  explicit SelfReference(std::shared_ptr<BlockChain> chain) : chain_(std::move(chain)) {}
  std::string type_name() const override { return "TemplateReference"; }
  // Names with no block in the chain give nullopt. Each known one gives a call of the most derived
  // block with no outer scope.
  std::optional<Value> attribute(std::string_view name) const override {
    if (chain_->blocks.find(name) == chain_->blocks.end()) return std::nullopt;
    return Value(std::shared_ptr<Callable>(std::make_shared<BlockCall>(chain_, std::string(name), 0, nullptr)));
  }
  std::string display() const override { return "<TemplateReference " + to_repr(Value(chain_->template_name)) + ">"; }

 private:
  std::shared_ptr<BlockChain> chain_;
};

}  // namespace

Renderer::~Renderer() {
  // Each kept scope loses its variables and its parent link. This releases shared pointers among
  // scopes and the values they hold, even where those refer to each other.
  for (const auto& scope : kept_scopes_) {
    scope->clear();
    scope->parent.reset();
  }
}

Result<std::string> Renderer::render(std::shared_ptr<const Program> program, const Value& context) {
  char base = 0;
  // The address of a local records where this render's stack begins.
  stack_base_ = &base;
  std::string out;
  if (context.depth() > kMaxValueDepth) return too_deep_error();
  auto root = std::make_shared<Scope>();
  root->context = context;
  // RenderError carries an Error up from deep inside rendering, and it becomes the return value
  // here. Other standard exceptions become InvalidOperation with their message.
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

std::vector<std::string> Renderer::visible_names() const {
  std::vector<std::string> names;
  // Scopes are walked from the innermost outward, then the globals. Names can repeat in the list.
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

// The lookup order is scope variables, then contexts, then globals. Failing all of them gives an
// undefined value that records the name and the current template.
Value Renderer::lookup(std::string_view name) const {
  if (const Value* v = find_name(name)) return *v;
  if (auto v = context_lookup(name)) return *v;
  return Value::undefined({std::string(name), frame_.program->name, 0});
}

Result<Value> Renderer::apply_filter(std::string_view name, const Arguments& args) {
  auto it = settings_.filters.find(name);
  if (it == settings_.filters.end()) return Error(ErrorKind::UnknownFilter, "No filter named '" + std::string(name) + "'.");
  // A fixed cost is charged before the filter runs, and the size of its result is charged after.
  if (auto r = charge(kFilterCost); !r) return r.take_error();
  auto result = it->second(*this, args);
  if (result) {
    if (auto r = charge(making_cost(*result)); !r) return r.take_error();
  }
  return result;
}

Result<bool> Renderer::apply_test(std::string_view name, const Arguments& args) {
  auto it = settings_.tests.find(name);
  if (it == settings_.tests.end()) return Error(ErrorKind::UnknownTest, "No test named '" + std::string(name) + "'.");
  if (auto r = charge(kFilterCost); !r) return r.take_error();
  auto r = it->second(*this, args);
  if (!r) return r.take_error();
  return is_truthy(*r);
}

// ---- macros and blocks, called by their callables ----

Result<Value> Renderer::call_block(const BlockCall& block) {
  // The block renders into a fresh string. FrameSwap puts the caller's frame back on every exit,
  // including a thrown RenderError.
  if (auto r = charge(kCallCost); !r) return r.take_error();
  try {
    std::string out;
    FrameSwap swap(*this);
    frame_.out = &out;
    frame_.blocks = block.chain;
    // With no outer scope, the block sees the calling render's top-level scope.
    render_block(block.block, block.index, block.outer ? block.outer : frame_.root);
    return text_value(std::move(out), frame_.escape);
  } catch (RenderError& e) {
    return std::move(e.error);
  }
}

// ---- templates ----

std::shared_ptr<const Program> Renderer::load(const Value& name, const Stmt& at) {
  if (name.is_undefined()) fail(undefined_here(name, *at.expr), *at.expr);
  if (!name.is_string()) fail(Error(ErrorKind::TemplateNotFound, "template name must be a string, not " + type_name(name)), at);
  auto it = settings_.templates.find(name.as_string());
  if (it == settings_.templates.end()) {
    fail(Error(ErrorKind::TemplateNotFound, "template \"" + name.as_string() + "\" does not exist"), at);
  }
  return it->second;
}

void Renderer::render_program(std::shared_ptr<const Program> program, std::shared_ptr<Scope> root, std::string& out) {
  // The chain is filled from the first template upward along `extends`. Each name's list therefore
  // starts with the most derived block.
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
    // The body runs with `frame_.parent` cleared beforehand. Whatever it is set to afterwards is
    // the template to run next.
    exec_body(program->body);
    program = std::move(frame_.parent);
    if (!program) break;
    // A cycle is found by template name. For a extends b extends a, the list holds [a, b] when a
    // comes up again, so the cycle reported is [a, b].
    auto again = std::find(chain->templates.begin(), chain->templates.end(), program->name);
    if (again != chain->templates.end()) {
      std::vector<std::string> cycle(again, chain->templates.end());
      fail(Error(ErrorKind::InvalidOperation, extends_cycle_text(cycle)), *frame_.extends);
    }
  }
}

BlockContext Renderer::block_context() const { return BlockContext{frame_.blocks, frame_.root}; }

void Renderer::render_block(const std::string& name, std::size_t index, std::shared_ptr<Scope> outer) {
  auto it = frame_.blocks->blocks.find(name);
  // An unknown name, or a super() past the top of the chain, is an UnknownBlock error.
  if (it == frame_.blocks->blocks.end() || index >= it->second.size()) {
    throw RenderError{Error(ErrorKind::UnknownBlock, "block '" + name + "' is not defined")};
  }
  const auto& [program, stmt] = it->second[index];
  auto scope = std::make_shared<Scope>();
  scope->parent = outer;
  // super is bound only when a further block of that name exists up the chain. It keeps the same
  // outer scope.
  if (index + 1 < it->second.size()) {
    scope->set("super",
               Value(std::shared_ptr<Callable>(std::make_shared<BlockCall>(frame_.blocks, name, index + 1, std::move(outer)))));
  }
  DepthGuard depth(*this, stmt);
  FrameSwap swap(*this);
  frame_.program = program;
  // The block's top-level scope is `outer`. Names it does not set itself resolve through that
  // scope.
  frame_.root = scope->parent;
  frame_.scope = scope;
  frame_.escape = escape_of(*program);
  frame_.discard = false;
  exec_body(stmt->body);
}

// ---- names ----

const Value* Renderer::find_name(std::string_view name) const {
  // The innermost scope wins, so a local shadows a name set further out.
  for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) {
    if (const Value* v = s->find_here(name)) return v;
  }
  return nullptr;
}

std::optional<Value> Renderer::context_lookup(std::string_view name) const {
  // Contexts are searched scope by scope, innermost first, before the globals.
  for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) {
    if (s->context) {
      if (auto v = get_attribute(*s->context, name)) return v;
    }
  }
  auto it = settings_.globals.find(name);
  if (it != settings_.globals.end()) return it->second;
  return std::nullopt;
}

std::size_t Renderer::scope_levels() const {
  std::size_t levels = 0;
  for (const Scope* s = frame_.scope.get(); s; s = s->parent.get()) ++levels;
  return levels;
}

Value Renderer::lookup_name(const Expr& e) const {
  if (const Value* v = find_name(e.name)) return *v;
  if (auto v = context_lookup(e.name)) return *v;
  // `self` exists only when no variable, context key or global of that name shadows it.
  if (e.name == "self") return Value(std::shared_ptr<Object>(std::make_shared<SelfReference>(frame_.blocks)));
  return undefined_for(e);
}

Result<Value> BlockCall::call(CallContext& ctx, const Arguments&) const {
  // The caller must be a Renderer. With any other context, dynamic_cast to a reference throws
  // std::bad_cast.
  return dynamic_cast<Renderer&>(ctx).call_block(*this);
}

}  // namespace jinja
