// Path claims, the output set and writing the output folder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "build.h"
#include "build_workers.h"
#include "links.h"
#include "paths.h"
#include "safewrite.h"
#include "state_folder.h"
#include "test_seam.h"

namespace qel::build {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DRAFT_BANNER =
    "<div style=\"background:#b00020;color:#fff;padding:0.4em 1em;font:bold 1rem sans-serif;text-align:center\">"
    "Draft: shown in preview only, not published</div>";

std::error_code last_error() { return {errno, std::generic_category()}; }

// A file's modification time, links followed; none when it can't be read.
std::optional<ModifiedTime> file_time(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return time_of(info.st_mtim);
}

void keep_newer(std::optional<ModifiedTime>& newest, const std::optional<ModifiedTime>& time) {
    if (time && (!newest || *time > *newest)) newest = time;
}

struct timespec timespec_of(ModifiedTime time) {
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((since_epoch - seconds).count())};
}

using FillFile = std::function<std::error_code(int fd)>;

// Fills the open temporary file, gives it `modified` when set, and closes it.
std::error_code fill_temporary(Descriptor& out, const FillFile& fill, std::optional<ModifiedTime> modified) {
    if (std::error_code error = fill(out.get())) return error;
    if (modified) {
        std::array<struct timespec, 2> times{timespec{0, UTIME_OMIT}, timespec_of(*modified)};
        if (::futimens(out.get(), times.data()) != 0) return last_error();
    }
    if (out.close() != 0) return last_error();
    return {};
}

// Removes the folder `name` of the open folder `parent` with everything in it, each entry reached
// without following a link, so nothing outside it goes.
std::error_code remove_folder_at(int parent, const std::string& name);

// Fills a temporary file in the open folder, gives it `modified` when set, and renames it over the
// file `name` there (a link or a folder in its place goes first), so a reader never sees half a
// file and nothing is written through a link. The temporary file is new, under a name no output
// can have, so no write meets another's file; it goes again when anything fails.
std::error_code replace_in_folder(int folder, const std::string& name, const FillFile& fill, std::optional<ModifiedTime> modified) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        std::error_code error;
        if (S_ISDIR(info.st_mode)) {
            error = remove_folder_at(folder, name);
        } else if (S_ISLNK(info.st_mode) && ::unlinkat(folder, name.c_str(), 0) != 0) {
            error = last_error();
        }
        if (error) return error;
    }
    auto created = safewrite::create_temporary_at(folder, name, 0644);
    if (auto* failed = std::get_if<std::error_code>(&created)) return *failed;
    auto& [out, temporary] = std::get<safewrite::TemporaryFile>(created);
    std::error_code error = fill_temporary(out, fill, modified);
    if (!error && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = last_error();
    if (error) ::unlinkat(folder, temporary.c_str(), 0);
    return error;
}

// The folder part and the last name of an output path: "a/b/c.html" gives "a/b" and "c.html".
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Writes the output at `output_path` below the open output folder `root` as replace_in_folder
// does, in its folder reached from `root` without following a link: a folder swapped for a link
// since the build made it fails the write (ELOOP or ENOTDIR) instead of leading it elsewhere.
std::error_code replace_file(int root, std::string_view output_path, const FillFile& fill, std::optional<ModifiedTime> modified) {
    const auto [folder_path, name] = split_last(output_path);
    auto folder = paths::open_folder_below(root, folder_path);
    if (auto* failed = std::get_if<std::error_code>(&folder)) return *failed;
    return replace_in_folder(std::get<Descriptor>(folder).get(), std::string(name), fill, modified);
}

