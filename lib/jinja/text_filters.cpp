// The built-in filters of text: safe, escape, upper, lower, capitalize, title, trim, replace,
// striptags, truncate, wordcount, urlencode, forceescape, string, indent, center and format.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "jinja/builtins.h"
#include "jinja/utf8.h"
#include "textutil/textutil.h"

namespace jinja {

namespace {

Result<Value> text_filter(const Arguments& args, std::string (*f)(std::string_view)) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  return like((*a)[0], f(to_display((*a)[0])));
}

// Jinja2's own upper-casing of a word's first character (not the title case of Python's methods).
std::string upper_first(std::string_view s) {
  // In ASCII upper case and title case agree.
  if (utf8::is_ascii(s)) return utf8::capitalize(s);
  std::u32string chars = utf8::decode(s);
  if (chars.empty()) return "";
  return utf8::upper_char(chars[0]) + utf8::lower(std::u32string_view(chars).substr(1));
}

// Jinja2's title: each piece after a run of white space, '-', '(', '{', '[' or '<' gets its
// first character upper-cased and the rest lower-cased.
std::string title(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto is_break = [](char32_t c) { return utf8::is_space(c) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<'; };
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    bool breaks = is_break(utf8::char_at(s, i));
    while (i < s.size() && is_break(utf8::char_at(s, i)) == breaks) i = utf8::char_end(s, i);
    std::string_view piece = s.substr(start, i - start);
    out += breaks ? std::string(piece) : upper_first(piece);
  }
  return out;
}

// The Windows-1252 characters that numeric references to 0x80-0x9F stand for; 0 where the code
// point stays itself.
constexpr char16_t kC1References[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// What a numeric reference to `code` stands for, as Python's html.unescape reads it: NUL,
// surrogates and numbers past Unicode are U+FFFD, 0x80-0x9F mostly Windows-1252 characters, and
// the other control characters and the non-characters nothing.
void append_numeric_reference(std::string& out, std::uint32_t code) {
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  if (code >= 0x80 && code <= 0x9F) {
    if (char16_t c = kC1References[code - 0x80]) code = c;
  } else if ((code >= 0x01 && code <= 0x08) || code == 0x0B || (code >= 0x0E && code <= 0x1F) || code == 0x7F ||
             (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
    return;
  }
  textutil::append_utf8(out, static_cast<char32_t>(code));
}

// A numeric reference at `at` ("&#65;", "&#x41", the ';' optional) appended to `out`: the offset
// after it, or 0 when there is none.
std::size_t decode_numeric_reference(const std::string& s, std::size_t at, std::string& out) {
  std::size_t i = at + 2;
  if (i > s.size() || s[at + 1] != '#') return 0;
  bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  std::size_t digits = i;
  std::uint32_t code = 0;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int digit = std::isdigit(c) ? c - '0' : hex && std::isxdigit(c) ? std::tolower(c) - 'a' + 10 : -1;
    if (digit < 0) break;
    // Every number past Unicode reads alike, so the value stops growing there.
    code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  if (i == digits) return 0;
  append_numeric_reference(out, code);
  return i < s.size() && s[i] == ';' ? i + 1 : i;
}

// A named character reference that striptags decodes (a few of HTML5's); a legacy one is also
// read without its ';', at the start of a longer name too.
struct NamedReference {
  std::string_view name;
  const char* text;
  bool legacy;
};

constexpr NamedReference kNamedReferences[] = {
    {"amp", "&", true},       {"lt", "<", true},        {"gt", ">", true},        {"quot", "\"", true},
    {"apos", "'", false},     {"nbsp", "\u00a0", true}, {"AMP", "&", true},       {"LT", "<", true},
    {"GT", ">", true},        {"QUOT", "\"", true},     {"Lt", "\u226a", false}, {"Gt", "\u226b", false}};

// The named reference at `at` appended to `out`, as Python's html.unescape reads one: a name of
// up to 32 characters and its ';', or else the longest legacy name that begins it, the rest kept.
// The offset after what was read, or 0 when there is none.
std::size_t decode_named_reference(const std::string& s, std::size_t at, std::string& out) {
  std::size_t end = at + 1;
  while (end < s.size() && end - at <= 32 && std::string_view("\t\n\f <&#;").find(s[end]) == std::string_view::npos) ++end;
  std::string_view word(s.data() + at + 1, end - at - 1);
  if (end < s.size() && s[end] == ';') {
    for (const NamedReference& r : kNamedReferences) {
      if (word == r.name) {
        out += r.text;
        return end + 1;
      }
    }
  }
  const NamedReference* longest = nullptr;
  for (const NamedReference& r : kNamedReferences) {
    if (r.legacy && word.starts_with(r.name) && (!longest || r.name.size() > longest->name.size())) longest = &r;
  }
  if (!longest) return 0;
  out += longest->text;
  return at + 1 + longest->name.size();
}

std::string unescape_entities(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    if (std::size_t end = decode_numeric_reference(s, i, out)) {
      i = end - 1;
      continue;
    }
    if (std::size_t end = decode_named_reference(s, i, out)) {
      i = end - 1;
      continue;
    }
    out += '&';
  }
  return out;
}

std::string join_words(const std::string& s) {
  std::string out;
  for (const std::string& word : utf8::split_whitespace(s)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string url_quote(const std::string& s, bool for_query) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' ||
        c == '~' || (c == '/' && !for_query)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && for_query) {
      out += '+';
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

Result<Value> f_safe(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  if ((*a)[0].is_safe()) return (*a)[0];
  return Value::safe(to_display((*a)[0]));
}

Result<Value> f_escape(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  if ((*a)[0].is_safe()) return (*a)[0];
  return Value::safe(escape_html(to_display((*a)[0])));
}

Result<Value> f_upper(Engine&, const Arguments& args) { return text_filter(args, textutil::to_upper); }
Result<Value> f_lower(Engine&, const Arguments& args) { return text_filter(args, textutil::to_lower); }

Result<Value> f_capitalize(Engine&, const Arguments& args) { return text_filter(args, utf8::capitalize); }

// Plain text even from safe text: Jinja2 builds the result anew.
Result<Value> f_title(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  return Value(title(to_display((*a)[0])));
}

Result<Value> f_trim(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "chars"}, 1);
  if (!a) return a.take_error();
  return strip_text((*a)[0], (*a)[1], true, true);
}

Result<Value> replace_text(Engine& e, const Value& input, const Value& old, const Value& replacement, const Value& limit,
                           bool markup) {
  auto text_of = [&](const Value& v) { return markup && !v.is_safe() ? escape_html(to_display(v)) : to_display(v); };
  std::string s = text_of(input), old_text = text_of(old), new_text = text_of(replacement);
  std::int64_t count = -1;
  if (given(limit)) {
    auto c = integer_arg(limit, "count");
    if (!c) return c.take_error();
    count = *c;
  }
  std::string out;
  std::size_t from = 0;
  std::int64_t done = 0;
  // Each insertion spends work, so that a long text cannot grow without bound.
  auto insert_new = [&]() -> Result<void> {
    if (auto r = e.charge(new_text.size() + 1); !r) return r;
    out += new_text;
    ++done;
    return {};
  };
  if (old_text.empty()) {
    std::u32string chars = utf8::decode(s);
    for (std::size_t i = 0; i <= chars.size(); ++i) {
      if (count < 0 || done < count) {
        if (auto r = insert_new(); !r) return r.take_error();
      }
      if (i < chars.size()) textutil::append_utf8(out, chars[i]);
    }
    return markup ? Value::safe(out) : Value(out);
  }
  for (std::size_t p = find_text(s, old_text); p != std::string::npos && (count < 0 || done < count);
       p = find_text(s, old_text, from)) {
    out.append(s, from, p - from);
    if (auto r = insert_new(); !r) return r.take_error();
    from = p + old_text.size();
  }
  out.append(s, from);
  return markup ? Value::safe(out) : Value(out);
}

Result<Value> f_replace(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"s", "old", "new", "count"}, 3);
  if (!a) return a.take_error();
  // Where output is escaped, safe text on either side makes the result safe, and plain text is
  // escaped before it is searched; elsewhere the result is plain text, also from safe text.
  bool markup = e.escape_mode() == AutoEscape::Html && ((*a)[0].is_safe() || (*a)[1].is_safe() || (*a)[2].is_safe());
  return replace_text(e, (*a)[0], (*a)[1], (*a)[2], (*a)[3], markup);
}

