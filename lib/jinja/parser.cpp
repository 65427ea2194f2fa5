/*
 * Turns a template's source into a tree of statements and expressions by recursive descent over
 * the lexer's tokens. parse_template tokenizes the source and hands the tokens to Parser. Parser's
 * subparse collects text, print statements and tags until one of the end tags it was given, and
 * its expression methods each handle one precedence level, from conditional expressions down to
 * primaries, postfix operators, filters and tests. All methods share one cursor into the token
 * list: innermost_ names the open tag for error messages, depth_ counts recursion, and each block
 * tag is also recorded by name in the map that parse_all receives. Every syntax error is thrown as
 * a ParseError from fail, and parse_template returns it as an error that carries the template
 * name.
 */
#include <charconv>
#include <cstdlib>
#include <initializer_list>

#include "jinja/ast.h"
#include "jinja/lexer.h"

namespace jinja {

namespace {

// Carries a syntax error out of the recursion as an exception; parse_template catches it and
// returns the error it holds.
struct ParseError {
  Error error;
};

// Structural and literal tokens are named by their role in messages, while names and operators
// show their own text.
std::string describe_token(const Token& t) {
  switch (t.kind) {
    case TokenKind::Data: return "template data";
    case TokenKind::VariableBegin: return "begin of print statement";
    case TokenKind::VariableEnd: return "end of print statement";
    case TokenKind::BlockBegin: return "begin of statement block";
    case TokenKind::BlockEnd: return "end of statement block";
    case TokenKind::End: return "end of template";
    case TokenKind::String: return "string";
    case TokenKind::Integer: return "integer";
    case TokenKind::Float: return "float";
    default: return t.text;
  }
}

// After a comma in an assignment target, one of these words ends the tuple instead of starting
// another name. So "for a, in items" assigns to the one-element tuple (a,).
bool is_keyword_end(const Token& t) {
  return t.kind == TokenKind::Name && (t.text == "in" || t.text == "if" || t.text == "else" || t.text == "and" ||
                                       t.text == "or" || t.text == "not" || t.text == "is" || t.text == "recursive");
}

// Nesting of expressions and statements beyond which a template is refused, so that parsing
// never overflows the stack.
constexpr std::size_t kMaxNesting = 200;
// Depth of an expression tree beyond which a template is refused, so that evaluating or freeing
// it never overflows the stack: chains such as a + b + c or x.a.b.c grow it without nesting.
constexpr std::uint32_t kMaxExpressionDepth = 1000;

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::string_view source) : toks_(std::move(tokens)), src_(source) {}

  // The blocks map receives pointers into the returned body, so the map is usable only while that
  // body lives. subparse with no end tags returns only at the end of the template.
  Body parse_all(std::map<std::string, const Stmt*>& blocks) {
    blocks_ = &blocks;
    Body body = subparse({});
    if (cur().kind != TokenKind::End) fail("unexpected '" + describe_token(cur()) + "'", cur());
    return body;
  }

 private:
  // These expect a non-empty token list. advance returns the token it leaves and never moves past
  // the last one, and peek clamps to that last token, so reading ahead at the end sees it again.
  // Returned references stay valid because toks_ is never changed after construction.
  const Token& cur() const { return toks_[i_]; }
  const Token& peek(std::size_t n = 1) const { return toks_[std::min(i_ + n, toks_.size() - 1)]; }
  const Token& advance() { return toks_[i_ < toks_.size() - 1 ? i_++ : i_]; }

  // Every syntax error passes through here; the error's line and span come from the token given,
  // usually the one that could not be used.
  [[noreturn]] void fail(std::string message, const Token& at) {
    Error e(ErrorKind::SyntaxError, std::move(message));
    e.line = at.line;
    e.span = Span{at.offset, at.end};
    throw ParseError{std::move(e)};
  }

  bool is_op(std::string_view op) const { return cur().kind == TokenKind::Operator && cur().text == op; }
  bool is_name(std::string_view name) const { return cur().kind == TokenKind::Name && cur().text == name; }
  bool skip_op(std::string_view op) {
    if (!is_op(op)) return false;
    advance();
    return true;
  }
  bool skip_name(std::string_view name) {
    if (!is_name(name)) return false;
    advance();
    return true;
  }
  void expect_op(std::string_view op) {
    if (!skip_op(op)) fail("expected token '" + std::string(op) + "', got '" + describe_token(cur()) + "'", cur());
  }
  void expect_name_kw(std::string_view name) {
    if (!skip_name(name)) fail("expected token '" + std::string(name) + "', got '" + describe_token(cur()) + "'", cur());
  }
  std::string expect_name() {
    if (cur().kind != TokenKind::Name) fail("expected token 'name', got '" + describe_token(cur()) + "'", cur());
    return advance().text;
  }
  void expect_block_end() {
    if (cur().kind != TokenKind::BlockEnd) {
      fail("expected token 'end of statement block', got '" + describe_token(cur()) + "'", cur());
    }
    advance();
  }

