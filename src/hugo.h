#pragma once
// Reading a Hugo site for the importer: its settings, its content files with their front matter,
// the addresses Hugo gave every page, aliases, dates, and what its layouts reveal. Also the
// records the import steps pass on and the file operations they share.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "date.h"
#include "diag.h"
#include "paths.h"
#include "yamlx.h"

namespace toml {
class Item;
class Table;
class Value;
}  // namespace toml

namespace qel {

// Hugo settings and front matter as one tree, whether they were written in TOML or YAML: every
// scalar is text with the kind its reader gave it, and a table keeps its entries in document order.
using HugoValue = yamlx::YamlValue;
using HugoList = yamlx::YamlList;
using HugoTable = yamlx::YamlMap;
using HugoEntry = HugoTable::value_type;

// A language whose pages Hugo reads from a content folder of its own, and the setting that names it:
// its own contentDir, or the site's while the default language has its own.
struct LanguageFolder {
    std::string language;
    std::string folder;
    std::string setting;
};

// A folder or file of the site that Hugo mounts into one of its own (module.mounts).
struct HugoMount {
    std::string source;
    // "static", or a folder below it as "static/more"; "content", "assets" ...
    std::string target;
    std::vector<std::string> include_files;
    std::vector<std::string> exclude_files;
    std::optional<std::string> lang;
};

// Where Hugo takes each of a page's dates from, in the order it tries them: front matter keys in
// lower case, ":filename" (a date at the start of the file name), ":filemodtime" and ":git".
struct HugoDateSources {
    std::vector<std::string> date{"date", "publishdate", "pubdate", "published", "lastmod", "modified"};
    std::vector<std::string> lastmod{":git", "lastmod", "modified", "date", "publishdate", "pubdate", "published"};
    std::vector<std::string> publish_date{"publishdate", "pubdate", "published", "date"};
    std::vector<std::string> expiry_date{"expirydate", "unpublishdate"};
};

// What a language's table sets for its pages in place of the site's settings that keep pages back.
struct LanguageRules {
    std::optional<bool> build_drafts;
    std::optional<bool> build_future;
    std::optional<bool> build_expired;
    std::optional<std::vector<std::string>> disabled_kinds;
    std::optional<HugoValue> cascade;
};

// The few Hugo settings the import uses.
struct HugoSite {
    // (section, pattern), sections lower-cased, in document order.
    std::vector<std::pair<std::string, std::string>> permalink_patterns;
    std::string content_dir = "content";
    std::vector<std::string> static_dirs{"static"};
    // assetDir: where Hugo finds the files its templates publish on demand.
    std::string asset_dir = "assets";
    // module.imports and theme, and those of the themes' own settings, and themesDir: the themes
    // whose static files Hugo published beside the site's own, and whose section pages stand for
    // the site's sections that have none, in the order Hugo lays them below the site's files.
    std::vector<std::string> themes;
    std::string themes_dir = "themes";
    // The mounts of each theme, by name, their sources below the Hugo folder (themes/NAME/static).
    std::map<std::string, std::vector<HugoMount>, std::less<>> theme_mounts;
    // module.mounts of the site's own settings, in order.
    std::vector<HugoMount> mounts;
    // The mount the content comes from, when it picks the content's files by name.
    std::optional<HugoMount> content_mount;
    std::string default_language = "en";
    std::vector<std::string> site_languages;
    std::string heading_id_style = "github";
    // markup.goldmark.renderer.unsafe: Hugo publishes the pages' raw HTML only when it is set.
    bool raw_html = false;
    // The folders of Hugo's taxonomies (the values of `taxonomies`): Hugo lists the pages of each
    // term at FOLDER/TERM/.
    std::vector<std::string> taxonomies{"categories", "tags"};
    // enableInlineShortcodes: Hugo runs the templates written in pages ({{< name.inline >}}).
    bool inline_shortcodes = false;
    // The settings files read, below the Hugo folder as the file system shows them, in the order
    // Hugo merges them.
    std::vector<std::string> settings_files;
    std::optional<std::string> hugo_base_url;
    std::optional<std::string> site_title;
    // uglyURLs: Hugo wrote pages as .html files, in every section when it is true, else in the
    // sections its table names (their names lower-cased).
    bool ugly_urls = false;
    std::vector<std::string> ugly_sections;
    bool lowercase_paths = true;
    // removePathAccents: Hugo took the accents off the letters of addresses.
    bool remove_path_accents = false;
    // buildDrafts, buildFuture and buildExpired: Hugo publishes drafts, pages dated later than
    // today, or expired.
    bool build_drafts = false;
    bool build_future = false;
    bool build_expired = false;
    // defaultContentLanguageInSubdir in a site of several languages: Hugo served the default
    // language below /LANG/ too.
    bool default_language_in_subdir = false;
    // defaultContentLanguageInSubdir with more than one language in the languages table, disabled
    // ones too: Hugo published the default language's files outside sections and bundles below
    // /LANG/, though its pages only with several languages enabled.
    bool default_language_files_in_subdir = false;
    // More than one language is enabled: Hugo redirected the default language's folder (/en/) to
    // the front page, unless that language is in its subfolder or the languages have hosts of their
    // own (a baseURL for a language).
    bool several_languages = false;
    bool language_hosts = false;
    // The table of each language (lower-cased) under `languages`, whose settings are the language's own.
    std::map<std::string, HugoValue, std::less<>> language_settings;
    // Settings that moved the addresses of every page in ways the import doesn't follow.
    std::vector<std::string> unfollowed_address_settings;
    // Languages other than the default one whose pages lie in another content folder: not imported.
    std::vector<LanguageFolder> other_language_folders;
    // What the import didn't read of the site's settings, and what the user can do, for the report.
    std::vector<std::string> unread_settings;
    // [frontmatter]: where each date comes from.
    HugoDateSources date_sources;
    // timeZone, for dates written without a zone: empty for UTC. A language may have its own.
    std::string time_zone;
    std::map<std::string, std::string> language_time_zones;
    // enableGitInfo: dates from ":git" are the last commit's, which the import doesn't read.
    bool git_info = false;
    // ignoreFiles: regular expressions on the absolute path of a content file.
    std::vector<std::string> ignore_files;
    // disableLanguages and languages.LANG.disabled, lower-cased, each with the setting that says so.
    std::vector<std::pair<std::string, std::string>> disabled_languages;
    // disableKinds, as written.
    std::vector<std::string> disabled_kinds;
    // outputs: the output formats of a kind of page (home, section, page), lower-cased.
    std::map<std::string, std::vector<std::string>> kind_outputs;
    // The site's cascade, which applies below every section's own.
    std::optional<HugoValue> cascade;
    // buildDrafts, buildFuture, buildExpired, disableKinds and cascade of each language's table
    // (languages lower-cased), which Hugo takes for that language's pages.
    std::map<std::string, LanguageRules, std::less<>> language_rules;
    // Settings that may keep any page back in a way the import can't follow, each as a report
    // line: every page is imported as a draft.
    std::vector<std::string> undecided_settings;
};

enum class HugoPageKind { home, list_page, page };

// Where the new site publishes a page that has a language: below its folder's address, or at the
// address itself when the folder holds no page of the default language.
enum class LanguagePlace {
    below_folder,
    // index.LANG.md, the file the build picks for the folder's address.
    folder_address,
    // Of language files alone the build would pick none, so the first is written as index.md
    // with its language in the front matter.
    main_file,
};

// What Hugo 0.111 makes of a content file: a page written in one of its formats, or none for a file
// it publishes as it is.
enum class ContentFormat { none, markdown, html, asciidoc, org, pandoc, rst };

// A time as Hugo read it: the clock as written, in seconds since 1970-01-01 00:00 on that clock,
// and the offset from UTC the value gave; without one the clock is in the site's time zone.
struct HugoTime {
    std::int64_t clock = 0;
    std::uint32_t nanosecond = 0;
    std::optional<std::int32_t> offset;  // seconds east of UTC
    friend bool operator==(const HugoTime&, const HugoTime&) = default;
};

// One of a page's dates and where Hugo found it: a front matter key as written (the page's own
// or a cascade's), or ":filename" or ":filemodtime".
struct FoundDate {
    HugoTime time;
    std::string source;
    // The text of the front matter value, for the report; empty for a date from the file.
    std::string written;
    // The page's own front matter key, not one of a cascade.
    bool own_key = false;
};

// The dates Hugo gave a page; none where it found none.
struct PageDates {
    std::optional<FoundDate> date;
    std::optional<FoundDate> lastmod;
    std::optional<FoundDate> publish_date;
    std::optional<FoundDate> expiry_date;
};

// What Hugo did with a page, as far as the import can tell.
enum class HugoFate {
    published,
    // Published without its files: _build publishResources = false.
    published_without_files,
    // A draft Hugo published for buildDrafts: the new site keeps it back all the same.
    published_draft,
    // Not published, its files published all the same: a headless bundle, or _build render =
    // never or link.
    files_only,
    // Not published, nor its files.
    kept_back,
};

// How sure the import is of what Hugo did with a page.
enum class Certainty {
    sure,
    // A site setting, a pattern or another file may have kept the page back in a way the import
    // can't follow; the report names why where it finds it.
    unsure,
    // Hugo rendered the page into a file another page was rendered into too; which one the file
    // holds differs from build to build, but Hugo published its section either way.
    raced,
};

// Whether the new site publishes a page, and why not: made once for every page (mark_publication)
// and read by every step of the import. The new front matter's draft line and the report's lines
// on pages kept back come from it.
struct PageDecision {
    HugoFate hugo = HugoFate::published;
    // Why Hugo didn't publish the page; none when the page's own draft key says so, which the new
    // front matter keeps as it is.
    std::optional<std::string> reason;
    // The page's own front matter key that kept it back, ASCII letters lower-cased: it is kept as
    // a comment but not listed as a key qel doesn't use.
    std::optional<std::string> reason_key;
    // Why the import can't tell what Hugo read of the page (front matter or a value it can't read
    // as Hugo did): the new site has it as a draft.
    std::optional<std::string> doubt;
    Certainty certainty = Certainty::sure;
    // false for _build list = never: Hugo published the page but left it out of its lists.
    bool listed = true;
    // For files_only: the new folder that holds the page bundle's files when the page, a draft,
    // moved to a folder below it; none when the files are beside it.
    std::optional<std::string> files_folder;
    // A section Hugo kept back only for a section above it: it is in Hugo's tree all the same.
    bool below_hidden_section = false;
    // A page Hugo built but didn't render (headless, _build render, no HTML output): it is in
    // Hugo's tree, where its terms count.
    bool built_not_rendered = false;
    // Hugo left out what lies below the page too (a draft, dated later or expired): of a
    // taxonomy, every page of its terms.
    bool keeps_back_below = false;

