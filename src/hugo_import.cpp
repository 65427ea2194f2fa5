/*
 * Turns a Hugo site into a new qel project. It creates a starter project and edits its qel.toml
 * and list template. It settles aliases that several pages want and builds per-language maps that
 * ref and relref lookups resolve against. It then writes each page's TOML front matter. Pages
 * travel as a vector of HugoPage that the alias functions edit in place, and notes for the user
 * collect in a string list or in the shared ImportReport's problems and commented_keys.
 */
#include "hugo_import.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_addresses.h"
#include "hugo_veln.h"
#include "init.h"
#include "paths.h"
#include "safewrite.h"
#include "text.h"
#include "textutil/textutil.h"
#include "toml/text.h"
#include "toml/toml.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;

// Gives the string only when value is non-null and holds one; a null value or any other kind of
// node gives nullptr.
const std::string* as_text(const HugoValue* value) { return value ? std::get_if<std::string>(&value->node) : nullptr; }

// Builds a TOML array of quoted strings, such as ["a", "b"] for a and b; no items give "[]".
std::string quoted_list(std::span<const std::string> items) {
    std::vector<std::string> quoted;
    for (const std::string& item : items) quoted.push_back(config::toml_quote(item));
    return ::fmt::format("[{}]", ::fmt::join(quoted, ", "));
}

// Both a failed read of qel.toml and a failed parse of it while editing give this same diagnostic.
Diagnostic settings_unreadable() { return diag::make_diagnostic(9001, "the new qel.toml can't be read"); }

}  // namespace

// Any read failure becomes nullopt, and the error is dropped.
std::optional<std::string> read_or_none(const fs::path& path) {
    auto read = paths::read_file(path);
    if (auto* text = std::get_if<std::string>(&read)) return std::move(*text);
    return std::nullopt;
}

std::variant<std::string, Diagnostic> read_new_settings(const fs::path& root) {
    if (std::optional<std::string> text = read_or_none(root / "qel.toml")) return std::move(*text);
    return settings_unreadable();
}

std::optional<Diagnostic> write_project_file(const fs::path& path, std::string_view text) {
    // A failed replacement becomes a diagnostic naming the file; success gives nullopt.
    if (std::error_code error = safewrite::replace_file(path, text)) return import_diagnostic(error, path);
    return std::nullopt;
}

// ---- Files

bool is_file(const fs::path& path) {
    // The error_code overload makes a missing or unreachable path give false instead of throwing;
    // is_folder does the same.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Collects the files under folder through walk_folder and returns them sorted. Left-out entries
// are sorted and added to skipped with shown_as in front, so "x" under "static" becomes
// "static/x". hidden, when given, is sorted as a whole, together with anything it already held. If
// folder isn't a folder, the result is empty.
std::vector<std::string> sorted_walk(const fs::path& folder, const fs::path& tree, std::vector<std::string>* skipped,
                                     std::string_view shown_as, std::vector<std::string>* hidden, std::string_view tree_name) {
    std::vector<std::string> files;
    std::vector<std::string> left_out;
    if (is_folder(folder)) walk_folder(folder, folder, files, tree, &left_out, hidden, tree_name);
    if (hidden) std::ranges::sort(*hidden);
    std::ranges::sort(left_out);
    if (skipped) {
        for (const std::string& note : left_out) skipped->push_back(::fmt::format("{}/{}", shown_as, note));
    }
    std::ranges::sort(files);
    return files;
}

// Follows links to the real public folder. If it can't be resolved or isn't a folder, the result
// is empty. If it resolves outside the Hugo folder, the folder is left out but the link flag is
// kept.
OldPublicFolder old_public_folder(const fs::path& hugo_folder) {
    const fs::path old = hugo_folder / "public";
    std::error_code error;
    fs::path folder = fs::canonical(old, error);
    if (error || !is_folder(folder)) return {};
    const bool link = fs::is_symlink(fs::symlink_status(old, error));
    if (!lies_inside(hugo_folder, folder)) return {std::nullopt, link};
    return {std::move(folder), link};
}

// Creates any missing parent folders too; an existing folder is not an error.
std::optional<Diagnostic> create_folders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return import_diagnostic(error, folder);
    return std::nullopt;
}

