#include "hugo_mounts.h"

#include <algorithm>
#include <map>
#include <ranges>
#include <set>

#include <fmt/format.h>

#include "config.h"
#include "glob.h"
#include "hugo_glob.h"
#include "hugo_import.h"
#include "text.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// The component a target mounts into: "static" of "static/more", as the target is written.
std::string_view component_of(std::string_view target) { return target.substr(0, target.find('/')); }

// The folder below the component, cleaned as Hugo cleans it: "more" of "static/./more/".
std::string below_component(std::string_view target) {
    const std::size_t slash = target.find('/');
    if (slash == std::string_view::npos) return {};
    std::string below = fs::path(target.substr(slash + 1)).lexically_normal().generic_string();
    while (below.ends_with('/')) below.pop_back();
    return below == "." ? std::string() : below;
}

// A mount's file patterns; none when they are neither a text nor a list of texts.
std::optional<std::vector<std::string>> file_patterns(const HugoValue& mount, std::string_view lower_key) {
    const HugoValue* patterns = lookup_ci(mount, lower_key);
    if (!patterns) return std::vector<std::string>{};
    return value_string_list(*patterns);
}

// The mounts into a component whose source exists: Hugo passes over the others.
std::vector<HugoMount> existing_mounts(const HugoFolder& hugo, std::span<const HugoMount> mounts, std::string_view component) {
    std::vector<HugoMount> found;
    for (const HugoMount& mount : mounts) {
        std::error_code error;
        if (component_of(mount.target) == component && fs::exists(hugo.folder / mount.source, error)) found.push_back(mount);
    }
    return found;
}

// The source of a mount, when it lies inside the Hugo site.
std::optional<fs::path> source_inside(const HugoFolder& hugo, const HugoMount& mount) {
    std::error_code error;
    fs::path source = fs::canonical(hugo.folder / mount.source, error);
    if (error || !lies_inside(hugo.folder, source)) return std::nullopt;
    return source;
}

// The bytes of a mount's patterns when there are more than qel follows.
std::optional<std::size_t> overlong_patterns(const HugoMount& mount) {
    const std::size_t bytes = HugoFileFilter::pattern_bytes(mount.include_files, mount.exclude_files);
    if (bytes <= HugoFileFilter::MOST_PATTERN_BYTES) return std::nullopt;
    return bytes;
}

// Why the import can't read the content as these mounts give it; none when it can.
std::optional<std::string> unfollowed_content(const HugoFolder& hugo, std::span<const HugoMount> content) {
    if (content.size() > 1) return "the content comes from several mounts";
    const HugoMount& mount = content.front();
    if (mount.target != "content" && mount.target != "content/") return ::fmt::format("{} is mounted at {}", mount.source, mount.target);
    if (const std::optional<std::size_t> bytes = overlong_patterns(mount)) {
        return ::fmt::format("the mount of {} picks files by patterns of {} bytes, past qel's limit of {}", mount.source, *bytes,
                             HugoFileFilter::MOST_PATTERN_BYTES);
    }
    if (!HugoFileFilter::compile(mount.include_files, mount.exclude_files)) {
        return ::fmt::format("the mount of {} picks files by patterns qel can't match as Hugo does", mount.source);
    }
    if (mount.lang) return ::fmt::format("the mount of {} is of language {}", mount.source, *mount.lang);
    if (!source_inside(hugo, mount)) return ::fmt::format("the mount of {} lies outside the Hugo site", mount.source);
    return std::nullopt;
}

}  // namespace