    // Whether the new site publishes the page: Hugo did, and the import is sure of it.
    bool published() const {
        return (hugo == HugoFate::published || hugo == HugoFate::published_without_files) && !doubt && certainty == Certainty::sure;
    }
    // Whether the new site publishes the page's files, as Hugo did: with the page, or alone.
    bool publishes_files() const { return (published() && hugo != HugoFate::published_without_files) || hugo == HugoFate::files_only; }
    // Whether Hugo had the page in its content tree, where its terms count, if not always its page.
    bool in_hugo_tree() const {
        return published() || hugo == HugoFate::published_draft || hugo == HugoFate::files_only || below_hidden_section ||
               built_not_rendered;
    }
    // Whether Hugo surely published the page, a draft among them, with its aliases' redirects.
    bool surely_rendered() const {
        const bool rendered = hugo == HugoFate::published || hugo == HugoFate::published_without_files || hugo == HugoFate::published_draft;
        return rendered && certainty == Certainty::sure && !doubt;
    }
    // Whether Hugo may have rendered the page: nothing qel read keeps it back.
    bool may_be_rendered() const { return hugo != HugoFate::files_only && hugo != HugoFate::kept_back; }
    // Of a page the new site keeps back: whether Hugo may have known it, though it didn't render it
    // or the import can't tell, so references by its name found it.
    bool known_to_hugo() const { return hugo == HugoFate::files_only || doubt || certainty != Certainty::sure; }
};

// One page file of the Hugo content folder that is imported.
struct HugoPage {
    HugoValue hugo_front_matter{HugoTable{}};
    // Below the Hugo content folder, '/'-separated.
    std::string source_path;
    std::string page_name;
    std::string section_folder;
    std::string page_body;
    std::string old_url;
    // The address below which Hugo published a page's files, and took its relative aliases from,
    // where it isn't the page's own: a slug ending in white space, which the page's address ends
    // with a '-' for, or a page named index whose address ends in that name (/p/index/ has /p/).
    std::optional<std::string> files_url;
    // Below content/ of the new project; empty for the front page.
    std::string new_folder;
    std::vector<std::string> page_aliases;
    std::optional<std::string> bundle_folder;
    std::optional<std::string> file_lang;
    // Why the front matter, or a value in it, can't be read as Hugo read it: the decision keeps
    // the page back.
    std::optional<std::string> front_matter_problem;
    // Line feeds before the body: body line n is file line body_line + n.
    std::size_t body_line = 0;
    HugoPageKind page_kind = HugoPageKind::page;
    LanguagePlace language_place = LanguagePlace::below_folder;
    // Markdown, or HTML, which Hugo publishes as it is written and a Markdown page may hold too.
    ContentFormat format = ContentFormat::markdown;
    // The file's modification time, for dates from ":filemodtime".
    std::optional<Instant> file_modified;
    PageDates dates;
    // The slug Hugo took from a dated file name (old-news of 2020-02-02-old-news.md) when the
    // front matter has no slug key.
    std::optional<std::string> filename_slug;
    // Read alone, the file leaves the import unsure whether Hugo read it for a page it published
    // (an ignoreFiles pattern qel can't match, another file for the same page, HTML read as
    // Markdown); the report names why where it finds it, and the decision keeps the page back.
    bool unsure_file = false;
    // Whether the new site publishes the page, and why not.
    PageDecision decision;
    // The content folder of the theme whose section page this is, as "themes/ta/content": it stands
    // for a section of the site that has no page of its own. None for the site's own files.
    std::optional<std::string> theme_content;
    // The page's terms of Hugo's tags taxonomy (its own key, else a cascade's), each as Hugo named
    // its term: none where the site has no such taxonomy.
    std::vector<std::string> tags;
    // Hugo had no taxonomy of tags for the page's language (its settings leave it out or disable
    // the pages of terms, or its tags page was kept back with what lies below it): the page's tags
    // key is one like any other.
    bool tags_not_terms = false;
};

// What converting Veln Quorvane's shortcodes gathers across one import.
struct VelnShortcodeState {
    std::vector<std::string> veln_shortcodes;
    std::vector<std::string> figure_classes;
    std::filesystem::path content_folder;
    // The Hugo site folder, canonical: included files and images must lie inside it.
    std::filesystem::path site_folder;
    std::map<std::string, std::size_t> veln_counts;
    std::map<std::string, std::vector<std::string>> caption_images;
    std::uint32_t content_width = 672;
    bool needs_templating = false;
    // The list of zip files of each folder listed so far, of the whole folder or its top.
    std::map<std::pair<std::filesystem::path, bool>, std::string> zip_lists;
    // The files of the Hugo content folder that the new site publishes, '/'-separated below it:
    // a zip list names no other.
    std::set<std::string> published_files;
};

// Everything the import report shows, filled while the import runs.
struct ImportReport {
    std::filesystem::path hugo_folder;
    std::filesystem::path project_folder;
    HugoSite site;
    std::size_t page_count = 0;
    std::size_t list_page_count = 0;
    std::size_t page_file_count = 0;
    std::size_t static_file_count = 0;
    // Files of the asset folders that pages link to, copied to the addresses the links name.
    std::size_t asset_file_count = 0;
    // Files of bundles and sections copied once more to where Hugo published them.
    std::size_t old_address_file_count = 0;
    // (old address, new address) in the order made.
    std::vector<std::pair<std::string, std::string>> alias_pairs;
    std::map<std::string, std::size_t> commented_keys;
    std::map<std::string, std::size_t> veln_counts;
    std::vector<std::string> caption_lines;
    std::size_t old_id_headings = 0;
    std::size_t changed_links = 0;
    // Links to files of page bundles at the pages' old addresses, changed to the new ones.
    std::size_t moved_file_links = 0;
    // Relative links changed to lead where they led on the Hugo site.
    std::size_t moved_relative_links = 0;
    std::optional<std::string> comment_service;
    std::vector<std::string> shortcode_problems;
    // Source paths of pages whose HTML Hugo left out and the new site publishes.
    std::vector<std::string> raw_html_pages;
    // "PATH (NAMES)" of pages whose HTML inside kept shortcodes Hugo didn't publish as HTML and
    // the new site has escaped.
    std::vector<std::string> escaped_html_pages;
    // New folders ("content/notes/") of the sections Hugo listed without an _index.md.
    std::vector<std::string> sections_without_page;
    // One line per page Hugo didn't publish that the new site has as a draft, and per draft whose
    // files the new site leaves out, naming them.
    std::vector<std::string> unpublished_pages;
    // One line per page of Hugo's taxonomies: where its text is now.
    std::vector<std::string> taxonomy_pages;
    // One line per address of a tag's page Hugo published that the new site doesn't have.
    std::vector<std::string> tag_lines;
    std::vector<std::string> problems;
    std::vector<std::string> skipped;
    std::vector<std::string> old_addresses;
    bool addresses_from_public = false;
    // Positions in old_addresses.
    std::vector<std::size_t> missing_addresses;
    // Positions in old_addresses worked out for pages that settings the import doesn't follow may
    // have put elsewhere: they count as neither working nor missing.
    std::vector<std::size_t> unknown_addresses;
    // One line per old address where the new site shows a page Hugo had elsewhere and Hugo had
    // another page, or a redirect to one: they don't count as working.
    std::vector<std::string> other_page_addresses;
    std::optional<std::size_t> missing_after_oldpublic;
    // The Hugo site's public/ holds files of pages kept back, so no copy of it is served, and the
    // options of hugo that build it again without them ("--cleanDestinationDir"); none when a
    // build again would not leave them out, as qel can't tell whether Hugo published them.
    bool old_public_holds_kept_back = false;
    std::optional<std::string> old_public_rebuild;
    // The Hugo site's public/ is a link, which the old copy doesn't copy.
    bool old_public_is_link = false;
    std::uint64_t build_errors = 0;
    std::size_t build_warnings = 0;
    // The errors of the check build as the build renders them.
    std::vector<std::string> build_error_texts;
    // The check build's findings of links that only a page kept back made broken, not counted.
    std::vector<std::string> kept_back_links;
};

// The template of one of the site's shortcodes.
struct ShortcodeTemplate {
    // The first of its files, below the Hugo folder: layouts/shortcodes/note.html.
    std::string path;
    // The texts of all its files in that folder (note.html, note.en.html ...), joined.
    std::string text;
};

// What the layouts and themes of a Hugo site show.
struct LayoutScan {
    std::vector<std::string> veln_shortcodes;
    std::optional<std::string> comment_address;
    // (Hugo parameter, front matter key of the new site).
    std::vector<std::pair<std::string, std::string>> site_keys;
    bool search_page = false;
    // By shortcode name, such as "note" or "docs/note"; the site's own before a theme's.
    std::map<std::string, ShortcodeTemplate> shortcode_templates;
};

}  // namespace qel

