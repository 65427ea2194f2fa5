/*
 * Serves the built-in help from the embedded "help" files, where a topic is "<name>.md" and a code
 * may have its own "codes/qelNNNN.md". cmd_help trims and lowercases the request, then show_topic
 * tries, in order, an alias, a code number, a `qel util` tool, a topic page and a code's short
 * name. When nothing matches, it returns usage diagnostic 1006 with a near-name suggestion.
 * dump_all joins the index, the topics, the codes list and every code page into one text through
 * dump_section, all from the same page builders the single commands use.
 */
#include "help.h"

#include <fmt/core.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "embedded.h"
#include "text.h"
#include "utils.h"

namespace qel::help {
namespace {

// Another word for a topic, swapped for the topic before any other lookup.
struct Alias {
    std::string_view key;
    std::string_view topic;
};

// show_topic checks every key against the current key without stopping; no topic here is also a
// key, so at most one swap happens.
constexpr std::array<Alias, 21> ALIASES{{
    {"all", "topics"},
    {"alltopics", "topics"},
    {"concepts", "topics"},
    {"jinja", "template-reference"},
    {"jinja2", "template-reference"},
    {"reference", "template-reference"},
    {"functions", "template-reference"},
    {"variables", "template-reference"},
    {"statements", "template-reference"},
    {"filters", "template-reference"},
    {"theme", "look"},
    {"themes", "look"},
    {"style", "look"},
    {"styles", "look"},
    {"design", "look"},
    {"layout", "look"},
    {"script", "js"},
    {"scripts", "js"},
    {"javascript", "js"},
    {"stylesheet", "css"},
    {"stylesheets", "css"},
}};

// The topic each tool of `qel util` shows, in the order of the tool names.
constexpr std::array<std::string_view, 8> TOOL_TOPICS{"editions",  "snippets",   "imgtest", "vitag",
                                                      "languages", "micro",      "completion", "micro"};

// Indexed by CodeInfo::default_level in code_page, so that level must be 0, 1 or 2.
constexpr std::array<std::string_view, 3> SEVERITY_WORDS{"off", "warn", "error"};

const std::map<std::string, std::string>& rows() { return embedded::files("help"); }

// Null when the embedded help has no file of that name.
const std::string* row(const std::string& name) {
    auto found = rows().find(name);
    return found == rows().end() ? nullptr : &found->second;
}

// An empty text for a missing page, so dump_order and dump_all go on without it.
std::string row_text(const std::string& name) {
    const std::string* contents = row(name);
    return contents ? *contents : std::string();
}

// ICU's Unicode lowercasing, so "Jinja" or a non-ASCII name matches the lowercase keys and page
// names.
std::string lower_case(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))).toLower().toUTF8String(out);
    return out;
}

Diagnostic usage(std::string message) { return diag::make_diagnostic(1006, std::move(message)); }

// Returns 0, the result of every help command that shows a page.
int print(std::string_view page) {
    ::fmt::print("{}", page);
    return 0;
}

// Four ASCII digits after an optional "qel" or 'e'.
std::optional<std::uint16_t> code_number(std::string_view key) {
    if (key.starts_with("qel")) {
        key.remove_prefix(3);
    } else if (key.starts_with('e')) {
        key.remove_prefix(1);
    }
    // Exactly four digits keep the value within 0-9999, which fits the uint16; "qel2201" and
    // "e2201" give 2201, and "qel22" gives none.
    if (key.size() != 4 || key.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return static_cast<std::uint16_t>(std::stoi(std::string(key)));
}

// The note is added only when did_you_mean finds a near name; `prefix` turns it into a whole
// command to type.
Diagnostic with_suggestion(Diagnostic diagnostic, std::string_view typed, std::span<const std::string_view> names,
                           std::string_view prefix) {
    if (auto near = text::did_you_mean(typed, names)) {
        diagnostic = diag::diagnostic_with_note(std::move(diagnostic), ::fmt::format("Did you mean: {}{}", prefix, *near));
    }
    return diagnostic;
}

// The key a tool of `qel util` stands for, or the diagnostic for an unknown one.
std::variant<std::string, Diagnostic> tool_topic(std::string_view tool) {
    // The same index is read in TOOL_TOPICS, so both arrays must keep the same order and length.
    for (std::size_t i = 0; i < main::TOOL_NAMES.size(); ++i) {
        if (main::TOOL_NAMES[i] == tool) return std::string(TOOL_TOPICS[i]);
    }
    Diagnostic diagnostic = usage(::fmt::format("no utility '{}'", tool));
    diagnostic = with_suggestion(std::move(diagnostic), tool, main::TOOL_NAMES, "qel help util ");
    return diag::diagnostic_with_note(std::move(diagnostic), "All tools: qel help util");
}

std::optional<codes::CodeInfo> code_named(std::string_view name) {
    for (const codes::CodeInfo& info : codes::all_codes()) {
        if (info.name == name) return info;
    }
    return std::nullopt;
}

// The order decides clashes: a four-digit key is always read as a code, so a page with such a name
// is never shown.
CommandResult show_topic(std::string key) {
    for (const Alias& alias : ALIASES) {
        if (alias.key == key) key = alias.topic;
    }
    if (auto number = code_number(key)) {
        if (auto info = codes::code_info(*number)) return print(code_page(*info));
        return diag::diagnostic_with_note(usage(::fmt::format("no code qel{:04}", *number)), "All codes: qel help codes");
    }
    if (key.starts_with("util ")) {
        // The key is already trimmed and lowercased; substr(5) drops "util ", and trimming again
        // drops extra spaces, so "util  vitag" gives "vitag".
        auto topic = tool_topic(text::trim(std::string_view(key).substr(5)));
        if (auto* problem = std::get_if<Diagnostic>(&topic)) return std::move(*problem);
        key = std::get<std::string>(topic);
    }
    // A tool's topic is looked up as a page here like any other key.
    if (const std::string* page = row(key + ".md")) return print(*page);
    if (auto info = code_named(key)) return print(code_page(*info));
    std::vector<std::string> names = topic_names();
    std::vector<std::string_view> candidates(names.begin(), names.end());
    Diagnostic diagnostic = with_suggestion(usage(::fmt::format("no help topic '{}'", key)), key, candidates, "qel help ");
    return diag::diagnostic_with_note(std::move(diagnostic), "All topics: qel help topics");
}

// The topics in the order the topics page names them, then the rest in table order.
std::vector<std::string> dump_order() {
    std::vector<std::string> names = topic_names();
    std::vector<std::string> order{"index", "topics"};
    auto add = [&order, &names](std::string_view name) {
        bool known = std::find(names.begin(), names.end(), name) != names.end();
        if (known && std::find(order.begin(), order.end(), name) == order.end()) order.emplace_back(name);
    };
    const std::string topics = row_text("topics.md");
    constexpr std::string_view marker = "qel help ";
    // `at` is moved past the marker before the next find, so the search always moves forward.
    for (std::size_t at = topics.find(marker); at != std::string::npos; at = topics.find(marker, at)) {
        at += marker.size();
        std::string_view rest = text::trim_start(std::string_view(topics).substr(at));
        std::size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        add(rest.substr(0, end));
    }
    for (const std::string& name : names) add(name);
    return order;
}

}  // namespace