Result<Value> f_striptags(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  std::string s = to_display((*a)[0]), stripped;
  // Once a search for the end of a comment or tag fails, every later one would too: remembering
  // that keeps a text of many unclosed '<' linear.
  bool comments_close = true, tags_close = true;
  for (std::size_t i = 0; i < s.size();) {
    if (comments_close && s.compare(i, 4, "<!--") == 0) {
      std::size_t end = find_text(s, "-->", i + 4);
      if (end != std::string::npos) {
        i = end + 3;
        continue;
      }
      comments_close = false;
    }
    if (tags_close && s[i] == '<') {
      std::size_t end = s.find('>', i + 1);
      if (end != std::string::npos) {
        i = end + 1;
        continue;
      }
      tags_close = false;
    }
    stripped += s[i++];
  }
  return Value(unescape_entities(join_words(stripped)));
}

Result<Value> f_truncate(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"s", "length", "killwords", "end", "leeway"}, 1);
  if (!a) return a.take_error();
  std::int64_t length = 255, leeway = 5;
  if (given((*a)[1])) {
    auto n = integer_arg((*a)[1], "length");
    if (!n) return n.take_error();
    length = *n;
  }
  if (given((*a)[4])) {
    auto n = integer_arg((*a)[4], "leeway");
    if (!n) return n.take_error();
    leeway = *n;
  }
  Value end = !given((*a)[3]) ? Value("...") : (*a)[3].is_string() ? (*a)[3] : Value(to_display((*a)[3]));
  std::size_t end_length = utf8::count_chars(end.as_string());
  if (length < static_cast<std::int64_t>(end_length)) return type_error("expected length >= " + std::to_string(end_length) + ", got " + std::to_string(length));
  if (leeway < 0) return type_error("expected leeway >= 0, got " + std::to_string(leeway));
  const Value& value = (*a)[0];
  std::string shown;
  if (!value.is_string()) {
    if (auto r = e.charge_display(value); !r) return r.take_error();
    shown = to_display(value);
  }
  std::string_view text = value.is_string() ? std::string_view(value.as_string()) : shown;
  // Only the characters up to the longest text kept whole are read.
  std::size_t kept_whole =
      utf8::char_offset(text, static_cast<std::uint64_t>(length) + static_cast<std::uint64_t>(leeway));
  if (auto r = e.charge(kept_whole); !r) return r.take_error();
  if (kept_whole == text.size()) return value.is_string() ? value : Value(utf8::encode(utf8::decode(text)));
  std::size_t cut = utf8::char_offset(text, static_cast<std::size_t>(length) - end_length);
  std::u32string head = utf8::decode(text.substr(0, cut));
  if (!is_truthy((*a)[2])) {
    std::size_t space = head.rfind(U' ');
    if (space != std::u32string::npos) head = head.substr(0, space);
  }
  // The cut of safe text stays safe, and safe text on either side escapes the other.
  return add_texts(like((*a)[0], utf8::encode(head)), end);
}