namespace qel::hugo {

// ---- Records and file operations

// The text before the last '/', empty without one.
std::string_view folder_of(std::string_view path);
// The text after the last '/', all of it without one.
std::string_view last_segment(std::string_view path);
// The file name without its extension.
std::string_view content_stem(std::string_view path);
// A whole regular file, or why it can't be read. Anything else, such as a named pipe, is refused
// before it is opened, so it can't stop the import.
std::variant<std::string, paths::ReadFailure> read_text_file(const std::filesystem::path& path);
// A text file, or nothing when it can't be read.
std::string read_text_or_empty(const std::filesystem::path& path);
// Whether `path` is `tree` itself or lies below it; both canonical.
bool lies_inside(const std::filesystem::path& tree, const std::filesystem::path& path);

// 9001 "can't write {}: {}" for a failed write, copy or folder creation.
Diagnostic import_diagnostic(std::error_code error, const std::filesystem::path& path);
// Creates the missing folders above `target`, then copies `source` over it through a temporary
// file and a rename, so an existing link at `target` is replaced rather than written through.
// Only a regular file inside `tree` (canonical), the folder whose walk found `source`, is read: it
// is opened as paths::open_file_below opens it, so a file swapped for a link since is not.
std::optional<Diagnostic> copy_file_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                                            const std::filesystem::path& tree);
// The image files directly in a folder, in listing order.
std::vector<std::string> folder_image_entries(const std::filesystem::path& folder);
std::optional<std::string> first_folder_image(const std::filesystem::path& folder);
// "/" in front, "/" after a last segment without '.', no "//": old/post gives /old/post/.
std::string absolute_url_path(std::string_view address);