CommandResult cmd_help(const std::optional<std::string>& topic) {
    // Compared before trimming and lowercasing, so only exactly "codes" gives the list; " Codes"
    // goes to show_topic as a key.
    if (topic && *topic == "codes") return print(codes_page());
    if (!topic) return print(row_text("index.md"));
    return show_topic(lower_case(text::trim(*topic)));
}

std::string codes_page() {
    std::string out = "# Error and warning codes\n\nMore about one code: qel help qel2201\n\n";
    for (const codes::CodeInfo& info : codes::all_codes()) {
        // The name is padded to 26 columns so the descriptions line up.
        out += ::fmt::format("qel{:04}  {:<26} {}\n", info.code, info.name, info.description);
    }
    return out;
}

std::string code_page(const codes::CodeInfo& info) {
    std::string out;
    if (const std::string* page = row(::fmt::format("codes/qel{:04}.md", info.code))) {
        out = *page;
    } else {
        std::string description(info.description);
        // Only the first byte is capitalized, with ASCII rules.
        if (!description.empty()) description[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(description[0])));
        out = ::fmt::format("# qel{:04} {}\n\n{}.\n", info.code, info.name, description);
    }
    // The severity paragraph always starts on its own line.
    if (!out.ends_with('\n')) out += '\n';
    std::string_view severity = SEVERITY_WORDS[info.default_level];
    if (!info.configurable) return out + ::fmt::format("\nSeverity: always {}. This check can't be turned off.\n", severity);
    return out + ::fmt::format("\nSeverity: {} by default.\n"
                               "  Turn off:              qel.toml       [checks] {} = \"off\"\n"
                               "  Turn off for a folder: its index.md   [recursive.checks] {} = \"off\"\n",
                               severity, info.name, info.name);
}

std::vector<std::string> topic_names() {
    std::vector<std::string> names;
    for (const auto& [name, contents] : rows()) {
        // Files in subfolders, such as the code pages, are left out, and so is the index, the page
        // shown without a topic.
        if (!name.ends_with(".md") || name.find('/') != std::string::npos || name == "index.md") continue;
        names.push_back(name.substr(0, name.size() - 3));
    }
    return names;
}

std::string dump_all() {
    std::string out = ::fmt::format("qel {} help, every page. Each starts with the command that shows it.\n", main::VERSION);
    for (const std::string& topic : dump_order()) {
        // The index is titled plain "qel help", since that is the command that shows it.
        dump_section(out, topic == "index" ? "qel help" : "qel help " + topic, row_text(topic + ".md"));
    }
    dump_section(out, "qel help codes", codes_page());
    for (const codes::CodeInfo& info : codes::all_codes()) {
        dump_section(out, ::fmt::format("qel help qel{:04}", info.code), code_page(info));
    }
    return out;
}

void dump_section(std::string& out, std::string_view title, std::string_view body) {
    out += ::fmt::format("\n======== {} ========\n\n{}", title, body);
    // Each section ends with a newline, so the next title starts on its own line.
    if (body.empty() || !body.ends_with('\n')) out += '\n';
}

}  // namespace qel::help