Result<Value> f_wordcount(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"s"}, 1);
  if (!a) return a.take_error();
  std::int64_t n = 0;
  bool in_word = false;
  const std::string text = to_display((*a)[0]);
  for (std::size_t i = 0; i < text.size(); i = utf8::char_end(text, i)) {
    bool w = utf8::is_word_char(utf8::char_at(text, i));
    if (w && !in_word) ++n;
    in_word = w;
  }
  return Value(n);
}

Result<Value> f_urlencode(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  const Value& v = (*a)[0];
  if (v.is_string()) return Value(url_quote(v.as_string(), false));
  ValueList pairs;
  if (v.is_map()) {
    for (const auto& [key, value] : v.as_map()) pairs.push_back(Value::tuple({key, value}));
  } else if (auto items = iterate(v)) {
    pairs = std::move(*items);
  } else {
    return Value(url_quote(to_display(v), false));
  }
  std::string out;
  for (const Value& pair : pairs) {
    auto kv = iterate(pair);
    if (!kv || kv->size() != 2) return type_error("urlencode needs key and value pairs");
    if (!out.empty()) out += '&';
    out += url_quote(to_display((*kv)[0]), true) + "=" + url_quote(to_display((*kv)[1]), true);
  }
  return Value(std::move(out));
}

Result<Value> f_forceescape(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  return Value::safe(escape_html(to_display((*a)[0])));
}

