#pragma once
// The content scan of content/: page files, language versions and what else a folder holds.

#include <dirent.h>

#include <chrono>
#include <ctime>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "diag.h"
#include "frontmatter.h"
#include "langdetect/langdetect.h"
#include "paths.h"

namespace qel {

// The UNIX epoch stands for a time that could not be read.
using ModifiedTime = std::chrono::system_clock::time_point;
// A file time as stat gives it (st_mtim).
ModifiedTime time_of(const struct timespec& stamp);

// One Markdown page: a folder's main version or one of its language versions.
struct PageRecord {
    // Its own front matter with the folder's inherited settings filled in.
    FrontMatter front;
    // Shared with the build's claims, inputs and result maps that name the page.
    SharedPath file;
    // Below content/, '/'-separated, folder names as on disk.
    std::string source;
    // URL path without the leading '/', ending in '/'; empty for the front page.
    std::string folder;
    std::string url;
    // The URL of the folder holding the file: language versions share their folder's files.
    std::string link_base;
    std::string text;
    std::size_t body_start = 0;
    std::string lang;
    std::string summary_lang;
    ModifiedTime modified;
    bool lang_detected = false;
    bool summary_lang_detected = false;
    // `lang` was not guessed because the detector found the page written in several languages.
    bool lang_mixed = false;
    bool main_version = false;
};

// A file that begins with a "+++" line and is not a page file: rendered as a template.
struct TemplatedFile {
    FrontMatter front;
    std::filesystem::path file;
    std::string source;
    std::string text;
    std::size_t body_start = 0;
    ModifiedTime modified;
    // Relative to the output folder: the folder's URL path and the file's own name.
    std::string output;
    // The URL of the folder holding the file.
    std::string url;
};

// A file published byte for byte.
struct CopiedFile {
    std::filesystem::path file;
    std::string source;
    std::string output;
    ModifiedTime modified;
    // The file the scan found there: every later read must find the same.
    paths::FileIdentity found;
};

struct ContentScan {
    std::vector<PageRecord> pages;
    std::vector<TemplatedFile> templated;
    std::vector<CopiedFile> copied;
    // Whether `pages` holds every file named like a page below content/ (dot-folders aside), as
    // read: a page file that can't be read or is verbatim, a folder that can't be listed, or any
    // symbolic link (a walk that follows links sees more) leaves it false.
    bool every_page_file = false;
    // The output paths that page and templated files would have had, for the files that exist
    // but could not be read: their own errors stand for them, so links to them are not broken.
    std::set<std::string> unread_outputs;
};

// The `recursive` table of one folder's main version.
struct InheritedSettings {
    FrontMatter front;
    // Below content/, folder names as on disk; empty for content/ itself.
    std::string folder_path;
};

// The natural-language detector that page languages ask; tests put a fake in its place.
using LanguageDetector = std::function<std::optional<langdetect::Detection>(
    std::string_view text, std::span<const langdetect::Language> allowed)>;

// What guessing page languages needs, built once per scan; absent when detection is off.
struct DetectionSetup {
    // Each code as configured (pt-BR stays pt-BR) with the detector language its primary subtag names.
    std::vector<std::pair<std::string, langdetect::Language>> codes;
    // The detector languages of `codes`, in the same order: the detector's allow list.
    std::vector<langdetect::Language> allowed;
    LanguageDetector detector = langdetect::detect;
};

struct PageLanguages {
    std::string lang;
    std::string summary_lang;
    bool lang_detected = false;
    bool summary_lang_detected = false;
    // `lang` was not guessed because the detector found the page written in several languages.
    bool lang_mixed = false;
};

// What guessing the language of one text found: a code of the setup, or nothing and whether
// that is because the text reads as two or more of the languages.
struct LanguageGuess {
    std::optional<std::string> code;
    bool mixed = false;
};

// One page or templated file as read.
struct PageFile {
    FrontMatter front;
    std::string text;
    std::size_t body_start = 0;
    std::optional<FrontMatter> recursive;
    // Of the file read, links followed.
    ModifiedTime modified;
};

struct FolderEntry {
    // Not valid UTF-8 in the folder: shown with replacement characters.
    std::string name;
    std::filesystem::path path;
    // The entry's own type: a symbolic link is never a folder.
    bool is_dir = false;
    bool is_link = false;
    // Neither a file, a folder nor a link: a FIFO, a socket or a device.
    bool is_special = false;
};

struct CloseFolder {
    void operator()(DIR* handle) const { closedir(handle); }
};

// An open folder listing; closes itself.
struct FolderListing {
    std::unique_ptr<DIR, CloseFolder> handle;
    std::filesystem::path folder;
};

// A folder to walk, and, for one a walk left for later, how much of that walk's results and
// held findings came before it.
struct FolderToWalk {
    std::filesystem::path folder;
    // Where the folder will be once the renames that url-name findings before it advise are done.
    std::filesystem::path advised;
    std::string folder_path;
    std::string url_path;
    std::vector<InheritedSettings> inherited;
    std::size_t pages = 0;
    std::size_t templated = 0;
    std::size_t copied = 0;
    std::size_t held = 0;
};

// The project's unpublished dotfiles that have other hard links, by identity: another name of one
// of them in content/, templates/ or oldpublic/ is refused like a symbolic link to it. Collected
// from the whole project when first asked, once, so that a site without hard links never pays
// for the walk; may be asked from several threads.
class ProjectDotfiles {
public:
    // `canonical_root` as the file system resolves the project; `dotfiles` the setting.
    ProjectDotfiles(std::filesystem::path canonical_root, std::vector<std::string> dotfiles);
    // The path below the project of the unpublished dotfile that is the same file; none for a
    // file with one link and for every other file.
    std::optional<std::string> dot_path_of(const paths::FileIdentity& file, std::uint64_t link_count) const;

private:
    void collect() const;