// ---- Values

// The entries of a table whose key, ASCII letters folded, is `lower_key`, that Hugo may take for
// it: Hugo lower-cases every key, so a spelling with capitals overrides the lower-case one, and of
// several spellings with capitals it takes any. Empty for a value that is not a table.
std::vector<const HugoEntry*> hugo_entries(const HugoValue& table, std::string_view lower_key);
// What `read` gives for a key Hugo takes any one of several `spellings` of (as `hugo_entries`
// gives them, at least one): none when it gives none for one of them, or they differ.
template <class Read>
auto agreed_reading(std::span<const HugoEntry* const> spellings, Read read) -> decltype(read(spellings.front()->second)) {
    auto first = read(spellings.front()->second);
    for (const HugoEntry* other : spellings.subspan(1)) {
        if (!first || read(other->second) != first) return std::nullopt;
    }
    return first;
}
// The first of them, or none.
const HugoValue* lookup_ci(const HugoValue& table, std::string_view lower_key);
// The same entry with its key as written.
const HugoEntry* lookup_entry_ci(const HugoValue& table, std::string_view lower_key);
// The value's text when it is a non-empty text.
const std::string* nonempty_text(const HugoValue* value);
// A text as Go's strconv.ParseBool reads it: true for 1, t, T, TRUE, true, True, false for 0, f,
// F, FALSE, false, False; none for any other.
std::optional<bool> go_bool(std::string_view text);
// A value as Hugo's strict boolean conversion reads it: a boolean as it is (YAML's yes, On, y,
// TRUE ... too), a YAML integer as true unless it is 0, null as false, and a text as Go's
// strconv.ParseBool reads it; none for every other value (a TOML integer, a float, a date, a list
// or a table), which it refuses.
std::optional<bool> cast_bool(const HugoValue& value);
// How Hugo reads a flag such as draft or headless: as `cast_bool` does, and what that refuses as
// false. Never none; optional to be read with `agreed_reading`.
std::optional<bool> hugo_flag(const HugoValue& value);
// Whether the value is a flag Hugo reads as true.
bool hugo_true(const HugoValue* value);
// The flag `lower_key` of a table (false when it is missing), or none when Hugo's reading of it
// can't be told: it can't be read, or spellings Hugo takes at random disagree.
std::optional<bool> hugo_key_flag(const HugoValue& table, std::string_view lower_key);
// Gives the scalars of YAML read by `yamlx` the texts Hugo has for them: "true" for yes, "31" for
// 0x1F, the empty text for ~. Their kinds stay.
void resolve_yaml_scalars(HugoValue& value);
HugoValue toml_value_tree(const toml::Item& item);
HugoValue toml_table_convert(const toml::Value& value);
HugoValue convert_array_items(const toml::Table& table);
// A TOML document as a tree, or the reader's message with its line.
std::variant<HugoValue, std::string> parse_toml_document(std::string_view text);
std::optional<std::vector<std::string>> value_string_list(const HugoValue& value);
// Table keys that are not bare are quoted, so a key can't add settings of its own.
std::string value_to_toml_text(const HugoValue& value);
// The entries of a front matter table that are kept only as comments.
std::vector<const HugoEntry*> unhandled_front_matter_keys(
    const HugoValue& front_matter, bool cover_written, std::span<const std::pair<std::string, std::string>> site_keys);

