/*
 * Builds the template engine for a site and reports its errors as Diagnostics. Templates::new_
 * configures an environment (trimmed blocks, semi-strict undefined, escaping by file extension, a
 * fuel cap), registers the program's functions, filters and globals, and loads each file under
 * templates/, refusing link and hard-link targets and text that is not valid UTF-8. It then works
 * out which templates each one reaches through extends, include, import and from, and marks
 * circular extends as broken. Each render runs through on_render_stack, which carries the
 * thread-local render cells to a large-stack thread when the caller's stack is short. Engine
 * errors become Diagnostics with a code, a "Did you mean" note and a line in the original file.
 */
#include "render.h"

#include <fmt/core.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "checks.h"
#include "content.h"
#include "debug.h"
#include "filters.h"
#include "highlight.h"
#include "main.h"
#include "markdown.h"
#include "new.h"
#include "paths.h"
#include "text.h"

namespace fs = std::filesystem;

namespace qel::render {
namespace {

// The engine's guard stops a render after 1 MB of stack; this leaves room for what the
// functions it calls use beyond that, and for the parser's deepest nesting.
constexpr std::size_t RENDER_STACK_NEEDED = 4u << 20;
// The stack size given to a helper thread when fewer than RENDER_STACK_NEEDED bytes remain on the
// caller's.
constexpr std::size_t RENDER_STACK_BYTES = 16u << 20;

// Compared exactly with the text after the last dot, so letter case matters.
constexpr std::array<std::string_view, 7> ESCAPED_EXTENSIONS{"html", "htm", "xhtml", "xml", "svg", "rss", "atom"};
// Only the first word of a block tag is checked against these.
constexpr std::array<std::string_view, 4> REFERENCE_TAGS{"extends", "include", "import", "from"};

// The names a "Did you mean" note may suggest.
constexpr std::array<std::string_view, 5> TOP_LEVEL_NAMES{"page", "site", "qel", "pages", "paginate"};
// The same keys that site_value sets.
constexpr std::array<std::string_view, 5> SITE_NAMES{"title", "base_url", "lang", "text_width", "wide_width"};

// An undefined theme is an error; a theme highlight_css rejects becomes an InvalidOperation error
// carrying its message. The CSS is returned marked safe, so format_value writes it without HTML
// escaping.
jinja::Result<jinja::Value> highlight_css_fn(jinja::CallContext&, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"theme"}, 1);
    if (!bound) return bound.take_error();
    const jinja::Value& theme = (*bound)[0];
    if (theme.is_undefined()) return jinja::undefined_error(theme);
    auto css = highlight::highlight_css(jinja::to_display(theme));
    if (auto* failure = std::get_if<highlight::ThemeError>(&css)) {
        return jinja::Error(jinja::ErrorKind::InvalidOperation, failure->message);
    }
    return jinja::Value::safe(std::get<std::string>(std::move(css)));
}

jinja::Value qel_value() {
    jinja::ValueMap map;
    map.set("version", std::string(main::VERSION));
    return map;
}

// The program's functions, filters and globals, in the order of the registration table.
void register_program_functions(jinja::Environment& env, const Config& config, PageListing pages) {
    // The page listing is moved into the function; base_url and timezone below are captured as the
    // config holds them now.
    env.add_function("pages", pages_fn(std::move(pages)));
    env.add_function("__qel_debug", debug::debug_fn);
    env.add_function("paginate", paginate_fn);
    env.add_filter("slug", filters::slug_filter);
    env.add_filter("picture", picture_filter);
    env.add_function("skip", skip_fn);
    env.add_filter("absolute", filters::absolute_filter(config.base_url));
    env.add_filter("absolutize", filters::absolutize_filter(config.base_url));
    env.add_filter("rfc3339", filters::rfc3339_filter(config.timezone));
    env.add_filter("date", filters::date_filter);
    env.add_filter("newest_date", filters::newest_date_filter);
    env.add_function("highlight_css", highlight_css_fn);
    env.add_global("site", site_value(config));
    env.add_global("qel", qel_value());
}

std::unique_ptr<jinja::Environment> make_environment() {
    auto env = std::make_unique<jinja::Environment>();
    env->set_trim_blocks(true);
    env->set_lstrip_blocks(true);
    env->set_keep_trailing_newline(true);
    env->set_undefined_mode(jinja::UndefinedMode::SemiStrict);
    env->set_auto_escape_callback(auto_escape_for_name);
    env->set_formatter(format_value);
    // Every render shares this cap; out_of_work_message reads how much of it went to output.
    env->set_fuel(RENDER_FUEL);
    return env;
}

