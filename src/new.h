#pragma once
// The new command: add a page from a page skeleton. Also the skeleton expansion that util
// archive shares. (The namespace is new_ because new is a keyword.)

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"
#include "jinja/environment.h"
#include "main.h"

namespace qel::new_ {

CommandResult cmd_new(const Args& args, const std::filesystem::path& working_folder, const CivilDate& today);

// The built-in skeletons: the ones the starters install as skel/default.md and skel/archived.md.
const std::string& built_in_skeleton();
const std::string& built_in_archive_skeleton();

// Writes a printed value as the inside of a TOML basic string (the skeleton has the quotes).
jinja::Result<void> toml_value_formatter(std::string& out, jinja::AutoEscape mode, const jinja::Value& value);

// Expands a skeleton: its front matter block with TOML escaping, its body as it is.
std::variant<std::string, Diagnostic> fill_skeleton(std::string_view text, const jinja::ValueMap& variables,
                                                    std::string_view display_name);

struct Skeleton {
    std::string text;
    std::string display_name;
};

// A file a skeleton may be read from, its name in messages, and why it is refused unread, if it is.
struct SkeletonFile {
    std::filesystem::path path;
    std::string display_name;
    std::optional<std::string> refused;
};

// The first of the files that can be read as a skeleton, else `fallback`. A file that is not
// there is passed over in silence; one that is there but refused (a link out of the project, a
// FIFO, a device, not UTF-8 text) gets a warning that names the skeleton used instead.
Skeleton first_usable_skeleton(const std::filesystem::path& project, const std::vector<SkeletonFile>& files,
                               Skeleton fallback, std::vector<Diagnostic>& warnings);

// The skeleton of a new page at content/SLUGS...: the `skel` of the nearest [recursive] table
// above it, else skel/default.md, else the built-in one. A `skel` value that leads outside skel/
// is refused.
Skeleton find_skeleton(const std::filesystem::path& project, const std::vector<std::string>& slugs,
                       const std::map<std::string, KeyDecl>& keys, std::vector<Diagnostic>& warnings);

// Where the typed title words put the page, and its title.
struct PageName {
    std::vector<std::string> slugs;
    std::string title;
};
// Nothing when a segment has no letters or digits.
std::optional<PageName> page_name(std::string_view typed);

}  // namespace qel::new_