// ---- Content files

struct HugoFolder {
    std::filesystem::path folder;  // canonical
    HugoSite site;
};

// What is at `path` when it is neither a file nor a folder (a link followed), such as "a named
// pipe", which a copy would wait on or refuse; none for a file or a folder.
std::optional<std::string_view> special_file_kind(const std::filesystem::path& path);

// Appends every file below `folder` as a '/'-separated path relative to `root`. Hidden entries
// other than ".well-known" are left out. Symbolic links are followed only while they lead to a
// place inside `tree` (canonical), and never to a folder the walk is already inside, so a walk
// neither leaves the tree nor loops; each link left out goes into `left_out` as "PATH: why" (a
// link out of `tree_name`), and so does each named pipe, socket or device and each name that
// isn't UTF-8 (its bytes escaped); each hidden entry goes into `hidden` ("PATH/" for a folder).
void walk_folder(const std::filesystem::path& root, const std::filesystem::path& folder,
                 std::vector<std::string>& list, const std::filesystem::path& tree,
                 std::vector<std::string>* left_out = nullptr, std::vector<std::string>* hidden = nullptr,
                 std::string_view tree_name = "the Hugo site");
// Whether Hugo leaves a file or folder of the content out for its name: it begins with '.' or '#'
// or ends with '~'.
bool hugo_ignores_name(std::string_view name);
// By the end of the file name, exact case: .md, .markdown and .mdown are Markdown, .html and .htm
// HTML, and .adoc, .asciidoc, .ad, .org, .pandoc, .pdc and .rst the formats qel can't convert.
ContentFormat content_format(std::string_view path);
// The same for the file `path` below `folder`, whose text is read for an HTML file: Hugo publishes
// one that begins with a tag as it is.
ContentFormat content_file_format(const std::filesystem::path& folder, std::string_view path);
// "a Markdown file", "an HTML page", "an AsciiDoc page" ...
std::string_view format_name(ContentFormat format);