// ---- New project

std::string project_name(const std::optional<std::string>& name, const fs::path& hugo_folder) {
    // A given name wins. Otherwise the Hugo folder's name goes through text::valid_utf8 and gets
    // -qel, so "blog" becomes "blog-qel".
    if (name) return *name;
    return ::fmt::format("{}-qel", text::valid_utf8(hugo_folder.filename().string()));
}

std::string with_base_url(std::string text, std::string_view base_url) {
    const std::string address = base_url.ends_with('/') ? std::string(base_url) : ::fmt::format("{}/", base_url);
    // Lines are split on '\n' only, so a line that ends in '\r' never equals the starter line.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        // Only the first line that exactly equals the starter line is replaced. Without one, the
        // text comes back unchanged.
        if (line == STARTER_BASE_URL_LINE) {
            return text.replace(start, end - start, ::fmt::format("base-url = {}", config::toml_quote(address)));
        }
        start = end + 1;
    }
    return text;
}

std::optional<std::string> edited_settings(std::string_view text, const HugoSite& site, std::span<const std::string> languages) {
    toml::ParseResult parsed = toml::parse(text);
    // Text that doesn't parse as TOML gives nullopt, which setup_new_project reports as unreadable
    // settings.
    if (!parsed) return std::nullopt;
    toml::Table& root = parsed.document->root();
    if (site.site_title) {
        // An existing title with a value is changed in place; otherwise the key is set on the
        // root.
        if (toml::Item* title = root.get("title"); title && title->value()) {
            title->value()->set(toml::Value::basic_string(*site.site_title));
        } else {
            root.set("title", toml::Value::basic_string(*site.site_title));
        }
    }
    // The pages' language, which the templates give <html lang>: Hugo's default content language.
    root.set("lang", toml::Value::basic_string(site.default_language));
    // autodetect-lang is written only when there are languages; lang is always set.
    if (!languages.empty()) {
        std::vector<toml::Value> codes;
        for (const std::string& code : languages) codes.push_back(toml::Value::basic_string(code));
        root.set("autodetect-lang", toml::Value::array(std::move(codes)));
    }
    return parsed.document->to_string();
}

std::optional<std::size_t> find_first_toml_table(std::string_view text) {
    // The result is the position of the newline before a line that starts with '['. A table on the
    // very first line is not found.
    const std::size_t found = text.find("\n[");
    if (found == std::string_view::npos) return std::nullopt;
    return found;
}

std::variant<fs::path, Diagnostic> setup_new_project(const std::string& name, std::optional<HintLevel> hints,
                                                     const CivilDate& today, const HugoFolder& hugo,
                                                     std::span<const std::string> languages) {
    // The minimal starter is installed first; all of the later steps edit its files.
    auto installed = init::init_project(name, "minimal", hints, today, {hugo.folder});
    if (auto* failure = std::get_if<Diagnostic>(&installed)) return std::move(*failure);
    const fs::path root = std::get<fs::path>(installed);
    std::error_code ignored;
    // The starter's sample content and its progress records are removed. Errors are ignored, so a
    // file that is already gone does not stop the import.
    for (const char* sample : {"hello", "writing", "features"}) fs::remove_all(root / "content" / sample, ignored);
    for (const char* record : {"starter-pages", "starter-hashes"}) fs::remove(root / ".qel" / "progress" / record, ignored);
    auto read = read_new_settings(root);
    if (auto* failure = std::get_if<Diagnostic>(&read)) return std::move(*failure);
    std::optional<std::string> settings = std::move(std::get<std::string>(read));
    // The base URL line is swapped before the TOML edit, so edited_settings parses the text that
    // already has it.
    if (hugo.site.hugo_base_url) settings = with_base_url(std::move(*settings), *hugo.site.hugo_base_url);
    const auto edited = edited_settings(*settings, hugo.site, languages);
    if (!edited) return settings_unreadable();
    if (auto failure = write_project_file(root / "qel.toml", *edited)) return std::move(*failure);
    const fs::path list_template = root / "templates" / "list.html";
    if (std::optional<std::string> list = read_or_none(list_template)) {
        std::string changed = *list;
        // Each 10-character pages("*") becomes the 11-character pages("**"). Stepping by 11 moves
        // past the new text, so it is never matched again. A missing list template is left alone.
        for (std::size_t pos = 0; (pos = changed.find("pages(\"*\")", pos)) != std::string::npos; pos += 11) {
            changed.replace(pos, 10, "pages(\"**\")");
        }
        if (auto failure = write_project_file(list_template, changed)) return std::move(*failure);
    }
    return root;
}