std::vector<HugoMount> read_mounts(const HugoValue* module) {
    const HugoValue* mounts = module ? lookup_ci(*module, "mounts") : nullptr;
    const HugoList* list = mounts ? std::get_if<HugoList>(&mounts->node) : nullptr;
    std::vector<HugoMount> read;
    if (!list) return read;
    for (const HugoValue& mount : *list) {
        const std::string* source = nonempty_text(lookup_ci(mount, "source"));
        const std::string* target = nonempty_text(lookup_ci(mount, "target"));
        if (!source || !target) continue;
        const std::string* lang = nonempty_text(lookup_ci(mount, "lang"));
        // Patterns that can't be read are one no glob matches, so the mount isn't followed.
        read.push_back({*source, *target, file_patterns(mount, "includefiles").value_or(std::vector<std::string>{"["}),
                        file_patterns(mount, "excludefiles").value_or(std::vector<std::string>{"["}),
                        lang ? std::optional(*lang) : std::nullopt});
    }
    return read;
}

void follow_content_mounts(HugoFolder& hugo) {
    for (const HugoMount& mount : hugo.site.mounts) {
        if (std::ranges::find(MOUNT_COMPONENTS, component_of(mount.target)) != std::end(MOUNT_COMPONENTS)) continue;
        hugo.site.undecided_settings.push_back(
            ::fmt::format("module.mounts: {} is mounted at {}, which Hugo refuses", config::toml_quote(mount.source),
                          config::toml_quote(mount.target)));
        return;
    }
    const std::vector<HugoMount> content = existing_mounts(hugo, hugo.site.mounts, "content");
    if (content.empty()) return;
    if (auto why = unfollowed_content(hugo, content)) {
        hugo.site.undecided_settings.push_back(text::escape_controls(::fmt::format("module.mounts: {}, which qel doesn't follow", *why)));
        return;
    }
    hugo.site.content_dir = content.front().source;
    if (!content.front().include_files.empty() || !content.front().exclude_files.empty()) hugo.site.content_mount = content.front();
}

namespace {

// Whether the path below `folder`, or a folder on the way to it, is a symbolic link.
bool through_link(const std::filesystem::path& folder, std::string_view path) {
    std::filesystem::path at = folder;
    for (std::string_view name : split_segments(path)) {
        at /= std::string(name);
        std::error_code error;
        if (std::filesystem::is_symlink(at, error)) return true;
    }
    return false;
}

// Hugo matches a content file that is itself a symbolic link against excludeFiles by the place the
// link leads to, as a path from the root of the file system, not by its own path; the folders it
// lies in are matched by their own paths all the same.
std::optional<HugoFileFilter::LeftOut> left_out_by_mount(const HugoFileFilter& filter, const std::filesystem::path& content,
                                                         const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = content / path;
    if (!std::filesystem::is_symlink(file, error)) return filter.left_out(path);
    if (auto folder = filter.folder_left_out(path)) return folder;
    const std::string target = std::filesystem::canonical(file, error).generic_string();
    if (error) return filter.left_out(path);
    for (std::string_view form : {std::string_view(target), std::string_view(target).substr(1)}) {
        if (auto left_out = filter.left_out(form); left_out && left_out->excluded_by) return left_out;
    }
    return std::nullopt;
}

}  // namespace

void leave_out_unmounted_files(const HugoSite& site, const std::filesystem::path& content, std::vector<std::string>& walk,
                               std::vector<std::string>& skipped) {
    if (!site.content_mount) return;
    const HugoMount& mount = *site.content_mount;
    // Hugo matches a file that a symbolic link leads to, or one in a folder it leads to, against
    // includeFiles by the place the link leads to, which skips it for the usual patterns.
    if (!mount.include_files.empty()) {
        std::erase_if(walk, [&](const std::string& path) {
            if (!through_link(content, path)) return false;
            skipped.push_back(text::escape_controls(::fmt::format(
                "{}: left out, a symbolic link leads to it, and Hugo matched it against includeFiles of the mount of {} by the place the "
                "link leads to, which qel doesn't follow",
                path, mount.source)));
            return true;
        });
    }
    const std::optional<HugoFileFilter> filter = HugoFileFilter::compile(mount.include_files, mount.exclude_files);
    // Patterns that don't compile are not followed: every page is kept back instead.
    if (!filter) return;
    std::erase_if(walk, [&](const std::string& path) {
        const std::optional<HugoFileFilter::LeftOut> left_out = left_out_by_mount(*filter, content, path);
        if (!left_out) return false;
        skipped.push_back(text::escape_controls(
            left_out->excluded_by
                ? ::fmt::format("{}: Hugo left it out (excludeFiles '{}' of the mount of {})", path, *left_out->excluded_by, mount.source)
                : ::fmt::format("{}: Hugo left it out (includeFiles '{}' of the mount of {} name neither it nor its folders)", path,
                                ::fmt::join(mount.include_files, "', '"), mount.source)));
        return true;
    });
}