struct LanguageContext {
    std::span<const std::string> site_languages;
    std::string_view default_language;
};

struct LanguageSplit {
    std::string base;
    std::optional<std::string> lang;
};

// Whether a code, as a file name writes it, is one of the site's languages: one of the languages
// table, or without one the default language. Hugo compares them exactly, so EN is not en.
bool is_site_language(const LanguageContext& languages, std::string_view code);
// The language of a page file's name (index.fi of index.fi.md) and the name without it; only the
// site's languages are languages, and the default one gives none.
LanguageSplit split_language_suffix(const LanguageContext& languages, std::string_view stem);
std::filesystem::path language_index_name(const std::filesystem::path& new_content_folder, const HugoPage& page);
std::vector<std::string> collect_path_pieces(std::string_view path);
std::string slug_path(std::string_view path);
// The non-empty pieces between '/' characters.
std::vector<std::string_view> split_segments(std::string_view path);
// A path with "." and ".." taken out, as Go's path cleaning does; ".." stops at the top.
std::string clean_path(std::string_view path);

// The lookups that resolving a reference takes beyond its exact path (letters in any case, a page's
// bare name), made once for the many references of a site.
struct RefIndex {
    // The address a key stands for, unless several keys stand for different pages.
    struct Match {
        std::string address;
        bool several = false;
    };
    using Matches = std::map<std::string, Match, std::less<>>;
    // The keys of the bundle map and of the source map in lower case.
    Matches bundles_any_case;
    Matches sources_any_case;
    // Hugo's names of the pages, as they are and in lower case.
    Matches names;
    Matches names_any_case;
    // The names, in lower case, that a published page shares with one the import kept back: Hugo
    // may have known that one too, so they find no page.
    std::set<std::string, std::less<>> shared_with_kept_back;
};

// `kept_back` are the source paths of the language's pages the import kept back that Hugo may have known.
RefIndex make_ref_index(const std::map<std::string, std::string>& bundle_map,
                        const std::map<std::string, std::string>& source_map, std::string_view language,
                        std::span<const std::string> kept_back = {});
// Whether a reference names by its name both a published page and one the import kept back.
bool names_kept_back_page(std::string_view reference, const RefIndex& index, std::string_view language);

struct RefContext {
    std::string page_folder;
    // The pages of the referring page's language: Hugo finds no other.
    const std::map<std::string, std::string>& bundle_map;
    const std::map<std::string, std::string>& source_map;
    // Whether the referring page is a page bundle's index file, whose references Hugo reads beside
    // the bundle's folder.
    bool bundle_page = false;
    // The referring page's language code, which a reference may name a file with (charts.fi.md).
    std::string_view language = {};
    // Made from the two maps and the language; made for the one reference when none is given.
    const RefIndex* index = nullptr;
};

std::optional<std::string> resolve_ref_path(std::string_view reference, const RefContext& context);

// The front page in another language's content folder where this one has none: as Hugo merges the
// folders, its bundle is the whole of this one too.
struct UnreadFrontPage {
    // Its index files below the site, by language.
    std::map<std::string, std::string> versions;
    // The languages Hugo made a copy of it in, for the first page of this folder it read in each.
    std::set<std::string> copies;
};

// A version Hugo made of a page bundle of another language's content folder for a page of this
// one below it, not an index page, in a language the bundle has no index file of: a copy of the
// bundle's index page of the default language where it has one, else of whichever of its index
// pages Hugo happens to take first, at random. `copies`: how many index pages it may have copied,
// each a copy in the version's language, one after another among the versions' copies.
struct UnreadBundleVersion {
    // The page that made the version, below this content folder.
    std::string made_by;
    std::size_t copies = 0;
};

struct ContentFiles {
    std::vector<HugoPage> pages;
    // Files outside every page bundle that Hugo published as they are, in walk order.
    std::vector<std::string> loose_files;
    // The other files of each page bundle, below its folder, in walk order.
    std::map<std::string, std::vector<std::string>> bundle_files;
    // Pages in formats qel can't convert (Org, AsciiDoc, ...), read only for what Hugo made of
    // them: whether it published them, at which address, and what their sections' cascades set.
    std::vector<HugoPage> unconverted_pages;
    // The languages a page bundle has a page file of beside its index files (more.fr.md beside
    // index.md) but no index file: Hugo published the bundle in them too. By bundle folder, each
    // language with its first such file; the empty folder for the front page's bundle, the whole
    // content folder.
    std::map<std::string, std::map<std::string, std::string>> added_bundle_languages;
    // Of those, by bundle folder and language, the index pages of that language in the folders
    // below the bundle's, in another language's content folder.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> added_bundle_inner_pages;
    // The Skipped lines of the page bundles whose page qel can't convert, by position among the
    // report's skipped lines, with their bundle folders: name_unconverted_bundle_files completes them.
    std::vector<std::pair<std::size_t, std::string>> unconverted_bundle_lines;
    // The list pages in the content folders of other languages, which qel doesn't read: Hugo's
    // sections of the pages qel reads take them in all the same (_index.en.md in content_sv/).
    std::vector<HugoPage> unread_list_pages;
    // Every page of those folders, read only for what Hugo made of it: Hugo's old public/ may hold
    // it though Hugo keeps it back.
    std::vector<HugoPage> unread_pages;
    std::vector<UnreadBundleVersion> unread_bundle_versions;
    std::vector<HugoPage> unread_bundle_copies;
    // Whose bundle the loose files are in, when that is such a front page.
    std::optional<UnreadFrontPage> unread_front_page;
    // The themes' own pages, which the import doesn't convert, read for the same.
    std::vector<HugoPage> theme_pages;
    // The pages Hugo made the page of a front page bundle in the languages the front page lacks,
    // which the import doesn't convert: their terms had pages all the same.
    std::vector<HugoPage> front_page_language_pages;
};

