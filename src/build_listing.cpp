#include "build_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "content.h"
#include "paths.h"

namespace qel::build {

namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& root, const fs::path& path) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

void report_bad_link(Diagnostics& diags, const fs::path& link) {
    Diagnostic diagnostic =
        diag::make_diagnostic(2005, "symbolic link points outside the project or nowhere; it is not published");
    diagnostic.notes.emplace_back("Copy the file into the project instead. See: qel help security");
    diagnostic.path = link.string();
    diag::push_diagnostic(diags, std::move(diagnostic));
}

// The target's metadata and canonical path of a link that stays inside the project; none after
// reporting one that leaves it, leads nowhere or leads to a dotfile of the project.
std::optional<std::pair<struct stat, fs::path>> follow_link(ListingContext& context, const fs::path& link) {
    std::error_code error;
    fs::path target = fs::canonical(link, error);
    struct stat info {};
    if (error || !inside(context.canonical_root, target) || ::stat(link.c_str(), &info) != 0) {
        report_bad_link(context.diags, link);
        return std::nullopt;
    }
    if (auto refused = content::dot_target_refusal(context.canonical_root, context.dotfiles, target)) {
        diag::push_diagnostic(context.diags, content::refusal_diagnostic(link, *refused));
        return std::nullopt;
    }
    return std::pair{info, std::move(target)};
}

struct Entry {
    std::string name;
    fs::path path;
};

std::vector<Entry> sorted_entries(const fs::path& folder) {
    std::vector<Entry> entries;
    auto listing = content::open_listing(folder);
    FolderListing* open = std::get_if<FolderListing>(&listing);
    if (open == nullptr) return entries;
    while (auto entry = content::next_dir_entry(*open)) entries.push_back({std::move(entry->name), std::move(entry->path)});
    // By the names' bytes as stored, a prefix first.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.path.filename().native() < b.path.filename().native(); });
    return entries;
}

// A file that is another name (a hard link) of an unpublished dotfile is reported instead.
void add_file(ListingContext& context, const std::string& path, const fs::path& file, const struct stat& info,
              bool through_link) {
    const paths::FileIdentity found = paths::identity_of(info, through_link);
    if (auto refused = content::hard_link_refusal(context.project_dotfiles, found, info.st_nlink)) {
        diag::push_diagnostic(context.diags, content::refusal_diagnostic(file, *refused));
        return;
    }
    context.files.push_back({path, file, time_of(info.st_mtim), static_cast<std::uint64_t>(info.st_size), found});
}

bool being_walked(const ListingContext& context, const fs::path& canonical) {
    return std::find(context.walking.begin(), context.walking.end(), canonical) != context.walking.end();
}

}  // namespace

void collect_files(ListingContext& context, const fs::path& folder, const std::string& prefix) {
    for (const Entry& entry : sorted_entries(folder)) {
        const std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        struct stat info {};
        if (::lstat(entry.path.c_str(), &info) != 0) continue;
        fs::path canonical;
        const bool through_link = S_ISLNK(info.st_mode);
        if (through_link) {
            auto target = follow_link(context, entry.path);
            if (!target) continue;
            std::tie(info, canonical) = std::move(*target);
        } else if (S_ISDIR(info.st_mode)) {
            canonical = paths::canonical_or_given(entry.path);
        }
        if (S_ISDIR(info.st_mode)) {
            // A folder met again below itself (through links) would never end the walk.
            if (being_walked(context, canonical)) continue;
            context.walking.push_back(canonical);
            collect_files(context, entry.path, path);
            context.walking.pop_back();
        } else if (S_ISREG(info.st_mode)) {
            // Pipes, sockets and devices are left out: reading one could block the build.
            add_file(context, path, entry.path, info, through_link);
        }
    }
}

std::vector<ListedFile> list_oldpublic(const fs::path& root, std::span<const std::string> dotfiles,
                                       const ProjectDotfiles& project_dotfiles, Diagnostics& diags) {
    const fs::path folder = root / "oldpublic";
    ListingContext context{paths::canonical_or_given(root), dotfiles, project_dotfiles, {}, {paths::canonical_or_given(folder)},
                           diags};
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return {};
    // oldpublic/ itself may be a link, and is held to the same rule as the links inside it.
    if (S_ISLNK(info.st_mode) && !follow_link(context, folder)) return {};
    collect_files(context, folder, "");
    return std::move(context.files);
}

}  // namespace qel::build