    std::filesystem::path canonical_root_;
    std::vector<std::string> dotfiles_;
    mutable std::once_flag collected_;
    // (device, inode) to the path below the project.
    mutable std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> files_;
};

// The working state of one scan.
struct Scanner {
    const Config& config;
    Diagnostics& diags;
    // The project folder as the file system resolves it, for telling where links lead.
    std::filesystem::path canonical_root;
    const ProjectDotfiles& project_dotfiles;
    std::optional<DetectionSetup> detection;
    ContentScan result;
    // When set, subfolders are listed here, in walk order, instead of being walked.
    std::vector<FolderToWalk>* later = nullptr;
};

}  // namespace qel

namespace qel::content {

// Never fails as a whole: without a usable content/ folder the lists are empty after a 2005.
ContentScan scan_content(const Config& config, Diagnostics& diags);
// The same, asking `project_dotfiles`, which a build shares with its other readers.
ContentScan scan_content(const Config& config, Diagnostics& diags, const ProjectDotfiles& project_dotfiles);
// Walks one folder and everything below it. `folder_path` is its path below content/, `url_path`
// its URL path with a trailing '/' (both empty for content/ itself); `inherited` holds the
// enclosing folders' settings, outermost first; `advised` is where the folder will be once the
// renames advised before it are done, so that the advice for its subfolders works when followed
// in the order printed.
void scan_folder(Scanner& scanner, const std::filesystem::path& folder, const std::string& folder_path,
                 const std::string& url_path, std::vector<InheritedSettings> inherited,
                 const std::filesystem::path& advised);
// Why the scan reads nothing of an entry (2005), and what to do instead.
struct Refusal {
    std::string message;
    std::optional<std::string> note;
};
// The refusal as a finding (2005) about the path.
Diagnostic refusal_diagnostic(const std::filesystem::path& path, const Refusal& refusal);
// Why the scan takes nothing of an entry of the folder at `folder_path` below content/, as the
// finding it reports, by the first rule that fits: a link it refuses, an unpublished dotfile or
// dot-folder, a link to a folder or anything neither a file nor a folder, editor junk. None for a
// folder it walks and a file it goes on to open, where a hard link to a dotfile is still refused
// (hard_link_refusal). `canonical_root` is the project folder as the file system resolves it.
std::optional<Diagnostic> entry_refusal(const Config& config, const std::filesystem::path& canonical_root,
                                        std::string_view folder_path, const FolderEntry& entry);
// A symbolic link that leads out of the project, nowhere, round in a loop, or to a dotfile of the
// project that is not published (dot_target_refusal); none for any other entry. `canonical_root`
// is the project folder as the file system resolves it.
std::optional<Refusal> link_refusal(const std::filesystem::path& path, const std::filesystem::path& canonical_root,
                                    std::span<const std::string> dotfiles);
// The path below the project of a target inside it (as the file system resolves it) that is a
// dotfile or lies in a dot-folder the build does not publish, such as .git, .env or .qel: in
// content/ one that `dotfiles` does not name, in oldpublic/ none (the old site is published
// whole), anywhere else every one. None for a target a link may lead to.
std::optional<std::string> unpublished_dot_path(const std::filesystem::path& canonical_root,
                                                std::span<const std::string> dotfiles, const std::filesystem::path& target);
// The refusal of a link to such a target.
std::optional<Refusal> dot_target_refusal(const std::filesystem::path& canonical_root,
                                          std::span<const std::string> dotfiles, const std::filesystem::path& target);
// The refusal of a file that is another name (a hard link) of such a dotfile; none for any other.
std::optional<Refusal> hard_link_refusal(const ProjectDotfiles& project_dotfiles, const paths::FileIdentity& file,
                                         std::uint64_t link_count);
// A path that, every link followed, leads out of the project or nowhere, or to a dotfile the
// build does not publish; none for a path the build may read.
std::optional<Refusal> target_refusal(const std::filesystem::path& path, const std::filesystem::path& canonical_root,
                                      std::span<const std::string> dotfiles);
// A symbolic link to a folder, which the walk never enters, or anything that is neither a file
// nor a folder (a FIFO, a socket, a device), links followed, whose reading could block; none for
// an entry the scan reads.
std::optional<Refusal> kind_refusal(const std::filesystem::path& path);
// The file an entry leads to as the scan opens it, never following a link there: the entry
// itself, or for a symbolic link the target it was let through to.
std::filesystem::path opened_path(const FolderEntry& entry);
// Nothing after reporting why the file can't be used.
std::optional<PageFile> read_page_file(Scanner& scanner, const FolderEntry& entry);
bool is_verbatim(const Config& config, std::span<const InheritedSettings> inherited, std::string_view folder_path,
                 std::string_view name);
// The language code of a language file name (fi for index.fi.md, pt-BR for index.pt-BR.md), a
// part of the name; nothing for index.md and every other name.
// A folder's URL segment: the segment of its name; a dot-folder, and a folder whose name gives no
// segment, keep the name in the form an address can hold, so no folder is left unpublished.
std::string url_segment(std::string_view name);
std::optional<std::string_view> index_file_language(std::string_view name);
// Which of a folder's page files is published at the folder's URL: index.md, the site language's
// file, index.en.md, or the only one; none when no rule picks one.
std::optional<std::string> main_version_name(std::span<const std::string> page_files, std::string_view site_lang);
// Every field `front` leaves unset comes from `defaults`; maps are merged key by key.
FrontMatter merge_page_meta(FrontMatter front, const FrontMatter& defaults);
// The files of drafts: every templated and copied file, by its path below content/, whose page
// folder (the nearest folder above it that holds pages) holds only drafts, with the index of that
// folder's first page, its main version when it has one. A folder with a published language
// version shares its files with it, so they are no draft's.
std::map<std::string, std::size_t, std::less<>> draft_files(const ContentScan& scan);
// The draft whose files a folder below content/ holds: that of the nearest page folder at or
// above it, when that holds only drafts.
std::optional<std::size_t> folder_draft(const ContentScan& scan, std::string_view folder);
std::variant<FolderListing, std::error_code> open_listing(const std::filesystem::path& folder);
// Entries that fail to be read are skipped.
std::optional<FolderEntry> next_dir_entry(FolderListing& listing);
// The entry at `path` as a listing of its folder gives it, from its own metadata (a link is not
// followed); none when that can't be read.
std::optional<FolderEntry> entry_at(std::filesystem::path path);

// ---- Page languages ----

// Detection is on when `autodetect-lang`, with the site's `lang` put first when it names another
// language, gives at least two languages that the detector knows.
std::optional<DetectionSetup> detection_setup(const Config& config);
// What the author wrote wins (front matter, then the file name); only then is the page's prose
// guessed among the setup's languages, and a page too short or mixed to tell gets `site_lang`.
// `body` is the page's text from the body's start on.
PageLanguages page_languages(const std::optional<DetectionSetup>& setup, std::string_view site_lang,
                             const FrontMatter& front, std::optional<std::string_view> file_language,
                             std::string_view body);
// The first code of the setup whose language the detector is sure of (above 0.9), judged from the
// text's first 30000 bytes of words; nothing for fewer than 20 words (detection_word_count).
std::optional<std::string> detect_page_language(const DetectionSetup& setup, std::string_view text);
// The same, saying also whether the detector found the text mixed.
LanguageGuess guess_text_language(const DetectionSetup& setup, std::string_view text);
// The words of a text as the 20-word minimum counts them: its prose words, where a word with Han
// or kana characters counts one for every two of them, since Chinese and Japanese are written
// without spaces between words.
std::size_t detection_word_count(std::string_view text);

}  // namespace qel::content