// Whether the import converts pages of the format into the new site.
inline bool is_convertible(ContentFormat format) { return format == ContentFormat::markdown || format == ContentFormat::html; }

// Runs `step` over the pages qel converts and those it can't as one list, as Hugo's sections and
// cascades reach both; each list keeps its pages.
void with_unconverted_pages(ContentFiles& files, const std::function<void(std::vector<HugoPage>&)>& step);

// The file of a page as the report names it: content/posts/a.md, themes/ta/content/docs/_index.md.
std::string shown_source(const HugoSite& site, const HugoPage& page);
// Reads the content folder into the page list; unreadable files, pages inside page bundles and
// pages in formats qel can't convert go into the report's skipped notes. The section pages of the
// themes that stand for the site's own go with the pages qel can't convert.
ContentFiles read_content_pages(const HugoFolder& hugo, ImportReport& report);

// ---- Tags, dates and publication

// A term (a tag) as Hugo writes it in its page's address: its letters, digits and marks, the
// marks "._-#+~@/\\" and %-escapes kept, a '-' for each run of white space between them.
std::string hugo_term_segment(std::string_view term, bool lower_case);
// The terms the page carries of a taxonomy (its folder, as `taxonomies` names it): the tags as
// Hugo's taxonomy has them (find_page_tags), another taxonomy's from the page's own front matter.
std::vector<std::string> page_terms(const HugoPage& page, std::string_view taxonomy);
// The address Hugo gave the page of a term, by its segment (hugo_term_segment), in the page's
// language: /fi/tags/go/, or /tags/go.html with ugly addresses.
std::string term_address(const HugoPage& page, std::string_view taxonomy, std::string_view segment, const HugoSite& site);
// One report line for each address Hugo gave a tag's page that the site built into `output`
// doesn't have: where the tag's page is now, or why it has none. `not_imported` are the pages Hugo
// had that the import left out (the themes', those qel can't convert). When Hugo's own output was
// read, `hugo_published` holds its addresses, and no other is named; else the line on a tag only
// pages the import can't tell Hugo built have says so.
std::vector<std::string> tag_address_lines(std::span<const HugoPage> pages, std::span<const HugoPage> not_imported, const HugoSite& site,
                                           const std::filesystem::path& output, std::span<const std::string> hugo_published);
// The pages of terms of the tags that Hugo surely didn't render (a draft, expired, dated later, or
// never rendered): it wrote no page of those tags, whichever pages carry them.
std::vector<const HugoPage*> unrendered_tag_pages(std::span<const HugoPage> pages, const HugoSite& site);
// Whether Hugo made a taxonomy of the tags in a language: one of its `taxonomies` is "tags" in any
// case, and the pages of its terms aren't disabled (Hugo then gives no page a term).
bool tags_are_taxonomy(const HugoSite& site, std::string_view language);
// Gives every page its tags as Hugo's taxonomy has them (`tags`); one problem line per page whose
// tags Hugo's reading can't be told of, and one per tags page whose language has none, as Hugo
// kept it back.
std::vector<std::string> find_page_tags(std::vector<HugoPage>& pages, const HugoSite& site);
// Gives every page its dates as Hugo found them and the slug of a dated file name. A value that
// may keep the page back and that the import can't read as Hugo did makes it a draft, the reason
// added to `front_matter_problem`; one problem line per page whose lastmod Hugo's reading can't be
// told of, which is left out.
std::vector<std::string> find_page_dates(std::vector<HugoPage>& pages, const HugoSite& site);
// Makes the decision of every page (`decision`) as Hugo decided at `now`: disabled languages and
// kinds, dates in the future or expired, _build options, headless bundles and sections that Hugo
// didn't publish, from the page's own front matter, a section's cascade or the site's; front
// matter that can't be read and files or settings the import is unsure of keep the page back.
void mark_publication(std::vector<HugoPage>& pages, const HugoSite& site, const Instant& now);
// Whether the page is of a language the site's settings disable: Hugo served none of its addresses.
bool language_disabled(const HugoPage& page, const HugoSite& site);
// Whether the new site keeps the page back, as its decision says: a draft, a page Hugo didn't
// publish for another reason, or one the import can't tell of.
bool is_unpublished(const HugoPage& page);
// Whether Hugo gave the page at least one tag.
bool has_tags(const HugoPage& page);
// Whether Hugo surely built the page with the site's settings, so its terms got pages: it is in
// Hugo's tree, or Hugo rendered it to the file of another page too.
bool terms_built_by_hugo(const HugoPage& page);

// Where a list page stands in one of Hugo's taxonomies, by its folders in the new project.
struct TaxonomyPlace {
    std::string taxonomy;  // "tags"
    // The term ("news" for tags/news/_index.md); none for the list of the taxonomy's terms.
    std::optional<std::string> term;
};