// Makes the folder ("a/b/") of outputs a real folder below the open output folder `root`, whose
// folders above it already are: it is reached from `root` without following a link, and a link or
// a file in its place is removed first, so no write below it can leave the output folder. `made`
// tells whether it made the folder.
std::error_code make_real_folder(int root, std::string_view folder, bool& made) {
    const auto [parent_path, name] = split_last(folder.substr(0, folder.size() - 1));
    made = false;
    auto parent = paths::open_folder_below(root, parent_path);
    if (auto* failed = std::get_if<std::error_code>(&parent)) return *failed;
    const int in = std::get<Descriptor>(parent).get();
    const std::string own(name);
    struct stat info {};
    if (::fstatat(in, own.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        if (::unlinkat(in, own.c_str(), 0) != 0) return last_error();
    } else if (errno != ENOENT) {
        return last_error();
    }
    if (::mkdirat(in, own.c_str(), 0755) != 0) return last_error();
    made = true;
    return {};
}

bool is_symbolic_link(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The bytes of the regular file at the target; none for a link, anything else or on any failure.
std::optional<std::string> present_bytes(const fs::path& target) {
    if (is_symbolic_link(target)) return std::nullopt;
    auto bytes = paths::read_regular_file(target);
    if (auto* text = std::get_if<std::string>(&bytes)) return std::move(*text);
    return std::nullopt;
}

bool copy_is_current(const fs::path& target, const CopiedOutput& copy) {
    struct stat own {};
    struct stat source {};
    if (::lstat(target.c_str(), &own) != 0 || ::stat(copy.source.c_str(), &source) != 0) return false;
    return S_ISREG(own.st_mode) && own.st_size == source.st_size && time_of(own.st_mtim) == copy.modified;
}

// SourceGone: a copy whose source was removed after the scan found it, as when a file is deleted
// while the preview rebuilds; the output is dropped and the next build no longer finds it.
enum class WriteOutcome { Unchanged, Written, SourceGone };

// Why an output was not written: the system's error text, or "not a regular file".
struct WriteFailure {
    std::string text;
    std::error_code error;
};

using WriteResult = std::variant<WriteOutcome, WriteFailure>;

using OutputEntry = OutputSet::const_iterator;

// A write that found a folder on its way turned into a link or a file, which it doesn't follow.
constexpr std::string_view SWAPPED_FOLDER_TEXT = "a folder on its way turned into a link or a file during the build; build again";

WriteFailure failure_of(const std::error_code& error) {
    if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::not_a_directory) {
        return {std::string(SWAPPED_FOLDER_TEXT), error};
    }
    return {error.message(), error};
}

// What to do about a failed write or removal, for the causes a person can mend.
std::optional<std::string_view> failure_note(const std::error_code& error) {
    if (error.category() != std::generic_category() && error.category() != std::system_category()) return std::nullopt;
    switch (error.value()) {
        case EACCES:
        case EPERM: return "No permission to write there: check the folder's owner and permissions.";
        case EROFS: return "The file system is mounted read-only.";
        case ENOSPC:
        case EDQUOT: return "The disk is full: free some space and build again.";
        case ENAMETOOLONG: return "A file name holds at most 255 bytes, and a path at most 4095.";
        default: return std::nullopt;
    }
}

// A failure of the write phase, with what to do about its cause.
Diagnostic write_phase_failure(std::string message, const std::error_code& error) {
    Diagnostic failure = diag::make_diagnostic(9001, std::move(message));
    if (std::optional<std::string_view> note = failure_note(error)) failure.notes.emplace_back(*note);
    return failure;
}

WriteResult write_generated(const SiteBuild& site, int root, const fs::path& target, const std::string& output_path,
                            const GeneratedOutput& generated) {
    if (generated.same_as_file) return WriteOutcome::Unchanged;
    const std::string bytes = generated.bytes.unpack();
    std::optional<std::string> present = present_bytes(target);
    if (present && *present == bytes) return WriteOutcome::Unchanged;
    FillFile fill = [&bytes](int fd) { return safewrite::write_all(fd, bytes); };
    std::optional<ModifiedTime> modified = newest_input_mtime(site.result.inputs, output_path, site.settings_file);
    if (std::error_code error = replace_file(root, output_path, fill, modified)) return failure_of(error);
    return WriteOutcome::Written;
}

// Whether a copy's source is no longer there, as when a file is deleted while the preview rebuilds.
bool source_is_gone(const fs::path& source) {
    struct stat info {};
    return ::lstat(source.c_str(), &info) != 0 && errno == ENOENT;
}

// Only the regular file found is copied: reading a FIFO or a device could wait forever, and a file
// put in its place since, such as a link to a secret, is not published.
std::variant<Descriptor, paths::ReadFailure> open_copy_source(const CopiedOutput& copy) {
    if (copy.found) return paths::open_found_file(copy.source, *copy.found);
    return paths::open_regular_file(copy.source, paths::Links::Refuse);
}

WriteResult write_copy(int root, const fs::path& target, const std::string& output_path, const CopiedOutput& copy) {
    if (copy_is_current(target, copy)) return WriteOutcome::Unchanged;
    auto source = open_copy_source(copy);
    if (auto* failure = std::get_if<paths::ReadFailure>(&source)) {
        if (source_is_gone(copy.source)) return WriteOutcome::SourceGone;
        return WriteFailure{std::move(failure->message), {}};
    }
    const Descriptor& in = std::get<Descriptor>(source);
    FillFile fill = [&in](int fd) { return safewrite::write_rest_of(in, fd); };
    if (std::error_code error = replace_file(root, output_path, fill, copy.modified)) return failure_of(error);
    return WriteOutcome::Written;
}

void push_write_failure(SiteBuild& site, const fs::path& target, const std::string& output_path,
                        const WriteFailure& failure) {
    Diagnostic diagnostic =
        write_phase_failure(::fmt::format("can't write {}: {}", paths::relative_display(target), failure.text), failure.error);
    const auto& claimants = site.result.claims.sources;
    if (auto claimant = claimants.find(output_path); claimant != claimants.end()) diagnostic.path = claimant->second.string();
    diag::push_diagnostic(site.diags, std::move(diagnostic));
}

// Writes one output whose folders are in place below the open output folder `root`; reads the
// build and changes nothing in it, so several outputs can be written at once.
WriteResult write_one_output(const SiteBuild& site, int root, const std::string& output_path, const OutputFile& file) {
    fs::path target = site.options.output_dir / output_path;
    if (const auto* generated = std::get_if<GeneratedOutput>(&file)) return write_generated(site, root, target, output_path, *generated);
    return write_copy(root, target, output_path, std::get<CopiedOutput>(file));
}

// Counts one output's outcome; gives whether the output is to be dropped.
bool count_write(SiteBuild& site, const std::string& output_path, const WriteResult& outcome) {
    if (const auto* failure = std::get_if<WriteFailure>(&outcome)) {
        push_write_failure(site, site.options.output_dir / output_path, output_path, *failure);
        return false;
    }
    switch (std::get<WriteOutcome>(outcome)) {
        case WriteOutcome::Unchanged: ++site.result.stats.unchanged; return false;
        case WriteOutcome::Written: ++site.result.stats.written; return false;
        case WriteOutcome::SourceGone: return true;
    }
    return false;
}

// The parent of a folder such as "a/b/": "a/"; empty for a folder at the top.
std::string_view parent_folder(std::string_view folder) {
    std::size_t slash = folder.rfind('/', folder.size() - 2);
    return slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash + 1);
}

