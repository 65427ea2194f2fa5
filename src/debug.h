#pragma once
// The {% debug %} tag: every template is added through the rewrite that turns the tag into a
// call of __qel_debug, which shows the variables in reach in the preview and records the use in
// a build.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag.h"
#include "jinja/value.h"
#include "render.h"

namespace qel::debug {

// A debug tag met while debug output is off.
struct DebugUse {
    std::string template_name;
    std::uint32_t line = 0;
    bool operator==(const DebugUse&) const = default;
};

// This thread's render-state cells of the debug tag.
std::vector<DebugUse>& debug_entries();
bool& debug_enabled();
void set_debug_enabled(bool on);
// This thread's recorded uses; the list is left empty.
std::vector<DebugUse> take_debug_entries();

// Records the origin and the text as read, rewrites the debug tags and compiles the template
// under the name; true when it compiled, else its 3001 is appended and the name is broken.
bool rewrite_debug_tags(render::Templates& templates, const std::string& name, const std::string& text,
                        render::TemplateOrigin origin, std::vector<Diagnostic>& diagnostics);
// The text with every debug tag outside raw blocks replaced by its __qel_debug call.
std::string rewrite_debug_text(std::string_view text);

// __qel_debug(value, text, line, mode): the table of a value, or of every variable in reach, as
// safe text; empty text, with the use recorded, while debug output is off.
jinja::Result<jinja::Value> debug_fn(jinja::CallContext& context, const jinja::Arguments& args);

// One row of the variable table, without its indent.
std::string debug_row(std::string_view name, std::string_view kind, std::string_view preview,
                      std::string_view hint);
// Appends the rows of the value and, down to `depth` levels, of what it holds.
void describe_value(std::string_view name, const jinja::Value& value, std::uint32_t depth, bool full,
                    std::uint32_t level, std::vector<std::string>& rows);
// Line feeds as "⏎"; unless full, a text of more than 60 characters cut to 57 and "…".
std::string value_preview(std::string_view text, bool full);

// Walks the visible names in order, leaving out names beginning with "__", names without a
// value, and functions.
struct ContextVariables {
    std::vector<std::string> names;
    std::size_t next = 0;
};
std::optional<std::pair<std::string, jinja::Value>> next_context_variable(ContextVariables& variables,
                                                                          const jinja::CallContext& context);

}  // namespace qel::debug