// The folder of the tags page that the import writes when pages have tags.
inline constexpr std::string_view TAGS_FOLDER = "tags";
// Where a page of the content folder of a taxonomy stands (the tags folder counts where any
// language has tags: the new site's tags page lists them there); none for any other page.
std::optional<TaxonomyPlace> taxonomy_place(const HugoPage& page, const HugoSite& site);
// Whether the page is the author's tags page: the list of the tags folder, written as its index.md.
bool is_tags_page(const HugoPage& page, const HugoSite& site);

// ---- Alias check, dates, page type, image texts

// New address to the page that owns it, of those the new site publishes or Hugo may have rendered;
// the later page wins.
std::map<std::string, std::string> address_owners(std::span<const HugoPage> pages);

struct AliasCheck {
    std::vector<std::string>& seen;
    const std::map<std::string, std::string>& address_owners;
    std::string_view own_address;
    // The page's address on Hugo's site, where the import writes a redirect when the page moved.
    std::string_view old_address;
    std::vector<std::string>& problems;
    std::string_view source_path;
    // The owners of `address_owners` the new site keeps back, by source path: nothing is at their addresses.
    const std::set<std::string>* kept_back_owners = nullptr;
};

// Whether the page keeps the alias.
bool filter_alias(AliasCheck& check, const std::string& alias);
// ---- Dates

// A text as Hugo's date parser reads it, in the forms it tries in its order: RFC 3339, ISO 8601
// with a space and with zones in several forms, RFC 1123, RFC 822, RFC 850, Go's and Unix's
// formats, 02 Jan 2006 and times of day alone.
std::optional<HugoTime> hugo_text_time(std::string_view text);
// A front matter value as Hugo reads it for a date: a text as above, an integer as Unix seconds,
// a TOML date-time as TOML reads it; none for any other value.
std::optional<HugoTime> hugo_time(const HugoValue& value);
// A front matter value that may be a date Hugo read in a way the import can't follow: why; none
// when the import reads it as Hugo does (whether or not as a date).
std::optional<std::string> unreadable_time(const HugoValue& value);
// The date and time a time shows, as the new front matter writes it; none outside years 0-9999.
std::optional<DateValue> shown_date(const HugoTime& time);
// The instant of a time whose clock without an offset is in `zone` (empty for UTC); none when the
// time-zone database doesn't know the zone.
std::optional<Instant> time_instant(const HugoTime& time, std::string_view zone);
// The time with the offset `zone` has at its clock when it has none (the site's zone, which the
// new site doesn't know); as it is when the zone is empty or unknown.
HugoTime with_zone_offset(const HugoTime& time, std::string_view zone);
// Whether the time is Go's zero time, 0001-01-01 00:00:00 UTC, which Hugo takes for no date.
bool is_zero_time(const HugoTime& time, std::string_view zone);
// The date and the slug Hugo takes from a file name beginning with YYYY-MM-DD: the page's name,
// which for a page bundle or a section is its folder's.
std::optional<std::pair<HugoTime, std::string>> filename_date(std::string_view base_name);
// The [frontmatter] settings, :default expanded and the other keys of each date added.
HugoDateSources date_sources(const HugoValue* frontmatter);
// Whether a front matter key (lower-cased) is one Hugo takes a date from.
bool is_date_key(const HugoSite& site, std::string_view lower_key);
// The text of a `date` or `lastmod` entry that Hugo couldn't read and ignored, so the new front
// matter has no date line for it; none for any other entry.
const std::string* ignored_date(const HugoEntry& entry);
// The date text that gives the new page's published date: `date`, else `publishdate`; none when
// neither reads as a date.
const std::string* published_date_text(const HugoValue& front_matter);
// The page's Hugo type: the first "type" entry when it is non-empty text.
std::optional<std::string> find_key_ci(const HugoValue& front_matter);
std::optional<std::string> caption_line_items(const std::string& image_text, std::span<const std::string> sources);
std::vector<std::string> caption_lines(const std::map<std::string, std::vector<std::string>>& caption_images);

// ---- Layouts

inline constexpr std::string_view VELN_SHORTCODE_NAMES[] = {"img", "comment", "inc", "listzips", "tag"};

// The next author's shortcode name, from `next_name` on, that one of the shortcode folders defines;
// `next_name` moves past it.
std::optional<std::string_view> find_veln_shortcode(std::span<const std::filesystem::path> folders,
                                                    std::size_t& next_name);
// The site's folder or file first, then the same below every theme, themes sorted by path.
std::vector<std::filesystem::path> layout_candidates(const std::filesystem::path& site_folder, std::string_view below);
// The comment service's address from the first single.html that embeds one with URL-safe
// characters only.
std::optional<std::string> find_comment_address(const std::filesystem::path& site_folder);
std::vector<std::pair<std::string, std::string>> params_key_uses(std::string_view template_text);
std::vector<std::pair<std::string, std::string>> scan_layout_params(const std::filesystem::path& site_folder);
bool has_search_page(const std::filesystem::path& site_folder);
std::map<std::string, ShortcodeTemplate> shortcode_templates(const std::filesystem::path& site_folder);
LayoutScan scan_layouts(const std::filesystem::path& site_folder);

}  // namespace qel::hugo