// Whether qel's build leaves a file out for its name as an editor's backup.
bool is_editor_junk(std::string_view name) {
    return std::ranges::any_of(Config{}.junk, [&](const std::string& pattern) { return glob::glob_match(pattern, name); });
}

std::string unserved_file_note(std::string_view shown) {
    const bool dotfile = last_segment(shown.ends_with('/') ? shown.substr(0, shown.size() - 1) : shown).starts_with('.');
    return text::escape_controls(::fmt::format(
        "{}: not imported, {}; Hugo published it", shown,
        dotfile ? "a dotfile, which qel publishes only when 'dotfiles' in qel.toml lists it"
                : "an editor's backup by its name, which qel doesn't publish ('junk' in qel.toml)"));
}

namespace {

// The mount that hides what `own` holds at `path` (below the component): of the mounts of one
// site or theme whose targets begin a path, Hugo 0.111 reads the path from those of the longest
// target alone, whatever their order, and compares the texts, not the folders: a mount at
// static/files hides static/filesx.txt too. `mounts` are those whose sources exist.
const HugoMount* hiding_mount(std::span<const HugoMount> mounts, const HugoMount& own, std::string_view path) {
    const HugoMount* deepest = nullptr;
    std::size_t depth = below_component(own.target).size();
    for (const HugoMount& other : mounts) {
        const std::string root = below_component(other.target);
        if (root.size() > depth && path.starts_with(root)) {
            deepest = &other;
            depth = root.size();
        }
    }
    return deepest;
}

// Why a mount's files can't be read as Hugo read them; none when they can.
std::optional<std::string> unreadable_mount(const HugoFolder& hugo, const HugoMount& mount) {
    if (!source_inside(hugo, mount)) return "it lies outside the Hugo site";
    if (HugoFileFilter::compile(mount.include_files, mount.exclude_files)) return std::nullopt;
    if (const std::optional<std::size_t> bytes = overlong_patterns(mount)) {
        return ::fmt::format("its includeFiles and excludeFiles hold {} bytes, past qel's limit of {}", *bytes,
                             HugoFileFilter::MOST_PATTERN_BYTES);
    }
    return "qel can't read its includeFiles or excludeFiles as Hugo does";
}

// What Hugo published of one mount of a component.
struct MountedFiles {
    HugoMount mount;
    // The files its patterns let through, in path order.
    std::vector<StaticFile> files;
    // The hidden entries its walk passed over, which Hugo published too; a folder's path ends in '/'.
    std::vector<StaticFile> hidden;
};

// The files of a component's mounts among `mounts` (or without any, of its default folders), each
// left out with a Skipped line where a deeper mount hides it.
std::vector<MountedFiles> mounted_files(const HugoFolder& hugo, std::span<const HugoMount> all_mounts, std::string_view component,
                                        std::span<const std::string> default_folders, std::vector<std::string>& problems,
                                        std::vector<std::string>& skipped) {
    std::vector<HugoMount> mounts = existing_mounts(hugo, all_mounts, component);
    if (mounts.empty()) {
        for (const std::string& folder : default_folders) {
            if (is_folder(hugo.folder / folder)) mounts.push_back({folder, std::string(component), {}, {}, std::nullopt});
        }
    }
    std::vector<MountedFiles> found;
    for (const HugoMount& mount : mounts) {
        if (const std::optional<std::string> why = unreadable_mount(hugo, mount)) {
            problems.push_back(text::escape_controls(::fmt::format("module.mounts: the {} files of {} were not imported: {}", component,
                                                                   config::toml_quote(mount.source), *why)));
            continue;
        }
        const fs::path source = *source_inside(hugo, mount);
        const HugoFileFilter filter = *HugoFileFilter::compile(mount.include_files, mount.exclude_files);
        if (const std::optional<std::string_view> kind = special_file_kind(source)) {
            skipped.push_back(text::escape_controls(::fmt::format("{}: {}, not a file qel can copy", mount.source, *kind)));
            continue;
        }
        MountedFiles& mounted = found.emplace_back(MountedFiles{mount, {}, {}});
        const std::string below = below_component(mount.target);
        // The file where Hugo published it; none when a deeper mount hides it.
        const auto published = [&](StaticFile file) -> std::optional<StaticFile> {
            const std::string_view at = std::string_view(file.path).substr(0, file.path.find_last_not_of('/') + 1);
            const HugoMount* over = hiding_mount(mounts, mount, at);
            if (!over) return file;
            skipped.push_back(text::escape_controls(::fmt::format("{}: not imported, as Hugo didn't publish it: the mount of {} at {}/{} hides it",
                                                                  file.shown, over->source, component, below_component(over->target))));
            return std::nullopt;
        };
        const auto below_source = [&](const std::string& path) {
            return StaticFile{source / path, below.empty() ? path : ::fmt::format("{}/{}", below, path), ::fmt::format("{}/{}", mount.source, path)};
        };
        if (!is_folder(source)) {
            const std::string name = source.filename().string();
            if (!filter.lets_through(name)) continue;
            if (auto file = published({source, below.empty() ? name : below, mount.source})) mounted.files.push_back(std::move(*file));
            continue;
        }
        std::vector<std::string> hidden;
        for (const std::string& path : sorted_walk(source, hugo.folder, &skipped, mount.source, &hidden)) {
            if (!filter.lets_through(path)) continue;
            if (auto file = published(below_source(path))) mounted.files.push_back(std::move(*file));
        }
        for (const std::string& path : hidden) {
            if (!filter.lets_through(path.ends_with('/') ? path.substr(0, path.size() - 1) : path)) continue;
            if (auto file = published(below_source(path))) mounted.hidden.push_back(std::move(*file));
        }
    }
    return found;
}

}  // namespace

