#include "hugo.h"

#include <algorithm>
#include <chrono>
#include <set>

#include <fmt/format.h>

#include "goregex.h"
#include "htmlscan.h"
#include "hugo_bundle_languages.h"
#include "hugo_bundles.h"
#include "hugo_duplicates.h"
#include "hugo_front_matter.h"
#include "hugo_glob.h"
#include "hugo_import.h"
#include "hugo_mounts.h"
#include "hugo_unread_languages.h"
#include "paths.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

struct Walk {
    const fs::path& tree;
    // How a note names the tree: "the Hugo site", "public/".
    std::string_view tree_name;
    std::vector<std::string>& list;
    std::vector<std::string>* left_out;
    // The hidden entries not walked, folders with a '/' after them.
    std::vector<std::string>* hidden;
    // Where the folders being walked resolve to, outermost first: a folder met again below
    // itself is a link cycle.
    std::vector<fs::path> chain;
};

}  // namespace

std::optional<std::string_view> special_file_kind(const fs::path& path) {
    std::error_code error;
    switch (fs::status(path, error).type()) {
        case fs::file_type::fifo:
            return "a named pipe";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        default:
            return std::nullopt;
    }
}

namespace {

// `prefix` is the path of `folder` below the walk's root, with a '/' after it.
void walk_below(Walk& walk, const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::string relative = prefix + name;
        if (name.starts_with('.') && name != ".well-known") {
            std::error_code kind_error;
            if (walk.hidden) walk.hidden->push_back(text::valid_utf8(entry.is_directory(kind_error) ? relative + "/" : relative));
            continue;
        }
        // qel publishes such a name with U+FFFD in place of its bytes, at another address; the
        // file is named, not copied, so it can't stop the import.
        if (!text::is_valid_utf8(name)) {
            if (walk.left_out) {
                walk.left_out->push_back(text::escape_controls(relative) + ": a name that isn't UTF-8, which qel can't publish as it is");
            }
            continue;
        }
        fs::path target = walk.chain.back() / entry.path().filename();
        std::error_code status_error;
        if (entry.is_symlink(status_error)) {
            target = fs::canonical(entry.path(), status_error);
            if (status_error || !lies_inside(walk.tree, target)) {
                if (walk.left_out) {
                    walk.left_out->push_back(status_error ? ::fmt::format("{}: a link that leads nowhere", relative)
                                                          : ::fmt::format("{}: a link out of {}", relative, walk.tree_name));
                }
                continue;
            }
        }
        if (const std::optional<std::string_view> kind = special_file_kind(entry.path())) {
            if (walk.left_out) walk.left_out->push_back(::fmt::format("{}: {}, not a file qel can copy", relative, *kind));
        } else if (!entry.is_directory(status_error) || status_error) {
            walk.list.push_back(std::move(relative));
        } else if (std::find(walk.chain.begin(), walk.chain.end(), target) == walk.chain.end()) {
            walk.chain.push_back(std::move(target));
            walk_below(walk, entry.path(), relative + "/");
            walk.chain.pop_back();
        }
    }
}

}  // namespace

void walk_folder(const fs::path& root, const fs::path& folder, std::vector<std::string>& list, const fs::path& tree,
                 std::vector<std::string>* left_out, std::vector<std::string>* hidden, std::string_view tree_name) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error || !lies_inside(tree, canonical)) return;
    std::string prefix = paths::slash_path(root, folder);
    if (!prefix.empty()) prefix += '/';
    Walk walk{tree, tree_name, list, left_out, hidden, {std::move(canonical)}};
    walk_below(walk, folder, prefix);
}

namespace {

// The endings of the files Hugo 0.111 makes pages of, and what each holds.
constexpr std::pair<std::string_view, ContentFormat> PAGE_ENDINGS[] = {
    {".md", ContentFormat::markdown},       {".markdown", ContentFormat::markdown}, {".mdown", ContentFormat::markdown},
    {".html", ContentFormat::html},         {".htm", ContentFormat::html},          {".adoc", ContentFormat::asciidoc},
    {".asciidoc", ContentFormat::asciidoc}, {".ad", ContentFormat::asciidoc},       {".org", ContentFormat::org},
    {".pandoc", ContentFormat::pandoc},     {".pdc", ContentFormat::pandoc},        {".rst", ContentFormat::rst},
};

}  // namespace

std::string_view content_stem(std::string_view path) {
    const std::string_view name = last_segment(path);
    return name.substr(0, name.rfind('.'));
}

bool hugo_ignores_name(std::string_view name) {
    return !name.empty() && (name.front() == '.' || name.front() == '#' || name.back() == '~');
}

ContentFormat content_format(std::string_view path) {
    const std::string_view name = last_segment(path);
    for (const auto& [ending, format] : PAGE_ENDINGS) {
        if (name.ends_with(ending)) return format;
    }
    return ContentFormat::none;
}

ContentFormat content_file_format(const fs::path& folder, std::string_view path) {
    const ContentFormat format = content_format(path);
    if (format != ContentFormat::html) return format;
    // Hugo publishes an HTML file that begins with a tag as it is, at its own address.
    const std::string text = read_text_or_empty(folder / path);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '<' ? ContentFormat::none : format;
}

std::string_view format_name(ContentFormat format) {
    switch (format) {
        case ContentFormat::markdown:
            return "a Markdown file";
        case ContentFormat::html:
            return "an HTML page";
        case ContentFormat::asciidoc:
            return "an AsciiDoc page";
        case ContentFormat::org:
            return "an Org page";
        case ContentFormat::pandoc:
            return "a Pandoc page";
        case ContentFormat::rst:
            return "a reStructuredText page";
        case ContentFormat::none:
            break;
    }
    return "a file";
}