// ---- Pages

namespace {

// Splits rel on HTML whitespace and compares each token in lowercase, so "Canonical alternate"
// holds "canonical". Two spaces in a row give an empty token, which never matches.
bool has_rel_token(std::string_view rel, std::string_view token) {
    for (std::size_t start = 0; start < rel.size();) {
        std::size_t end = start;
        while (end < rel.size() && !htmlscan::is_html_space(rel[end])) ++end;
        if (htmlscan::ascii_lowercase(rel.substr(start, end - start)) == token) return true;
        start = end + 1;
    }
    return false;
}

// The path of an address: /a/ of https://example.com/a/ and of //example.com/a/.
std::string_view address_path(std::string_view address) {
    std::size_t host = address.find("://");
    host = host != std::string_view::npos ? host + 3 : address.starts_with("//") ? 2 : std::string_view::npos;
    // An address with neither "://" nor a leading "//" is taken as a path already and returned
    // whole.
    if (host == std::string_view::npos) return address;
    const std::size_t path = address.find('/', host);
    return path == std::string_view::npos ? std::string_view{} : address.substr(path);
}

// The address a built Hugo page names as its canonical one, however its link is written.
std::optional<std::string> canonical_address(const fs::path& hugo_folder, std::string_view alias) {
    // The alias is mapped to its built output file under public. The resolved file must lie inside
    // the Hugo folder, or no address is read.
    const fs::path file = hugo_folder / "public" / url_to_output_path(alias);
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(file, error);
    if (error || !lies_inside(hugo_folder, resolved)) return std::nullopt;
    const std::optional<std::string> html = read_or_none(resolved);
    if (!html) return std::nullopt;
    for (const htmlscan::HtmlTag& tag : htmlscan::tokenize(*html)) {
        const auto rel = tag.first_attr("rel");
        const auto href = tag.first_attr("href");
        // The first link tag whose rel holds canonical and that has an href wins. Only the path
        // part of the href is returned.
        if (tag.name == "link" && rel && href && has_rel_token(*rel, "canonical")) return std::string(address_path(*href));
    }
    return std::nullopt;
}

std::string without_index_html(std::string_view alias) {
    // Removes "index.html" and keeps the slash, so "/a/index.html" becomes "/a/", the form that
    // old_url is compared in.
    if (alias.ends_with("/index.html")) alias.remove_suffix(10);
    return std::string(alias);
}

// The page that keeps an address several pages want, and why.
struct AliasKeeper {
    // An index into the pages vector given to alias_keeper.
    std::size_t index;
    // Points at a string literal in alias_keeper, so it outlives the call.
    std::string_view reason;
};

// A page Hugo never rendered wrote neither its own address nor its aliases, so one it rendered
// comes first: the one whose own old address it was (never taken over by another page's alias,
// as on Hugo's site), else the one Hugo's redirect there names, else the first that wants it.
AliasKeeper alias_keeper(const std::vector<HugoPage>& pages, std::span<const std::size_t> wanting, const std::string& alias,
                         const fs::path& hugo_folder, bool has_public) {
    // The two copy passes act as a stable partition: rendered pages come first, each group in the
    // order of wanting.
    std::vector<std::size_t> ordered;
    std::ranges::copy_if(wanting, std::back_inserter(ordered), [&](std::size_t index) { return pages[index].decision.may_be_rendered(); });
    const std::size_t rendered = ordered.size();
    std::ranges::copy_if(wanting, std::back_inserter(ordered), [&](std::size_t index) { return !pages[index].decision.may_be_rendered(); });
    const std::string target = without_index_html(alias);
    const auto rendered_pages = std::span(ordered).first(rendered);
    // Only rendered pages are checked against their own old address, with alias and old_url both
    // compared without index.html.
    if (const auto own = std::ranges::find(rendered_pages, target, [&](std::size_t index) -> const std::string& { return pages[index].old_url; });
        own != rendered_pages.end()) {
        return {*own, "it was that page's own address"};
    }
    // Built pages are read for their canonical link only when the old public folder exists.
    if (auto canonical = has_public ? canonical_address(hugo_folder, alias) : std::nullopt) {
        const auto match = std::ranges::find_if(
            ordered, [&](std::size_t index) { return pages[index].old_url == *canonical || new_address(pages[index]) == *canonical; });
        if (match != ordered.end()) return {*match, "as on the old site"};
    }
    // wanting always holds at least two pages here, so front is never empty.
    return {ordered.front(), "the first page that wants it"};
}

}  // namespace