// The folders the outputs need, each with every folder above it ("a/", "a/b/"), by depth.
std::vector<std::vector<std::string_view>> folders_by_depth(const std::vector<OutputEntry>& entries) {
    std::vector<std::vector<std::string_view>> levels;
    std::set<std::string_view> seen;
    for (const OutputEntry& entry : entries) {
        std::string_view path = entry->first;
        std::size_t depth = 0;
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1), ++depth) {
            std::string_view folder = path.substr(0, slash + 1);
            if (!seen.insert(folder).second) continue;
            if (levels.size() <= depth) levels.resize(depth + 1);
            levels[depth].push_back(folder);
        }
    }
    // Threads making folders in one parent wait for each other, so the parents take turns.
    for (std::vector<std::string_view>& level : levels) {
        std::map<std::string_view, std::size_t> made_in;
        std::vector<std::pair<std::size_t, std::string_view>> turns;
        for (std::string_view folder : level) turns.emplace_back(made_in[parent_folder(folder)]++, folder);
        std::ranges::stable_sort(turns, {}, &std::pair<std::size_t, std::string_view>::first);
        std::ranges::transform(turns, level.begin(), &std::pair<std::size_t, std::string_view>::second);
    }
    return levels;
}

// What writing the outputs left: the outputs whose write failed, and the folders in dot-entries
// it made (as "a/.b", without the last '/').
struct WriteOutcomes {
    std::set<std::string> failed;
    std::set<std::string> made_dot_folders;
};

// Makes the folders of every output below the open output folder `root`, each folder once: a
// level at a time, the folders of one level on worker threads, as no two of them make the same
// name; a folder inside one that failed fails the same way. The outcome for the outputs whose folders failed; the folders in dot-entries
// it made go into `made_dot_folders`.
std::vector<std::optional<WriteResult>> make_output_folders(int root, const std::vector<OutputEntry>& entries,
                                                            std::set<std::string>& made_dot_folders) {
    std::map<std::string_view, std::error_code> made;
    for (const std::vector<std::string_view>& level : folders_by_depth(entries)) {
        std::vector<std::error_code> outcomes(level.size());
        std::vector<char> made_here(level.size(), 0);
        for_each_index(level.size(), [&](std::size_t at) {
            std::string_view parent = parent_folder(level[at]);
            std::error_code parent_failure = parent.empty() ? std::error_code() : made.at(parent);
            bool made_it = false;
            outcomes[at] = parent_failure ? parent_failure : make_real_folder(root, level[at], made_it);
            made_here[at] = made_it;
        });
        for (std::size_t at = 0; at < level.size(); ++at) {
            made.emplace(level[at], outcomes[at]);
            std::string_view folder = level[at].substr(0, level[at].size() - 1);
            if (made_here[at] && dot_record::in_dot_entry(folder)) made_dot_folders.emplace(folder);
        }
    }
    std::vector<std::optional<WriteResult>> folder_failures(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        std::string_view path = entries[index]->first;
        std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) continue;
        if (std::error_code failure = made.at(path.substr(0, slash + 1))) folder_failures[index] = failure_of(failure);
    }
    return folder_failures;
}