bool is_site_language(const LanguageContext& languages, std::string_view code) {
    return code == languages.default_language || std::ranges::find(languages.site_languages, code) != languages.site_languages.end();
}

LanguageSplit split_language_suffix(const LanguageContext& languages, std::string_view stem) {
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos) return {std::string(stem), std::nullopt};
    const std::string_view suffix = stem.substr(dot + 1);
    if (!is_site_language(languages, suffix)) {
        // Hugo takes any index.* or _index.* file for the page of its folder.
        for (std::string_view index : {"index", "_index"}) {
            if (stem.starts_with(index) && stem[index.size()] == '.') return {std::string(index), std::nullopt};
        }
        return {std::string(stem), std::nullopt};
    }
    if (suffix == languages.default_language) return {std::string(stem.substr(0, dot)), std::nullopt};
    return {std::string(stem.substr(0, dot)), std::string(suffix)};
}

fs::path language_index_name(const fs::path& new_content_folder, const HugoPage& page) {
    const fs::path folder = page.new_folder.empty() ? new_content_folder : new_content_folder / page.new_folder;
    const bool language_file = page.file_lang && page.language_place != LanguagePlace::main_file;
    return folder / (language_file ? ::fmt::format("index.{}.md", *page.file_lang) : std::string("index.md"));
}

namespace {

// Latin-1 text as UTF-8; none when a byte is a control character other than tab, line feed, form
// feed and carriage return, as in a binary file or text in another encoding.
std::optional<std::string> latin1_to_utf8(std::string_view text) {
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || (c >= 0x7F && c < 0xA0);
        if (control) return std::nullopt;
        textutil::append_utf8(out, c);
    }
    return out;
}

// For dates Hugo takes from the file's time.
std::optional<Instant> modification_time(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return date::instant_at(std::chrono::file_clock::to_sys(time).time_since_epoch());
}

// What Hugo's ignoreFiles did with the files of the content folder, as far as qel can tell.
struct IgnoreFilesCheck {
    // The files a pattern qel can't match may name, each with the pattern.
    std::map<std::string, std::string> doubtful;
};

// Once the patterns' shared budget is spent, none is matched any more; one note says so.
void give_up_every_pattern(std::vector<std::pair<std::string, std::optional<goregex::Regex>>>& patterns, std::string_view path,
                           ImportReport& report) {
    report.problems.push_back(text::escape_controls(::fmt::format(
        "ignoreFiles: qel gave up matching its {} patterns on {}, as together they took more time than qel gives them; from "
        "there on, pages they may name are imported as drafts and other files left out",
        patterns.size(), path)));
    for (auto& [pattern, regex] : patterns) regex.reset();
}

// The page bundle that holds a file of the content folder: the whole folder where an index file at
// its top makes it one bundle.
std::optional<std::string> holding_bundle(std::span<const std::string> bundles, std::string_view path) {
    if (std::ranges::binary_search(bundles, std::string())) return std::string();
    return enclosing_bundle(bundles, path);
}

// The texts Hugo matches ignoreFiles against for a file of the content folder, below `content`:
// each folder the file lies in, then the file. Of a page bundle's subfolder Hugo matches only the
// subfolder itself, taking the files below it with the bundle as they are.
std::vector<std::string> ignore_subjects(std::string_view content, std::string_view path, std::span<const std::string> bundles) {
    const std::optional<std::string> bundle = holding_bundle(bundles, path);
    const std::size_t below_bundle = !bundle           ? std::string_view::npos
                                     : bundle->empty() ? path.find('/')
                                                       : path.find('/', bundle->size() + 1);
    std::vector<std::string> subjects;
    const auto add = [&](std::string_view below) {
        subjects.push_back(::fmt::format("{}{}{}", content, content.ends_with('/') ? "" : "/", below));
    };
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        add(path.substr(0, slash));
        if (slash == below_bundle) return subjects;
    }
    add(path);
    return subjects;
}