void resolve_shared_aliases(std::vector<HugoPage>& pages, const fs::path& hugo_folder, bool has_public,
                            std::vector<std::string>& problems) {
    // Maps each exact alias string to the pages that list it. "/a/" and "/a/index.html" are
    // separate keys, but the erase below drops both forms from the pages that lose.
    std::map<std::string, std::vector<std::size_t>> wanted;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        for (const std::string& alias : pages[index].page_aliases) {
            auto& wanting = wanted[alias];
            // Indices rise as the loop runs, so checking the last entry is enough to count a page
            // that lists the same alias twice only once.
            if (wanting.empty() || wanting.back() != index) wanting.push_back(index);
        }
    }
    for (const auto& [alias, wanting] : wanted) {
        // An alias only one page wants needs no choice.
        if (wanting.size() < 2) continue;
        const std::string target = without_index_html(alias);
        const AliasKeeper keeper = alias_keeper(pages, wanting, alias, hugo_folder, has_public);
        const HugoPage& kept = pages[keeper.index];
        // A draft's redirects are written once it is published.
        const std::string outcome =
            is_unpublished(kept)
                ? ::fmt::format("it stays with {} ({}), which the new site keeps back as a draft, so no redirect is written there",
                                kept.source_path, keeper.reason)
                : ::fmt::format("it redirects to {} ({})", new_address(kept), keeper.reason);
        for (std::size_t index : wanting) {
            if (index == keeper.index) continue;
            // Each other page drops every form of the alias that equals the target once index.html
            // is removed, then gets a problem line.
            std::erase_if(pages[index].page_aliases,
                          [&](const std::string& own) { return without_index_html(own) == target; });
            problems.push_back(::fmt::format("{}: alias {} left out, {}", pages[index].source_path, alias, outcome));
        }
    }
}

void filter_page_aliases(std::vector<HugoPage>& pages, ImportReport& report) {
    const auto owners = address_owners(pages);
    // Source paths of unpublished pages, which filter_alias receives as kept-back pages.
    std::set<std::string> kept_back;
    for (const HugoPage& page : pages) {
        if (is_unpublished(page)) kept_back.insert(page.source_path);
    }
    for (HugoPage& page : pages) {
        // seen starts empty for each page, so whatever filter_alias records there holds for that
        // page only.
        std::vector<std::string> seen;
        const std::string own = new_address(page);
        AliasCheck check{seen, owners, own, page.old_url, report.problems, page.source_path, &kept_back};
        // Aliases that filter_alias rejects are erased in place, keeping the order of the rest.
        std::erase_if(page.page_aliases, [&](const std::string& alias) { return !filter_alias(check, alias); });
    }
}

