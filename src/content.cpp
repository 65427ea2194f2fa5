#include "content.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <type_traits>

#include "build_workers.h"
#include "glob.h"
#include "markdown.h"
#include "paths.h"
#include "text.h"

namespace qel {

ModifiedTime time_of(const struct timespec& stamp) {
    auto since_epoch = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    return ModifiedTime(std::chrono::duration_cast<ModifiedTime::duration>(since_epoch));
}

}  // namespace qel

namespace qel::content {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view MAIN_PAGE = "index.md";
// Enough to tell "+++\r\n" from anything else.
constexpr std::size_t PEEK_BYTES = 5;

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

bool is_ascii_alnum(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A primary language of 2 or 3 lower-case letters, then optionally '-' and 2 to 8 letters or digits.
bool is_language_code(std::string_view code) {
    std::size_t dash = code.find('-');
    std::string_view primary = code.substr(0, dash);
    if (primary.size() < 2 || primary.size() > 3 || !std::all_of(primary.begin(), primary.end(), is_lower)) return false;
    if (dash == std::string_view::npos) return true;
    std::string_view region = code.substr(dash + 1);
    return region.size() >= 2 && region.size() <= 8 && std::all_of(region.begin(), region.end(), is_ascii_alnum);
}

bool is_page_file_name(std::string_view name) { return name == MAIN_PAGE || index_file_language(name).has_value(); }

// The entry's own modification time, a link not followed.
ModifiedTime modified_time(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return ModifiedTime{};
    return time_of(info.st_mtim);
}

// The same, given the time of the file the entry leads to, which is the entry's own unless it is a
// link: most entries need no second look-up.
ModifiedTime entry_time(const FolderEntry& entry, ModifiedTime opened) {
    return entry.is_link ? modified_time(entry.path) : opened;
}

Diagnostic finding_about(const fs::path& path, std::uint16_t code, std::string message,
                         std::optional<std::string_view> note = std::nullopt) {
    Diagnostic diagnostic = diag::make_diagnostic(code, std::move(message));
    diagnostic.path = path.string();
    if (note) diagnostic.notes.emplace_back(*note);
    return diagnostic;
}

void push_about(Diagnostics& diags, const fs::path& path, std::uint16_t code, std::string message,
                std::optional<std::string_view> note = std::nullopt) {
    diag::push_diagnostic(diags, finding_about(path, code, std::move(message), note));
}

// A cloned project must never publish a file such as a private key through a link.
std::optional<Refusal> entry_link_refusal(const Config& config, const fs::path& canonical_root, const FolderEntry& entry) {
    if (!entry.is_link) return std::nullopt;
    return link_refusal(entry.path, canonical_root, config.dotfiles);
}

void push_refusal(Diagnostics& diags, const fs::path& path, const Refusal& refusal) {
    diag::push_diagnostic(diags, refusal_diagnostic(path, refusal));
}

Refusal outside_refusal() {
    return Refusal{"symbolic link points outside the project; it is not read",
                   "Copy the file into the project instead. See: qel help security"};
}

// Whether `path` lies below `folder`, not at it; both as the file system resolves them.
bool lies_below(const fs::path& folder, const fs::path& path) {
    auto [in_folder, in_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return in_folder == folder.end() && in_path != path.end();
}

std::string path_below(std::string_view folder_path, std::string_view name) {
    if (folder_path.empty()) return std::string(name);
    return ::fmt::format("{}/{}", folder_path, name);
}

bool any_glob_matches(const std::vector<std::string>& globs, std::string_view path) {
    return std::any_of(globs.begin(), globs.end(),
                       [path](const std::string& pattern) { return glob::glob_match(pattern, path); });
}

}  // namespace

std::string url_segment(std::string_view name) {
    std::string segment = name.starts_with('.') ? std::string() : text::address_segment(name);
    return segment.empty() ? text::address_form(name) : segment;
}

namespace {

std::optional<std::vector<FolderEntry>> sorted_entries(Scanner& scanner, const fs::path& folder) {
    auto listing = open_listing(folder);
    if (auto* error = std::get_if<std::error_code>(&listing)) {
        push_about(scanner.diags, folder, 2005, ::fmt::format("can't read folder: {}", error->message()));
        scanner.result.every_page_file = false;
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (std::optional<FolderEntry> entry = next_dir_entry(std::get<FolderListing>(listing))) {
        if (entry->is_link) scanner.result.every_page_file = false;
        entries.push_back(std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

// The folder's page files by name. A page file that is a link the scan refuses is left to the
// entry rules, which report it.
std::map<std::string, const FolderEntry*> collect_page_files(Scanner& scanner,
                                                             const std::vector<FolderEntry>& entries,
                                                             const std::string& folder_path,
                                                             const std::vector<InheritedSettings>& inherited) {
    std::map<std::string, const FolderEntry*> page_files;
    for (const FolderEntry& entry : entries) {
        if (entry.is_dir || !is_page_file_name(entry.name)) continue;
        if (is_verbatim(scanner.config, inherited, folder_path, entry.name)) {
            scanner.result.every_page_file = false;
            continue;
        }
        if (entry_link_refusal(scanner.config, scanner.canonical_root, entry)) continue;
        page_files.emplace(entry.name, &entry);
    }
    return page_files;
}

// The page file published at the folder's URL; none (after a 2011) when no rule picks one.
std::optional<std::string> choose_main_version(Scanner& scanner, const fs::path& folder,
                                               const std::map<std::string, const FolderEntry*>& page_files) {
    if (page_files.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& page_file : page_files) names.push_back(page_file.first);
    if (auto chosen = main_version_name(names, scanner.config.lang)) return chosen;
    push_about(scanner.diags, folder, 2011,
               ::fmt::format("can't choose which file is published at this folder's URL: {}", ::fmt::join(names, ", ")),
               ::fmt::format("Add index.md, or index.{}.md for the default language. See: qel help languages",
                             scanner.config.lang));
    return std::nullopt;
}

// Nearer folders win: the list is outermost first.
FrontMatter combined_settings(const std::vector<InheritedSettings>& inherited) {
    FrontMatter combined;
    for (auto settings = inherited.rbegin(); settings != inherited.rend(); ++settings) {
        combined = merge_page_meta(std::move(combined), settings->front);
    }
    return combined;
}

// The names of a folder's subfolders published under a segment other than their own name, by
// that segment.
using RenamedFolders = std::map<std::string, std::vector<const FolderEntry*>>;

// Where the steps of one folder stand.
struct FolderPlace {
    const fs::path& folder;
    // Where the folder will be once the renames advised before it are done.
    const fs::path& advised;
    const std::string& folder_path;
    const std::string& url_path;
    const RenamedFolders& renamed;
};

// The URL path a page file is published at: a language version's below its folder's. A language
// version always has a code: index.md, when present, is the main version.
std::string page_folder(const std::string& url_path, std::string_view name, bool main_version) {
    if (main_version) return url_path;
    return ::fmt::format("{}{}/", url_path, *index_file_language(name));
}

void add_page(Scanner& scanner, const FolderPlace& place, const FolderEntry& entry, PageFile file,
              const FrontMatter& combined, bool main_version) {
    std::optional<std::string_view> file_language = index_file_language(entry.name);
    PageRecord record;
    record.front = merge_page_meta(std::move(file.front), combined);
    record.file = entry.path;
    record.source = path_below(place.folder_path, entry.name);
    record.folder = page_folder(place.url_path, entry.name, main_version);
    record.url = "/" + record.folder;
    record.link_base = "/" + place.url_path;
    record.text = std::move(file.text);
    record.body_start = file.body_start;
    PageLanguages languages = page_languages(scanner.detection, scanner.config.lang, record.front, file_language,
                                             std::string_view(record.text).substr(record.body_start));
    record.lang = std::move(languages.lang);
    record.summary_lang = std::move(languages.summary_lang);
    record.lang_detected = languages.lang_detected;
    record.summary_lang_detected = languages.summary_lang_detected;
    record.lang_mixed = languages.lang_mixed;
    record.modified = entry_time(entry, file.modified);
    record.main_version = main_version;
    if (main_version) scanner.diags.folder_checks[place.folder.string()] = record.front.checks.value_or(ChecksMap{});
    scanner.result.pages.push_back(std::move(record));
}

// Whether a file begins with a "+++" line, the entry's own time, and the file it leads to.
struct FileStart {
    bool fence = false;
    ModifiedTime modified;
    paths::FileIdentity found;
    std::uint64_t link_count = 1;
};

// What an entry's metadata tells, for a file that is not read; no identity when it can't be looked at.
FileStart unread_start(const FolderEntry& entry) {
    FileStart start{false, modified_time(entry.path), {}, 1};
    struct stat info {};
    if (::lstat(opened_path(entry).c_str(), &info) != 0) return start;
    start.found = paths::identity_of(info, entry.is_link);
    start.link_count = info.st_nlink;
    return start;
}

FileStart file_start(const FolderEntry& entry) {
    auto head = paths::read_file_start(opened_path(entry), PEEK_BYTES, paths::Links::Refuse);
    const auto* read = std::get_if<paths::FileBytes>(&head);
    if (read == nullptr) return unread_start(entry);
    const std::string& bytes = read->bytes;
    paths::FileIdentity found = read->identity;
    found.through_link = entry.is_link;
    return {bytes == "+++" || bytes.starts_with("+++\n") || bytes == "+++\r\n", entry_time(entry, read->modified), found,
            read->link_count};
}

void add_copied(Scanner& scanner, const FolderPlace& place, const FolderEntry& entry, const FileStart& start) {
    scanner.result.copied.push_back(CopiedFile{entry.path, path_below(place.folder_path, entry.name),
                                               place.url_path + entry.name, start.modified, start.found});
}

void add_templated(Scanner& scanner, const FolderPlace& place, const FolderEntry& entry, const FrontMatter& combined) {
    std::optional<PageFile> file = read_page_file(scanner, entry);
    if (!file) {
        scanner.result.unread_outputs.insert(place.url_path + entry.name);
        return;
    }
    scanner.result.templated.push_back(TemplatedFile{merge_page_meta(std::move(file->front), combined), entry.path,
                                                     path_below(place.folder_path, entry.name), std::move(file->text),
                                                     file->body_start, entry_time(entry, file->modified),
                                                     place.url_path + entry.name, "/" + place.url_path});
}

// Whether `dotfiles` names the entry: by its name, or by its path below content/.
bool dotfiles_list(std::span<const std::string> dotfiles, std::string_view name, std::string_view below) {
    return std::any_of(dotfiles.begin(), dotfiles.end(),
                       [&](const std::string& listed) { return listed == name || listed == below; });
}

bool is_hidden_dotfile(const Config& config, std::string_view folder_path, const FolderEntry& entry) {
    return entry.name.starts_with('.') && !dotfiles_list(config.dotfiles, entry.name, path_below(folder_path, entry.name));
}

// A folder as the user names it from the working folder, quoted for a shell: through its parent,
// so that it is named even from inside itself, where its own relative path is only dots.
std::string shell_quoted_from_working_folder(const fs::path& folder) {
    const fs::path parent = paths::relative_path(folder.parent_path());
    return paths::shell_quote_path((parent == "." ? folder.filename() : parent / folder.filename()).native());
}

// Whether something other than the folder itself (as on a file system that ignores case) already
// has the name it would be renamed to.
bool name_is_taken(const fs::path& folder, const fs::path& renamed) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(renamed, error))) return false;
    return !fs::equivalent(folder, renamed, error);
}

RenamedFolders renamed_subfolders(const std::vector<FolderEntry>& entries) {
    RenamedFolders renamed;
    for (const FolderEntry& entry : entries) {
        if (!entry.is_dir) continue;
        std::string segment = url_segment(entry.name);
        if (segment != entry.name) renamed[std::move(segment)].push_back(&entry);
    }
    return renamed;
}

// What to do about a folder published under a segment other than its name: rename it, unless that
// name is taken, or other folders beside it would be told to take it too, and they all share one
// address. Nothing when the advice is to rename it to the segment.
std::optional<std::string> no_rename_note(const FolderEntry& entry, const std::string& segment,
                                          std::span<const FolderEntry* const> sharing) {
    const fs::path renamed = entry.path.parent_path() / segment;
    if (name_is_taken(entry.path, renamed)) {
        return ::fmt::format("Both this folder and {} publish to that address; rename one of them to another name. "
                             "See: qel help urls",
                             paths::folder_display(renamed));
    }
    std::vector<std::string> others;
    for (const FolderEntry* other : sharing) {
        if (other != &entry) others.push_back(paths::folder_display(other->path));
    }
    if (others.empty()) return std::nullopt;
    return ::fmt::format("{} and {} {}publish to that address; rename them to names of their own. See: qel help urls",
                         others.size() == 1 ? "Both this folder" : "This folder", ::fmt::join(others, ", "),
                         others.size() == 1 ? "" : "all ");
}

// Reports a folder published under a segment other than its name; gives where the folder will be
// once the renames advised so far are done. A rename names the folder as it will be by then, under
// its parent's new name, so the commands work when run in the order printed.
fs::path report_url_name(Scanner& scanner, const FolderPlace& place, const FolderEntry& entry, const std::string& segment) {
    const fs::path as_named = place.advised / entry.path.filename();
    const fs::path renamed = place.advised / segment;
    std::optional<std::string> refused = no_rename_note(entry, segment, place.renamed.at(segment));
    std::string note = refused ? *refused
                               : ::fmt::format("Rename it to match: mv {} {}. See: qel help urls",
                                               shell_quoted_from_working_folder(as_named), shell_quoted_from_working_folder(renamed));
    const bool advised = !refused && diag::diagnostic_level(scanner.diags, 2012, entry.path.string()) != LEVEL_OFF;
    push_about(scanner.diags, entry.path, 2012, ::fmt::format("folder '{}' is published as '{}/'", entry.name, segment), note);
    return advised ? renamed : as_named;
}

void walk_subfolder(Scanner& scanner, const FolderPlace& place, const FolderEntry& entry,
                    const std::vector<InheritedSettings>& inherited) {
    std::string segment = url_segment(entry.name);
    fs::path advised = segment == entry.name ? place.advised / entry.path.filename() : report_url_name(scanner, place, entry, segment);
    std::string folder_path = path_below(place.folder_path, entry.name);
    std::string url_path = place.url_path + segment + "/";
    if (scanner.later) {
        const ContentScan& done = scanner.result;
        scanner.later->push_back(FolderToWalk{entry.path, std::move(advised), std::move(folder_path), std::move(url_path),
                                              inherited, done.pages.size(), done.templated.size(), done.copied.size(),
                                              scanner.diags.held->size()});
        return;
    }
    scan_folder(scanner, entry.path, folder_path, url_path, inherited, advised);
}

// A file that is published, as it is or rendered, unless it is another name of a dotfile.
void add_file(Scanner& scanner, const FolderPlace& place, const FolderEntry& entry,
              const std::vector<InheritedSettings>& inherited, const FrontMatter& combined) {
    const bool verbatim = is_verbatim(scanner.config, inherited, place.folder_path, entry.name);
    const FileStart start = verbatim ? unread_start(entry) : file_start(entry);
    if (auto refused = hard_link_refusal(scanner.project_dotfiles, start.found, start.link_count)) {
        push_refusal(scanner.diags, entry.path, *refused);
    } else if (verbatim || !start.fence) {
        add_copied(scanner, place, entry, start);
    } else {
        add_templated(scanner, place, entry, combined);
    }
}

// Every entry but the page files, by the first rule that fits.
void classify_entry(Scanner& scanner, const FolderPlace& place, const FolderEntry& entry,
                    const std::vector<InheritedSettings>& inherited, const FrontMatter& combined) {
    if (std::optional<Diagnostic> refused = entry_refusal(scanner.config, scanner.canonical_root, place.folder_path, entry)) {
        diag::push_diagnostic(scanner.diags, std::move(*refused));
    } else if (entry.is_dir) {
        walk_subfolder(scanner, place, entry, inherited);
    } else {
        add_file(scanner, place, entry, inherited, combined);
    }
}

// ---- Walking on worker threads ----

// One folder walked on its own: what it found, its findings held, and the walks of the
// subfolders it left for later.
struct Walk {
    FolderToWalk where;
    ContentScan result;
    Diagnostics diags;
    std::vector<FolderToWalk> later;
    std::vector<std::size_t> subwalks;
};

// Enough walks to keep every worker busy; fewer are opened a level further first.
constexpr std::size_t WALKS_TO_SHARE = 256;

// `diags` gives the checks settings that decide the levels of the walk's findings.
void run_walk(const Scanner& scan, const Diagnostics& diags, Walk& walk, bool leave_subfolders) {
    walk.diags = diag::holding_collector(diags, walk.where.folder.string());
    Scanner scanner{scan.config, walk.diags, scan.canonical_root, scan.project_dotfiles, scan.detection, {}, nullptr};
    scanner.result.every_page_file = true;
    if (leave_subfolders) scanner.later = &walk.later;
    scan_folder(scanner, walk.where.folder, walk.where.folder_path, walk.where.url_path, walk.where.inherited,
                walk.where.advised);
    walk.result = std::move(scanner.result);
}

void keep_folder_checks(Diagnostics& diags, const Walk& walk) {
    for (const auto& [folder, checks] : walk.diags.folder_checks) diags.folder_checks.insert_or_assign(folder, checks);
}

template <typename T>
void move_range(std::vector<T>& from, std::size_t begin, std::size_t end, std::vector<T>& into) {
    into.insert(into.end(), std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(begin)),
                std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(end)));
}

// Puts the walks together in the order one walk of the whole tree would have found everything.
void gather(std::vector<Walk>& walks, std::size_t index, ContentScan& into, std::vector<Diagnostic>& held) {
    Walk& walk = walks[index];
    ContentScan& found = walk.result;
    FolderToWalk done;
    auto take_until = [&](const FolderToWalk& end) {
        move_range(found.pages, done.pages, end.pages, into.pages);
        move_range(found.templated, done.templated, end.templated, into.templated);
        move_range(found.copied, done.copied, end.copied, into.copied);
        move_range(*walk.diags.held, done.held, end.held, held);
        done.pages = end.pages, done.templated = end.templated, done.copied = end.copied, done.held = end.held;
    };
    for (std::size_t subwalk : walk.subwalks) {
        take_until(walks[subwalk].where);
        gather(walks, subwalk, into, held);
    }
    take_until(FolderToWalk{{}, {}, {}, {}, {}, found.pages.size(), found.templated.size(), found.copied.size(), walk.diags.held->size()});
    into.every_page_file = into.every_page_file && found.every_page_file;
    into.unread_outputs.merge(found.unread_outputs);
}

// Walks content/ as scan_folder does, on worker threads: folders are opened level by level on
// this thread until there are enough subfolders to share out, which are then walked whole at once.
void walk_content(Scanner& scanner, FolderToWalk content) {
    std::vector<Walk> walks;
    walks.push_back(Walk{std::move(content), {}, {}, {}, {}});
    std::vector<std::size_t> waiting{0};
    while (!waiting.empty() && waiting.size() < WALKS_TO_SHARE) {
        std::vector<std::size_t> opening = std::exchange(waiting, {});
        for (std::size_t index : opening) {
            run_walk(scanner, scanner.diags, walks[index], true);
            keep_folder_checks(scanner.diags, walks[index]);
            for (FolderToWalk& later : std::exchange(walks[index].later, {})) {
                walks[index].subwalks.push_back(walks.size());
                waiting.push_back(walks.size());
                walks.push_back(Walk{std::move(later), {}, {}, {}, {}});
            }
        }
    }
    build::for_each_index(waiting.size(), [&](std::size_t at) { run_walk(scanner, scanner.diags, walks[waiting[at]], false); });
    for (std::size_t index : waiting) keep_folder_checks(scanner.diags, walks[index]);
    std::vector<Diagnostic> held;
    std::size_t pages = 0;
    for (const Walk& walk : walks) pages += walk.result.pages.size();
    scanner.result.pages.reserve(pages);
    gather(walks, 0, scanner.result, held);
    diag::report_held(scanner.diags, std::move(held));
}

}  // namespace

ContentScan scan_content(const Config& config, Diagnostics& diags) {
    return scan_content(config, diags, ProjectDotfiles(paths::canonical_or_given(config.root), config.dotfiles));
}

ContentScan scan_content(const Config& config, Diagnostics& diags, const ProjectDotfiles& project_dotfiles) {
    Scanner scanner{config, diags, paths::canonical_or_given(config.root), project_dotfiles, detection_setup(config), {}};
    std::error_code error;
    fs::path content = config.root / "content";
    if (!fs::is_directory(content, error)) {
        push_about(diags, config.root, 2005, "no content/ folder; pages go in content/");
        return {};
    }
    if (std::optional<Refusal> refused = link_refusal(content, scanner.canonical_root, config.dotfiles)) {
        push_refusal(diags, content, *refused);
        return {};
    }
    scanner.result.every_page_file = true;
    walk_content(scanner, FolderToWalk{content, content, "", "", {}});
    return std::move(scanner.result);
}

void scan_folder(Scanner& scanner, const fs::path& folder, const std::string& folder_path, const std::string& url_path,
                 std::vector<InheritedSettings> inherited, const fs::path& advised) {
    std::optional<std::vector<FolderEntry>> entries = sorted_entries(scanner, folder);
    if (!entries) return;
    const RenamedFolders renamed = renamed_subfolders(*entries);
    FolderPlace place{folder, advised, folder_path, url_path, renamed};
    std::map<std::string, const FolderEntry*> page_files = collect_page_files(scanner, *entries, folder_path, inherited);
    std::optional<std::string> main_name = choose_main_version(scanner, folder, page_files);
    std::optional<std::pair<const FolderEntry*, PageFile>> main_file;
    std::vector<std::pair<const FolderEntry*, PageFile>> language_versions;
    for (const auto& [name, entry] : page_files) {
        std::optional<PageFile> file = read_page_file(scanner, *entry);
        if (!file) {
            scanner.result.every_page_file = false;
            scanner.result.unread_outputs.insert(page_folder(url_path, name, name == main_name) + "index.html");
            continue;
        }
        if (name == main_name) {
            main_file.emplace(entry, std::move(*file));
        } else {
            language_versions.emplace_back(entry, std::move(*file));
        }
    }
    if (main_file && main_file->second.recursive) {
        inherited.push_back(InheritedSettings{*main_file->second.recursive, folder_path});
    }
    FrontMatter combined = combined_settings(inherited);
    if (main_file) add_page(scanner, place, *main_file->first, std::move(main_file->second), combined, true);
    for (auto& [entry, file] : language_versions) add_page(scanner, place, *entry, std::move(file), combined, false);
    for (const FolderEntry& entry : *entries) {
        if (!page_files.contains(entry.name)) classify_entry(scanner, place, entry, inherited, combined);
    }
}

std::optional<Diagnostic> entry_refusal(const Config& config, const fs::path& canonical_root, std::string_view folder_path,
                                        const FolderEntry& entry) {
    std::optional<Refusal> refused;
    if ((refused = entry_link_refusal(config, canonical_root, entry))) return refusal_diagnostic(entry.path, *refused);
    if (is_hidden_dotfile(config, folder_path, entry)) {
        return finding_about(entry.path, 2020,
                             ::fmt::format("{} '{}' is not published", entry.is_dir ? "dot-folder" : "dotfile", entry.name),
                             "To publish it, add it to 'dotfiles' in qel.toml. See: qel help dotfiles");
    }
    if ((entry.is_link || entry.is_special) && (refused = kind_refusal(entry.path))) return refusal_diagnostic(entry.path, *refused);
    if (!entry.is_dir && any_glob_matches(config.junk, entry.name)) {
        return finding_about(entry.path, 2021, ::fmt::format("editor junk '{}' is not published", entry.name));
    }
    return std::nullopt;
}

Diagnostic refusal_diagnostic(const fs::path& path, const Refusal& refusal) {
    Diagnostic diagnostic = diag::make_diagnostic(2005, refusal.message);
    diagnostic.path = path.string();
    if (refusal.note) diagnostic.notes.push_back(*refusal.note);
    return diagnostic;
}

std::optional<std::string> unpublished_dot_path(const fs::path& canonical_root, std::span<const std::string> dotfiles,
                                                const fs::path& target) {
    const fs::path below = target.lexically_relative(canonical_root);
    // The project itself is "." below itself.
    auto is_dot = [](const fs::path& part) { return part.native().starts_with('.') && part != "."; };
    if (std::none_of(below.begin(), below.end(), is_dot)) return std::nullopt;
    const fs::path content = paths::canonical_or_given(canonical_root / "content");
    const fs::path oldpublic = paths::canonical_or_given(canonical_root / "oldpublic");
    fs::path walked = canonical_root;
    for (const fs::path& part : below) {
        walked /= part;
        if (!is_dot(part) || lies_below(oldpublic, walked)) continue;
        if (lies_below(content, walked) && dotfiles_list(dotfiles, part.native(), walked.lexically_relative(content).native())) continue;
        return below.native();
    }
    return std::nullopt;
}

namespace {

// `how` names the kind of link: "symbolic link points to" or "hard link to".
Refusal dot_refusal(std::string_view how, std::string_view dot_path) {
    return Refusal{::fmt::format("{} '{}', a dotfile of the project that is not published; it is not read", how, dot_path),
                   "Only dotfiles in content/ that 'dotfiles' in qel.toml names are published. See: qel help dotfiles"};
}

}  // namespace

std::optional<Refusal> dot_target_refusal(const fs::path& canonical_root, std::span<const std::string> dotfiles,
                                          const fs::path& target) {
    std::optional<std::string> dot_path = unpublished_dot_path(canonical_root, dotfiles, target);
    if (!dot_path) return std::nullopt;
    return dot_refusal("symbolic link points to", *dot_path);
}

std::optional<Refusal> hard_link_refusal(const ProjectDotfiles& project_dotfiles, const paths::FileIdentity& file,
                                         std::uint64_t link_count) {
    std::optional<std::string> dot_path = project_dotfiles.dot_path_of(file, link_count);
    if (!dot_path) return std::nullopt;
    return dot_refusal("hard link to", *dot_path);
}

std::optional<Refusal> link_refusal(const fs::path& path, const fs::path& canonical_root, std::span<const std::string> dotfiles) {
    switch (paths::link_target(path, canonical_root)) {
        case paths::LinkTarget::NotALink: return std::nullopt;
        case paths::LinkTarget::Inside: return dot_target_refusal(canonical_root, dotfiles, paths::canonical_or_given(path));
        case paths::LinkTarget::Broken: return Refusal{"broken symbolic link: its target does not exist; it is not read", {}};
        case paths::LinkTarget::Loop: return Refusal{"symbolic link loop: the link leads back to itself; it is not read", {}};
        case paths::LinkTarget::Outside: break;
    }
    return outside_refusal();
}

std::optional<Refusal> target_refusal(const fs::path& path, const fs::path& canonical_root, std::span<const std::string> dotfiles) {
    if (paths::resolves_outside(canonical_root, path)) return outside_refusal();
    return dot_target_refusal(canonical_root, dotfiles, paths::canonical_or_given(path));
}

std::optional<Refusal> kind_refusal(const fs::path& path) {
    struct stat own {};
    struct stat target {};
    if (::lstat(path.c_str(), &own) != 0 || ::stat(path.c_str(), &target) != 0) return std::nullopt;
    if (S_ISLNK(own.st_mode) && S_ISDIR(target.st_mode)) {
        return Refusal{"symbolic link to a folder; links are not walked, so nothing below it is read",
                       "Move the folder here instead, or copy it. See: qel help security"};
    }
    if (S_ISDIR(target.st_mode) || S_ISREG(target.st_mode)) return std::nullopt;
    return Refusal{"not a regular file (a FIFO, a socket or a device); it is not read", {}};
}

fs::path opened_path(const FolderEntry& entry) {
    return entry.is_link ? paths::canonical_or_given(entry.path) : entry.path;
}

std::optional<PageFile> read_page_file(Scanner& scanner, const FolderEntry& entry) {
    const Config& config = scanner.config;
    Diagnostics& diags = scanner.diags;
    const fs::path& path = entry.path;
    auto read = paths::read_regular_file_timed(opened_path(entry), paths::MAX_TEXT_FILE_BYTES, paths::Links::Refuse);
    if (auto* failure = std::get_if<paths::ReadFailure>(&read)) {
        push_about(diags, path, 2005, ::fmt::format("can't read: {}", failure->message));
        return std::nullopt;
    }
    paths::FileBytes& file = std::get<paths::FileBytes>(read);
    if (auto refused = hard_link_refusal(scanner.project_dotfiles, file.identity, file.link_count)) {
        push_refusal(diags, path, *refused);
        return std::nullopt;
    }
    const ModifiedTime modified = file.modified;
    std::string text = std::move(file.bytes);
    if (!text::is_valid_utf8(text)) {
        push_about(diags, path, 2005, "can't read: stream did not contain valid UTF-8");
        return std::nullopt;
    }
    FrontSplit split = frontmatter::split_front_matter(text);
    if (std::holds_alternative<FrontUnclosed>(split)) {
        Diagnostic unclosed = diag::make_diagnostic(2003, "front matter starts with +++ but has no closing +++ line");
        unclosed.path = path.string();
        unclosed.line = 1;
        unclosed.column = 1;
        diag::push_diagnostic(diags, std::move(unclosed));
        return std::nullopt;
    }
    const FrontFound* found = std::get_if<FrontFound>(&split);
    if (found == nullptr) return PageFile{FrontMatter{}, std::move(text), 0, std::nullopt, modified};
    std::optional<ParsedFrontMatter> parsed =
        frontmatter::parse_front_matter(path.string(), text, found->front, found->front_start, config.keys, diags);
    if (!parsed) return std::nullopt;
    std::size_t body_start = found->body_start;
    return PageFile{std::move(parsed->own), std::move(text), body_start, std::move(parsed->recursive), modified};
}

bool is_verbatim(const Config& config, std::span<const InheritedSettings> inherited, std::string_view folder_path,
                 std::string_view name) {
    std::string path = path_below(folder_path, name);
    if (any_glob_matches(config.verbatim, path)) return true;
    // A folder's own globs are relative to that folder.
    return std::any_of(inherited.begin(), inherited.end(), [&path](const InheritedSettings& settings) {
        if (!settings.front.verbatim) return false;
        std::string_view rest = path;
        if (!settings.folder_path.empty()) {
            std::string prefix = settings.folder_path + "/";
            if (!rest.starts_with(prefix)) return false;
            rest.remove_prefix(prefix.size());
        }
        return any_glob_matches(*settings.front.verbatim, rest);
    });
}

std::optional<std::string> main_version_name(std::span<const std::string> page_files, std::string_view site_lang) {
    const std::string site_language_file = ::fmt::format("index.{}.md", site_lang);
    for (std::string_view name : {MAIN_PAGE, std::string_view(site_language_file), std::string_view("index.en.md")}) {
        if (std::ranges::find(page_files, name) != page_files.end()) return std::string(name);
    }
    if (page_files.size() == 1) return page_files.front();
    return std::nullopt;
}

std::optional<std::string_view> index_file_language(std::string_view name) {
    constexpr std::string_view prefix = "index.";
    constexpr std::string_view suffix = ".md";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string_view code = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!is_language_code(code)) return std::nullopt;
    return code;
}

