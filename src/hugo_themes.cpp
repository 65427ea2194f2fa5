/*
 * Collects the themes a Hugo site uses and the folders each one mounts, storing them in
 * `hugo.site.themes` and `hugo.site.theme_mounts`. `collect_themes` reads the site's
 * `module.imports` and then its `theme` entries. `ThemeCollector::follow` then walks those imports
 * depth-first, reading each theme's own settings to find the imports below it. Themes whose folder
 * lies outside the site, or whose settings can't be read, are noted in `unread_settings`.
 */
#include "hugo_themes.h"

#include <set>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_import.h"
#include "hugo_mounts.h"
#include "hugo_settings.h"
#include "text.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// One import to follow. Entries that come from `theme` keep every flag false and have no mounts of
// their own.
struct ModuleImport {
    std::string path;
    bool disabled = false;
    bool ignore_config = false;
    bool ignore_imports = false;
    bool no_mounts = false;
    // Its own mounts, which take the place of those the theme's settings give.
    std::vector<HugoMount> mounts;
};

// theme as Hugo reads it: a text names one theme, spaces and commas and all; a list names several.
std::vector<std::string> theme_names(const HugoValue* theme) {
    std::vector<std::string> names;
    if (!theme) return names;
    if (const std::string* name = nonempty_text(theme)) names.push_back(*name);
    if (const auto* list = std::get_if<HugoList>(&theme->node)) {
        for (const HugoValue& item : *list) {
            if (const std::string* name = nonempty_text(&item)) names.push_back(*name);
        }
    }
    return names;
}

// The imports of a site's or a theme's settings in the order Hugo follows them: module.imports,
// then theme.
std::vector<ModuleImport> module_imports(const HugoValue& settings) {
    std::vector<ModuleImport> imports;
    const HugoValue* module = lookup_ci(settings, "module");
    const HugoValue* listed = module ? lookup_ci(*module, "imports") : nullptr;
    if (const auto* list = listed ? std::get_if<HugoList>(&listed->node) : nullptr) {
        for (const HugoValue& import : *list) {
            const std::string* path = nonempty_text(lookup_ci(import, "path"));
            if (!path) continue;
            imports.push_back({*path, hugo_true(lookup_ci(import, "disable")), hugo_true(lookup_ci(import, "ignoreconfig")),
                               hugo_true(lookup_ci(import, "ignoreimports")), hugo_true(lookup_ci(import, "nomounts")),
                               read_mounts(&import)});
        }
    }
    // Names from `theme` are placed after all of `module.imports`, which sets the order in which
    // `follow` visits and records them.
    for (std::string& name : theme_names(lookup_ci(settings, "theme"))) imports.push_back({std::move(name)});
    return imports;
}

// The mounts of a theme below the Hugo folder: those given, else one for each component folder.
std::vector<HugoMount> theme_mounts(const fs::path& site, const std::string& folder, std::vector<HugoMount> mounts) {
    // Default mounts are only made when no mounts were given. Each component folder found in the
    // theme mounts onto the component of the same name.
    if (mounts.empty()) {
        for (std::string_view component : MOUNT_COMPONENTS) {
            if (is_folder(site / folder / component)) mounts.push_back({std::string(component), std::string(component), {}, {}, std::nullopt});
        }
    }
    // Sources are prefixed with the theme folder, so they become relative to the Hugo folder. For
    // example, a component `c` of theme folder `t` gets the source `t/c`.
    for (HugoMount& mount : mounts) mount.source = clean_folder(::fmt::format("{}/{}", folder, mount.source));
    return mounts;
}

class ThemeCollector {
public:
    explicit ThemeCollector(HugoFolder& hugo) : hugo_(hugo) {}

    void follow(const std::vector<ModuleImport>& imports, bool disabled) {
        for (const ModuleImport& import : imports) {
            const bool off = disabled || import.disabled;
            // Paths are compared lower-cased and only the first occurrence is followed. This stops
            // cycles between themes that import each other and keeps the earliest place in the
            // order.
            if (!seen_.insert(htmlscan::ascii_lowercase(import.path)).second) continue;
            const std::string folder = clean_folder(::fmt::format("{}/{}", hugo_.site.themes_dir, import.path));
            std::error_code error;
            // A path that can't be resolved is treated the same as one outside the site.
            if (!lies_inside(hugo_.folder, fs::weakly_canonical(hugo_.folder / folder, error)) || error) {
                hugo_.site.unread_settings.push_back(text::escape_controls(
                    ::fmt::format("theme {}: not read, its folder {} lies outside the Hugo site", import.path, folder)));
                continue;
            }
            // Hugo builds no site with a theme it doesn't find.
            if (!is_folder(hugo_.folder / folder)) continue;
            FolderSettings own;
            // With `ignore_config`, `own` stays empty. The theme then brings no mounts from its
            // settings and no imports below it.
            if (!import.ignore_config) own = read_folder_settings(hugo_.folder / folder, hugo_.folder);
            for (const std::string& message : own.unreadable) {
                hugo_.site.unread_settings.push_back(text::escape_controls(::fmt::format(
                    "{}; qel didn't follow the themes and mounts the theme {} may set there", message, import.path)));
            }
            // A theme that is disabled, or that sits below a disabled import, is not recorded. Its
            // imports are still followed, and `off` is passed on to them.
            if (!off) {
                // The import's own mounts replace those in the theme's `module` settings.
                std::vector<HugoMount> mounts = import.mounts.empty() ? read_mounts(lookup_ci(own.settings, "module")) : import.mounts;
                hugo_.site.themes.push_back(import.path);
                hugo_.site.theme_mounts[import.path] = import.no_mounts ? std::vector<HugoMount>{} : theme_mounts(hugo_.folder, folder, std::move(mounts));
            }
            if (!import.ignore_imports) follow(module_imports(own.settings), off);
        }
    }

private:
    HugoFolder& hugo_;
    std::set<std::string> seen_;
};

}  // namespace

void collect_themes(HugoFolder& hugo, const HugoValue& settings) {
    // Clearing first means a repeated call starts fresh instead of adding to earlier results; each
    // collector also has its own empty `seen_`.
    hugo.site.themes.clear();
    hugo.site.theme_mounts.clear();
    ThemeCollector(hugo).follow(module_imports(settings), false);
}

}  // namespace qel::hugo
