/*
 * Rewrites each {% debug %} or {% debugfull %} block tag into a __qel_debug call before a template
 * is compiled, and implements that call. Rewriter walks the block tags and copies text and raw
 * blocks through unchanged. It counts line feeds so that each call carries the tag's line in the
 * source as typed. At render time debug_fn either records the use in this thread's list, when
 * debug output is off, or builds a table: view_of picks each value's kind, preview and usage hint,
 * and describe_value and open_value recurse into list items or map keys down to a depth. The rows
 * are padded into columns, HTML-escaped and returned as safe text inside a styled pre block.
 */
#include "debug.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "markdown.h"
#include "text.h"

namespace qel::debug {
namespace {

constexpr std::string_view PRE_OPEN =
    "<pre class=\"qel-debug\" style=\"background:#fffbe6;color:#222;border:1px solid #c90;padding:0.5em;"
    "font-size:0.8rem;overflow:auto;text-align:left\">";
// A text over 60 characters is cut to 57 characters plus one ellipsis, so a cut preview is 58
// characters long.
constexpr std::size_t PREVIEW_LIMIT = 60;
constexpr std::size_t PREVIEW_KEPT = 57;

// Both cells are per-thread, so renders on different threads keep their own switch and their own
// recorded uses.
thread_local std::vector<DebugUse> debug_entries_cell;
thread_local bool debug_enabled_cell = false;

// ---- Rewriting the tags ----

struct DebugTag {
    // 0 for debug and 2 for debugfull; debug_call adds 1 when an argument is given, so bit 1 means
    // one value and bit 2 means full depth.
    std::uint32_t mode = 0;
    std::string_view argument;
};

std::optional<DebugTag> as_debug_tag(std::string_view keyword) {
    std::string_view remainder;
    std::uint32_t mode = 0;
    // debugfull is tested first, since every debugfull keyword also starts with debug.
    if (keyword.starts_with("debugfull")) {
        mode = 2;
        remainder = keyword.substr(9);
    } else if (keyword.starts_with("debug")) {
        remainder = keyword.substr(5);
    } else {
        return std::nullopt;
    }
    // debugger, debugfullx and the like are other tags.
    if (!remainder.empty() && text::trim_start(remainder).size() == remainder.size()) return std::nullopt;
    // The argument is the trimmed rest, so a bare {% debug %} gives an empty argument and a
    // no-argument call.
    return DebugTag{mode, text::trim(remainder)};
}

// The argument as the text of a double-quoted string literal.
std::string string_literal_body(std::string_view argument) {
    std::string out;
    for (char c : argument) {
        // Backslashes and double quotes are escaped so that an argument holding quotes, such as
        // x["k"], still yields one valid string literal.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string debug_call(const DebugTag& tag, std::uint32_t line) {
    if (tag.argument.empty()) return ::fmt::format("{{{{ __qel_debug(none, \"\", {}, {}) }}}}", line, tag.mode);
    return ::fmt::format("{{{{ __qel_debug({}, \"{}\", {}, {}) }}}}", tag.argument, string_literal_body(tag.argument),
                         line, tag.mode + 1);
}

class Rewriter {
public:
    explicit Rewriter(std::string_view text) : text_(text) {}

    std::string run() {
        // position_ always sits at the end of what has been copied or skipped so far, so each
        // search resumes right after the last handled tag.
        while (auto tag = render::next_block_tag(text_, position_)) {
            copy_to(tag->open);
            if (tag->keyword == "raw") {
                // With no endraw the loop stops, and the final copy_to copies the rest of the text
                // unchanged.
                if (!skip_raw_block()) break;
            } else if (auto debug = as_debug_tag(tag->keyword)) {
                out_ += debug_call(*debug, line_);
                // The tag itself is dropped, but its line feeds are still counted so that later
                // tags get their source line numbers.
                skip_to(tag->end);
            } else {
                copy_to(tag->end);
            }
        }
        copy_to(text_.size());
        return std::move(out_);
    }

private:
    void copy_to(std::size_t end) {
        std::string_view piece = text_.substr(position_, end - position_);
        out_ += piece;
        skip_counting(piece);
    }
    void skip_to(std::size_t end) { skip_counting(text_.substr(position_, end - position_)); }
    void skip_counting(std::string_view piece) {
        // line_ counts the line feeds in everything consumed, so it is always the source line at
        // position_.
        line_ += static_cast<std::uint32_t>(std::count(piece.begin(), piece.end(), '\n'));
        position_ += piece.size();
    }
    // Copies up to the endraw tag; false when there is none.
    bool skip_raw_block() {
        // Copies from the raw tag's opening to the endraw's opening; the next search then meets
        // the endraw tag and copies it as an ordinary tag.
        auto endraw = render::find_endraw(text_, position_);
        if (endraw) copy_to(endraw->open);
        return endraw.has_value();
    }

    std::string_view text_;
    std::string out_;
    std::size_t position_ = 0;
    std::uint32_t line_ = 1;
};

// ---- The variable table ----

enum class Opening { none, first_item, keys };

// How one value appears in a row: its kind name, a preview, the text wrapped around the variable
// name to form a usage hint, and how its contents are opened while depth remains.
struct ValueView {
    std::string_view kind;
    std::string preview;
    std::string_view hint_before;
    std::string_view hint_after;
    Opening opening = Opening::none;
};

// A length that the value cannot report shows as 0.
std::string count_text(const jinja::Value& value, std::string_view unit) {
    return ::fmt::format("{} {}", jinja::value_length(value).value_or(0), unit);
}

ValueView list_view(const jinja::Value& value) {
    return {"list", count_text(value, "items"), "{% for x in ", " %}", Opening::first_item};
}
ValueView map_view(const jinja::Value& value) {
    return {"map", count_text(value, "keys"), "{{ ", ".KEY }}", Opening::keys};
}
ValueView other_object_view(const jinja::Value& value, bool full) {
    return {"object", value_preview(jinja::to_display(value), full), "{{ ", "(...) }}"};
}

ValueView object_view(const jinja::Value& value, bool full) {
    // Objects are shown by their shape: sequences as lists, iterables and maps by their counts,
    // and plain objects by their display text.
    switch (value.as_object()->shape()) {
        case jinja::ObjectShape::Seq: return list_view(value);
        case jinja::ObjectShape::Iterable:
            return {"iterable", count_text(value, "items"), "{% for x in ", " %}", Opening::first_item};
        case jinja::ObjectShape::Map: return map_view(value);
        case jinja::ObjectShape::Plain: break;
    }
    return other_object_view(value, full);
}

ValueView view_of(const jinja::Value& value, bool full) {
    switch (value.kind()) {
        case jinja::ValueKind::Undefined: return {"undefined", "(not set)", "{{ ", " }}"};
        case jinja::ValueKind::None: return {"none", "(not set)", "{{ ", " }}"};
        case jinja::ValueKind::Bool: return {"true/false", value.as_bool() ? "true" : "false", "{% if ", " %}"};
        case jinja::ValueKind::Int:
        case jinja::ValueKind::Float: return {"number", value_preview(jinja::to_display(value), full), "{{ ", " }}"};
        case jinja::ValueKind::String:
            // Strings are previewed inside double quotes, and the quotes count toward the
            // 60-character limit.
            return {"text", value_preview("\"" + value.as_string() + "\"", full), "{{ ", " }}"};
        case jinja::ValueKind::List: return list_view(value);
        case jinja::ValueKind::Map: return map_view(value);
        case jinja::ValueKind::Callable: return other_object_view(value, full);
        case jinja::ValueKind::Object: return object_view(value, full);
    }
    return other_object_view(value, full);
}

// next_context_variable leaves values matching this test out of the all-variables table.
bool is_function(const jinja::Value& value) {
    return value.is_callable() || (value.is_object() && value.as_object()->shape() == jinja::ObjectShape::Plain);
}

std::vector<jinja::Value> sorted_keys(const jinja::Value& value) {
    std::vector<jinja::Value> keys;
    if (value.is_map()) {
        for (const auto& [key, item] : value.as_map()) keys.push_back(key);
    } else {
        keys = value.as_object()->keys();
    }
    // stable_sort keeps the source order among keys that compare_values ranks equal.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const jinja::Value& a, const jinja::Value& b) { return jinja::compare_values(a, b) < 0; });
    return keys;
}

void open_value(std::string_view name, const jinja::Value& value, Opening opening, std::uint32_t depth, bool full,
                std::uint32_t level, std::vector<std::string>& rows) {
    if (opening == Opening::first_item) {
        auto items = jinja::iterate(value);
        // Only the first item is opened, as name[0], so a long list adds one branch rather than
        // one per item.
        if (items && !items->empty()) describe_value(::fmt::format("{}[0]", name), items->front(), depth, full, level, rows);
    } else if (opening == Opening::keys) {
        for (const jinja::Value& key : sorted_keys(value)) {
            // A key whose lookup fails is described as an undefined value.
            jinja::Value item = jinja::get_item(value, key).value_or(jinja::Value());
            describe_value(::fmt::format("{}.{}", name, jinja::to_display(key)), item, depth, full, level, rows);
        }
    }
}

// Pads with spaces to a width counted in characters.
void append_padded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    // Width is measured in code points so that multibyte text lines up; text longer than the width
    // is not cut and pushes the later columns right.
    std::size_t length = text::code_points(text).size();
    if (length < width) out.append(width - length, ' ');
}

}  // namespace

std::vector<DebugUse>& debug_entries() { return debug_entries_cell; }
bool& debug_enabled() { return debug_enabled_cell; }
void set_debug_enabled(bool on) { debug_enabled_cell = on; }
// exchange hands back what the cell held and leaves it as an empty list.
std::vector<DebugUse> take_debug_entries() { return std::exchange(debug_entries_cell, {}); }

std::string rewrite_debug_text(std::string_view text) { return Rewriter(text).run(); }

bool rewrite_debug_tags(render::Templates& templates, const std::string& name, const std::string& text,
                        render::TemplateOrigin origin, std::vector<Diagnostic>& diagnostics) {
    // The origin and the unrewritten text are stored before compiling, so they are present even
    // when compiling fails.
    templates.origins[name] = std::move(origin);
    templates.template_sources[name] = text;
    std::string rewritten = rewrite_debug_text(text);
    std::optional<jinja::Error> failure;
    render::on_render_stack([&] {
        auto added = templates.env->add_template(name, std::move(rewritten));
        if (!added) failure = added.take_error();
    });
    // A successful compile clears any broken mark left by an earlier text under the same name.
    if (!failure) {
        templates.broken.erase(name);
        return true;
    }
    templates.broken.insert(name);
    diagnostics.push_back(render::explain_template_error(templates, *failure, 3001));
    return false;
}

std::string value_preview(std::string_view text, bool full) {
    std::string out;
    std::size_t characters = 0;
    std::size_t kept_bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte starts a character unless it is a UTF-8 continuation byte. When the 58th
        // character begins, kept_bytes records the byte length of the first 57 as output, where
        // each line feed already takes the three bytes of its symbol.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters == PREVIEW_KEPT + 1) kept_bytes = out.size();
        if (text[i] == '\n') {
            out += "\u23CE";
        } else {
            out += text[i];
        }
    }
    // Example: a 61-character text is cut to its first 57 characters plus the ellipsis, while one
    // of 60 characters is returned whole.
    if (full || characters <= PREVIEW_LIMIT) return out;
    out.resize(kept_bytes);
    return out + "\u2026";
}