// Writes every output: its folders first, then the files on worker threads, then the outcomes
// counted and reported in output order. Everything is written through the output folder opened
// once, never by a path another program could lead elsewhere meanwhile. No output stands where
// another needs a folder (the claims see to that), so no write undoes another. Outputs whose
// source went are dropped, so that the sweep of stale files takes what an earlier build made of them.
WriteOutcomes write_output_files(SiteBuild& site) {
    std::vector<OutputEntry> entries;
    entries.reserve(site.outputs.size());
    for (auto entry = site.outputs.begin(); entry != site.outputs.end(); ++entry) entries.push_back(entry);
    WriteOutcomes left;
    const Descriptor root(::open(site.options.output_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::optional<WriteResult>> outcomes =
        root.valid() ? make_output_folders(root.get(), entries, left.made_dot_folders)
                     : std::vector<std::optional<WriteResult>>(entries.size(), failure_of(last_error()));
    test_seam::reach("output folders made", site.options.output_dir);
    for_each_index(entries.size(), [&](std::size_t index) {
        if (!outcomes[index]) outcomes[index] = write_one_output(site, root.get(), entries[index]->first, entries[index]->second);
    });
    std::vector<OutputEntry> dropped;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (count_write(site, entries[index]->first, *outcomes[index])) dropped.push_back(entries[index]);
        if (std::holds_alternative<WriteFailure>(*outcomes[index])) left.failed.insert(entries[index]->first);
    }
    for (const OutputEntry& entry : dropped) site.outputs.erase(entry);
    return left;
}

// The folders of the record now in the output folder: each the build made in a dot-entry, and
// each earlier one that is still the folder made, as far as no link leads to it.
void folders_left(const fs::path& output_dir, const dot_record::Record& earlier, const std::set<std::string>& made,
                  dot_record::Record& left) {
    for (const std::string& folder : made) {
        if (std::optional<dot_record::MadeFolder> now = dot_record::folder_at(output_dir / folder)) left.folders.emplace(folder, *now);
    }
    for (const auto& [path, folder] : earlier.folders) {
        if (left.folders.contains(path) || paths::first_linked_folder(output_dir, output_dir / path)) continue;
        if (dot_record::folder_at(output_dir / path) == folder) left.folders.emplace(path, folder);
    }
}

// The record of the dot-entries now in the output folder as the build left them: each dot-entry
// output written or found unchanged; one whose write failed as recorded before, since the file may
// still be the earlier one; and each earlier file that no output claims and that the sweep could
// not remove while it is still as written. Such a file that changed since stays, and is listed.
// With them the folders the build made for them.
dot_record::Record dot_entries_left(SiteBuild& site, const dot_record::Record& earlier, const WriteOutcomes& outcomes) {
    dot_record::Record left;
    const fs::path& output_dir = site.options.output_dir;
    auto keep_earlier = [&](const std::string& path) {
        if (auto recorded = earlier.files.find(path); recorded != earlier.files.end()) left.files.insert(*recorded);
    };
    for (const auto& [path, file] : site.outputs) {
        if (!dot_record::in_dot_entry(path)) continue;
        auto recorded = earlier.files.find(path);
        const dot_record::WrittenFile* before = recorded == earlier.files.end() ? nullptr : &recorded->second;
        std::optional<dot_record::WrittenFile> now;
        if (!outcomes.failed.contains(path)) now = dot_record::look_at(output_dir / path, before);
        if (now) {
            left.files.emplace(path, std::move(*now));
        } else {
            keep_earlier(path);
        }
    }
    for (const auto& [path, written] : earlier.files) {
        const fs::path target = output_dir / path;
        struct stat info {};
        // A file that outputs now need as their folder was replaced by the build itself.
        if (site.outputs.contains(path) || dot_record::holds_path_below(site.outputs, path) ||
            paths::first_linked_folder(output_dir, target.parent_path()) || ::lstat(target.c_str(), &info) != 0) {
            continue;
        }
        if (dot_record::is_as_written(target, written)) {
            keep_earlier(path);
        } else {
            site.result.stats.changed_dot_entries.push_back(path);
        }
    }
    folders_left(output_dir, earlier, outcomes.made_dot_folders, left);
    return left;
}

// Keeps the record of the dot-entries the build left in public/, when it changed.
void keep_dot_record(SiteBuild& site, const dot_record::Record& earlier, const WriteOutcomes& outcomes) {
    const dot_record::Record left = dot_entries_left(site, earlier, outcomes);
    if (left == earlier) return;
    if (std::error_code error = dot_record::write_record(site.config.root, left)) {
        const fs::path file = site.config.root / ".qel" / dot_record::RECORD_FILE;
        diag::push_diagnostic(site.diags, write_phase_failure(::fmt::format("can't write {}: {}", paths::relative_display(file),
                                                                            error.message()),
                                                              error));
    }
}

std::string with_draft_banner(const std::string& html) {
    std::size_t body = html.find("<body");
    std::size_t close = body == std::string::npos ? std::string::npos : html.find('>', body);
    if (close == std::string::npos) return std::string(DRAFT_BANNER) + "\n" + html;
    std::string marked = html;
    marked.insert(close + 1, "\n" + std::string(DRAFT_BANNER));
    return marked;
}

// The 2010 refusal of `output_path` for the clash found.
Diagnostic clash_diagnostic(const OutputClaims& claims, const std::string& output_path, const ClaimClash& clash) {
    if (clash.kind == ClaimClash::Kind::TemporaryName) {
        Diagnostic refusal = diag::make_diagnostic(2010, ::fmt::format("{} has the form of qel's temporary file names",
                                                                       paths::relative_display(claims.output_dir / output_path)));
        refusal.notes.emplace_back(TEMPORARY_NAME_NOTE);
        return refusal;
    }
    const std::string& claimed = clash.claimed->first;
    const std::string& shorter = claimed.size() < output_path.size() ? claimed : output_path;
    Diagnostic refusal = diag::make_diagnostic(
        2010, ::fmt::format("both produce {}{}", paths::relative_display(claims.output_dir / shorter),
                            clash.kind == ClaimClash::Kind::SamePath ? "" : ", one as a file and one as a folder"));
    refusal.notes.push_back(::fmt::format("Other source: {}", paths::relative_display(clash.claimed->second)));
    return refusal;
}

}  // namespace