Result<Value> f_string(Engine&, const Arguments& args) {
  auto a = bind_arguments(args, {"value"}, 1);
  if (!a) return a.take_error();
  if ((*a)[0].is_string()) return (*a)[0];
  return Value(to_display((*a)[0]));
}

// Jinja2's indent step by step as Python runs it, so that safe text and a safe indention mix as
// Markup does: with safe text the indention and the line breaks count as safe; with plain text a
// safe indention escapes each line it is put before, and an indented line is plain again once
// joined with a plain line break.
Result<Value> f_indent(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"s", "width", "first", "blank"}, 1);
  if (!a) return a.take_error();
  Value indention("    ");
  if ((*a)[1].is_string()) {
    indention = (*a)[1];
  } else if (given((*a)[1])) {
    auto w = integer_arg((*a)[1], "width");
    if (!w) return w.take_error();
    std::int64_t width = std::max<std::int64_t>(*w, 0);
    if (auto r = e.charge(static_cast<std::uint64_t>(width)); !r) return r.take_error();
    indention = Value(std::string(static_cast<std::size_t>(width), ' '));
  }
  const Value& s = (*a)[0];
  Value newline("\n");
  if (s.is_safe()) {
    indention = Value::safe(indention.as_string());
    newline = Value::safe("\n");
  }
  Value text = add_texts(s.is_string() ? s : Value(to_display(s)), newline);
  ValueList lines;
  for (const std::u32string& line : utf8::split_lines(utf8::decode(text.as_string()))) {
    lines.push_back(like(text, utf8::encode(line)));
  }
  if (auto r = e.charge(lines.size() * (indention.as_string().size() + 1)); !r) return r.take_error();
  Value out;
  if (is_truthy((*a)[3])) {
    auto joined = join_texts(e, add_texts(newline, indention), Value(std::move(lines)));
    if (!joined) return joined.take_error();
    out = std::move(*joined);
  } else {
    out = lines.front();
    if (lines.size() > 1) {
      ValueList rest;
      for (std::size_t i = 1; i < lines.size(); ++i) {
        rest.push_back(lines[i].as_string().empty() ? lines[i] : add_texts(indention, lines[i]));
      }
      auto joined = join_texts(e, newline, Value(std::move(rest)));
      if (!joined) return joined.take_error();
      out = add_texts(out, add_texts(newline, *joined));
    }
  }
  return is_truthy((*a)[2]) ? add_texts(indention, out) : out;
}

Result<Value> f_center(Engine& e, const Arguments& args) {
  auto a = bind_arguments(args, {"value", "width"}, 1);
  if (!a) return a.take_error();
  std::int64_t width = 80;
  if (given((*a)[1])) {
    auto w = integer_arg((*a)[1], "width");
    if (!w) return w.take_error();
    width = *w;
  }
  std::string s = to_display((*a)[0]);
  auto len = static_cast<std::int64_t>(utf8::count_chars(s));
  if (width <= len) return like((*a)[0], s);
  if (auto r = e.charge(static_cast<std::uint64_t>(width)); !r) return r.take_error();
  std::int64_t margin = width - len;
  std::int64_t left = margin / 2 + (margin & width & 1);
  return like((*a)[0], std::string(static_cast<std::size_t>(left), ' ') + s +
                           std::string(static_cast<std::size_t>(margin - left), ' '));
}

Result<Value> f_format(Engine& e, const Arguments& args) {
  if (args.positional.empty()) return Error(ErrorKind::MissingArgument, "format needs a value");
  if (!args.positional.empty() && !args.keyword.empty() && args.positional.size() > 1) {
    return type_error("can't handle positional and keyword arguments at the same time");
  }
  Value params;
  if (!args.keyword.empty()) {
    ValueMap map;
    for (const auto& [key, value] : args.keyword) map.set(Value(key), value);
    params = Value(std::move(map));
  } else {
    params = Value::tuple(ValueList(args.positional.begin() + 1, args.positional.end()));
  }
  const Value& format = args.positional[0];
  return percent_format(e, format.is_string() ? format : Value(to_display(format)), params);
}

}  // namespace jinja