std::string debug_row(std::string_view name, std::string_view kind, std::string_view preview, std::string_view hint) {
    std::string row;
    // The columns are 24, 10 and 40 characters wide, each followed by one space; the hint ends the
    // row unpadded.
    append_padded(row, name, 24);
    row += ' ';
    append_padded(row, kind, 10);
    row += ' ';
    append_padded(row, preview, 40);
    row += ' ';
    row += hint;
    return row;
}

void describe_value(std::string_view name, const jinja::Value& value, std::uint32_t depth, bool full,
                    std::uint32_t level, std::vector<std::string>& rows) {
    ValueView view = view_of(value, full);
    std::string hint = ::fmt::format("{}{}{}", view.hint_before, name, view.hint_after);
    // Two spaces of indent per nesting level show which parent a row belongs to.
    rows.push_back(std::string(2 * level, ' ') + debug_row(name, view.kind, view.preview, hint));
    // depth counts the levels still to open, so depth 0 gives only this row.
    if (depth > 0) open_value(name, value, view.opening, depth - 1, full, level + 1, rows);
}

std::optional<std::pair<std::string, jinja::Value>> next_context_variable(ContextVariables& variables,
                                                                          const jinja::CallContext& context) {
    while (variables.next < variables.names.size()) {
        // next is advanced before any check, so a skipped name is never looked at again.
        const std::string& name = variables.names[variables.next++];
        if (name.starts_with("__")) continue;
        jinja::Value value = context.lookup(name);
        if (value.is_undefined() || is_function(value)) continue;
        return std::pair{name, std::move(value)};
    }
    return std::nullopt;
}