std::optional<ClaimClash> claim_clash(const OutputClaims& claims, const std::string& path) {
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (safewrite::has_temporary_form(std::string_view(path).substr(start, end - start))) {
            return ClaimClash{ClaimClash::Kind::TemporaryName};
        }
        start = end + 1;
    }
    const auto& sources = claims.sources;
    if (auto same = sources.find(path); same != sources.end()) return ClaimClash{ClaimClash::Kind::SamePath, &*same};
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (auto file = sources.find(path.substr(0, slash)); file != sources.end()) {
            return ClaimClash{ClaimClash::Kind::FileAndFolder, &*file};
        }
    }
    // Searched from path + "/" itself: names such as "blog.html" sort between "blog" and "blog/".
    const std::string folder = path + "/";
    auto inside = sources.lower_bound(folder);
    if (inside != sources.end() && inside->first.starts_with(folder)) {
        return ClaimClash{ClaimClash::Kind::FileAndFolder, &*inside};
    }
    return std::nullopt;
}

bool claim_output(OutputClaims& claims, const std::string& output_path, const SharedPath& source, Diagnostics& diags) {
    std::optional<ClaimClash> clash = claim_clash(claims, output_path);
    if (!clash) {
        claims.sources.emplace(output_path, source);
        return true;
    }
    Diagnostic refusal = clash_diagnostic(claims, output_path, *clash);
    refusal.path = source.string();
    diag::push_diagnostic(diags, std::move(refusal));
    return false;
}

std::optional<ModifiedTime> newest_input_mtime(const InputsMap& inputs, const std::string& output_path,
                                               const fs::path& settings_file) {
    auto record = inputs.find(output_path);
    if (record == inputs.end()) return std::nullopt;
    std::optional<ModifiedTime> newest;
    for (const auto* group : {&record->second.sources, &record->second.templates}) {
        for (const fs::path& file : *group) keep_newer(newest, file_time(file));
    }
    if (record->second.listed_pages) keep_newer(newest, record->second.listed_pages->newest_time());
    if (record->second.settings_file) keep_newer(newest, file_time(settings_file));
    return newest;
}

std::shared_ptr<const ListedPages> listed_pages_of(SiteBuild& site, std::vector<render::ListedSelection> selections) {
    if (selections.empty()) return nullptr;
    std::sort(selections.begin(), selections.end());
    auto [known, fresh] = site.listed_pages.try_emplace(std::move(selections));
    if (fresh) {
        std::set<SharedPath> files;
        const std::vector<PageRecord>& pages = site.result.scan.pages;
        for (std::size_t index : render::listed_page_indices(known->first)) {
            if (index < pages.size()) files.insert(pages[index].file);
        }
        known->second = std::make_shared<const ListedPages>(std::move(files));
    }
    return known->second;
}

std::string shown_output(const BuildOptions& options, std::string_view output_path) {
    if (options.preview) return paths::relative_display(options.output_dir / output_path);
    return ::fmt::format("public/{}", output_path);
}

std::error_code write_output_file(const fs::path& target, std::string_view bytes) {
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return error;
    const Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return last_error();
    return replace_in_folder(folder.get(), target.filename().string(), [bytes](int fd) { return safewrite::write_all(fd, bytes); }, std::nullopt);
}