namespace {

// about.fi.md as about.md, and other.en.md as other.md in a site whose default language is en;
// none for a file without a language suffix. Hugo finds a section's _index.fi.md by that name
// only: a reference to _index.md there finds nothing.
std::optional<std::string> without_language_suffix(const HugoPage& page, const HugoSite& site) {
    const std::string_view path = page.source_path;
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the name starts at the
    // beginning of the path.
    const std::size_t extension = path.rfind('.');
    const std::size_t name = path.rfind('/') + 1;
    const std::string_view stem = path.substr(name, extension - name);
    const LanguageSplit split = split_language_suffix({site.site_languages, site.default_language}, stem);
    // No language suffix, or a section's _index, gives none. For example, "blog/about.fi.md" gives
    // "blog/about.md".
    if (split.base.size() == stem.size() || split.base == "_index") return std::nullopt;
    return ::fmt::format("{}{}{}", path.substr(0, name), split.base, path.substr(extension));
}

}  // namespace

ReferenceMaps reference_maps(std::span<const HugoPage> pages, const HugoSite& site, const LayoutScan& layouts) {
    ReferenceMaps maps;
    // Pages without a file language share the "" bucket, whose language is the site's default.
    const auto targets = [&](const HugoPage& page) -> ReferenceTargets& {
        ReferenceTargets& found = maps.by_language[page.file_lang.value_or("")];
        found.language = page.file_lang.value_or(site.default_language);
        return found;
    };
    // Hugo finds no page it kept back, nor may a published page name the address of one.
    std::vector<const HugoPage*> published;
    for (const HugoPage& page : pages) {
        // Unpublished pages go to kept_back only when known_to_hugo holds. The rest are left out
        // of the maps entirely.
        if (!is_unpublished(page)) {
            published.push_back(&page);
        } else if (page.decision.known_to_hugo()) {
            // Hugo had the page though it didn't render it, or the import can't tell.
            targets(page).kept_back.push_back(page.source_path);
        }
    }
    for (const HugoPage* page : published) {
        // emplace keeps an existing key, so the first published page to name a bundle folder or
        // path holds it.
        if (page->bundle_folder) targets(*page).bundle_map.emplace(*page->bundle_folder, new_address(*page));
        targets(*page).source_map.emplace(page->source_path, new_address(*page));
    }
    // Names without a language suffix are added in a second pass. In a bucket, they therefore
    // never replace a key taken from a file's own path.
    for (const HugoPage* page : published) {
        if (auto plain = without_language_suffix(*page, site)) {
            targets(*page).source_map.emplace(std::move(*plain), new_address(*page));
        }
    }
    for (auto& [language, targets] : maps.by_language) {
        // Each bucket's index is built from its finished maps, so this must come after both
        // passes.
        targets.index = make_ref_index(targets.bundle_map, targets.source_map, targets.language, targets.kept_back);
    }
    // Records the site's own ref and relref shortcode templates, when the layout scan found them.
    for (const char* name : {"ref", "relref"}) {
        if (const auto own = layouts.shortcode_templates.find(name); own != layouts.shortcode_templates.end()) {
            maps.site_templates.emplace(name, own->second.path);
        }
    }
    return maps;
}