// Takes the files ignoreFiles names, by their own paths or their folders', out of the walk, each
// with a note. A pattern ICU's matcher gives up on is matched no more: like one qel can't carry
// over, it may name any file after that. All the patterns share one budget, so that a long list
// costs no more than one pattern.
IgnoreFilesCheck leave_out_ignored_files(const HugoFolder& hugo, std::vector<std::string>& walk, const SectionFolders& sections_elsewhere,
                                         ImportReport& report) {
    std::vector<std::pair<std::string, std::optional<goregex::Regex>>> patterns;
    for (const std::string& pattern : hugo.site.ignore_files) patterns.emplace_back(pattern, goregex::Regex::compile(pattern));
    IgnoreFilesCheck check;
    if (patterns.empty()) return check;
    goregex::StepBudget budget;
    // Hugo matches the path of the file on disk.
    const std::string content = (hugo.folder / hugo.site.content_dir).lexically_normal().generic_string();
    const LanguageContext languages{hugo.site.site_languages, hugo.site.default_language};
    std::vector<std::string> page_files;
    for (const std::string& path : walk) {
        if (content_format(path) != ContentFormat::none) page_files.push_back(path);
    }
    // What each subject matched: the pattern that names it, or the first one qel can't tell of.
    struct Outcome {
        const std::string* ignored_by = nullptr;
        const std::string* unmatched = nullptr;
    };
    std::map<std::string, Outcome, std::less<>> outcomes;
    const auto outcome_of = [&](const std::string& subject, std::string_view path) {
        if (const auto known = outcomes.find(subject); known != outcomes.end()) return known->second;
        Outcome outcome;
        for (auto& [pattern, regex] : patterns) {
            const std::optional<bool> match = regex ? regex->search(subject, budget) : std::nullopt;
            if (match == true) {
                outcome.ignored_by = &pattern;
                break;
            }
            if (!match && regex && budget.spent() && patterns.size() > 1) give_up_every_pattern(patterns, path, report);
            if (!match && regex) {
                report.problems.push_back(text::escape_controls(::fmt::format(
                    "ignoreFiles '{}': qel gave up matching it on {}; from there on, pages it may name are imported as drafts and other "
                    "files left out", pattern, path)));
                regex.reset();
            }
            if (!match && !outcome.unmatched) outcome.unmatched = &pattern;
        }
        return outcomes.emplace(subject, outcome).first->second;
    };
    const auto ignored = [&](const std::string& path, std::span<const std::string> bundles) {
        return std::ranges::any_of(ignore_subjects(content, path, bundles),
                                   [&](const std::string& subject) { return outcome_of(subject, path).ignored_by != nullptr; });
    };
    // A folder whose every index file Hugo ignored is no page bundle, and what lies below it is
    // matched file by file. A bundle's folder comes before those below it, whose index files are
    // matched as the bundles above them leave them.
    std::vector<std::string> bundles;
    for (std::string& folder : bundle_folders(page_files, languages, sections_elsewhere)) {
        const bool kept = std::ranges::any_of(page_files, [&](const std::string& path) {
            return folder_of(path) == folder && split_language_suffix(languages, content_stem(path)).base == "index" && !ignored(path, bundles);
        });
        if (kept) bundles.push_back(std::move(folder));
    }
    std::erase_if(walk, [&](const std::string& path) {
        const std::string* unmatched = nullptr;
        for (const std::string& subject : ignore_subjects(content, path, bundles)) {
            const Outcome outcome = outcome_of(subject, path);
            if (outcome.ignored_by) {
                report.skipped.push_back(
                    text::escape_controls(::fmt::format("{}: Hugo ignored it (ignoreFiles '{}')", path, *outcome.ignored_by)));
                return true;
            }
            if (!unmatched) unmatched = outcome.unmatched;
        }
        if (unmatched) check.doubtful.emplace(path, *unmatched);
        return false;
    });
    return check;
}

// Hugo ignores names that begin with '#' or '.' or end with '~' in a page bundle's own folder and
// above it, but publishes every file of the folders below it, whatever their names.
bool published_whatever_its_name(std::span<const std::string> bundles, std::string_view path) {
    const std::optional<std::string> bundle = holding_bundle(bundles, path);
    if (!bundle) return false;
    const std::vector<std::string_view> segments = split_segments(path);
    const std::size_t first_below = split_segments(*bundle).size() + 1;
    for (std::size_t index = 0; index < std::min(first_below, segments.size()); ++index) {
        if (hugo_ignores_name(segments[index])) return false;
    }
    return true;
}

// The page bundles as the names of their page files make them, before the files are read.
std::vector<std::string> bundles_by_names(std::span<const std::string> walk, const LanguageContext& languages,
                                          const SectionFolders& sections_elsewhere) {
    std::vector<std::string> page_files;
    std::ranges::copy_if(walk, std::back_inserter(page_files), [](const std::string& path) {
        return std::ranges::none_of(split_segments(path), hugo_ignores_name) && content_format(path) != ContentFormat::none;
    });
    std::vector<std::string> bundles = bundle_folders(page_files, languages, sections_elsewhere);
    if (std::ranges::binary_search(bundles, std::string())) bundles = {std::string()};
    return bundles;
}

// Takes the files out of the walk whose names Hugo passes over, or whose folders' names, each with a
// note: an editor's autosave (#notes.md#), its backup (notes.md~) and hidden names such as
// .well-known, which Hugo publishes only from static folders. Those it published in folders below
// a page bundle's stay, unless qel never publishes them by their names: then, as the hidden
// entries the walk passed over there, they get a line that says so.
void leave_out_ignored_names(std::vector<std::string>& walk, std::span<const std::string> hidden, const LanguageContext& languages,
                             const SectionFolders& sections_elsewhere, ImportReport& report) {
    const std::vector<std::string> bundles = bundles_by_names(walk, languages, sections_elsewhere);
    std::erase_if(walk, [&](const std::string& path) {
        if (std::ranges::none_of(split_segments(path), hugo_ignores_name)) return false;
        if (!published_whatever_its_name(bundles, path)) {
            report.skipped.push_back(
                text::escape_controls(::fmt::format("{}: Hugo ignores names that begin with '#' or '.' or end with '~'", path)));
            return true;
        }
        if (!is_editor_junk(last_segment(path))) return false;
        report.skipped.push_back(unserved_file_note(path));
        return true;
    });
    for (const std::string& entry : hidden) {
        if (published_whatever_its_name(bundles, entry)) report.skipped.push_back(unserved_file_note(entry));
    }
}

// The line of an HTML page whose markup key names Markdown: Hugo read it as Markdown, which leaves
// out its HTML unless the site allows raw HTML. None for any other page.
std::optional<std::string> html_read_as_markdown(const HugoPage& page, const HugoSite& site) {
    if (page.format != ContentFormat::html || site.raw_html) return std::nullopt;
    const std::string* markup = nonempty_text(lookup_ci(page.hugo_front_matter, "markup"));
    if (!markup) return std::nullopt;
    const std::string lower = htmlscan::ascii_lowercase(*markup);
    if (lower != "md" && lower != "markdown" && lower != "mdown" && lower != "goldmark") return std::nullopt;
    return text::escape_controls(::fmt::format(
        "{}: markup {}: Hugo read this HTML page as Markdown, which left out its HTML (\"raw HTML omitted\"): imported as a draft",
        page.source_path, *markup));
}