void finish_rendered_page(const SiteBuild& site, RenderedPage& page) {
    page.scan = scan_rendered_page(page, site);
    // A check writes nothing, so the scan is all it needs of the page.
    if (!site.options.check_only) {
        std::optional<std::string_view> base_url;
        if (site.config.base_url) base_url = *site.config.base_url;
        LinkStyle style = page.url == "/404/" ? LinkStyle::Root : site.config.links;
        std::string html = links::rewrite_links(page.html, page.url, style, base_url);
        if (site.options.preview && site.draft_urls.contains(page.url)) html = with_draft_banner(html);
        // Compared here rather than in the write phase, so that an unchanged page holds no bytes until then.
        page.same_as_file = present_bytes(site.options.output_dir / page.output_path) == html;
        if (!page.same_as_file) page.finished = site.page_packer.pack(html);
    }
    std::string().swap(page.html);  // an assigned empty string would keep the buffer
}

void enter_rendered_pages(SiteBuild& site) {
    for (RenderedPage& page : site.rendered) {
        site.outputs.insert_or_assign(page.output_path, GeneratedOutput{std::move(page.finished), page.same_as_file});
    }
}

void write_outputs(SiteBuild& site) {
    const fs::path& output_dir = site.options.output_dir;
    if (std::optional<Diagnostic> refused = state_folder::refuse_linked_folder(site.config.root, output_dir)) {
        diag::push_diagnostic(site.diags, std::move(*refused));
        return;
    }
    std::error_code error;
    fs::create_directories(output_dir, error);
    if (error) {
        Diagnostic failure = write_phase_failure(::fmt::format("can't create folder: {}", error.message()), error);
        failure.path = output_dir.string();
        diag::push_diagnostic(site.diags, std::move(failure));
        return;
    }
    // The preview's folder is the program's own; public/ may be the user's deploy checkout, where
    // only the dot-entries the build wrote may go.
    if (site.options.preview) {
        write_output_files(site);
        remove_stale_files(output_dir, output_dir, site.outputs, site.result.stats, site.diags, nullptr);
        return;
    }
    const dot_record::Record written = dot_record::read_record(site.config.root);
    const WriteOutcomes outcomes = write_output_files(site);
    remove_stale_files(output_dir, output_dir, site.outputs, site.result.stats, site.diags, &written);
    keep_dot_record(site, written, outcomes);
}

