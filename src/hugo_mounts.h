#pragma once
// Hugo's module mounts: the folders a site's content and static files come from. As Hugo 0.111
// reads a site's own module.mounts, a component with a mount of its own (a target of "static" or
// "static/more") takes its files from its mounts alone, the default folder (staticDir) no more; a
// mount whose source doesn't exist counts for nothing. Each mount may let through only the files
// its includeFiles name, and none its excludeFiles name. A mount hides what the other mounts of
// its site or theme hold at its target, whatever their order; the files of the site and its
// themes are laid over each other file by file, the site's first.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

// The folders of a site or a theme that Hugo mounts, by default each from the folder of its name.
inline constexpr std::string_view MOUNT_COMPONENTS[] = {"archetypes", "assets", "content", "data", "i18n", "layouts", "static"};

// The mounts of a module table, in order; entries that are no table, or that have no text source
// or target, are passed over as Hugo passes them over.
std::vector<HugoMount> read_mounts(const HugoValue* module);
// Whether a module table mounts any folder into the content.
bool mounts_content(const HugoValue* module);

// Follows the mounts of the content: one mount of a whole folder of the site gives the content
// folder the import reads, and its includeFiles and excludeFiles the files it holds. Any other
// (several, a part of the content, patterns qel can't match, a language, a folder outside the
// site) it can't follow: every page becomes a draft, with a report line in `undecided_settings`.
void follow_content_mounts(HugoFolder& hugo);
// Takes the content files out of the walk (below `content`) that the content's mount leaves out,
// each with a note: Hugo never saw them.
void leave_out_unmounted_files(const HugoSite& site, const std::filesystem::path& content, std::vector<std::string>& walk,
                               std::vector<std::string>& skipped);

// A file Hugo published from a static folder or mount.
struct StaticFile {
    std::filesystem::path source;
    // Its path below the site's address, '/'-separated: where it was published.
    std::string path;
    // As the report names it: static/css/main.css.
    std::string shown;
};

// The files of the site's static folders and mounts that Hugo published, in the order of the
// mounts and, within each, of their paths; of several at one path the last, which Hugo published,
// with a Skipped line for each other. What can't be followed is left out with a line in
// `problems`; links the walks leave out go into `skipped`. The dotfiles and editor's backups among
// them, which qel publishes only as its settings say, go into `unserved` instead, each with a
// Skipped line.
std::vector<StaticFile> static_files(const HugoFolder& hugo, std::vector<std::string>& problems, std::vector<std::string>& skipped,
                                     std::vector<StaticFile>* unserved = nullptr);
// The files of one static folder or mount of a theme that neither the site's own `static` files
// nor those of an earlier theme replace, which Hugo published at the site's addresses.
struct ThemeStaticFiles {
    // As the report names it: themes/NAME/static.
    std::string folder;
    std::string theme;
    std::vector<StaticFile> files;
    // Its hidden files and folders, which Hugo published too.
    std::size_t hidden_count = 0;
    // The folder below the site's address it is mounted at: "x" of static/x, empty for static.
    std::string below;
};
// Those of each mount of each of the site's themes, in Hugo's order; what can't be followed is
// left out with a line in `problems`, and links the walks leave out go into `skipped`.
std::vector<ThemeStaticFiles> theme_static_files(const HugoFolder& hugo, std::span<const StaticFile> static_files,
                                                std::vector<std::string>& problems, std::vector<std::string>& skipped);
// The folder below the component a mount's target names, cleaned as Hugo cleans it: "more" of
// "static/./more/", empty for "static".
std::string mounted_below(const HugoMount& mount);
// A theme's mounts into a component ("content") whose source exists, in order.
std::vector<HugoMount> theme_mounts(const HugoFolder& hugo, std::string_view theme, std::string_view component);
// A Skipped note for each file of the content folders and mounts of the site's themes that Hugo
// made a page of or published. The import takes nothing of a theme's content.
std::vector<std::string> theme_file_notes(const HugoFolder& hugo);
// Whether qel's build leaves a file out for its name as an editor's backup.
bool is_editor_junk(std::string_view name);
// The Skipped note on a file or folder (shown as the report names it, a folder with a '/' after
// it) that Hugo published but qel doesn't by its name: a dotfile or an editor's backup.
std::string unserved_file_note(std::string_view shown);
// The same of the site's asset folder (assetDir) and mounts: what Hugo's templates publish when a
// page uses them, each at its path below the site's address.
std::vector<StaticFile> asset_files(const HugoFolder& hugo, std::vector<std::string>& problems, std::vector<std::string>& skipped);

}  // namespace qel::hugo