Diagnostic unreadable(const fs::path& file, std::string_view reason) {
    Diagnostic diagnostic = diag::make_diagnostic(2005, ::fmt::format("can't read: {}", reason));
    diagnostic.path = file.string();
    return diagnostic;
}

bool is_style_sheet(std::string_view name) {
    // Names shorter than four characters cannot end in ".css".
    if (name.size() < 4) return false;
    std::string extension(name.substr(name.size() - 4));
    // Lowers ASCII letters only, so "STYLE.CSS" counts.
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".css";
}

void check_style_sheet(const fs::path& file, std::string_view text, std::vector<Diagnostic>& diagnostics) {
    // Template code is replaced by spaces of the same length with newlines kept, so the CSS check
    // skips it and its offsets still map to lines and columns in the original text.
    std::string blanked = blank_template_code(text);
    diag::LineIndex lines(text);
    for (CssFinding& finding : checks::check_css(blanked)) {
        Diagnostic diagnostic = diag::make_diagnostic(2110, std::move(finding.message));
        diagnostic.path = file.string();
        auto [line, column] = lines.line_column(static_cast<std::size_t>(finding.offset));
        diagnostic.line = line;
        diagnostic.column = column;
        diagnostics.push_back(std::move(diagnostic));
    }
}

// Where the templates are, the project as the file system resolves it, and the dotfiles the
// build publishes.
struct TemplateFolder {
    // The templates folder; names are taken relative to it.
    fs::path folder;
    // The root that target_refusal judges targets against.
    fs::path canonical_root;
    std::span<const std::string> dotfiles;
    // Held by reference, so the ProjectDotfiles must outlive the load.
    const ProjectDotfiles& project_dotfiles;
};

// The checks run in this order: refused targets, the read, hard links, UTF-8. Any failure adds one
// diagnostic and skips the file, while the rest still load.
void load_template_file(Templates& templates, const TemplateFolder& place, const fs::path& file,
                        std::vector<Diagnostic>& diagnostics) {
    // A cloned project must never publish a file such as a private key or .git/config through a link.
    if (auto refused = content::target_refusal(file, place.canonical_root, place.dotfiles)) {
        diagnostics.push_back(content::refusal_diagnostic(file, *refused));
        return;
    }
    // The target just judged is read, and never through a link put in its place since.
    auto read =
        paths::read_regular_file_timed(paths::canonical_or_given(file), paths::MAX_TEXT_FILE_BYTES, paths::Links::Refuse);
    if (auto* failure = std::get_if<paths::ReadFailure>(&read)) {
        diagnostics.push_back(unreadable(file, failure->message));
        return;
    }
    const paths::FileBytes& bytes = std::get<paths::FileBytes>(read);
    // The identity and link count come from the same read as the bytes.
    if (auto refused = content::hard_link_refusal(place.project_dotfiles, bytes.identity, bytes.link_count)) {
        diagnostics.push_back(content::refusal_diagnostic(file, *refused));
        return;
    }
    const std::string& text = bytes.bytes;
    if (text::valid_utf8(text) != text) {
        diagnostics.push_back(unreadable(file, "stream did not contain valid UTF-8"));
        return;
    }
    // The name the template is known by, such as "base.html" for templates/base.html.
    std::string name = paths::slash_path(place.folder, file);
    if (is_style_sheet(name)) check_style_sheet(file, text, diagnostics);
    debug::rewrite_debug_tags(templates, name, text, TemplateOrigin{file, 1}, diagnostics);
}

void load_template_folder(Templates& templates, const TemplateFolder& place, std::vector<Diagnostic>& diagnostics) {
    std::vector<fs::path> files;
    walk_folder(place.folder, files);
    // Path order compares part by part.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) load_template_file(templates, place, file, diagnostics);
}