// Splits the page's front matter off its text and reads it into the page.
void read_front_matter(HugoPage& page, std::string_view text) {
    FrontMatterSplit split = split_front_matter(text);
    page.page_body = std::move(split.body);
    page.body_line = split.body_line;
    page.front_matter_problem = split.problem;
    if (!split.fence) return;
    auto parsed = parse_front_matter(split);
    if (auto* value = std::get_if<HugoValue>(&parsed)) {
        page.hugo_front_matter = std::move(*value);
    } else {
        page.front_matter_problem = ::fmt::format("front matter can't be read: {}", std::get<std::string>(parsed));
    }
}

// Reads the front matter of a page file the import only decides, not converts.
void read_page_file(HugoPage& page, const fs::path& file) {
    auto read = read_text_file(file);
    if (auto* text = std::get_if<0>(&read); text && text::is_valid_utf8(*text)) {
        read_front_matter(page, *text);
    } else {
        page.front_matter_problem = "its file can't be read as UTF-8 text";
    }
}

BundleLanguages bundle_languages(std::span<const std::string> page_files, const LanguageContext& languages,
                                 std::span<const std::string> bundles) {
    BundleLanguages found;
    for (const std::string& path : page_files) {
        const std::string_view folder = folder_of(path);
        const LanguageSplit name = page_name_split(languages, path, bundles);
        if (name.base == "index" && std::ranges::binary_search(bundles, folder)) {
            found[std::string(folder)].insert(name.lang.value_or(std::string(languages.default_language)));
        }
    }
    return found;
}

// The outermost page bundle around `folder` that has a page in `language`. Hugo's bundles are each
// language's own: an index file of another language inside one makes a bundle of its own.
std::optional<std::string> enclosing_bundle_in(const BundleLanguages& bundles, std::string_view folder, std::string_view language) {
    for (std::size_t slash = folder.find('/'); slash != std::string_view::npos; slash = folder.find('/', slash + 1)) {
        const auto bundle = bundles.find(folder.substr(0, slash));
        if (bundle != bundles.end() && bundle->second.contains(std::string(language))) return bundle->first;
    }
    return std::nullopt;
}

// The page bundle a page file gives a version in its language, which the bundle has no index file
// of: Hugo made one of its index page when it reached the file, beside the index file or anywhere
// below (but an index or _index file of a subfolder, and a file inside a bundle of its own language).
std::optional<std::string> bundle_given_language_by(std::string_view path, std::string_view base, const std::string& language,
                                                    std::span<const std::string> bundles, const BundleLanguages& languages_of) {
    if (base == "index") return std::nullopt;
    if (const auto bundle = languages_of.find(folder_of(path)); bundle != languages_of.end()) {
        if (bundle->second.contains(language)) return std::nullopt;
        return bundle->first;
    }
    const std::optional<std::string> outer = enclosing_bundle(bundles, path);
    if (base == "_index" || !outer || enclosing_bundle_in(languages_of, path, language)) return std::nullopt;
    return outer;
}

// Gives the page its kind, name, section and bundle, or the reason it is not imported.
std::optional<std::string> classify_page(HugoPage& page, std::string_view base, std::span<const std::string> bundles,
                                         const BundleLanguages& languages_of, std::string_view language) {
    const std::string_view folder = folder_of(page.source_path);
    if (base == "index" && !folder.empty()) {
        if (auto outer = enclosing_bundle_in(languages_of, folder, language)) {
            return ::fmt::format("{}: a page inside the page bundle {}/; Hugo didn't publish it either",
                                 page.source_path, *outer);
        }
        if (!std::ranges::binary_search(bundles, folder)) {
            // Beside an _index file the folder is a section, and index.md one of its pages.
            page.page_name = std::string(base);
            page.section_folder = std::string(folder);
            return std::nullopt;
        }
        page.page_name = std::string(last_segment(folder));
        page.section_folder = std::string(folder_of(folder));
        page.bundle_folder = std::string(folder);
    } else if (base == "index" && !std::ranges::binary_search(bundles, folder)) {
        // An _index file at the top, in this content folder or another language's, makes the top
        // a section for Hugo, and index.md an ordinary page of it, written where the front page is.
        page.page_name = std::string(base);
    } else if (base == "index" || base == "_index") {
        page.page_kind = folder.empty() ? HugoPageKind::home : HugoPageKind::list_page;
        page.page_name = std::string(last_segment(folder));
        page.section_folder = std::string(folder);
    } else {
        if (auto bundle = enclosing_bundle(bundles, page.source_path)) {
            return ::fmt::format("{}: {} inside the page bundle {}/", page.source_path, format_name(page.format), *bundle);
        }
        page.page_name = std::string(base);
        page.section_folder = std::string(folder);
    }
    return std::nullopt;
}