  // Counts nested calls of parse_statement, parse_expression, parse_not and parse_unary. The
  // destructor gives the level back, also while a ParseError unwinds, and the 201st nested level
  // fails.
  struct NestingGuard {
    NestingGuard(Parser& p) : p(p) {
      if (++p.depth_ > kMaxNesting) p.fail("the template nests too deeply", p.cur());
    }
    ~NestingGuard() { --p.depth_; }
    Parser& p;
  };

  ExprPtr make(ExprKind kind, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = at.line;
    e->start = at.offset;
    e->end = at.end;
    return e;
  }
  // Builds a node whose first child is first and whose position starts at that child;
  // left-associative and postfix operators are built this way.
  ExprPtr wrap(ExprKind kind, ExprPtr first) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = first->line;
    e->start = first->start;
    e->end = first->end;
    e->children.push_back(std::move(first));
    return e;
  }
  // Must run after all children are attached. It stretches the node's end to the last consumed
  // token and sets its depth one above its deepest child, counting call arguments too. Each link
  // in a chain such as a + b + c or x.a.b adds one level, so a long enough chain fails even
  // without nesting.
  void finish(Expr& e) {
    const Token& last = toks_[i_ > 0 ? i_ - 1 : 0];
    e.end = std::max(e.end, last.end);
    std::uint32_t inner = 0;
    auto see = [&](const ExprPtr& c) {
      if (c) inner = std::max(inner, c->depth);
    };
    for (const auto& c : e.children) see(c);
    for (const auto& c : e.args.positional) see(c);
    for (const auto& [key, c] : e.args.keyword) see(c);
    see(e.args.spread);
    see(e.args.keyword_spread);
    e.depth = inner + 1;
    if (e.depth > kMaxExpressionDepth) fail("the expression nests too deeply", last);
  }

  StmtPtr make_stmt(StmtKind kind, const Token& at) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->line = at.line;
    s->start = at.offset;
    s->end = at.end;
    return s;
  }

  // ---- statements ----

  Body subparse(std::initializer_list<std::string_view> end_tokens) {
    // Collects plain text, print statements and tags until a tag whose first word is one of
    // end_tokens. That tag's opening and word are consumed, the word is left in end_word_, and the
    // cursor stays on what follows it, such as an elif condition. For "{% if x %}a{% else %}b{%
    // endif %}", the first call stops at else and the next at endif.
    Body body;
    while (true) {
      const Token& t = cur();
      if (t.kind == TokenKind::End) {
        // Only the top-level call, which has no end tags, may reach the end of the template.
        if (end_tokens.size() > 0) {
          fail("Unexpected end of template. Jinja was looking for the following tags: " + tag_list(end_tokens) +
                   ". The innermost block that needs to be closed is '" + innermost_ + "'.",
               t);
        }
        return body;
      }
      if (t.kind == TokenKind::Data) {
        auto s = make_stmt(StmtKind::Output, t);
        s->text = t.text;
        body.push_back(std::move(s));
        advance();
      } else if (t.kind == TokenKind::VariableBegin) {
        auto s = make_stmt(StmtKind::Print, t);
        advance();
        s->expr = parse_tuple(true);
        if (cur().kind != TokenKind::VariableEnd) {
          fail("expected token 'end of print statement', got '" + describe_token(cur()) + "'", cur());
        }
        advance();
        body.push_back(std::move(s));
      } else if (t.kind == TokenKind::BlockBegin) {
        // The word after the tag opening decides the case: an awaited end tag closes this body,
        // and anything else is a nested statement.
        const Token& word = peek();
        if (word.kind == TokenKind::Name) {
          for (std::string_view end : end_tokens) {
            if (word.text == end) {
              advance();
              end_word_ = advance().text;
              return body;
            }
          }
        }
        advance();
        body.push_back(parse_statement(end_tokens));
      } else {
        fail("unexpected '" + describe_token(t) + "'", t);
      }
    }
  }

  // Joins tag names for messages, for example "'elif' or 'else' or 'endif'".
  static std::string tag_list(std::initializer_list<std::string_view> tags) {
    std::string out;
    for (std::string_view t : tags) {
      if (!out.empty()) out += " or ";
      out += "'" + std::string(t) + "'";
    }
    return out;
  }

  // Dispatches on the tag name under the cursor. Each parse_* method consumes from that word
  // through the tag's final closing. An unknown word fails, and the message names the end tags the
  // enclosing body is waiting for.
  StmtPtr parse_statement(std::initializer_list<std::string_view> outer_end) {
    NestingGuard guard(*this);
    const Token& t = cur();
    if (t.kind != TokenKind::Name) fail("tag name expected", t);
    const std::string& w = t.text;
    // innermost_ is restored once the statement is done, so later errors name the enclosing block
    // again and not this one.
    std::string saved = innermost_;
    StmtPtr s;
    if (w == "if") {
      s = parse_if();
    } else if (w == "for") {
      s = parse_for();
    } else if (w == "set") {
      s = parse_set();
    } else if (w == "block") {
      s = parse_block();
    } else if (w == "extends") {
      s = parse_extends();
    } else if (w == "include") {
      s = parse_include();
    } else if (w == "import") {
      s = parse_import();
    } else if (w == "from") {
      s = parse_from();
    } else if (w == "macro") {
      s = parse_macro();
    } else if (w == "call") {
      s = parse_call_block();
    } else if (w == "filter") {
      s = parse_filter_block();
    } else if (w == "with") {
      s = parse_with();
    } else if (w == "autoescape") {
      s = parse_autoescape();
    } else {
      std::string message = "Encountered unknown tag '" + w + "'.";
      if (outer_end.size() > 0) {
        message += " Jinja was looking for the following tags: " + tag_list(outer_end) +
                   ". The innermost block that needs to be closed is '" + innermost_ + "'.";
      }
      fail(message, t);
    }
    innermost_ = saved;
    return s;
  }

  // The rest of an opening tag, the body up to `end_tag`, and the end tag.
  Body parse_closed_body(std::string_view end_tag) {
    // Both closings are required, so any text after an end tag's name, as in "{% endfilter x %}",
    // fails at the second one.
    expect_block_end();
    Body body = subparse({end_tag});
    expect_block_end();
    return body;
  }

  // conditions and branches run in parallel: elif k has its test in conditions[k] and its body in
  // branches[k], and an else body is appended last. So if a / elif b / else gives expr a,
  // conditions [b], and branches [body of b, body of else].
  StmtPtr parse_if() {
    auto s = make_stmt(StmtKind::If, advance());
    innermost_ = "if";
    s->expr = parse_tuple(false);
    expect_block_end();
    s->body = subparse({"elif", "else", "endif"});
    while (true) {
      // Copied because the next subparse overwrites end_word_.
      std::string word = end_word_;
      if (word == "elif") {
        s->conditions.push_back(parse_tuple(false));
        expect_block_end();
        s->branches.push_back(subparse({"elif", "else", "endif"}));
      } else if (word == "else") {
        expect_block_end();
        s->branches.push_back(subparse({"endif"}));
        break;
      } else {
        break;
      }
    }
    // Closes the endif tag, whose word subparse has already consumed.
    expect_block_end();
    return s;
  }

  // Takes a head such as "{% for k, v in items if v recursive %}". The iterable is parsed so that
  // "if" starts the loop filter, flag marks recursive, and an else body goes to branches[0].
  StmtPtr parse_for() {
    auto s = make_stmt(StmtKind::For, advance());
    innermost_ = "for";
    s->target = parse_assign_target(false);
    expect_name_kw("in");
    s->expr = parse_tuple(false, true);
    if (skip_name("if")) s->filter = parse_expression(true);
    s->flag = skip_name("recursive");
    expect_block_end();
    s->body = subparse({"endfor", "else"});
    if (end_word_ == "else") {
      expect_block_end();
      s->branches.push_back(subparse({"endfor"}));
    }
    expect_block_end();
    return s;
  }

  // Parses either "set target = value", where the target may be a tuple or a namespace attribute,
  // or a block set. A block set is a single name, an optional filter chain applied to the captured
  // body, and the body up to endset.
  StmtPtr parse_set() {
    auto s = make_stmt(StmtKind::Set, advance());
    innermost_ = "set";
    s->target = parse_assign_target(true);
    if (skip_op("=")) {
      s->expr = parse_tuple(false);
      expect_block_end();
      return s;
    }
    s->kind = StmtKind::SetBlock;
    if (s->target->kind != ExprKind::Name) fail("expected token '=', got '" + describe_token(cur()) + "'", cur());
    // The chain's innermost operand is a BlockInput node for the body's output, so "{% set x |
    // upper %}" filters what the block renders.
    if (is_op("|")) s->filter = parse_filter_chain(make(ExprKind::BlockInput, cur()));
    s->body = parse_closed_body("endset");
    return s;
  }

  // Block names must be unique in the template. "scoped" and "required" may follow in any order,
  // but only scoped sets flag. An optional name after endblock must repeat the block's own name.
  StmtPtr parse_block() {
    auto s = make_stmt(StmtKind::Block, advance());
    innermost_ = "block";
    const Token& name_tok = cur();
    s->text = expect_name();
    if (blocks_->count(s->text)) fail("block '" + s->text + "' defined twice", name_tok);
    while (is_name("scoped") || is_name("required")) {
      if (advance().text == "scoped") s->flag = true;
    }
    expect_block_end();
    s->body = subparse({"endblock"});
    if (cur().kind == TokenKind::Name) {
      if (cur().text != s->text) fail("mismatching name '" + cur().text + "' for block '" + s->text + "'", cur());
      advance();
    }
    expect_block_end();
    (*blocks_)[s->text] = s.get();
    return s;
  }

  StmtPtr parse_extends() {
    auto s = make_stmt(StmtKind::Extends, advance());
    s->expr = parse_expression(true);
    expect_block_end();
    return s;
  }

  // "with context" / "without context" after include, import and from.
  void parse_context(Stmt& s, bool default_with) {
    // "with" or "without" counts only when "context" follows it. Otherwise the default stays: with
    // context for include, and without it for import and from.
    s.flag = default_with;
    if ((is_name("with") || is_name("without")) && peek().kind == TokenKind::Name && peek().text == "context") {
      s.flag = advance().text == "with";
      advance();
    }
  }

  StmtPtr parse_include() {
    auto s = make_stmt(StmtKind::Include, advance());
    s->expr = parse_expression(true);
    // "ignore missing" must come before any context words, as the order of these calls requires.
    if (is_name("ignore") && peek().kind == TokenKind::Name && peek().text == "missing") {
      advance();
      advance();
      s->ignore_missing = true;
    }
    parse_context(*s, true);
    expect_block_end();
    return s;
  }

  StmtPtr parse_import() {
    auto s = make_stmt(StmtKind::Import, advance());
    s->expr = parse_expression(true);
    expect_name_kw("as");
    s->text = expect_name();
    parse_context(*s, false);
    expect_block_end();
    return s;
  }

  // For example, "from 'm' import a as b, c with context" records (a, b) and (c, c). The loop
  // stops before context words, so a comma just before them is accepted.
  StmtPtr parse_from() {
    auto s = make_stmt(StmtKind::FromImport, advance());
    s->expr = parse_expression(true);
    expect_name_kw("import");
    while (true) {
      if ((is_name("with") || is_name("without")) && peek().kind == TokenKind::Name && peek().text == "context") break;
      const Token& at = cur();
      std::string name = expect_name();
      if (name.starts_with("_")) fail("names starting with an underline can not be imported", at);
      std::string alias = skip_name("as") ? expect_name() : name;
      s->names.emplace_back(name, alias);
      if (!skip_op(",")) break;
    }
    parse_context(*s, false);
    expect_block_end();
    return s;
  }

  // params and defaults stay parallel, with null for a parameter that has no default. A trailing
  // comma before ")" is allowed, and a parameter without a default after one that has one fails,
  // as in (a, b=1, c).
  void parse_signature(MacroSignature& sig) {
    expect_op("(");
    while (!is_op(")")) {
      if (!sig.params.empty()) expect_op(",");
      if (is_op(")")) break;
      sig.params.push_back(expect_name());
      sig.defaults.push_back(skip_op("=") ? parse_expression(true) : nullptr);
      if (!sig.defaults.back() && sig.defaults.size() > 1 && sig.defaults[sig.defaults.size() - 2]) {
        fail("non-default argument follows default argument", cur());
      }
    }
    advance();
  }

  // The macro name may be repeated after endmacro but is not compared with it: any other word
  // fails at the end of the tag. The finished body is then scanned for caller, varargs and kwargs.
  StmtPtr parse_macro() {
    auto s = make_stmt(StmtKind::Macro, advance());
    innermost_ = "macro";
    s->text = expect_name();
    parse_signature(s->signature);
    expect_block_end();
    s->body = subparse({"endmacro"});
    if (is_name(s->text)) advance();
    expect_block_end();
    scan_special_names(s->body, s->signature);
    return s;
  }

  // Takes a tag such as "{% call(item) list(items) %}". The optional signature lists the
  // parameters the body receives, and the expression after it must be a call.
  StmtPtr parse_call_block() {
    auto s = make_stmt(StmtKind::CallBlock, advance());
    innermost_ = "call";
    if (is_op("(")) parse_signature(s->signature);
    s->expr = parse_expression(true);
    if (s->expr->kind != ExprKind::Call) fail("expected call", cur());
    s->body = parse_closed_body("endcall");
    scan_special_names(s->body, s->signature);
    return s;
  }

  // The first filter follows the tag word without a pipe, as in "{% filter upper | trim %}".
  StmtPtr parse_filter_block() {
    auto s = make_stmt(StmtKind::FilterBlock, advance());
    innermost_ = "filter";
    ExprPtr input = make(ExprKind::BlockInput, cur());
    s->filter = parse_filter_chain(std::move(input), true);
    s->body = parse_closed_body("endfilter");
    return s;
  }

  // Each name = value pair goes to names, with an empty second part, and to values at the same
  // index, as in "{% with a = 1, b = a %}".
  StmtPtr parse_with() {
    auto s = make_stmt(StmtKind::With, advance());
    innermost_ = "with";
    while (cur().kind != TokenKind::BlockEnd) {
      if (!s->names.empty()) expect_op(",");
      ExprPtr target = parse_assign_target(false);
      if (target->kind != ExprKind::Name) fail("with needs names to assign to", cur());
      expect_op("=");
      s->names.emplace_back(target->name, "");
      s->values.push_back(parse_expression(true));
    }
    s->body = parse_closed_body("endwith");
    return s;
  }

  StmtPtr parse_autoescape() {
    auto s = make_stmt(StmtKind::Autoescape, advance());
    innermost_ = "autoescape";
    s->expr = parse_expression(true);
    s->body = parse_closed_body("endautoescape");
    return s;
  }

  // Finds the uses of caller, varargs and kwargs in a macro body.
  static void scan_expr(const Expr* e, MacroSignature& sig) {
    if (!e) return;
    if (e->kind == ExprKind::Name) {
      if (e->name == "caller") sig.uses_caller = true;
      if (e->name == "varargs") sig.uses_varargs = true;
      if (e->name == "kwargs") sig.uses_kwargs = true;
    }
    for (const auto& c : e->children) scan_expr(c.get(), sig);
    for (const auto& c : e->args.positional) scan_expr(c.get(), sig);
    for (const auto& c : e->args.keyword) scan_expr(c.second.get(), sig);
    scan_expr(e->args.spread.get(), sig);
    scan_expr(e->args.keyword_spread.get(), sig);
  }
  // Nested macros are skipped because parse_macro scans each of them for its own signature. Other
  // statements are searched through their expressions, filters, conditions, values, defaults and
  // bodies.
  static void scan_special_names(const Body& body, MacroSignature& sig) {
    for (const auto& s : body) {
      if (s->kind == StmtKind::Macro) continue;
      scan_expr(s->expr.get(), sig);
      scan_expr(s->filter.get(), sig);
      for (const auto& c : s->conditions) scan_expr(c.get(), sig);
      for (const auto& c : s->values) scan_expr(c.get(), sig);
      for (const auto& c : s->signature.defaults) scan_expr(c.get(), sig);
      scan_special_names(s->body, sig);
      for (const auto& b : s->branches) scan_special_names(b, sig);
    }
  }

  // ---- expressions ----

  ExprPtr parse_assign_target(bool with_namespace) {
    // With with_namespace, "ns.attr" yields an attribute target for set. Otherwise the target is a
    // name or a parenthesised target, and a comma makes a tuple, so "(a, b), c" nests.
    const Token& t = cur();
    if (with_namespace && t.kind == TokenKind::Name && peek().kind == TokenKind::Operator && peek().text == ".") {
      auto e = make(ExprKind::GetAttr, t);
      auto base = make(ExprKind::Name, t);
      base->name = advance().text;
      advance();
      e->name = expect_name();
      e->children.push_back(std::move(base));
      finish(*e);
      return e;
    }
    auto first = parse_target_name();
    if (!is_op(",")) return first;
    auto tuple = wrap(ExprKind::Tuple, std::move(first));
    while (skip_op(",")) {
      // A trailing comma is accepted when a non-name or one of the keywords follows it.
      if (cur().kind != TokenKind::Name || is_keyword_end(cur())) break;
      tuple->children.push_back(parse_target_name());
    }
    finish(*tuple);
    return tuple;
  }

  ExprPtr parse_target_name() {
    if (skip_op("(")) {
      auto inner = parse_assign_target(false);
      expect_op(")");
      return inner;
    }
    const Token& t = cur();
    auto e = make(ExprKind::Name, t);
    e->name = expect_name();
    // The six constant spellings cannot be assigned to.
    if (e->name == "true" || e->name == "false" || e->name == "none" || e->name == "True" || e->name == "False" ||
        e->name == "None") {
      fail("can't assign to '" + e->name + "'", t);
    }
    return e;
  }

  // A comma-separated list of expressions: a tuple when it has a comma.
  // In a for loop's iterable, a bare "if" starts the loop's filter, not a conditional expression.
  ExprPtr parse_tuple(bool in_print, bool in_for_iterable = false) {
    const Token& start = cur();
    auto parse_one = [&]() { return parse_expression(!in_for_iterable); };
    // An empty "{{ }}" is refused here. A trailing comma ends the tuple, so "1," is a one-element
    // tuple.
    if (in_print && cur().kind == TokenKind::VariableEnd) fail("Expected an expression, got 'end of print statement'", cur());
    ExprPtr first = parse_one();
    if (!is_op(",")) return first;
    auto tuple = make(ExprKind::Tuple, start);
    tuple->children.push_back(std::move(first));
    while (skip_op(",")) {
      if (at_tuple_end()) break;
      tuple->children.push_back(parse_one());
    }
    finish(*tuple);
    return tuple;
  }

  // These tokens after a comma end a tuple without a further element. if and recursive cover loop
  // heads such as "for x in a, b, if x".
  bool at_tuple_end() const {
    const Token& t = cur();
    if (t.kind == TokenKind::VariableEnd || t.kind == TokenKind::BlockEnd || t.kind == TokenKind::End) return true;
    if (t.kind == TokenKind::Operator && (t.text == ")" || t.text == "]" || t.text == "}")) return true;
    return t.kind == TokenKind::Name && (t.text == "if" || t.text == "recursive");
  }

  ExprPtr parse_expression(bool with_condexpr) {
    NestingGuard guard(*this);
    ExprPtr e = parse_or();
    if (!with_condexpr) return e;
    // Each "if" wraps the expression so far in a CondExpr with children test, value and else part,
    // the else part being null when there is no else. The else part recurses, so "a if b else c if
    // d else e" nests to the right.
    while (is_name("if")) {
      advance();
      auto cond = make(ExprKind::CondExpr, toks_[i_ - 1]);
      cond->start = e->start;
      cond->line = e->line;
      ExprPtr test = parse_or();
      ExprPtr otherwise = skip_name("else") ? parse_expression(true) : nullptr;
      cond->children.push_back(std::move(test));
      cond->children.push_back(std::move(e));
      cond->children.push_back(std::move(otherwise));
      finish(*cond);
      e = std::move(cond);
    }
    return e;
  }

  // "a or b" and "a and b": left-associative chains of one operator word.
  ExprPtr parse_logical(ExprKind kind, std::string_view word, ExprPtr (Parser::*operand)()) {
    ExprPtr left = (this->*operand)();
    while (skip_name(word)) {
      auto e = wrap(kind, std::move(left));
      e->children.push_back((this->*operand)());
      finish(*e);
      left = std::move(e);
    }
    return left;
  }

  // or takes and-operands and and takes not-operands, so and binds tighter; "a or b or c" becomes
  // Or(Or(a, b), c).
  ExprPtr parse_or() { return parse_logical(ExprKind::Or, "or", &Parser::parse_and); }
  ExprPtr parse_and() { return parse_logical(ExprKind::And, "and", &Parser::parse_not); }

  ExprPtr parse_not() {
    // "not not x" recurses, and the guard bounds a long run of not.
    NestingGuard guard(*this);
    if (is_name("not")) {
      auto e = make(ExprKind::Not, advance());
      e->children.push_back(parse_not());
      finish(*e);
      return e;
    }
    return parse_compare();
  }

  // Comparisons chain into one node: "a < b <= c" gives children a, b, c and ops "<", "<=". "not"
  // counts here only before "in", and the pair is recorded as "notin".
  ExprPtr parse_compare() {
    ExprPtr left = parse_math1();
    ExprPtr cmp;
    while (true) {
      std::string op;
      const Token& t = cur();
      if (t.kind == TokenKind::Operator &&
          (t.text == "==" || t.text == "!=" || t.text == "<" || t.text == ">" || t.text == "<=" || t.text == ">=")) {
        op = advance().text;
      } else if (is_name("in")) {
        advance();
        op = "in";
      } else if (is_name("not") && peek().kind == TokenKind::Name && peek().text == "in") {
        advance();
        advance();
        op = "notin";
      } else {
        break;
      }
      if (!cmp) cmp = wrap(ExprKind::Compare, std::move(left));
      cmp->ops.push_back(op);
      cmp->children.push_back(parse_math1());
    }
    if (!cmp) return left;
    finish(*cmp);
    return cmp;
  }

  ExprPtr binary(ExprPtr left, std::string op, ExprPtr right) {
    auto e = wrap(ExprKind::Binary, std::move(left));
    e->name = std::move(op);
    e->children.push_back(std::move(right));
    finish(*e);
    return e;
  }

  // + and - bind looser than ~, so "a + b ~ c" parses as a + (b ~ c).
  ExprPtr parse_math1() {
    ExprPtr left = parse_concat();
    while (is_op("+") || is_op("-")) {
      std::string op = advance().text;
      left = binary(std::move(left), op, parse_concat());
    }
    return left;
  }

  ExprPtr parse_concat() {
    ExprPtr left = parse_math2();
    while (skip_op("~")) left = binary(std::move(left), "~", parse_math2());
    return left;
  }

  ExprPtr parse_math2() {
    ExprPtr left = parse_pow();
    while (is_op("*") || is_op("/") || is_op("//") || is_op("%")) {
      std::string op = advance().text;
      left = binary(std::move(left), op, parse_pow());
    }
    return left;
  }

  // Left-associative, so "2 ** 3 ** 2" is (2 ** 3) ** 2.
  ExprPtr parse_pow() {
    ExprPtr left = parse_unary(true);
    while (skip_op("**")) left = binary(std::move(left), "**", parse_unary(true));
    return left;
  }

  // A sign applies to an operand read without filters; postfix operators and filters then apply to
  // the signed node. So "-x|abs" filters -x, while "-x.y" negates x.y.
  ExprPtr parse_unary(bool with_filter) {
    NestingGuard guard(*this);
    ExprPtr node;
    if (is_op("-") || is_op("+")) {
      const Token& t = advance();
      node = make(t.text == "-" ? ExprKind::Neg : ExprKind::Pos, t);
      node->children.push_back(parse_unary(false));
      finish(*node);
    } else {
      node = parse_primary();
    }
    node = parse_postfix(std::move(node));
    if (with_filter) node = parse_filter_expr(std::move(node));
    return node;
  }

  ExprPtr parse_primary() {
    const Token& t = cur();
    switch (t.kind) {
      case TokenKind::Name: {
        advance();
        auto e = make(ExprKind::Const, t);
        // Lowercase and capitalised true, false and none become constants, and any other name is a
        // variable.
        if (t.text == "true" || t.text == "True") {
          e->constant = Value(true);
        } else if (t.text == "false" || t.text == "False") {
          e->constant = Value(false);
        } else if (t.text == "none" || t.text == "None") {
          e->constant = Value::none();
        } else {
          e->kind = ExprKind::Name;
          e->name = t.text;
        }
        return e;
      }
      case TokenKind::String: {
        auto e = make(ExprKind::Const, t);
        std::string text = advance().text;
        while (cur().kind == TokenKind::String) text += advance().text;
        e->constant = Value(std::move(text));
        finish(*e);
        return e;
      }
      case TokenKind::Integer: {
        auto e = make(ExprKind::Const, t);
        e->constant = parse_int(advance());
        return e;
      }
      case TokenKind::Float: {
        auto e = make(ExprKind::Const, t);
        std::string text;
        for (char c : advance().text) {
          if (c != '_') text += c;
        }
        e->constant = Value(std::strtod(text.c_str(), nullptr));
        return e;
      }
      case TokenKind::Operator:
        // A single expression in parentheses is returned as it is, with no node of its own. A
        // tuple's span is widened to the opening parenthesis, and "()" is an empty tuple.
        if (t.text == "(") {
          advance();
          if (skip_op(")")) {
            auto e = make(ExprKind::Tuple, t);
            finish(*e);
            return e;
          }
          ExprPtr inner = parse_tuple(false);
          expect_op(")");
          if (inner->kind == ExprKind::Tuple) {
            inner->start = t.offset;
            finish(*inner);
          }
          return inner;
        }
        if (t.text == "[") return parse_list();
        if (t.text == "{") return parse_dict();
        break;
      default: break;
    }
    fail("unexpected '" + describe_token(t) + "'", t);
  }

  // Underscores are removed and integer_literal_base picks the base, and a non-decimal literal's
  // two-character prefix is skipped. from_chars reports a value outside int64 as an error, which
  // fails the template.
  Value parse_int(const Token& t) {
    std::string text;
    for (char c : t.text) {
      if (c != '_') text += c;
    }
    int base = integer_literal_base(text);
    std::size_t skip = base == 10 ? 0 : 2;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(text.data() + skip, text.data() + text.size(), v, base);
    if (ec != std::errc()) fail("integer literal out of range", t);
    return Value(v);
  }

  // A trailing comma is accepted, as in [1, 2,], and the closing bracket is consumed after the
  // loop.
  ExprPtr parse_list() {
    auto e = make(ExprKind::List, advance());
    while (!is_op("]")) {
      if (!e->children.empty()) expect_op(",");
      if (is_op("]")) break;
      e->children.push_back(parse_expression(true));
    }
    advance();
    finish(*e);
    return e;
  }

  // Keys and values alternate in children, so {a: 1, b: 2} stores a, 1, b, 2.
  ExprPtr parse_dict() {
    auto e = make(ExprKind::Dict, advance());
    while (!is_op("}")) {
      if (!e->children.empty()) expect_op(",");
      if (is_op("}")) break;
      e->children.push_back(parse_expression(true));
      expect_op(":");
      e->children.push_back(parse_expression(true));
    }
    advance();
    finish(*e);
    return e;
  }

  // Repeats until no postfix operator follows, so x.a[0](1).b nests from left to right. A dot
  // followed by an integer, as in x.0, is an item access by that number.
  ExprPtr parse_postfix(ExprPtr node) {
    while (true) {
      if (is_op(".")) {
        advance();
        const Token& t = cur();
        if (t.kind == TokenKind::Name) {
          auto e = wrap(ExprKind::GetAttr, std::move(node));
          e->name = advance().text;
          finish(*e);
          node = std::move(e);
        } else if (t.kind == TokenKind::Integer) {
          auto e = wrap(ExprKind::GetItem, std::move(node));
          auto index = make(ExprKind::Const, t);
          index->constant = parse_int(advance());
          e->children.push_back(std::move(index));
          finish(*e);
          node = std::move(e);
        } else {
          fail("expected name or number", t);
        }
      } else if (is_op("[")) {
        advance();
        node = parse_subscript(std::move(node));
      } else if (is_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  ExprPtr parse_subscript(ExprPtr node) {
    // node[...]: an index or a slice a:b:c.
    ExprPtr parts[3];
    int colons = 0;
    while (!is_op("]")) {
      if (skip_op(":")) {
        if (++colons > 2) fail("unexpected ':'", toks_[i_ - 1]);
        continue;
      }
      if (parts[colons]) fail("expected token ']', got '" + describe_token(cur()) + "'", cur());
      parts[colons] = parse_expression(true);
    }
    advance();
    if (colons == 0) {
      if (!parts[0]) fail("expected subscript expression", toks_[i_ - 1]);
      auto e = wrap(ExprKind::GetItem, std::move(node));
      e->children.push_back(std::move(parts[0]));
      finish(*e);
      return e;
    }
    auto e = wrap(ExprKind::Slice, std::move(node));
    for (auto& p : parts) e->children.push_back(std::move(p));
    finish(*e);
    return e;
  }

  // Positional arguments must come before keywords and spreads, * and ** may each appear once, and
  // neither * nor a keyword may follow **. A name directly followed by = is a keyword argument,
  // and a trailing comma is accepted.
  void parse_call_args(CallArgs& args) {
    expect_op("(");
    bool first = true;
    while (!is_op(")")) {
      if (!first) expect_op(",");
      first = false;
      if (is_op(")")) break;
      const Token& at = cur();
      if (skip_op("*")) {
        if (args.spread || args.keyword_spread) fail("invalid syntax for function call expression", at);
        args.spread = parse_expression(true);
      } else if (skip_op("**")) {
        if (args.keyword_spread) fail("invalid syntax for function call expression", at);
        args.keyword_spread = parse_expression(true);
      } else if (cur().kind == TokenKind::Name && peek().kind == TokenKind::Operator && peek().text == "=") {
        if (args.keyword_spread) fail("invalid syntax for function call expression", at);
        std::string key = advance().text;
        advance();
        args.keyword.emplace_back(std::move(key), parse_expression(true));
      } else {
        if (!args.keyword.empty() || args.spread || args.keyword_spread) fail("invalid syntax for function call expression", at);
        args.positional.push_back(parse_expression(true));
      }
    }
    advance();
  }

  ExprPtr parse_call(ExprPtr node) {
    auto e = wrap(ExprKind::Call, std::move(node));
    parse_call_args(e->args);
    finish(*e);
    return e;
  }

  // Each filter wraps the node so far, so "x|default('a')|upper" becomes upper applied to default
  // applied to x. Filter names may be dotted, and arguments are optional.
  ExprPtr parse_filter_chain(ExprPtr node, bool start_without_pipe = false) {
    bool first = start_without_pipe;
    while (first || skip_op("|")) {
      first = false;
      auto e = wrap(ExprKind::Filter, std::move(node));
      e->name = expect_name();
      while (is_op(".") && peek().kind == TokenKind::Name) {
        advance();
        e->name += "." + advance().text;
      }
      if (is_op("(")) parse_call_args(e->args);
      finish(*e);
      node = std::move(e);
    }
    return node;
  }

  // After a unary operand, filters, tests and calls may follow in any order. A call here applies
  // to the filtered result, as in "x|attr('f')(1)".
  ExprPtr parse_filter_expr(ExprPtr node) {
    while (true) {
      if (is_op("|")) {
        node = parse_filter_chain(std::move(node));
      } else if (is_name("is")) {
        advance();
        auto e = wrap(ExprKind::Test, std::move(node));
        e->negated = skip_name("not");
        e->name = expect_name();
        while (is_op(".") && peek().kind == TokenKind::Name) {
          advance();
          e->name += "." + advance().text;
        }
        if (is_op("(")) {
          parse_call_args(e->args);
        } else if (starts_test_argument()) {
          ExprPtr arg = parse_primary();
          arg = parse_postfix(std::move(arg));
          e->args.positional.push_back(std::move(arg));
        }
        finish(*e);
        node = std::move(e);
      } else if (is_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  // Words that continue the surrounding expression or statement are not arguments, so "x is
  // defined and y" ends the test before and. Among operators, only [ and { start an argument.
  bool starts_test_argument() const {
    const Token& t = cur();
    switch (t.kind) {
      case TokenKind::Name:
        return !(t.text == "else" || t.text == "or" || t.text == "and" || t.text == "if" || t.text == "in" ||
                 t.text == "not" || t.text == "is" || t.text == "recursive");
      case TokenKind::String:
      case TokenKind::Integer:
      case TokenKind::Float: return true;
      case TokenKind::Operator: return t.text == "[" || t.text == "{";
      default: return false;
    }
  }

  std::vector<Token> toks_;
  std::string_view src_;
  std::size_t i_ = 0;
  // Tag name of the innermost open block, used in end-of-template and unknown-tag messages.
  std::string innermost_;
  std::string end_word_;  // the end tag that the last subparse stopped at
  std::size_t depth_ = 0;
  // Set by parse_all before any statement is parsed; parse_block checks it for duplicates and adds
  // to it.
  std::map<std::string, const Stmt*>* blocks_ = nullptr;
};

}  // namespace

// The Program owns the source and the parser keeps only a view of it, which stays in place because
// the Program lives on the heap. Errors from the lexer and from parsing both get the template name
// before they are returned.
Result<std::shared_ptr<Program>> parse_template(std::string name, std::string source, const LexerOptions& options) {
  auto program = std::make_shared<Program>();
  program->name = std::move(name);
  program->source = std::move(source);
  auto tokens = tokenize(program->source, options);
  if (!tokens) {
    Error e = tokens.take_error();
    e.template_name = program->name;
    return e;
  }
  try {
    Parser parser(std::move(*tokens), program->source);
    program->body = parser.parse_all(program->blocks);
  } catch (ParseError& p) {
    p.error.template_name = program->name;
    return std::move(p.error);
  }
  return program;
}

}  // namespace jinja
