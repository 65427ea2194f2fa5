#pragma once
// The site's template environment: templates/ loaded with the program's settings, functions,
// filters and globals; rendering a template for a page with the per-thread render state; and
// template errors as diagnostics.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"
#include "diag.h"
#include "jinja/environment.h"
#include "render_pages.h"

namespace qel {
class ProjectDotfiles;
}  // namespace qel

namespace qel::render {

// Work units one render may use before it stops with the out-of-work error.
inline constexpr std::uint64_t RENDER_FUEL = 200'000'000;

// The file a template came from; positions in the template are shifted by first_line - 1.
struct TemplateOrigin {
    std::filesystem::path origin_file;
    std::uint64_t first_line = 1;
};

struct LoadedTemplates;

// The site's template environment for one build.
struct Templates {
    // A page body or templated file "content/..." is added later through debug::rewrite_debug_tags.
    static LoadedTemplates new_(const Config& config, PageListing pages, const std::filesystem::path& root);
    // The same, asking `project_dotfiles`, which a build shares with its other readers.
    static LoadedTemplates new_(const Config& config, PageListing pages, const std::filesystem::path& root,
                                const ProjectDotfiles& project_dotfiles);

    std::unique_ptr<jinja::Environment> env;
    std::map<std::string, TemplateOrigin> origins;
    // For every template of templates/: every name reachable through its references.
    std::map<std::string, std::set<std::string>> reachable;
    // Each template's text as read, before the debug tags are rewritten.
    std::map<std::string, std::string> template_sources;
    // Templates whose text failed to compile; their 3001 has been reported.
    std::set<std::string> broken;
};

// The environment and its loading problems in order; the build pushes them before anything else
// happens with templates.
struct LoadedTemplates {
    Templates templates;
    std::vector<Diagnostic> diagnostics;
};

// ---- The environment's rules ----

// HTML escaping for html, htm, xhtml, xml, svg, rss and atom names (case-sensitive), else none.
jinja::AutoEscape auto_escape_for_name(std::string_view name);
// Writes one {{ }} output: none as nothing, truth values as true and false, safe text as it is,
// everything else by its display text, HTML-escaped when the mode asks for it.
jinja::Result<void> format_value(std::string& out, jinja::AutoEscape mode, const jinja::Value& value);
// The global `site`: base_url, lang, text_width, title and wide_width, in that order.
jinja::Value site_value(const Config& config);
// Appends every file below the folder; names beginning with '.' or ending in '~' are left out.
void walk_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);
// The text with every {{ }}, {% %} and {# #} span (to the end of the text when unclosed) turned
// into spaces, line feeds kept, so a style sheet check sees the CSS at the file's byte offsets.
std::string blank_template_code(std::string_view text);
// The quoted names of extends, include, import and from tags, in order of appearance; comments
// and raw blocks are left out.
std::vector<std::string> template_references(std::string_view text);

// ---- Reading tags ----

// A complete "{%" ... "%}" tag.
struct BlockTag {
    std::size_t open = 0;  // at "{%"
    std::size_t end = 0;   // after "%}"
    // The inside without whitespace-control marks and surrounding white space.
    std::string_view keyword;
};

// The next complete tag from `from`; none when no "{%" ... "%}" remains.
std::optional<BlockTag> next_block_tag(std::string_view text, std::size_t from);
// The endraw tag that closes a raw block whose inside starts at `from`.
std::optional<BlockTag> find_endraw(std::string_view text, std::size_t from);

// ---- Per-thread render state ----
// Each thread has its own cells, made on its first use; a render reads and writes the cells of
// the thread that asked for it.

// The pages one pages() call listed: their page indices in ascending order. Every call with the
// same arguments in one build gives the same one.
using ListedSelection = std::shared_ptr<const std::vector<std::size_t>>;

// The page being rendered and the pages its template listed through pages().
struct PageDirCell {
    std::string link_base = "/";
    // Each selection once, in the order of the first call that gave it.
    std::vector<ListedSelection> listed;
};

struct PaginationCell {
    std::string base_url;
    // From 1.
    std::uint64_t page = 1;
    // The highest page count that paginate() asked for.
    std::uint64_t page_count = 1;
};

PageDirCell& current_page_dir();
PaginationCell& pagination_state();
// The reason skip() gave; the last call wins.
std::optional<std::string>& skip_reason();

// Stores the link base and empties the set of listed pages.
void begin_page_render(std::string_view link_base);
// Stores the base URL and page number and sets the highest page count to 1.
void set_pagination_state(std::string_view base_url, std::uint64_t page);
std::optional<std::string> take_skip_reason();
// The selections listed since begin_page_render.
std::vector<ListedSelection> take_dependencies();
// Every page index of the selections, once.
std::set<std::size_t> listed_page_indices(std::span<const ListedSelection> selections);

// ---- Rendering ----

// The map {page: value}.
jinja::Value page_context(jinja::Value page);
// The rendered text, or the template's error as a diagnostic (3003 when there is no such
// template, else 3002, or what the kind of error decides).
std::variant<std::string, Diagnostic> render_named_template(const Templates& templates, std::string_view name,
                                                            const jinja::Value& context);
// Template names outside content/, in byte order.
std::vector<std::string> template_names(const Templates& templates);
// The template and every template it extends, includes or imports, directly or through others.
std::set<std::string> template_dependencies(const Templates& templates, std::string_view name);

// Runs work where the stack holds the engine's deepest nesting, so endless recursion ends with the
// out-of-work error instead of overflowing: on the calling thread when its stack has room, else on
// a thread of its own, to which the render state moves and from which it comes back.
void on_render_stack(const std::function<void()>& work);

// ---- The picture filter ----

// An attribute of an object or map as text: empty for a missing attribute, none, undefined, and
// for an undefined or none value itself.
std::string attr_text(const jinja::Value& value, std::string_view name);
// The <img> of the picture filter; `size`, `class_piece` and `srcset` are attribute fragments.
std::string img_tag(std::string_view src, std::string_view alt, std::string_view size, std::string_view class_piece,
                    std::string_view srcset);
// `picture`: an image value (url, width, height, srcset, avif_srcset) as a <picture>, or as a lone
// <img> when it has no variants; keywords sizes, class and alt.
jinja::Result<jinja::Value> picture_filter(jinja::CallContext& context, const jinja::Arguments& args);

// ---- Errors ----

// The engine error as a diagnostic placed in the template's file; `code` is used when the kind
// of error does not decide.
Diagnostic explain_template_error(const Templates& templates, const jinja::Error& error, std::uint16_t code);

// ---- Page skeletons ----

// Expands a page skeleton (or one part of it, starting on line `first_line` of the skeleton) in
// an environment of its own: only the variables, strict about undefined values, no escaping
// unless `toml_escaping` asks to write printed values as the inside of TOML strings. A failure
// is template-render (3002) with the note "In NAME, line N" when the line is known.
std::variant<std::string, Diagnostic> skeleton_environment(const jinja::ValueMap& variables,
                                                           std::string_view display_name, std::string_view text,
                                                           bool toml_escaping, std::uint32_t first_line = 1);

}  // namespace qel::render