namespace {

// Hugo's date and, on a later day, its lastmod, wherever Hugo found them.
std::string date_lines(const PageDates& dates) {
    // A date shown_date can't display is treated as absent.
    const auto shown = [](const std::optional<FoundDate>& found) { return found ? shown_date(found->time) : std::nullopt; };
    std::string out;
    const std::optional<DateValue> published = shown(dates.date);
    if (published) out += ::fmt::format("published = {}\n", config::toml_quote(date::display_text(*published)));
    const std::optional<DateValue> updated = shown(dates.lastmod);
    const auto day = [](const DateValue& value) { return std::tuple(value.date.year, value.date.month, value.date.day); };
    // Only the year, month and day are compared. A lastmod on the same day as the date, or before
    // it, writes no updated line, but a lastmod with no date always writes one.
    if (updated && (!published || day(*updated) > day(*published))) {
        out += ::fmt::format("updated = {}\n", config::toml_quote(date::display_text(*updated)));
    }
    return out;
}

// Whether an entry is the page's own key that gave its date or lastmod.
bool gave_written_date(const HugoPage& page, const HugoEntry& entry) {
    // A key counts only when the date came from the page's own key and its source equals the key
    // exactly as written.
    return std::ranges::any_of(std::initializer_list<const std::optional<FoundDate>*>{&page.dates.date, &page.dates.lastmod},
                               [&](const auto* found) { return *found && (*found)->own_key && (*found)->source == entry.first; });
}

// The text of a date key's value that Hugo couldn't read and passed over; `published` may be a
// flag instead.
const std::string* unread_date(const HugoSite& site, const HugoEntry& entry) {
    const std::string* text = nonempty_text(&entry.second);
    const std::string key = textutil::to_lower(entry.first);
    // A published key that cast_bool accepts is read as a flag, not as an unread date.
    if (key == "published" && cast_bool(entry.second)) return nullptr;
    // Only non-empty text under a date key that hugo_time can't read counts.
    return text && is_date_key(site, key) && !hugo_time(entry.second) ? text : nullptr;
}

std::string site_key_lines(const HugoValue& front_matter, const LayoutScan& layouts) {
    std::string out;
    for (const auto& [param, key] : layouts.site_keys) {
        // Each parameter the layouts read is looked up case-insensitively. Only string values are
        // used, even for skipfrontpage.
        const HugoValue* entry = lookup_ci(front_matter, htmlscan::ascii_lowercase(param));
        const std::string* value = as_text(entry);
        if (!value) continue;
        if (param == "skipfrontpage") {
            // skipfrontpage is inverted: a Hugo-true value writes the qel key as an unquoted
            // false, and any other value writes nothing.
            if (hugo_true(entry)) out += ::fmt::format("{} = false\n", key);
        } else {
            out += ::fmt::format("{} = {}\n", key, config::toml_quote(*value));
        }
    }
    return out;
}

std::string comment_lines(const HugoPage& page, bool cover_written, const FrontMatterInputs& inputs, ImportReport& report) {
    std::vector<const HugoEntry*> entries = unhandled_front_matter_keys(page.hugo_front_matter, cover_written, inputs.layouts.site_keys);
    // Keys that gave a written date line were already used, so they are not commented.
    std::erase_if(entries, [&](const HugoEntry* entry) { return gave_written_date(page, *entry); });
    // Without Hugo's taxonomy of tags they are a key like any other, which qel doesn't use.
    if (page.tags_not_terms) std::ranges::copy(hugo_entries(page.hugo_front_matter, "tags"), std::back_inserter(entries));
    // No leftover keys give an empty string, with no heading.
    if (entries.empty()) return {};
    std::string out = "# From Hugo, not used by qel:\n";
    for (const HugoEntry* entry : entries) {
        // The key is quoted when it isn't bare, so a line break in it can't start a setting.
        out += ::fmt::format("# {} = {}\n", toml::format_key(entry->first), value_to_toml_text(entry->second));
        // An unreadable date is reported as a problem and is not counted in commented_keys.
        if (const std::string* date = unread_date(inputs.site, *entry)) {
            report.problems.push_back(text::escape_controls(::fmt::format(
                "{}: {} {} left out, Hugo couldn't read it and ignored it; it is a comment in the front matter", page.source_path,
                entry->first, *date)));
        } else if (htmlscan::ascii_lowercase(entry->first) != page.decision.reason_key) {
            // The key that kept the page unpublished made it a draft: qel used it.
            ++report.commented_keys[entry->first];
        }
    }
    return out;
}

// The page's tags, less those no address can be made of (an empty one, "?"): Hugo passes over
// them, and the new site would refuse them.
std::vector<std::string> page_tags(const HugoPage& page, ImportReport& report) {
    // The filter works on a copy; page.tags stays as it is.
    std::vector<std::string> tags = page.tags;
    // A tag whose address segment is empty is dropped, with a problem line for each one.
    std::erase_if(tags, [&](const std::string& tag) {
        if (!text::address_segment(tag).empty()) return false;
        report.problems.push_back(text::escape_controls(
            ::fmt::format("{}: tag '{}' left out, no address can be made of it", page.source_path, tag)));
        return true;
    });
    return tags;
}

bool has_site_key(const LayoutScan& layouts, std::string_view param) {
    return std::ranges::any_of(layouts.site_keys, [&](const auto& pair) { return pair.first == param; });
}

}  // namespace

