// One existing file in detail: the settings, a template line by line, a page with everything the
// build knows of it, or any other file's role.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <variant>

#include "config.h"
#include "explain.h"
#include "explain_shared.h"
#include "frontmatter.h"
#include "paths.h"
#include "render.h"
#include "text.h"
#include "toml/toml.h"

namespace qel::explain {

namespace fs = std::filesystem;

namespace {

// A row of the lookup tables below: the key that is looked for and the text shown for it. In
// EXPRESSIONS an empty description means the filter is named from its own key.
struct Described {
    std::string_view key;
    std::string_view description;
};

// Also the known keys for suggestions, in this order.
constexpr std::array<Described, 21> FRONT_MATTER_KEYS{{
    {"title", "page title"},
    {"published", "publication date, optionally with time"},
    {"updated", "date (and time) of the last update"},
    {"tags", "tags"},
    {"lang", "language of the page"},
    {"summary-lang", "language of the summary"},
    {"cover", "image for lists of pages"},
    {"template", "template for this page"},
    {"allow-templating", "template code allowed in the text"},
    {"skel", "skeleton for new pages below"},
    {"aliases", "extra addresses that redirect here"},
    {"draft", "true: preview only"},
    {"listed", "false: not in lists"},
    {"in-feed", "false: not in the feed"},
    {"archived", "date the edition was made"},
    {"edition", "label of the edition"},
    {"for-each", "render once per value of a key"},
    {"verbatim", "files copied byte for byte"},
    {"autodetect-code-lang", "guess code languages"},
    {"recursive", "settings for this folder and everything below"},
    {"checks", "check severities"},
}};

// Keyed by the first word inside the tag.
constexpr std::array<Described, 11> TAG_WORDS{{
    {"if", "if: shown only when true"},
    {"for", "for: a loop"},
    {"set", "set: a variable"},
    {"import", "import: macros from another template"},
    {"from", "import: macros from another template"},
    {"include", "include: inserts another template"},
    {"extends", "extends: fills the blocks of another template"},
    {"block", "block: a part a child template can replace"},
    {"macro", "macro: a reusable piece"},
    {"debug", "debug: variables, shown in preview only"},
    {"debugfull", "debug: variables, shown in preview only"},
}};

// Searched for in the whole line, in this order; a filter without its own text is named by what
// follows its '|'.
constexpr std::array<Described, 10> EXPRESSIONS{{
    {"pages(", "pages(): lists pages, see qel help templates"},
    {"highlight_css(", "highlight_css(): code colors, see qel help markdown"},
    {"| safe", ""},
    {"|safe", ""},
    {"| length", ""},
    {"| sort", ""},
    {"| join", ""},
    {"| default", ""},
    {"| upper", ""},
    {"| lower", ""},
}};

// Caps the pages that pages_of_template names. With 8 pages using one template, 5 are named and
// "and 3 more" follows.
constexpr std::size_t PAGES_SHOWN = 5;

// Goes through the table in order and stops at the first row whose key equals `key` exactly, case
// included, so "If" finds nothing in TAG_WORDS. The view it returns points into a constexpr table,
// so it stays valid for the whole run.
std::optional<std::string_view> described(std::span<const Described> table, std::string_view key) {
    for (const Described& row : table) {
        if (row.key == key) return row.description;
    }
    return std::nullopt;
}

// ---- Settings ----

std::string settings_view(const ExplainContext& context) {
    // The body comes from config::describe_setting. It depends only on context.config, not on the
    // path that was asked about.
    return "qel.toml — settings, with the effective value of each\n\n" + config::describe_setting(context.config);
}

// ---- Templates ----

// The tag words of the line's "{%" tags, left to right; a tag left open runs to the line's end.
std::vector<std::string_view> tag_words(std::string_view line) {
    std::vector<std::string_view> words;
    // After each tag the search starts again just past its "%}" (set at the end of the loop body).
    // For "{% if a %}x{% endif %}" the words are "if" and then "endif".
    for (std::size_t open = line.find("{%"); open != std::string_view::npos; open = line.find("{%", open)) {
        std::size_t inside = open + 2;
        std::size_t close = line.find("%}", inside);
        std::string_view contents = line.substr(inside, close == std::string_view::npos ? line.npos : close - inside);
        // The space, '+' and '-' characters of whitespace control are trimmed from both ends, so
        // "{%- for x in y -%}" gives "for". A tag that holds only such characters gives no word at
        // all.
        std::size_t first = contents.find_first_not_of(" +-");
        if (first != std::string_view::npos) {
            // find_last_not_of can't return npos here, because `first` already found a character
            // outside the set. So the length is at least 1.
            contents = contents.substr(first, contents.find_last_not_of(" +-") - first + 1);
            // Only the first whitespace-separated piece is kept: "for x in y" gives "for".
            std::vector<std::string_view> pieces = text::split_white_space(contents);
            if (!pieces.empty()) words.push_back(pieces.front());
        }
        // An unclosed tag has already taken the rest of the line as its contents. The search stops
        // here, so close + 2 is never computed from npos.
        if (close == std::string_view::npos) break;
        open = close + 2;
    }
    return words;
}

// Visits every page→template pair of page_templates in its own order. Only pages whose template
// name equals `name` count. When no page uses the template the result is an empty string, and
// template_view then prints no Pages line.
std::string pages_of_template(const ExplainContext& context, const std::string& name) {
    std::vector<std::string> shown;
    std::size_t more = 0;
    for (const auto& [page, used] : context.result.page_templates) {
        if (used != name) continue;
        if (shown.size() < PAGES_SHOWN) {
            shown.push_back(paths::relative_display(page));
        } else {
            ++more;
        }
    }
    // The cut-off pages are counted, not named: the "and N more" piece is joined after the named
    // ones.
    if (more > 0) shown.push_back(::fmt::format("and {} more", more));
    return join(shown, ", ");
}

// The counter goes up for every line, including lines that get no explanation, so the printed
// numbers match an editor's. Text ending in "\n" gives no empty extra line: for "a\n", start
// reaches the size after "a" and the loop stops. Empty text gives an empty result.
std::string line_by_line(std::string_view text) {
    std::string lines;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        // Drops the '\r' of a CRLF line ending so it never reaches the printed line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string> explanations = template_line_explanations(line);
        if (explanations.empty()) continue;
        // The shown line is made valid UTF-8 and measured in characters, not bytes, so multibyte
        // text keeps the columns aligned. A line over 50 characters is cut by cut_with_ellipsis at
        // 49.
        std::string shown = text::valid_utf8(text::trim(line));
        if (text::character_count(shown) > 50) shown = text::cut_with_ellipsis(shown, 49);
        // The line number is right-aligned in 3 columns and the line left-aligned in 52, then the
        // explanations follow, joined by "; ".
        lines += ::fmt::format("  {:>3}  {:<52} {}\n", number, shown, join(explanations, "; "));
    }
    return lines;
}

std::string template_view(const ExplainContext& context, const fs::path& path, const std::string& rel) {
    // explain_details sends only paths whose rel starts with "templates/". The name is what lies
    // below it, e.g. "partials/nav.html".
    std::string name = rel.substr(std::string_view("templates/").size());
    auto read = paths::read_regular_file(path);
    // Any read result other than the file's text counts as an empty template. The view is still
    // printed, with no Uses line and no numbered lines.
    std::string source = std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : std::string();
    std::string text = ::fmt::format("templates/{} — {}\n", name, explain_entry(context, path).role);
    // template_references gives names relative to templates/. They are prefixed so they read like
    // the other project paths.
    std::vector<std::string> uses = render::template_references(source);
    for (std::string& used : uses) used.insert(0, "templates/");
    if (!uses.empty()) text += ::fmt::format("  Uses         {}\n", join(uses, ", "));
    if (std::string pages = pages_of_template(context, name); !pages.empty()) {
        text += ::fmt::format("  Pages        {}\n", pages);
    }
    text += "\nLine by line:\n" + line_by_line(source);
    // The name is shell-quoted so the suggested command still works for names with spaces.
    return text + ::fmt::format("\nVariables and their values: qel explain --vars {}\n", paths::shell_quote_path("templates/" + name));
}

// ---- Pages ----

// A value as written, on one line: each of its lines trimmed, then joined by one space.
std::string one_line(std::string_view written) {
    // Each newline-separated piece is trimmed and empty pieces are dropped, so "a\n\n  b  "
    // becomes "a b". The `<=` bound lets the final piece be read when there is no newline after
    // it. start then goes past the size, which ends the loop.
    std::string line;
    for (std::size_t start = 0; start <= written.size();) {
        std::size_t end = std::min(written.find('\n', start), written.size());
        std::string_view piece = text::trim(written.substr(start, end - start));
        if (!piece.empty()) line.append(line.empty() ? "" : " ").append(piece);
        start = end + 1;
    }
    return line;
}

// An item that holds a value is shown as its repr(). Any other item falls back to its text.
std::string item_text(const toml::Item& item) {
    if (const toml::Value* value = item.value()) return value->repr();
    return item.text();
}

std::string front_matter_section(const Config& config, const PageRecord& page) {
    // A page without front matter, or with front matter that doesn't parse, gets an empty string,
    // not even a heading.
    FrontSplit split = frontmatter::split_front_matter(page.text);
    const auto* found = std::get_if<FrontFound>(&split);
    if (found == nullptr) return {};
    toml::ParseResult parsed = toml::parse(found->front);
    if (!parsed) return {};
    std::string section = "\nFront matter:\n";
    // Only root-level entries are listed, in the order root() yields them. A nested table shows as
    // one entry with its text flattened by one_line.
    for (const toml::Entry& entry : parsed.document->root()) {
        std::string value = text::valid_utf8(one_line(item_text(entry.item())));
        // Values over 40 characters are cut at 39, so the description column (after a 42-wide
        // value field) stays aligned.
        if (text::character_count(value) > 40) value = text::cut_with_ellipsis(value, 39);
        section += ::fmt::format("  {:<18} {:<42} {}\n", entry.key(), value,
                                 front_matter_key_description(entry.key(), config));
    }
    return section;
}

// The address an alias output answers at: a folder's index.html stands for the folder.
std::string alias_address(std::string_view output) {
    // "index.html" gives "/", "blog/index.html" gives "/blog/", and "old.html" gives "/old.html".
    if (output == "index.html") return "/";
    if (output.ends_with("/index.html")) output.remove_suffix(std::string_view("index.html").size());
    return ::fmt::format("/{}", output);
}

std::string aliases_section(const BuildResult& result, const PageRecord& page) {
    std::string section;
    // alias_claims pairs each alias output with the page file that claimed it. Every output of
    // this page is listed, in the map's order.
    for (const auto& [output, file] : result.alias_claims) {
        if (file == page.file) section += ::fmt::format("  {}\n", alias_address(output));
    }
    return section.empty() ? section : "\nAliases (redirect here):\n" + section;
}

std::string images_section(const BuildResult& result, const PageRecord& page) {
    std::string section;
    for (const auto& [site_path, plan] : result.plans) {
        // This is a plain string prefix test, so every plan whose site path begins with the page's
        // link_base is listed, paths further below included.
        if (!site_path.starts_with(page.link_base)) continue;
        // Each line shows the planned width×height and how many variant files the plan makes.
        section += ::fmt::format("  {}  {}×{} → {} files\n", site_path, plan.width, plan.height, plan.variants.size());
    }
    return section.empty() ? section : "\nImages in this folder:\n" + section;
}

std::string links_section(const BuildResult& result, const PageRecord& page) {
    auto linking = result.backlinks_by_file.find(page.file);
    // A page that isn't in backlinks_by_file, or that has an empty list there, gets no section.
    if (linking == result.backlinks_by_file.end() || linking->second.empty()) return {};
    std::string section = "\nLinked from:\n";
    for (const fs::path& file : linking->second) section += ::fmt::format("  {}\n", paths::relative_display(file));
    return section;
}

std::string code_blocks_section(const BuildResult& result, const PageRecord& page) {
    std::string section;
    for (const CodeBlockRow& note : result.code_block_notes) {
        // Only notes whose file equals this page's file are listed, with the line and the language
        // the build guessed.
        if (note.file == page.file) section += ::fmt::format("  line {}: guessed {}\n", note.line, note.language);
    }
    return section.empty() ? section : "\nCode blocks without a language name:\n" + section;
}

std::string page_view(const ExplainContext& context, const PageRecord& page) {
    std::string shown = paths::relative_display(page.file);
    std::string text = ::fmt::format("{} — page source\n  Published at {}\n", shown, page.url);
    // The output path is the page's folder string with "index.html" appended. For example, folder
    // "blog/" gives public/blog/index.html and an empty folder gives public/index.html.
    text += ::fmt::format("  Output       {}\n", paths::relative_display(context.root / "public" / (page.folder + "index.html")));
    text += ::fmt::format("  Template     templates/{}\n", page_template(context, page.file));
    text += ::fmt::format("  Language     {}{}\n", page.lang, page.lang_detected ? " (detected)" : "");
    // The summary line appears only when the summary language differs from the page's.
    if (page.summary_lang != page.lang) {
        text += ::fmt::format("  Summary in   {}{}\n", page.summary_lang, page.summary_lang_detected ? " (detected)" : "");
    }
    // The sections below come in a fixed order. Each one returns an empty string when it has
    // nothing to show, so an absent section leaves no heading.
    if (page.front.draft == true) text += DRAFT_PAGE_LINE;
    if (page.front.listed == false) text += "  Unlisted     published, but not in lists\n";
    text += front_matter_section(context.config, page);
    text += aliases_section(context.result, page);
    text += images_section(context.result, page);
    text += links_section(context.result, page);
    text += code_blocks_section(context.result, page);
    return text + ::fmt::format("\nVariables for its template: qel explain --vars {}\n", paths::shell_quoted_display_path(page.file));
}

}  // namespace