// The pages of the content folders qel doesn't read, their front matter read as Hugo read it; a
// page inside a page bundle is none of Hugo's.
std::vector<HugoPage> read_unread_pages(const HugoFolder& hugo, const LanguageContext& languages, const OtherLanguagePages& other) {
    std::vector<std::string> bundles;
    for (const auto& entry : other.page_files) {
        const std::string& path = std::get<1>(entry);
        // Beside an _index file the folder is a section, and index.md one of its pages.
        const bool section = other.sections.contains(folder_of(path));
        if (split_language_suffix(languages, content_stem(path)).base == "index" && !section) bundles.emplace_back(folder_of(path));
    }
    std::ranges::sort(bundles);
    std::vector<HugoPage> pages;
    for (const auto& [folder, path, language] : other.page_files) {
        const fs::path content = hugo.folder / folder;
        HugoPage page;
        page.source_path = path;
        page.format = content_file_format(content, path);
        page.theme_content = folder;
        if (language != languages.default_language) page.file_lang = language;
        if (classify_page(page, split_language_suffix(languages, content_stem(path)).base, bundles, {}, {})) continue;
        read_page_file(page, content / path);
        pages.push_back(std::move(page));
    }
    find_page_dates(pages, hugo.site);
    return pages;
}

// The index or _index page of each language a front page bundle lacks that Hugo made that
// language's page of the bundle, read for its terms.
std::vector<HugoPage> read_front_page_language_pages(const fs::path& content, const std::set<std::string>& front_page_languages,
                                                     std::span<const std::string> page_files, const HugoSite& site) {
    const LanguageContext languages{site.site_languages, site.default_language};
    std::vector<HugoPage> pages;
    for (const auto& [language, path] : front_page_language_pages(front_page_languages, page_files, site)) {
        HugoPage& page = pages.emplace_back();
        page.source_path = path;
        page.format = content_file_format(content, path);
        if (language != site.default_language) page.file_lang = language;
        classify_page(page, split_language_suffix(languages, content_stem(path)).base, {}, {}, {});
        read_page_file(page, content / path);
    }
    find_page_dates(pages, site);
    return pages;
}

// A section's page file the import can't read, and why.
struct UnreadSection {
    std::string path;
    std::string why;
};

bool is_section_file(const LanguageContext& languages, std::string_view path) {
    return content_format(path) != ContentFormat::none && split_language_suffix(languages, content_stem(path)).base == "_index";
}

// A section's page file the import can't read (its permissions, a link out of the site or to
// nowhere) may have kept back everything below it with its draft key or cascade. It stays among
// the pages read only for what Hugo made of them, its front matter unread, which keeps back the
// pages below it; the files of its folder, which Hugo publishes with it, are left out. Hugo
// publishes the files of the folders below as they are.
void keep_unread_sections(std::span<const UnreadSection> sections, ContentFiles& files, ImportReport& report) {
    for (const UnreadSection& section : sections) {
        HugoPage page;
        page.source_path = section.path;
        page.format = content_format(section.path);
        classify_page(page, "_index", {}, {}, {});
        page.front_matter_problem = section.why;
        files.unconverted_pages.push_back(std::move(page));
        const std::string folder(folder_of(section.path));
        std::vector<std::string> own;
        std::erase_if(files.loose_files, [&](const std::string& file) {
            const bool inside = folder_of(file) == folder;
            if (inside) own.push_back(file);
            return inside;
        });
        if (own.empty()) continue;
        report.skipped.push_back(text::escape_controls(::fmt::format(
            "{}: left out, files of the section of {}, which qel can't read ({}); Hugo may have kept them back with it", ::fmt::join(own, ", "),
            section.path, section.why)));
    }
}

// A page file of a theme's content folder.
struct ThemePageFile {
    // The folder below the site it is mounted from: themes/t/content.
    std::string content;
    std::string path;
    ContentFormat format = ContentFormat::none;
};

// The page files of the themes' content mounts, theme by theme as Hugo collects them, each mount's
// in byte order, without the names Hugo passes over or the mount's filters leave out. A mount
// below the content, or of one language, stands for no page qel reads.
std::vector<ThemePageFile> theme_page_files(const HugoFolder& hugo) {
    std::vector<ThemePageFile> files;
    for (const std::string& theme : hugo.site.themes) {
        for (const HugoMount& mount : theme_mounts(hugo, theme, "content")) {
            const fs::path content = hugo.folder / mount.source;
            if (!mounted_below(mount).empty() || mount.lang || !is_folder(content)) continue;
            const std::optional<HugoFileFilter> filter = HugoFileFilter::compile(mount.include_files, mount.exclude_files);
            std::vector<std::string> walk;
            walk_folder(content, content, walk, hugo.folder);
            std::ranges::sort(walk);
            for (std::string& path : walk) {
                if (std::ranges::any_of(split_segments(path), hugo_ignores_name) || (filter && !filter->lets_through(path))) continue;
                const ContentFormat format = content_file_format(content, path);
                if (format != ContentFormat::none) files.push_back({mount.source, std::move(path), format});
            }
        }
    }
    return files;
}

// A theme's section page stands for the site's section where the site has no page of that
// language for it, the first theme's before the others': Hugo keeps back what lies below it when
// it is a draft, and its cascade reaches the pages below. `page_files` are the site's.
void add_theme_sections(const HugoFolder& hugo, const LanguageContext& languages, std::span<const std::string> page_files,
                        std::span<const ThemePageFile> theme_files, ContentFiles& files) {
    std::set<std::pair<std::string, std::optional<std::string>>> taken;
    for (const std::string& path : page_files) {
        const LanguageSplit name = split_language_suffix(languages, content_stem(path));
        const bool front_page = name.base == "index" && folder_of(path).empty();
        if (name.base == "_index" || front_page) taken.emplace(folder_of(path), name.lang);
    }
    for (const ThemePageFile& file : theme_files) {
        const LanguageSplit name = split_language_suffix(languages, content_stem(file.path));
        if (name.base != "_index" || !taken.emplace(folder_of(file.path), name.lang).second) continue;
        HugoPage& page = files.unconverted_pages.emplace_back();
        page.source_path = file.path;
        page.format = file.format;
        page.theme_content = file.content;
        page.file_lang = name.lang;
        classify_page(page, name.base, {}, {}, {});
        read_page_file(page, hugo.folder / file.content / file.path);
    }
}