std::string write_page_front_matter(const HugoPage& page, std::string_view converted_body, const FrontMatterInputs& inputs,
                                    ImportReport& report) {
    const HugoValue& front_matter = page.hugo_front_matter;
    // Any kind other than page, such as the home page, is treated as a list.
    const bool is_list = page.page_kind != HugoPageKind::page;
    std::string lines;
    // An empty title writes no title line; the home page gets one among the inserted lines.
    const std::string title = page_title(page);
    if (!title.empty()) lines += ::fmt::format("title = {}\n", config::toml_quote(title));
    // lang is written only when the language belongs to the main file, where file_lang is expected
    // to be set.
    if (page.language_place == LanguagePlace::main_file) lines += ::fmt::format("lang = {}\n", config::toml_quote(*page.file_lang));
    lines += date_lines(page.dates);
    // The reason goes above the draft line, so tidying moves it with that line.
    if (page.decision.reason) lines += ::fmt::format("# Hugo did not publish it: {}\n", *page.decision.reason);
    if (is_unpublished(page)) lines += "draft = true\n";
    // Hugo's taxonomy pages show their text with the pages of their term, which the tags page
    // does for tags; Hugo lists none of them among the pages.
    const auto taxonomy = taxonomy_place(page, inputs.site);
    // The template name is written unescaped, since it is always one of the two fixed names.
    if (is_list) lines += ::fmt::format("template = \"{}\"\n", taxonomy ? "tags.html" : "list.html");
    // Pages marked unlisted, and every taxonomy page, stay off the lists.
    if (!page.decision.listed || taxonomy) lines += "listed = false\n";
    if (is_tags_page(page, inputs.site)) lines += "for-each = \"tags\"\n";
    if (const std::vector<std::string> tags = page_tags(page, report); !tags.empty()) {
        lines += ::fmt::format("tags = {}\n", quoted_list(tags));
    }
    if (!page.page_aliases.empty()) lines += ::fmt::format("aliases = {}\n", quoted_list(page.page_aliases));
    const std::string* cover = nonempty_text(lookup_ci(front_matter, "cover"));
    // A cover with "://" is a remote address and is not written. cover_written then passes it to
    // comment_lines as a key qel doesn't use.
    const bool cover_written = cover && cover->find("://") == std::string::npos;
    if (cover_written) lines += ::fmt::format("cover = {}\n", config::toml_quote(*cover));
    lines += site_key_lines(front_matter, inputs.layouts);
    lines += comment_lines(page, cover_written, inputs, report);

    // Lines added by the import itself come before the lines taken from the page.
    std::string inserted;
    if (page.page_kind == HugoPageKind::home && title.empty()) {
        // A home page without a title takes the site title, or else the project name.
        inserted += ::fmt::format("title = {}\n", config::toml_quote(inputs.site.site_title.value_or(std::string(inputs.project_name))));
    }
    // A bundle image becomes the cover only when the layouts read skipfrontpage and the page names
    // no cover of its own.
    if (has_site_key(inputs.layouts, "skipfrontpage") && !cover && inputs.bundle_image) {
        const auto first = hugo_veln::first_image_target(converted_body);
        // The bundle image is used when the body has no image, or when its first image is that
        // same one.
        if (!first || *first == *inputs.bundle_image) inserted += ::fmt::format("cover = {}\n", config::toml_quote(*inputs.bundle_image));
    }
    // Comments are turned off when the layouts have a comment address, for single pages whose
    // find_key_ci result isn't "post".
    if (inputs.layouts.comment_address && !is_list && find_key_ci(front_matter) != "post") inserted += "allow-comments = false\n";
    if (inputs.needs_templating) inserted += "allow-templating = true\n";
    // The result is fenced by +++ lines, the TOML front matter form, with the inserted lines
    // first.
    return ::fmt::format("+++\n{}{}+++\n", inserted, lines);
}

}  // namespace qel::hugo