FrontMatter merge_page_meta(FrontMatter front, const FrontMatter& defaults) {
    auto add_missing = [](auto& own, const auto& inherited) { own.insert(inherited.begin(), inherited.end()); };
    for (const KnownKey& known : frontmatter::known_keys()) {
        std::visit(
            [&](auto field) {
                using Field = decltype(field);
                if constexpr (std::is_same_v<Field, std::optional<ChecksMap> FrontMatter::*>) {
                    if (!(defaults.*field)) return;
                    if (!(front.*field)) (front.*field).emplace();
                    add_missing(*(front.*field), *(defaults.*field));
                } else if constexpr (!std::is_same_v<Field, std::monostate>) {
                    if (!(front.*field)) front.*field = defaults.*field;
                }
            },
            known.field);
    }
    add_missing(front.extra, defaults.extra);
    add_missing(front.site_keys, defaults.site_keys);
    return front;
}

namespace {

// The folder of a path below content/: "" for a file of content/ itself.
std::string_view source_folder(std::string_view source) {
    const std::size_t slash = source.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : source.substr(0, slash);
}

// Each folder that holds pages: its first page, and whether any of its pages is published.
struct FolderPages {
    std::size_t first = 0;
    bool published = false;
};

std::map<std::string_view, FolderPages> page_folders(const ContentScan& scan) {
    std::map<std::string_view, FolderPages> folders;
    for (std::size_t index = 0; index < scan.pages.size(); ++index) {
        const PageRecord& page = scan.pages[index];
        FolderPages& folder = folders.try_emplace(source_folder(page.source), FolderPages{index}).first->second;
        folder.published = folder.published || page.front.draft != true;
    }
    return folders;
}

// The draft whose folder is the nearest page folder at or above `folder`.
std::optional<std::size_t> draft_above(const std::map<std::string_view, FolderPages>& folders, std::string_view folder) {
    for (;; folder = source_folder(folder)) {
        if (auto found = folders.find(folder); found != folders.end()) {
            if (found->second.published) return std::nullopt;
            return found->second.first;
        }
        if (folder.empty()) return std::nullopt;
    }
}

}  // namespace