// A depth-first walk from each template over the names it references. For a referencing b and b
// referencing c, a gets {b, c}, b gets {c} and c gets {}. A referenced name with no source is
// recorded but not expanded, and a template appears in its own set only if a circle leads back to
// it.
std::map<std::string, std::set<std::string>> reachable_sets(const std::map<std::string, std::string>& sources) {
    std::map<std::string, std::vector<std::string>> references;
    for (const auto& [name, text] : sources) references.emplace(name, template_references(text));
    std::map<std::string, std::set<std::string>> reachable;
    for (const auto& [name, direct] : references) {
        std::set<std::string>& found = reachable[name];
        std::vector<std::string> stack{name};
        while (!stack.empty()) {
            std::string current = std::move(stack.back());
            stack.pop_back();
            auto entry = references.find(current);
            if (entry == references.end()) continue;
            for (const std::string& reference : entry->second) {
                // A name is pushed only when first inserted, so every name is expanded once and
                // circles end.
                if (found.insert(reference).second) stack.push_back(reference);
            }
        }
    }
    return reachable;
}

// Templates that extend one another in a circle would render without end: each joins `broken`,
// so the pages that use them are left out, and each circle is reported once, at the extends tag
// of its first template by name.
void refuse_extends_cycles(Templates& templates, std::vector<Diagnostic>& diagnostics) {
    for (const auto& [name, text] : templates.template_sources) {
        std::optional<jinja::ExtendsCycle> cycle = templates.env->extends_cycle(name);
        if (!cycle) continue;
        templates.broken.insert(name);
        // Only the smallest name in a circle reports it, so each circle yields one diagnostic
        // while all its members are still marked broken.
        if (name == *std::min_element(cycle->templates.begin(), cycle->templates.end()))
            diagnostics.push_back(explain_template_error(templates, cycle->error, 3001));
    }
}

void walk_into(const fs::path& folder, std::vector<fs::path>& files, std::set<fs::path>& visited) {
    std::error_code error;
    // A folder reached again through a link is not walked again, so link cycles end.
    fs::path canonical = fs::canonical(folder, error);
    // A folder that can't be resolved is skipped.
    if (error || !visited.insert(canonical).second) return;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        // Hidden names and names ending in '~' are skipped, folders included.
        if (name.starts_with('.') || name.ends_with('~')) continue;
        std::error_code status_error;
        // When the check fails, the entry is treated as a file.
        if (fs::is_directory(entry.path(), status_error)) {
            walk_into(entry.path(), files, visited);
        } else {
            files.push_back(entry.path());
        }
    }
}

// Strips '-' and '+' marks from both ends, then white space: "- endraw +" gives "endraw". The
// whole remaining text is returned, so "raw" matches only a tag holding that word alone.
std::string_view tag_keyword(std::string_view inside) {
    inside.remove_prefix(std::min(inside.find_first_not_of("-+"), inside.size()));
    std::size_t last = inside.find_last_not_of("-+");
    inside = inside.substr(0, last == std::string_view::npos ? 0 : last + 1);
    return text::trim(inside);
}

// The first quoted text of an extends, include, import or from tag.
std::optional<std::string> referenced_name(std::string_view inside) {
    // "- from 'm.html' import x" gives "m.html"; only leading marks matter here.
    inside.remove_prefix(std::min(inside.find_first_not_of("-+"), inside.size()));
    inside = text::trim(inside);
    std::vector<std::string_view> words = text::split_white_space(inside);
    if (words.empty() || std::find(REFERENCE_TAGS.begin(), REFERENCE_TAGS.end(), words.front()) == REFERENCE_TAGS.end()) {
        return std::nullopt;
    }
    // The keyword is the first word of the trimmed text, so the rest begins right after it.
    std::string_view rest = inside.substr(words.front().size());
    std::size_t quote = rest.find_first_of("\"'");
    if (quote == std::string_view::npos) return std::nullopt;
    // The closing quote must match the opening one, so "a'b" in double quotes stays whole.
    std::size_t closing = rest.find(rest[quote], quote + 1);
    if (closing == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(quote + 1, closing - quote - 1));
}

// Per-thread render-state cells.
thread_local PageDirCell page_dir_cell;
thread_local PaginationCell pagination_cell;
thread_local std::optional<std::string> skip_reason_cell;

// The five cells' contents, carried to the render stack's thread and back.
struct RenderCells {
    // Fields mirror the three cells above and the debug state from the debug module.
    PageDirCell page_dir;
    PaginationCell pagination;
    std::optional<std::string> skip;
    std::vector<debug::DebugUse> debug_uses;
    bool debug_on = false;
};

