/*
 * Turns strings and keys into TOML source text. format_string picks the plainest of four quoted
 * forms that holds the text as written, and falls back to escapes. format_key leaves keys made
 * only of letters, digits, '_' and '-' bare and quotes the rest. The basic forms share one escape
 * writer.
 */
#include <algorithm>
#include <cstdio>

#include "toml/text.h"

namespace toml {

namespace {

// Control characters as the string forms see them: tab and line feed are written as they are.
bool is_escaped_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f; }

bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return is_escaped_control(c); });
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// What the basic forms escape: the control characters, and tabs, which read as spaces.
bool is_escaped_in_basic(unsigned char c) { return is_escaped_control(c) || c == '\t'; }

void append_control_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    default: {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
      out += buffer;
    }
  }
}

std::string multiline(std::string_view quotes, std::string_view text) {
  std::string out(quotes);
  // TOML drops a line feed right after the opening delimiter, so this only moves the text onto its
  // own line: "a\nb" with ''' gives '''\na\nb'''.
  if (has(text, "\n")) out += '\n';
  out += text;
  out += quotes;
  return out;
}

// Line feeds as they are; a double quote escaped where it would make a third in a row.
std::string escape_multiline_basic(std::string_view text) {
  std::string body;
  int quote_run = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      // quote_run counts unescaped quotes in a row. The third is escaped and the count restarts,
      // so four quotes come out as ""\"".
      body += quote_run == 2 ? "\\\"" : "\"";
      quote_run = quote_run == 2 ? 0 : quote_run + 1;
      continue;
    }
    quote_run = 0;
    if (c == '\\') {
      body += "\\\\";
    } else if (is_escaped_in_basic(byte)) {
      append_control_escape(body, byte);
    } else {
      body += c;
    }
  }
  return multiline("\"\"\"", body);
}

bool is_bare_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

std::string escape_basic_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (is_escaped_in_basic(byte) || c == '\n') {
      append_control_escape(out, byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string format_string(std::string_view text) {
  bool control = has_control(text);
  bool line_feed = has(text, "\n");
  // With no line feed, backslash or double quote, the text goes basic, where only a tab still gets
  // escaped.
  if (!control && !line_feed && !has(text, "\\") && !has(text, "\"")) return escape_basic_string(text);
  // Backslashes or double quotes without an apostrophe read as written in a literal string: C:\dir
  // gives 'C:\dir'.
  if (!control && !line_feed && !has(text, "'")) return concat({"'", text, "'"});
  // Line feeds, or both kinds of quote, go multiline basic while no backslash or """ would need
  // escaping.
  if (!control && !has(text, "\\") && !has(text, "\"\"\"")) return escape_multiline_basic(text);
  if (!control && !has(text, "'''")) return multiline("'''", text);
  // Control bytes, or text that no quoted form holds as written, are escaped, keeping line feeds
  // in the multiline form.
  return line_feed ? escape_multiline_basic(text) : escape_basic_string(text);
}

std::string format_key(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : escape_basic_string(key);
}

// An empty key is not bare and comes out as "". Keys {"a", "b c"} join as a."b c".
std::string format_key_path(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) {
    if (!out.empty()) out += '.';
    out += format_key(key);
  }
  return out;
}

}  // namespace toml