std::map<std::string, std::size_t, std::less<>> draft_files(const ContentScan& scan) {
    const std::map<std::string_view, FolderPages> folders = page_folders(scan);
    std::map<std::string, std::size_t, std::less<>> files;
    auto add = [&](const std::string& source) {
        if (auto draft = draft_above(folders, source_folder(source))) files.emplace(source, *draft);
    };
    for (const TemplatedFile& file : scan.templated) add(file.source);
    for (const CopiedFile& file : scan.copied) add(file.source);
    return files;
}

std::optional<std::size_t> folder_draft(const ContentScan& scan, std::string_view folder) {
    return draft_above(page_folders(scan), folder);
}

std::variant<FolderListing, std::error_code> open_listing(const fs::path& folder) {
    DIR* handle = ::opendir(folder.c_str());
    if (handle == nullptr) return std::error_code(errno, std::generic_category());
    return FolderListing{std::unique_ptr<DIR, CloseFolder>(handle), folder};
}

std::optional<FolderEntry> next_dir_entry(FolderListing& listing) {
    // A listing that fails part way ends like one that is done.
    while (const dirent* entry = ::readdir(listing.handle.get())) {
        std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        fs::path path = listing.folder / std::string(raw);
        if (entry->d_type == DT_UNKNOWN) {
            if (std::optional<FolderEntry> found = entry_at(std::move(path))) return found;
            continue;
        }
        bool is_dir = entry->d_type == DT_DIR;
        bool is_link = entry->d_type == DT_LNK;
        bool is_special =
            entry->d_type == DT_FIFO || entry->d_type == DT_SOCK || entry->d_type == DT_CHR || entry->d_type == DT_BLK;
        return FolderEntry{text::valid_utf8(raw), std::move(path), is_dir, is_link, is_special};
    }
    return std::nullopt;
}