// Tag explanations come first, in tag order. Then each EXPRESSIONS row that occurs anywhere in the
// line is added, in table order and at most once per row. Tag words without a row, such as
// "endif", add nothing. Because "| safe" and "|safe" are separate rows, a line holding both
// spellings gets "filter safe" twice.
std::vector<std::string> template_line_explanations(std::string_view line) {
    std::vector<std::string> explanations;
    for (std::string_view word : tag_words(line)) {
        if (auto text = described(TAG_WORDS, word)) explanations.emplace_back(*text);
    }
    for (const Described& expression : EXPRESSIONS) {
        if (line.find(expression.key) == std::string_view::npos) continue;
        if (!expression.description.empty()) {
            explanations.emplace_back(expression.description);
        } else {
            // The filter is named by its key with the leading '|' and spaces skipped: "| default"
            // gives "filter default".
            explanations.push_back("filter " + std::string(expression.key.substr(expression.key.find_first_not_of("| "))));
        }
    }
    return explanations;
}

std::string explain_details(const ExplainContext& context, const fs::path& path) {
    // A refused entry skips every special view, even for qel.toml, a template or a page. Only its
    // refusal role and help topic are printed.
    std::optional<EntryRole> refused = refused_entry(context, path);
    std::string rel = paths::slash_path(context.root, path);
    if (!refused && rel == "qel.toml") return settings_view(context);
    if (!refused && rel.starts_with("templates/")) return template_view(context, path, rel);
    const auto& pages = context.result.scan.pages;
    // The page is found by exact path comparison with the scan's page files. It is never looked up
    // for a refused entry.
    if (auto page = !refused ? page_index_of_file(pages, path) : std::nullopt) return page_view(context, pages[*page]);
    // The fallback for every other file: one role line and the help topic to read.
    EntryRole entry = refused ? std::move(*refused) : explain_entry(context, path);
    return ::fmt::format("{} — {}\nMore: qel help {}\n", paths::relative_display(path), entry.role, entry.topic);
}

std::string front_matter_key_description(std::string_view key, const Config& config) {
    // Tried in order: the built-in key table, then the site's [keys] from qel.toml, then a
    // suggestion, and last the plain "unknown key".
    if (auto text = described(FRONT_MATTER_KEYS, key)) return std::string(*text);
    if (config.keys.contains(std::string(key))) {
        std::string field(key);
        // Dashes become underscores for the template field, so "read-time" is shown as
        // page.read_time.
        std::ranges::replace(field, '-', '_');
        return ::fmt::format("the site's own key (qel.toml [keys]); templates see page.{}", field);
    }
    std::vector<std::string_view> known;
    for (const Described& row : FRONT_MATTER_KEYS) known.push_back(row.key);
    // Suggestions come only from the built-in keys, never from the site's [keys].
    if (auto near = text::did_you_mean(key, known)) {
        return ::fmt::format("UNKNOWN key; did you mean '{}'? Templates see it as page.extra", *near);
    }
    return "unknown key; templates see it as page.extra";
}

}  // namespace qel::explain