jinja::Result<jinja::Value> debug_fn(jinja::CallContext& context, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"value", "text", "line", "mode"}, 4);
    if (!bound) return bound.take_error();
    const auto& [value, text, line_value, mode_value] = std::tie((*bound)[0], (*bound)[1], (*bound)[2], (*bound)[3]);
    // The value itself may be undefined, and its row then shows it so, but the text naming it must
    // be given.
    if (text.is_undefined()) return jinja::undefined_error(text);
    auto line = jinja::to_unsigned(line_value);
    if (!line) return line.take_error();
    auto mode = jinja::to_unsigned(mode_value);
    if (!mode) return mode.take_error();
    auto line_number = static_cast<std::uint32_t>(*line);
    // While debug output is off, the call renders as nothing and only records where it was used.
    if (!debug_enabled_cell) {
        debug_entries_cell.push_back(DebugUse{context.template_name(), line_number});
        return jinja::Value("");
    }
    bool full = (*mode & 2) != 0;
    std::vector<std::string> rows;
    if (*mode & 1) {
        // One value opens two levels, or eight in full mode, and is named by its own source text.
        describe_value(jinja::to_display(text), value, full ? 8 : 2, full, 0, rows);
    } else {
        ContextVariables variables{context.visible_names()};
        // Sorting and removing duplicates lists each visible name once, in order, each opened one
        // level, or eight when full.
        std::sort(variables.names.begin(), variables.names.end());
        variables.names.erase(std::unique(variables.names.begin(), variables.names.end()), variables.names.end());
        while (auto variable = next_context_variable(variables, context)) {
            describe_value(variable->first, variable->second, full ? 8 : 1, full, 0, rows);
        }
    }
    std::string out(PRE_OPEN);
    // The header and every row go through markdown::escape_html; the whole block is then marked
    // safe so its pre markup is output as built.
    out += markdown::escape_html(::fmt::format("debug: {} line {}", context.template_name(), line_number));
    out += '\n';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += '\n';
        out += markdown::escape_html(rows[i]);
    }
    out += "</pre>";
    return jinja::Value::safe(std::move(out));
}

}  // namespace qel::debug