RenderCells take_cells() {
    // The cells are moved out, and debug_on is copied.
    return RenderCells{std::move(page_dir_cell), std::move(pagination_cell), std::move(skip_reason_cell),
                       std::move(debug::debug_entries()), debug::debug_enabled()};
}

void put_cells(RenderCells cells) {
    page_dir_cell = std::move(cells.page_dir);
    pagination_cell = std::move(cells.pagination);
    skip_reason_cell = std::move(cells.skip);
    debug::debug_entries() = std::move(cells.debug_uses);
    debug::debug_enabled() = cells.debug_on;
}

struct StackJob {
    // A pointer only: the caller joins the thread before work and the job go out of scope.
    const std::function<void()>* work;
    RenderCells cells;
};

// The lowest address of this thread's stack; 0 when the system can't tell.
std::uintptr_t find_stack_bottom() {
    pthread_attr_t attributes;
    // Uses glibc's pthread_getattr_np; a failure gives 0.
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* bottom = nullptr;
    std::size_t size = 0;
    int failed = pthread_attr_getstack(&attributes, &bottom, &size);
    pthread_attr_destroy(&attributes);
    return failed != 0 ? 0 : reinterpret_cast<std::uintptr_t>(bottom);
}

bool stack_has_room() {
    // Found once per thread: for the main thread the system reads its memory map to tell.
    thread_local const std::uintptr_t bottom = find_stack_bottom();
    char here = 0;
    auto position = reinterpret_cast<std::uintptr_t>(&here);
    // Room is the distance from this frame down to the stack's lowest address; an unknown bottom
    // of 0 always reports no room.
    return bottom != 0 && position > bottom && position - bottom >= RENDER_STACK_NEEDED;
}

void* run_stack_job(void* argument) {
    auto* job = static_cast<StackJob*>(argument);
    // The job's thread starts with the caller's cells and hands them back after the work.
    put_cells(std::move(job->cells));
    (*job->work)();
    job->cells = take_cells();
    return nullptr;
}

// Where the span of an error in the compiled text falls in the kept text: within it, and on the
// first byte of a character.
std::size_t clamp_to_character(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

// A render whose work went mostly to writing stopped because the page grew, not in a loop.
std::string out_of_work_message(const jinja::Error& error) {
    // Output above half the fuel is reported by size, in whole MB from >> 20.
    if (error.written > RENDER_FUEL / 2) return ::fmt::format("stopped: the page's HTML grew past {} MB", error.written >> 20);
    return "stopped: the template did too much work. Is there an endless loop?";
}

std::string error_message(const jinja::Error& error, const Templates& templates) {
    std::string detail = error.message();
    switch (error.kind) {
        case jinja::ErrorKind::UndefinedError: return "undefined value: " + detail;
        case jinja::ErrorKind::OutOfFuel: return out_of_work_message(error);
        case jinja::ErrorKind::TemplateNotFound: {
            std::vector<std::string> names = template_names(templates);
            std::string listed;
            // Comma-separated; template_names leaves out content/ templates.
            for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
            return ::fmt::format("{}; templates/ has: {}", detail, listed);
        }
        default: return detail;
    }
}

std::uint16_t error_code(jinja::ErrorKind kind, std::uint16_t code) {
    switch (kind) {
        // These kinds keep fixed codes whatever the caller passed.
        case jinja::ErrorKind::OutOfFuel: return 3005;
        case jinja::ErrorKind::TemplateNotFound: return 3003;
        case jinja::ErrorKind::SyntaxError: return 3001;
        default: return code;
    }
}

// The nearest name to suggest; none when the name is one of them, since it is then spelt right
// and undefined for another reason (page.value outside a for-each page).
std::optional<std::string> suggested_name(std::string_view typed, std::span<const std::string_view> names) {
    if (std::find(names.begin(), names.end(), typed) != names.end()) return std::nullopt;
    return text::did_you_mean(typed, names);
}

// "Did you mean page.title?" for the undefined expression named between backticks.
std::optional<std::string> undefined_name_note(std::string_view detail) {
    // For a detail naming `site.titel`, the head "site" selects SITE_NAMES and may give "Did you
    // mean site.title?". Text after the first backtick runs to the next one, or to the end if
    // none.
    std::size_t tick = detail.find('`');
    if (tick == std::string_view::npos) return std::nullopt;
    std::string_view expression = detail.substr(tick + 1);
    expression = expression.substr(0, expression.find('`'));
    std::size_t dot = expression.find('.');
    if (dot == std::string_view::npos) {
        auto name = suggested_name(expression, TOP_LEVEL_NAMES);
        if (!name) return std::nullopt;
        return ::fmt::format("Did you mean {}?", *name);
    }
    std::string_view head = expression.substr(0, dot);
    std::span<const std::string_view> names;
    // "p" is checked against the same page fields.
    if (head == "page" || head == "p") {
        names = PAGE_FIELDS;
    } else if (head == "site") {
        names = SITE_NAMES;
    } else {
        return std::nullopt;
    }
    auto name = suggested_name(expression.substr(dot + 1), names);
    if (!name) return std::nullopt;
    return ::fmt::format("Did you mean {}.{}?", head, *name);
}

void place_in_template(Diagnostic& diagnostic, const Templates& templates, const jinja::Error& error) {
    // Without a template name or a known origin, the diagnostic keeps no path or line.
    if (error.template_name.empty()) return;
    auto origin = templates.origins.find(error.template_name);
    if (origin == templates.origins.end()) return;
    diagnostic.path = origin->second.origin_file.string();
    std::uint64_t shift = origin->second.first_line - 1;
    auto source = templates.template_sources.find(error.template_name);
    // A span gives both line and column; a bare line gives the line only.
    if (source != templates.template_sources.end() && error.span) {
        auto [line, column] = diag::line_column(source->second, clamp_to_character(source->second, error.span->start));
        diagnostic.line = static_cast<std::uint32_t>(line + shift);
        diagnostic.column = column;
    } else if (error.line != 0) {
        diagnostic.line = static_cast<std::uint32_t>(error.line + shift);
    }
}

}  // namespace