std::optional<FolderEntry> entry_at(fs::path path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    const bool is_dir = S_ISDIR(info.st_mode);
    const bool is_link = S_ISLNK(info.st_mode);
    std::string name = text::valid_utf8(path.filename().native());
    return FolderEntry{std::move(name), std::move(path), is_dir, is_link, !is_dir && !is_link && !S_ISREG(info.st_mode)};
}

// ---- Page languages ----

namespace {

// Words the detector needs before its answer means anything, and the most text it is given.
constexpr std::size_t MIN_DETECTION_WORDS = 20;
constexpr std::size_t MAX_DETECTION_BYTES = 30000;
// Only an answer the detector is this sure of counts, so a guess is the same at every build.
constexpr double MIN_DETECTION_CONFIDENCE = 0.9;

std::string_view primary_subtag(std::string_view code) { return code.substr(0, code.find('-')); }

// The detector language a code's primary subtag names in the language table; nothing for others.
std::optional<langdetect::Language> detector_language(std::string_view code) {
    std::string_view primary = primary_subtag(code);
    auto table = config::languages();
    bool listed =
        std::any_of(table.begin(), table.end(), [primary](const LanguageCode& row) { return row.code == primary; });
    if (!listed) return std::nullopt;
    return langdetect::language_for_code(primary);
}

// A letter used in Han, Hiragana or Katakana (the long-vowel mark of both kana counts too).
bool is_han_or_kana(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0 &&
           (uscript_hasScript(c, USCRIPT_HAN) || uscript_hasScript(c, USCRIPT_HIRAGANA) ||
            uscript_hasScript(c, USCRIPT_KATAKANA));
}

// Words for the minimum: a word with Han or kana characters counts one for every two of them
// (at least one), since Chinese and Japanese put no spaces between their words.
std::size_t counted_words(std::span<const std::string_view> words) {
    std::size_t count = 0;
    for (std::string_view word : words) {
        std::size_t han_or_kana = 0;
        const auto length = static_cast<std::int32_t>(word.size());
        for (std::int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(word.data(), i, length, c);
            if (c >= 0 && is_han_or_kana(c)) ++han_or_kana;
        }
        count += std::max<std::size_t>(1, han_or_kana / 2);
    }
    return count;
}

// The words of a text, each followed by one space, as far as they fit in MAX_DETECTION_BYTES.
std::string detection_text(std::span<const std::string_view> words) {
    std::string joined;
    for (std::string_view word : words) {
        if (joined.size() + word.size() > MAX_DETECTION_BYTES) break;
        joined += word;
        joined += ' ';
    }
    return joined;
}

}  // namespace