namespace {

// A folder needs this many subfolders for their sweeps to be shared out; a folder with fewer
// shares the subfolders of each of them.
constexpr std::size_t FOLDERS_TO_SHARE = 16;

// An entry of a folder the sweep holds open: its name there, its path for keys and messages, and
// what it is, links not followed.
struct SweepEntry {
    std::string name;
    fs::path path;
    mode_t type = 0;
};

// A folder opened where it was found, never through a link, so that nothing below it is looked up
// by a path again: another program that swaps a folder on the way for a link while the sweep
// works can't make it remove anything outside the output folder.
Descriptor open_folder_at(int parent, const char* name) {
    return Descriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::vector<SweepEntry> sorted_listing(const Descriptor& folder, const fs::path& path, bool& left) {
    std::vector<SweepEntry> entries;
    Descriptor listed = open_folder_at(folder.get(), ".");
    DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
    if (listing == nullptr) {
        left = true;
        return entries;
    }
    // The listing owns the descriptor now.
    (void)listed.release();
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // An entry gone meanwhile needs no sweeping.
        if (::fstatat(folder.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entries.push_back({std::string(name), path / entry->d_name, info.st_mode & S_IFMT});
        }
        errno = 0;
    }
    left = left || errno != 0;
    ::closedir(listing);
    std::ranges::sort(entries, {}, &SweepEntry::name);
    return entries;
}

bool is_real_folder(const SweepEntry& entry) { return S_ISDIR(entry.type); }

std::error_code remove_folder_at(int parent, const std::string& name) {
    const Descriptor folder = open_folder_at(parent, name.c_str());
    if (!folder.valid()) return last_error();
    bool left = false;
    for (const SweepEntry& entry : sorted_listing(folder, name, left)) {
        if (is_real_folder(entry)) {
            if (std::error_code error = remove_folder_at(folder.get(), entry.name)) return error;
        } else if (::unlinkat(folder.get(), entry.name.c_str(), 0) != 0) {
            return last_error();
        }
    }
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return last_error();
    return {};
}

// What one sweep works from.
struct SweepPlan {
    const fs::path& root;
    const OutputSet& outputs;
    // The files in dot-entries that earlier builds wrote, and the folders they made for them: of
    // what dot-entries hold, only these may go once no output claims them. None where dot-entries
    // go like everything else.
    const dot_record::Record* written;
};

// What the sweep may remove of an entry, and in a folder of everything in it.
enum class Scope {
    // Whatever no output claims.
    Unclaimed,
    // Only the files an earlier build wrote that no output claims, while they are still as
    // written, the folders it made for them, once empty, and the build's own leftover temporary
    // files.
    Written,
    // Nothing.
    Kept,
};

// A temporary file that a stopped write of the build left.
bool is_leftover(const SweepEntry& entry) { return safewrite::has_temporary_form(entry.name) && S_ISREG(entry.type); }

// A dot-entry in a folder that may hold the user's own, such as the .git of a deploy checkout or
// a certificate's challenge in a published .well-known: the build writes into one only where
// `dotfiles` publishes it, and records each file it writes there, so only those can be its own
// stale outputs.
bool is_guarded_dot_entry(const SweepPlan& plan, const SweepEntry& entry) {
    return plan.written != nullptr && entry.name.starts_with('.') && !is_leftover(entry);
}

// The scope of an entry at `path` in a folder swept with the scope `around`: a guarded dot-entry
// and all it holds give up only what the record names, and a folder of it that neither the
// record nor an output reaches is kept whole.
Scope scope_of(const SweepPlan& plan, const SweepEntry& entry, const std::string& path, Scope around) {
    if (around == Scope::Unclaimed && !is_guarded_dot_entry(plan, entry)) return Scope::Unclaimed;
    if (!is_real_folder(entry)) return Scope::Written;
    const dot_record::Record& record = *plan.written;
    return dot_record::holds_path_below(record.files, path) || record.folders.contains(path) ||
                   dot_record::holds_path_below(record.folders, path) || dot_record::holds_path_below(plan.outputs, path)
               ? Scope::Written
               : Scope::Kept;
}

// What the sweep does with an entry that is not a real folder.
enum class Fate { Stays, Goes, GoesIfAsWritten };

Fate fate_of(const SweepPlan& plan, const SweepEntry& entry, const std::string& path, Scope scope) {
    if (plan.outputs.contains(path)) return Fate::Stays;
    if (scope == Scope::Unclaimed || is_leftover(entry)) return Fate::Goes;
    return plan.written->files.contains(path) ? Fate::GoesIfAsWritten : Fate::Stays;
}

// Whether the open folder at `path` is one an earlier build made, and still that folder.
bool is_made_folder(const SweepPlan& plan, std::string_view path, const Descriptor& folder) {
    auto made = plan.written->folders.find(path);
    return made != plan.written->folders.end() && dot_record::open_folder(folder.get()) == made->second;
}

// A folder being swept, open, with its path below the output folder, and whether it lies in a
// .git that the build didn't make, such as a deploy checkout's, of which no folder ever goes.
struct SweptFolder {
    Descriptor folder;
    fs::path path;
    bool in_foreign_git = false;
};

// The subfolder `entry` of `parent`, open; none when it can't be opened as a real folder.
std::optional<SweptFolder> open_subfolder(const SweepPlan& plan, const SweptFolder& parent, const SweepEntry& entry, Scope scope) {
    Descriptor folder = open_folder_at(parent.folder.get(), entry.name.c_str());
    if (!folder.valid()) return std::nullopt;
    bool foreign_git = parent.in_foreign_git;
    if (entry.name == ".git" && scope != Scope::Unclaimed) {
        foreign_git = foreign_git || !is_made_folder(plan, paths::slash_path(plan.root, entry.path), folder);
    }
    return SweptFolder{std::move(folder), entry.path, foreign_git};
}

// Whether an emptied folder swept with `scope` goes: in a guarded dot-entry only a folder the
// build made, and never one inside a .git it didn't make.
bool folder_goes(const SweepPlan& plan, const std::string& path, Scope scope, const SweptFolder& parent, const SweptFolder& folder) {
    return scope == Scope::Unclaimed || (!parent.in_foreign_git && is_made_folder(plan, path, folder.folder));
}

// Removes the emptied subfolder `name` of `parent`, while it is still the folder swept.
bool remove_swept_folder(const SweptFolder& parent, const std::string& name, const SweptFolder& folder) {
    struct stat found {};
    struct stat swept {};
    if (::fstatat(parent.folder.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(folder.folder.get(), &swept) != 0 ||
        found.st_dev != swept.st_dev || found.st_ino != swept.st_ino) {
        return false;
    }
    return ::unlinkat(parent.folder.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

void push_removal_failure(Diagnostics& diags, const fs::path& path, std::string message, const std::error_code& error) {
    Diagnostic failure = write_phase_failure(std::move(message), error);
    failure.path = path.string();
    diag::push_diagnostic(diags, std::move(failure));
}

// What sweeping one subfolder left: whether anything stays in it, what it removed and reported.
struct Sweep {
    bool left = false;
    std::uint64_t removed = 0;
    std::vector<Diagnostic> held;
};

bool sweep_folder(const SweepPlan& plan, const SweptFolder& folder, Scope scope, std::uint64_t& removed, Diagnostics& diags, bool share);

// What sweeping the subfolder `entry` of `parent` left, the subfolder removed once emptied where
// the scope lets it go.
bool sweep_subfolder(const SweepPlan& plan, const SweptFolder& parent, const SweepEntry& entry, Scope scope, std::uint64_t& removed,
                     Diagnostics& diags, bool share) {
    const std::optional<SweptFolder> folder = open_subfolder(plan, parent, entry, scope);
    if (!folder) return true;
    const bool kept = sweep_folder(plan, *folder, scope, removed, diags, share);
    // A folder emptied here is removed without listing it again.
    return kept || !folder_goes(plan, paths::slash_path(plan.root, entry.path), scope, parent, *folder) ||
           !remove_swept_folder(parent, entry.name, *folder);
}

// The subfolders among `entries` swept at once on worker threads, each into a sweep of its own.
std::vector<std::optional<Sweep>> sweep_subfolders(const SweepPlan& plan, const SweptFolder& parent,
                                                   const std::vector<SweepEntry>& entries, Scope around, const Diagnostics& diags) {
    std::vector<std::optional<Sweep>> sweeps(entries.size());
    for_each_index(entries.size(), [&](std::size_t at) {
        if (!is_real_folder(entries[at])) return;
        const Scope scope = scope_of(plan, entries[at], paths::slash_path(plan.root, entries[at].path), around);
        if (scope == Scope::Kept) return;
        Diagnostics holding = diag::holding_collector(diags, entries[at].path.string());
        Sweep& sweep = sweeps[at].emplace();
        sweep.left = sweep_subfolder(plan, parent, entries[at], scope, sweep.removed, holding, false);
        sweep.held = std::move(*holding.held);
    }, 1);
    return sweeps;
}

// Removes the file `entry` of `folder` that the fate lets go; whether it stays.
bool sweep_file(const SweepPlan& plan, const SweptFolder& folder, const SweepEntry& entry, const std::string& path, Fate fate,
                std::uint64_t& removed, Diagnostics& diags) {
    if (fate == Fate::Stays) return true;
    if (fate == Fate::GoesIfAsWritten) {
        const dot_record::Removal removal =
            dot_record::remove_if_as_written(folder.folder.get(), entry.path, plan.written->files.find(path)->second);
        removed += removal.removed ? 1 : 0;
        if (!removal.failure.empty()) push_removal_failure(diags, entry.path, removal.failure, removal.error);
        return !removal.removed;
    }
    if (::unlinkat(folder.folder.get(), entry.name.c_str(), 0) == 0) {
        ++removed;
        return false;
    }
    if (errno == ENOENT) return false;
    const std::error_code error = last_error();
    push_removal_failure(diags, entry.path, ::fmt::format("can't remove stale file: {}", error.message()), error);
    return true;
}

// Removes what the scope lets go below `folder`, in name order; with `share`, the first folders
// found with enough subfolders have them swept on worker threads, and what those sweeps report
// comes in the same order.
bool sweep_folder(const SweepPlan& plan, const SweptFolder& folder, Scope scope, std::uint64_t& removed, Diagnostics& diags,
                  bool share) {
    bool left = false;  // what can't be listed or removed stays
    std::vector<SweepEntry> entries = sorted_listing(folder.folder, folder.path, left);
    std::size_t subfolders = std::ranges::count_if(entries, is_real_folder);
    std::vector<std::optional<Sweep>> swept;
    if (share && subfolders >= FOLDERS_TO_SHARE) swept = sweep_subfolders(plan, folder, entries, scope, diags);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const SweepEntry& entry = entries[at];
        const std::string path = paths::slash_path(plan.root, entry.path);
        const Scope entry_scope = scope_of(plan, entry, path, scope);
        if (entry_scope == Scope::Kept) {
            left = true;
        } else if (is_real_folder(entry) && !swept.empty()) {
            diag::report_held(diags, std::move(swept[at]->held));
            removed += swept[at]->removed;
            left = left || swept[at]->left;
        } else if (is_real_folder(entry)) {
            left = sweep_subfolder(plan, folder, entry, entry_scope, removed, diags, share) || left;
        } else {
            left = sweep_file(plan, folder, entry, path, fate_of(plan, entry, path, entry_scope), removed, diags) || left;
        }
    }
    return left;
}

}  // namespace

bool remove_stale_files(const fs::path& root, const fs::path& folder, const OutputSet& outputs, BuildStats& stats,
                        Diagnostics& diags, const dot_record::Record* written_dot_entries) {
    SweptFolder top{Descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), folder};
    if (!top.folder.valid()) return true;
    return sweep_folder(SweepPlan{root, outputs, written_dot_entries}, top, Scope::Unclaimed, stats.removed, diags, true);
}

}  // namespace qel::build

namespace qel {

std::optional<ModifiedTime> ListedPages::newest_time() const {
    std::call_once(read_, [this] {
        for (const std::filesystem::path& file : files_) build::keep_newer(newest_, build::file_time(file));
    });
    return newest_;
}

}  // namespace qel