LoadedTemplates Templates::new_(const Config& config, PageListing pages, const fs::path& root) {
    // The dotfile rules are built from the resolved root.
    return new_(config, std::move(pages), root, ProjectDotfiles(paths::canonical_or_given(root), config.dotfiles));
}

LoadedTemplates Templates::new_(const Config& config, PageListing pages, const fs::path& root,
                                const ProjectDotfiles& project_dotfiles) {
    LoadedTemplates loaded;
    Templates& templates = loaded.templates;
    templates.env = make_environment();
    register_program_functions(*templates.env, config, std::move(pages));
    load_template_folder(templates,
                         TemplateFolder{root / "templates", paths::canonical_or_given(root), config.dotfiles, project_dotfiles},
                         loaded.diagnostics);
    // Needs every source loaded first, so it runs after the folder load.
    templates.reachable = reachable_sets(templates.template_sources);
    // Runs after loading, since a circle can span templates loaded in any order.
    refuse_extends_cycles(templates, loaded.diagnostics);
    return loaded;
}

jinja::AutoEscape auto_escape_for_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A name without a dot is compared whole, so a template named "xml" is escaped.
    std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
    bool escaped = std::find(ESCAPED_EXTENSIONS.begin(), ESCAPED_EXTENSIONS.end(), extension) != ESCAPED_EXTENSIONS.end();
    return escaped ? jinja::AutoEscape::Html : jinja::AutoEscape::None;
}

jinja::Result<void> format_value(std::string& out, jinja::AutoEscape mode, const jinja::Value& value) {
    // None writes nothing, and safe values bypass escaping; other values are escaped only when the
    // mode is Html.
    if (value.is_none()) return {};
    if (value.is_safe()) {
        out += value.as_string();
        return {};
    }
    std::string text;
    if (value.is_bool()) {
        text = value.as_bool() ? "true" : "false";
    } else if (value.is_string()) {
        text = value.as_string();
    } else {
        text = jinja::to_display(value);
    }
    out += mode == jinja::AutoEscape::Html ? markdown::escape_html(text) : text;
    return {};
}

jinja::Value site_value(const Config& config) {
    jinja::ValueMap map;
    // An unset base_url is none, not an empty string.
    map.set("base_url", config.base_url ? jinja::Value(*config.base_url) : jinja::Value::none());
    map.set("lang", config.lang);
    map.set("text_width", config.images.text_width);
    map.set("title", config.title);
    map.set("wide_width", config.images.wide_width);
    return map;
}