// A theme's own pages, which Hugo merges into the site's content where the site has no file at
// the same path, the first theme's before the others': read only for what Hugo made of them, as
// Hugo's old public/ holds those it published. Its section pages are add_theme_sections', and its
// front page, which would make the whole content one bundle, is left out. `page_files` are the
// site's.
std::vector<HugoPage> read_theme_pages(const HugoFolder& hugo, const LanguageContext& languages, std::span<const std::string> page_files,
                                       std::span<const ThemePageFile> theme_files, const SectionFolders& sections_elsewhere) {
    std::set<std::string, std::less<>> taken(page_files.begin(), page_files.end());
    std::vector<std::string> all_page_files(page_files.begin(), page_files.end());
    std::vector<const ThemePageFile*> read;
    for (const ThemePageFile& file : theme_files) {
        if (!taken.insert(file.path).second) continue;
        all_page_files.push_back(file.path);
        read.push_back(&file);
    }
    const std::vector<std::string> bundles = bundle_folders(all_page_files, languages, sections_elsewhere);
    std::vector<HugoPage> pages;
    for (const ThemePageFile* theme_file : read) {
        const ThemePageFile& file = *theme_file;
        const LanguageSplit name = page_name_split(languages, file.path, bundles);
        if (name.base == "_index" || (name.base == "index" && folder_of(file.path).empty())) continue;
        HugoPage page;
        page.source_path = file.path;
        page.format = file.format;
        page.theme_content = file.content;
        page.file_lang = name.lang;
        if (classify_page(page, name.base, bundles, {}, {})) continue;
        read_page_file(page, hugo.folder / file.content / file.path);
        page.file_modified = modification_time(hugo.folder / file.content / file.path);
        pages.push_back(std::move(page));
    }
    find_page_dates(pages, hugo.site);
    return pages;
}

}  // namespace

std::string shown_source(const HugoSite& site, const HugoPage& page) {
    return ::fmt::format("{}/{}", page.theme_content.value_or(site.content_dir), page.source_path);
}

void with_unconverted_pages(ContentFiles& files, const std::function<void(std::vector<HugoPage>&)>& step) {
    const auto converted = static_cast<std::ptrdiff_t>(files.pages.size());
    std::ranges::move(files.unconverted_pages, std::back_inserter(files.pages));
    step(files.pages);
    files.unconverted_pages.assign(std::make_move_iterator(files.pages.begin() + converted), std::make_move_iterator(files.pages.end()));
    files.pages.erase(files.pages.begin() + converted, files.pages.end());
}