std::optional<DetectionSetup> detection_setup(const Config& config) {
    if (config.autodetect_lang.empty()) return std::nullopt;
    std::vector<std::string> candidates = config.autodetect_lang;
    if (std::optional<langdetect::Language> site = detector_language(config.lang)) {
        bool named = std::any_of(candidates.begin(), candidates.end(),
                                 [&site](const std::string& code) { return detector_language(code) == site; });
        if (!named) candidates.insert(candidates.begin(), config.lang);
    }
    DetectionSetup setup;
    for (std::string& code : candidates) {
        std::optional<langdetect::Language> language = detector_language(code);
        if (!language) continue;
        setup.codes.emplace_back(std::move(code), *language);
        setup.allowed.push_back(*language);
    }
    if (setup.codes.size() < 2) return std::nullopt;
    return setup;
}

PageLanguages page_languages(const std::optional<DetectionSetup>& setup, std::string_view site_lang,
                             const FrontMatter& front, std::optional<std::string_view> file_language,
                             std::string_view body) {
    // The plain texts are made once, and only when a guess needs them.
    std::optional<markdown::PlainTexts> plain;
    auto plain_texts = [&]() -> const markdown::PlainTexts& {
        if (!plain) plain = markdown::markdown_plain_text(body);
        return *plain;
    };
    PageLanguages languages;
    if (front.lang) {
        languages.lang = *front.lang;
    } else if (file_language) {
        languages.lang = *file_language;
    } else if (setup) {
        const markdown::PlainTexts& texts = plain_texts();
        LanguageGuess guess = guess_text_language(*setup, texts.body);
        // Without a more marker the summary is part of the body already: counting its words twice
        // would let a page too short to tell pass the word minimum.
        if (!guess.code && texts.has_more) {
            guess = guess_text_language(*setup, ::fmt::format("{} {}", texts.summary, texts.body));
        }
        languages.lang_detected = guess.code.has_value();
        languages.lang_mixed = guess.mixed;
        languages.lang = guess.code ? std::move(*guess.code) : std::string(site_lang);
    } else {
        languages.lang = site_lang;
    }
    std::optional<std::string> summary_guess;
    if (!front.summary_lang && setup) summary_guess = detect_page_language(*setup, plain_texts().summary);
    if (front.summary_lang) {
        languages.summary_lang = *front.summary_lang;
    } else if (summary_guess && *summary_guess != languages.lang) {
        languages.summary_lang = std::move(*summary_guess);
        languages.summary_lang_detected = true;
    } else {
        languages.summary_lang = languages.lang;
    }
    return languages;
}