void walk_folder(const fs::path& folder, std::vector<fs::path>& files) {
    // The visited set is fresh for each walk.
    std::set<fs::path> visited;
    walk_into(folder, files, visited);
}

// "a{{ x }}b" becomes "a" + 7 spaces + "b". An unclosed tag is blanked to the end, and a '{' not
// followed by '{', '%' or '#' stays.
std::string blank_template_code(std::string_view text) {
    std::string blanked(text);
    std::size_t position = 0;
    while ((position = blanked.find('{', position)) != std::string::npos) {
        char kind = position + 1 < blanked.size() ? blanked[position + 1] : '\0';
        std::string_view closer = kind == '{' ? "}}" : kind == '%' ? "%}" : kind == '#' ? "#}" : "";
        if (closer.empty()) {
            ++position;
            continue;
        }
        std::size_t close = blanked.find(closer, position + 2);
        std::size_t end = close == std::string::npos ? blanked.size() : close + 2;
        for (std::size_t i = position; i < end; ++i) {
            if (blanked[i] != '\n') blanked[i] = ' ';
        }
        position = end;
    }
    return blanked;
}

// Comments and raw blocks are skipped; an unclosed comment or raw block ends the scan. An unclosed
// block tag is still checked, then the scan stops. Expression tags are passed a character at a
// time.
std::vector<std::string> template_references(std::string_view text) {
    std::vector<std::string> names;
    std::size_t position = 0;
    while ((position = text.find('{', position)) != std::string_view::npos) {
        char kind = position + 1 < text.size() ? text[position + 1] : '\0';
        if (kind == '#') {
            std::size_t close = text.find("#}", position + 2);
            if (close == std::string_view::npos) break;
            position = close + 2;
            continue;
        }
        if (kind != '%') {
            ++position;
            continue;
        }
        std::size_t close = text.find("%}", position + 2);
        std::size_t inside_end = close == std::string_view::npos ? text.size() : close;
        std::string_view inside = text.substr(position + 2, inside_end - position - 2);
        if (tag_keyword(inside) == "raw") {
            // The search for endraw starts where the raw tag's text ends.
            auto endraw = find_endraw(text, inside_end);
            if (!endraw) break;
            position = endraw->end;
            continue;
        }
        if (auto name = referenced_name(inside)) names.push_back(std::move(*name));
        if (close == std::string_view::npos) break;
        position = close + 2;
    }
    return names;
}

std::optional<BlockTag> next_block_tag(std::string_view text, std::size_t from) {
    std::size_t open = text.find("{%", from);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = text.find("%}", open + 2);
    if (close == std::string_view::npos) return std::nullopt;
    // The keyword view points into text, so it is valid only while text is.
    return BlockTag{open, close + 2, tag_keyword(text.substr(open + 2, close - open - 2))};
}

std::optional<BlockTag> find_endraw(std::string_view text, std::size_t from) {
    while (auto tag = next_block_tag(text, from)) {
        if (tag->keyword == "endraw") return tag;
        from = tag->end;
    }
    return std::nullopt;
}

// Each thread has its own cells; on_render_stack moves them between threads.
PageDirCell& current_page_dir() { return page_dir_cell; }
PaginationCell& pagination_state() { return pagination_cell; }
std::optional<std::string>& skip_reason() { return skip_reason_cell; }

void begin_page_render(std::string_view link_base) {
    // Clears the selections listed by the previous page.
    page_dir_cell.link_base = std::string(link_base);
    page_dir_cell.listed.clear();
}

void set_pagination_state(std::string_view base_url, std::uint64_t page) {
    pagination_cell = PaginationCell{std::string(base_url), page, 1};
}

// Reading the reason clears it, so it is reported once.
std::optional<std::string> take_skip_reason() { return std::exchange(skip_reason_cell, std::nullopt); }

// Returns a copy; the list stays until begin_page_render.
std::vector<ListedSelection> take_dependencies() { return page_dir_cell.listed; }

std::set<std::size_t> listed_page_indices(std::span<const ListedSelection> selections) {
    std::set<std::size_t> indices;
    // The set merges indices that several selections share.
    for (const ListedSelection& selection : selections) indices.insert(selection->begin(), selection->end());
    return indices;
}

jinja::Value page_context(jinja::Value page) {
    jinja::ValueMap map;
    map.set("page", std::move(page));
    return map;
}