std::vector<StaticFile> static_files(const HugoFolder& hugo, std::vector<std::string>& problems, std::vector<std::string>& skipped,
                                     std::vector<StaticFile>* unserved) {
    std::vector<StaticFile> files;
    for (MountedFiles& mounted : mounted_files(hugo, hugo.site.mounts, "static", hugo.site.static_dirs, problems, skipped)) {
        // qel publishes dotfiles only as qel.toml lists them and editor's backups never.
        for (const StaticFile& file : mounted.hidden) {
            skipped.push_back(unserved_file_note(file.shown));
            if (unserved && !file.path.ends_with('/')) unserved->push_back(file);
        }
        for (StaticFile& file : mounted.files) {
            if (!is_editor_junk(last_segment(file.path))) {
                files.push_back(std::move(file));
                continue;
            }
            skipped.push_back(unserved_file_note(file.shown));
            if (unserved) unserved->push_back(std::move(file));
        }
    }
    // Of the files at one path, Hugo published the one of the last folder or mount.
    std::map<std::string_view, const StaticFile*> last;
    for (const StaticFile& file : files) last[file.path] = &file;
    std::vector<StaticFile> published;
    for (const StaticFile& file : files) {
        const StaticFile& winner = *last.at(file.path);
        if (&winner == &file) {
            published.push_back(file);
        } else {
            skipped.push_back(text::escape_controls(::fmt::format(
                "{}: not imported, Hugo published {} of a later static folder at its address /{}", file.shown, winner.shown, file.path)));
        }
    }
    return published;
}