ContentFiles read_content_pages(const HugoFolder& hugo, ImportReport& report) {
    const fs::path content = hugo.folder / hugo.site.content_dir;
    std::vector<std::string> walk;
    std::vector<std::string> links_left_out;
    std::vector<std::string> hidden;
    walk_folder(content, content, walk, hugo.folder, &links_left_out, &hidden);
    std::ranges::sort(links_left_out);
    const LanguageContext languages{hugo.site.site_languages, hugo.site.default_language};
    std::vector<UnreadSection> unread_sections;
    for (const std::string& line : links_left_out) {
        const std::size_t end = line.rfind(": a link ");
        if (is_section_file(languages, line.substr(0, end))) unread_sections.push_back({line.substr(0, end), line.substr(end + 2)});
    }
    std::ranges::move(links_left_out, std::back_inserter(report.skipped));
    OtherLanguagePages other_languages = name_unread_language_pages(hugo, languages, report);
    std::sort(walk.begin(), walk.end());
    leave_out_ignored_names(walk, hidden, languages, other_languages.sections, report);
    leave_out_unmounted_files(hugo.site, content, walk, report.skipped);
    ContentFiles files;
    const IgnoreFilesCheck ignore_files = leave_out_ignored_files(hugo, walk, other_languages.sections, report);
    std::vector<ContentFormat> formats;
    std::vector<std::string> page_files;
    for (const std::string& path : walk) {
        formats.push_back(content_file_format(content, path));
        if (formats.back() != ContentFormat::none) page_files.push_back(path);
    }
    std::vector<std::string> bundles = bundle_folders(page_files, languages, other_languages.sections);
    // An index page at the top makes the whole content folder one page bundle: Hugo published the
    // front page and every other file as it is, and no other page. One in another language's
    // content folder does so too, as Hugo merges the folders, unless this one has a section page there.
    const auto unread_front_page = other_languages.bundle_index_files.find("");
    const bool own_top_section = std::ranges::any_of(page_files, [&](const std::string& path) {
        return folder_of(path).empty() && split_language_suffix(languages, content_stem(path)).base == "_index";
    });
    const bool front_page_bundle = std::ranges::binary_search(bundles, std::string()) ||
                                   (unread_front_page != other_languages.bundle_index_files.end() && !own_top_section);
    if (front_page_bundle) bundles = {std::string()};
    std::vector<std::string> front_page_files;
    const BundleLanguages languages_of = bundle_languages(page_files, languages, bundles);
    merge_other_language_pages(other_languages, languages_of, files);
    const auto unread = unread_bundles(other_languages, page_files, bundles, languages);
    const auto first_below_unread = first_pages_below_unread_bundles(unread, other_languages, page_files, languages, bundles);
    name_sections_of_unread_pages(other_languages, page_files, languages, hugo.site, report);
    files.unread_list_pages = std::move(other_languages.list_pages);
    files.unread_pages = read_unread_pages(hugo, languages, other_languages);
    add_unread_bundle_versions(first_below_unread, other_languages.bundle_languages, languages, hugo.site, files);
    DuplicatePages duplicates = find_duplicate_pages(page_files, languages, bundles);
    for (auto& [path, bundle] : pages_named_as_unread_bundles(unread, other_languages, page_files, languages, bundles)) {
        duplicates.passed_over.insert_or_assign(path, std::move(bundle));
    }
    std::map<std::string, std::vector<std::string>> files_of_unread_bundles;
    for (std::size_t index = 0; index < walk.size(); ++index) {
        const std::string& path = walk[index];
        const auto doubt = ignore_files.doubtful.find(path);
        const auto* unread_bundle = enclosing_unread_bundle(unread, path);
        if (formats[index] == ContentFormat::none) {
            const std::optional<std::string> bundle = enclosing_bundle(bundles, path);
            if (unread_bundle && !bundle && doubt == ignore_files.doubtful.end()) {
                // Hugo published it only with that bundle's versions, which the new site doesn't have.
                files_of_unread_bundles[unread_bundle->first].push_back(path.substr(unread_bundle->first.size() + 1));
                continue;
            }
            if (unread_bundle) {
                report.problems.push_back(text::escape_controls(::fmt::format(
                    "{}/{}: a file of {} too, as it lies in its folder: where Hugo published that page, it published this file below "
                    "it; the new site doesn't have that page, as qel doesn't read its content folder",
                    hugo.site.content_dir, path, unread_bundle->second)));
            }
            if (doubt != ignore_files.doubtful.end()) {
                report.skipped.push_back(text::escape_controls(::fmt::format(
                    "{}: left out, Hugo may have ignored it (ignoreFiles '{}', which qel can't match as Hugo does)", path, doubt->second)));
            } else if (bundle) {
                files.bundle_files[*bundle].push_back(path.substr(bundle->size() + 1));
            } else if (!hugo.site.undecided_settings.empty()) {
                report.skipped.push_back(
                    text::escape_controls(::fmt::format("{}: left out, Hugo may not have published it (see the settings under Problems)", path)));
            } else {
                files.loose_files.push_back(path);
            }
            continue;
        }
        if (const auto read_instead = duplicates.passed_over.find(path); read_instead != duplicates.passed_over.end()) {
            report.skipped.push_back(text::escape_controls(
                ::fmt::format("{}: Hugo read {} for this page and passed over this file", path, read_instead->second)));
            continue;
        }
        LanguageSplit name = page_name_split(languages, path, bundles);
        if (front_page_bundle && (name.base != "index" || !folder_of(path).empty())) {
            front_page_files.push_back(path);
            continue;
        }
        const bool index_page = name.base == "index" || name.base == "_index";
        const bool came_first = unread_bundle && std::ranges::any_of(first_below_unread.at(unread_bundle->first),
                                                                     [&](const auto& version) { return version.second == path; });
        if (unread_bundle && (index_page ? !came_first : !enclosing_bundle(bundles, path))) {
            report.skipped.push_back(text::escape_controls(
                ::fmt::format("{}: {} inside {}; Hugo didn't publish it either", path, format_name(formats[index]), unread_bundle->second)));
            continue;
        }
        if (unread_bundle && came_first && name.base == "_index") {
            report.skipped.push_back(text::escape_controls(::fmt::format(
                "{}: left out, the first page of its language inside {}: Hugo published it as that bundle's page, not as a section, "
                "which qel can't import as Hugo made it",
                path, unread_bundle->second)));
            continue;
        }
        const std::string language = name.lang.value_or(hugo.site.default_language);
        if (const auto bundle = bundle_given_language_by(path, name.base, language, bundles, languages_of)) {
            note_added_language(files.added_bundle_languages[*bundle], *bundle, language, path);
        }
        HugoPage page;
        page.source_path = path;
        page.format = formats[index];
        const bool convertible = is_convertible(page.format);
        if (!convertible) {
            const std::optional<std::string> inside = classify_page(page, name.base, bundles, languages_of, language);
            report.skipped.push_back(
                inside.value_or(::fmt::format("{}: {}, which qel can't convert: left out", path, format_name(page.format))));
            if (inside) continue;
            if (page.bundle_folder) files.unconverted_bundle_lines.push_back({report.skipped.size() - 1, *page.bundle_folder});
        }
        auto read = read_text_file(content / path);
        if (read.index() == 1) {
            if (convertible) report.skipped.push_back(::fmt::format("{}: can't read: {}", path, std::get<1>(read).message));
            if (is_section_file(languages, path)) unread_sections.push_back({path, "can't read: " + std::get<1>(read).message});
            continue;
        }
        std::string& text = std::get<0>(read);
        if (!text::is_valid_utf8(text)) {
            std::optional<std::string> converted = latin1_to_utf8(text);
            if (!converted) {
                if (convertible) report.skipped.push_back(::fmt::format("{}: neither UTF-8 nor Latin-1 text", path));
                if (is_section_file(languages, path)) unread_sections.push_back({path, "neither UTF-8 nor Latin-1 text"});
                continue;
            }
            if (convertible) report.problems.push_back(::fmt::format("{}: not UTF-8; read as Latin-1 and written as UTF-8", path));
            text = std::move(*converted);
        }
        read_front_matter(page, text);
        page.file_modified = modification_time(content / path);
        page.file_lang = name.lang;
        page.unsure_file = doubt != ignore_files.doubtful.end();
        if (const auto others = duplicates.undecided.find(path); others != duplicates.undecided.end()) {
            // Hugo reads one of them for the page, which one depends on more than qel follows.
            page.unsure_file = true;
            report.problems.push_back(text::escape_controls(::fmt::format(
                "{}: Hugo reads one of this file and {} for one page, and qel can't tell which: imported as a draft", path,
                ::fmt::join(others->second, ", "))));
        }
        if (!convertible) {
            files.unconverted_pages.push_back(std::move(page));
            continue;
        }
        if (auto skipped = classify_page(page, name.base, bundles, languages_of, language)) {
            report.skipped.push_back(std::move(*skipped));
            continue;
        }
        if (auto line = html_read_as_markdown(page, hugo.site)) {
            page.unsure_file = true;
            report.problems.push_back(std::move(*line));
        }
        for (const std::string& line : disagreeing_spellings(page.hugo_front_matter)) {
            report.problems.push_back(text::escape_controls(::fmt::format("{}: {}", path, line)));
        }
        files.pages.push_back(std::move(page));
    }
    for (const auto& [folder, own] : files_of_unread_bundles) {
        leave_out_files_of_unread_bundle(folder, own, other_languages.bundle_languages.at(folder), first_below_unread.at(folder),
                                         unread.at(folder), hugo.site, report);
    }
    name_files_of_unread_bundle_versions(other_languages, languages_of, files.bundle_files, hugo.site, report);
    name_unread_files_of_read_bundles(other_languages, bundles, languages_of, files, hugo.site, report);
    std::vector<std::string> pages_of_other_languages;
    if (front_page_bundle) {
        std::set<std::string> front_page_languages;
        for (const std::string& path : page_files) {
            const LanguageSplit name = page_name_split(languages, path, bundles);
            if (folder_of(path).empty() && name.base == "index") front_page_languages.insert(name.lang.value_or(hugo.site.default_language));
        }
        // Without a front page here, Hugo made the other folder's front page the front page of
        // every language, its files below each.
        if (!front_page_languages.empty()) {
            pages_of_other_languages =
                name_front_page_files_of_other_languages(content, front_page_languages, page_files, files.loose_files, hugo.site, report);
            for (auto& [language, path] : front_page_copies(front_page_languages, page_files, hugo.site)) {
                files.added_bundle_languages[""].emplace(language, std::move(path));
            }
            files.front_page_language_pages = read_front_page_language_pages(content, front_page_languages, page_files, hugo.site);
        }
        if (const auto unread_versions = other_languages.bundle_languages.find(""); unread_versions != other_languages.bundle_languages.end()) {
            const UnreadVersions versions = versions_besides(unread_versions->second, front_page_languages);
            name_bundle_files_of_unread_versions("", files.loose_files, versions, hugo.site, report);
            if (front_page_languages.empty()) files.unread_front_page = front_page_of_other_folder(versions, page_files, hugo.site);
        }
    }
    keep_unread_sections(unread_sections, files, report);
    const std::vector<ThemePageFile> theme_files = theme_page_files(hugo);
    add_theme_sections(hugo, languages, page_files, theme_files, files);
    files.theme_pages = read_theme_pages(hugo, languages, page_files, theme_files, other_languages.sections);
    if (!front_page_files.empty()) {
        const auto front_page = std::ranges::find_if(page_files, [&](const std::string& path) {
            return folder_of(path).empty() && split_language_suffix(languages, content_stem(path)).base == "index";
        });
        const std::string pages_left_out = ::fmt::format("{} not imported ({})", counted(front_page_files.size(), "page", "pages"),
                                                         line_of_entries(front_page_files));
        if (front_page != page_files.end()) {
            // Hugo made the first index or _index page it read in a language the front page lacks
            // that language's page of the bundle.
            const std::string other_pages =
                pages_of_other_languages.empty()
                    ? std::string("no other page, and the other files only as files of this one")
                    : ::fmt::format("no other page but {}, the first of a language it lacks, and the other files only as files of these",
                                    line_of_entries(pages_of_other_languages));
            report.problems.push_back(text::escape_controls(::fmt::format(
                "{0}/{1}: this front page makes the whole of {0}/ one page bundle, so Hugo published {3}: "
                "{2}; rename it to _{1} in the Hugo site and import again to import them",
                hugo.site.content_dir, *front_page, pages_left_out, other_pages)));
        } else {
            std::set<std::string> front_page_languages;
            for (const auto& version : other_languages.bundle_languages.at("")) front_page_languages.insert(version.first);
            const std::vector<std::string> made = pages_made_in_other_languages(front_page_languages, page_files, hugo.site);
            report.problems.push_back(text::escape_controls(::fmt::format(
                "{0}: this front page makes the whole of {1}/ one page bundle too, as Hugo merges the content folders of all languages, so Hugo "
                "published no page of {1}/{4}, and its other files only as files of {5}: {2}; rename it to _index{3} in the Hugo site "
                "and import again to import them",
                unread_front_page->second, hugo.site.content_dir, pages_left_out, fs::path(unread_front_page->second).extension().string(),
                made.empty() ? std::string() : ::fmt::format(" but {}", ::fmt::join(made, ", and ")), made.empty() ? "that front page" : "these")));
        }
    }
    with_unconverted_pages(files, [&](std::vector<HugoPage>& pages) {
        for (std::string& line : find_page_dates(pages, hugo.site)) report.problems.push_back(std::move(line));
    });
    return files;
}

}  // namespace qel::hugo