void on_render_stack(const std::function<void()>& work) {
    if (stack_has_room()) {
        work();
        return;
    }
    // The cells go into the job before the thread starts, so the work sees them there.
    StackJob job{&work, take_cells()};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, RENDER_STACK_BYTES);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, run_stack_job, &job);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        // Without a thread to spare, the caller's own stack has to do.
        put_cells(std::move(job.cells));
        work();
        return;
    }
    // The join makes sure the work is done before the cells are moved back.
    pthread_join(thread, nullptr);
    put_cells(std::move(job.cells));
}

std::variant<std::string, Diagnostic> render_named_template(const Templates& templates, std::string_view name,
                                                            const jinja::Value& context) {
    std::optional<jinja::Result<std::string>> rendered;
    // 3002 for render errors, 3003 when the template can't be got; error_code can still replace
    // either by the error's kind.
    std::uint16_t code = 3002;
    on_render_stack([&] {
        auto compiled = templates.env->get_template(name);
        if (!compiled) {
            code = 3003;
            rendered.emplace(compiled.take_error());
            return;
        }
        rendered.emplace(compiled->render(context));
    });
    // Both paths in the lambda set rendered, so it always holds a value here.
    if (!rendered->ok()) return explain_template_error(templates, rendered->error(), code);
    return std::move(**rendered);
}

std::vector<std::string> template_names(const Templates& templates) {
    std::vector<std::string> names;
    for (const auto& [name, text] : templates.template_sources) {
        // Names under content/ are left out of the list.
        if (!name.starts_with("content/")) names.push_back(name);
    }
    return names;
}

// The name, its direct references and everything each of those reaches: for a extending b and b
// including c, the result is {a, b, c}.
std::set<std::string> template_dependencies(const Templates& templates, std::string_view name) {
    std::set<std::string> result{std::string(name)};
    auto source = templates.template_sources.find(std::string(name));
    if (source == templates.template_sources.end()) return result;
    for (std::string& reference : template_references(source->second)) {
        auto further = templates.reachable.find(reference);
        if (further != templates.reachable.end()) result.insert(further->second.begin(), further->second.end());
        result.insert(std::move(reference));
    }
    return result;
}

Diagnostic explain_template_error(const Templates& templates, const jinja::Error& error, std::uint16_t code) {
    // The innermost error gives the code, message, note and place.
    const jinja::Error& innermost = error.innermost();
    Diagnostic diagnostic =
        diag::make_diagnostic(error_code(innermost.kind, code), error_message(innermost, templates));
    if (innermost.kind == jinja::ErrorKind::UndefinedError && !innermost.detail.empty()) {
        if (auto note = undefined_name_note(innermost.detail)) diagnostic.notes.push_back(std::move(*note));
    }
    place_in_template(diagnostic, templates, innermost);
    return diagnostic;
}

namespace {

Diagnostic skeleton_error(const jinja::Error& error, std::string_view display_name, std::uint32_t first_line) {
    const jinja::Error& innermost = error.innermost();
    Diagnostic diagnostic =
        diag::make_diagnostic(3002, innermost.detail.empty() ? "template error" : innermost.detail);
    if (innermost.line > 0)
        diagnostic.notes.push_back(::fmt::format("In {}, line {}", display_name, innermost.line + first_line - 1));
    return diagnostic;
}

}  // namespace

// A separate environment with strict undefined values and no program functions, so only the given
// variables resolve. toml_escaping swaps in the TOML formatter for output.
std::variant<std::string, Diagnostic> skeleton_environment(const jinja::ValueMap& variables,
                                                           std::string_view display_name, std::string_view text,
                                                           bool toml_escaping, std::uint32_t first_line) {
    jinja::Environment env;
    env.set_trim_blocks(true);
    env.set_lstrip_blocks(true);
    env.set_keep_trailing_newline(true);
    env.set_undefined_mode(jinja::UndefinedMode::Strict);
    if (toml_escaping) env.set_formatter(new_::toml_value_formatter);
    auto added = env.add_template("<string>", std::string(text));
    if (!added) return skeleton_error(added.error(), display_name, first_line);
    auto rendered = env.render("<string>", jinja::Value(variables));
    if (!rendered) return skeleton_error(rendered.error(), display_name, first_line);
    return std::move(rendered.value());
}

}  // namespace qel::render