std::vector<ThemeStaticFiles> theme_static_files(const HugoFolder& hugo, std::span<const StaticFile> static_files,
                                                std::vector<std::string>& problems, std::vector<std::string>& skipped) {
    // Hugo publishes a theme's file where neither the site nor an earlier theme has one.
    std::set<std::string> taken;
    for (const StaticFile& file : static_files) taken.insert(file.path);
    std::vector<ThemeStaticFiles> themes;
    for (const std::string& theme : hugo.site.themes) {
        std::vector<MountedFiles> mounts = mounted_files(hugo, theme_mounts(hugo, theme, "static"), "static", {}, problems, skipped);
        std::vector<ThemeStaticFiles> own_mounts;
        std::set<std::string> own;
        // Of a theme's mounts that hold one path, Hugo published the last one's file.
        // Walked from the last; std::views::reverse doesn't build with clang 14's libstdc++ 12.
        for (auto last = mounts.rbegin(); last != mounts.rend(); ++last) {
            MountedFiles& mounted = *last;
            // A mount of one file publishes it into the folder its target names.
            std::string below = below_component(mounted.mount.target);
            if (!is_folder(hugo.folder / mounted.mount.source)) below = std::string(folder_of(below));
            ThemeStaticFiles& found = own_mounts.emplace_back(ThemeStaticFiles{mounted.mount.source, theme, {}, 0, std::move(below)});
            for (StaticFile& file : mounted.files) {
                if (!taken.contains(file.path) && own.insert(file.path).second) found.files.push_back(std::move(file));
            }
            for (const StaticFile& file : mounted.hidden) {
                if (!taken.contains(file.path) && own.insert(file.path).second) ++found.hidden_count;
            }
        }
        std::move(own_mounts.rbegin(), own_mounts.rend(), std::back_inserter(themes));
        taken.merge(own);
    }
    return themes;
}

std::vector<std::string> theme_file_notes(const HugoFolder& hugo) {
    std::vector<std::string> notes;
    for (const std::string& theme : hugo.site.themes) {
        for (const HugoMount& mount : theme_mounts(hugo, theme, "content")) {
            const std::string below = below_component(mount.target);
            const std::string folder = below.empty() ? hugo.site.content_dir : ::fmt::format("{}/{}", hugo.site.content_dir, below);
            if (!is_folder(hugo.folder / mount.source)) {
                notes.push_back(text::escape_controls(::fmt::format(
                    "{}: not imported, a content file of the theme {}; copy it into {}/ to import it", mount.source, theme, folder)));
                continue;
            }
            const std::optional<HugoFileFilter> filter = HugoFileFilter::compile(mount.include_files, mount.exclude_files);
            // Hugo passes over the hidden names of content, as it does in the site's own.
            for (const std::string& path : sorted_walk(hugo.folder / mount.source, hugo.folder, &notes, mount.source)) {
                if (std::ranges::any_of(split_segments(path), hugo_ignores_name) || (filter && !filter->lets_through(path))) continue;
                notes.push_back(text::escape_controls(::fmt::format(
                    "{}/{}: not imported, a content file of the theme {}; copy it into {}/ to import it", mount.source, path, theme, folder)));
            }
        }
    }
    return notes;
}

std::string mounted_below(const HugoMount& mount) { return below_component(mount.target); }

std::vector<HugoMount> theme_mounts(const HugoFolder& hugo, std::string_view theme, std::string_view component) {
    const auto mounts = hugo.site.theme_mounts.find(theme);
    return mounts == hugo.site.theme_mounts.end() ? std::vector<HugoMount>{} : existing_mounts(hugo, mounts->second, component);
}

std::vector<StaticFile> asset_files(const HugoFolder& hugo, std::vector<std::string>& problems, std::vector<std::string>& skipped) {
    std::vector<StaticFile> files;
    for (MountedFiles& mounted : mounted_files(hugo, hugo.site.mounts, "assets", std::span(&hugo.site.asset_dir, 1), problems, skipped)) {
        std::ranges::move(mounted.files, std::back_inserter(files));
    }
    return files;
}

}  // namespace qel::hugo