std::optional<std::string> detect_page_language(const DetectionSetup& setup, std::string_view text) {
    return guess_text_language(setup, text).code;
}

LanguageGuess guess_text_language(const DetectionSetup& setup, std::string_view text) {
    std::vector<std::string_view> words = text::prose_words(text);
    if (counted_words(words) < MIN_DETECTION_WORDS) return {};
    std::optional<langdetect::Detection> detection = setup.detector(detection_text(words), setup.allowed);
    if (!detection) return {};
    if (!(detection->confidence > MIN_DETECTION_CONFIDENCE)) return {std::nullopt, detection->mixed};
    for (const auto& [code, language] : setup.codes) {
        if (language == detection->language) return {code, false};
    }
    return {};
}

std::size_t detection_word_count(std::string_view text) { return counted_words(text::prose_words(text)); }

}  // namespace qel::content

namespace qel {

namespace {

std::pair<std::uint64_t, std::uint64_t> device_and_inode(const paths::FileIdentity& file) { return {file.device, file.inode}; }

}  // namespace

ProjectDotfiles::ProjectDotfiles(std::filesystem::path canonical_root, std::vector<std::string> dotfiles)
    : canonical_root_(std::move(canonical_root)), dotfiles_(std::move(dotfiles)) {}

std::optional<std::string> ProjectDotfiles::dot_path_of(const paths::FileIdentity& file, std::uint64_t link_count) const {
    if (link_count < 2) return std::nullopt;
    std::call_once(collected_, [this] { collect(); });
    auto found = files_.find(device_and_inode(file));
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

// Every folder is listed, links not followed; only the files in dot-folders and the dotfiles are
// looked at, and only those with other hard links are judged.
void ProjectDotfiles::collect() const {
    std::vector<std::pair<std::filesystem::path, bool>> folders{{canonical_root_, false}};
    while (!folders.empty()) {
        auto [folder, in_dot_folder] = std::move(folders.back());
        folders.pop_back();
        auto listing = content::open_listing(folder);
        auto* open = std::get_if<FolderListing>(&listing);
        if (open == nullptr) continue;
        while (std::optional<FolderEntry> entry = content::next_dir_entry(*open)) {
            const bool dotted = in_dot_folder || entry->path.filename().native().starts_with('.');
            if (entry->is_dir) {
                folders.emplace_back(std::move(entry->path), dotted);
                continue;
            }
            struct stat info {};
            if (!dotted || entry->is_link || ::lstat(entry->path.c_str(), &info) != 0 || info.st_nlink < 2 ||
                !S_ISREG(info.st_mode)) {
                continue;
            }
            if (auto dot_path = content::unpublished_dot_path(canonical_root_, dotfiles_, entry->path)) {
                files_.emplace(device_and_inode(paths::identity_of(info)), std::move(*dot_path));
            }
        }
    }
}

}  // namespace qel
