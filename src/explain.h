#pragma once
// The explain command: what a file, folder, address or template variable of the project is, what
// uses it and where it goes, read from a build made in memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build.h"
#include "main.h"

namespace qel::explain {

// What every explainer reads: built once by the command, read-only afterwards.
struct ExplainContext {
    // As the file system resolves it, so it compares with the build's paths.
    std::filesystem::path root;
    Config config;
    BuildResult result;
    // The dotfiles that earlier builds published, as `.qel/` records them.
    dot_record::Record published_dot_entries;
};

// What an entry is, and the help topic that tells more.
struct EntryRole {
    std::string role;
    std::string topic;
    // The build reads nothing of it (a link out of the project, a FIFO, a device); the role says
    // why, and nothing through it is entered or read here either.
    bool refused = false;
};

CommandResult cmd_explain(const Args& args, const std::filesystem::path& working_folder);

// ---- Roles of files and folders ----

EntryRole explain_entry(const ExplainContext& context, const std::filesystem::path& path);
// The entry's role when the build reads nothing of it, as the build's rules decide; none otherwise.
std::optional<EntryRole> refused_entry(const ExplainContext& context, const std::filesystem::path& path);
// The sorted source files of the outputs rendered with the template (a name below templates/).
std::vector<std::filesystem::path> sources_using_template(const ExplainContext& context, std::string_view name);
// Every file below the folder, depth first in listing order. A symbolic link to a folder is
// neither entered nor listed, so links that lead round in a circle can't make the walk endless.
void list_files_recursive(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);
const PageRecord* find_folder_index_page(std::span<const PageRecord> pages, const std::filesystem::path& folder);
// Whether the folder holds an index.LANG.md; false when it can't be listed.
bool folder_has_language_index(const std::filesystem::path& folder);
std::optional<std::size_t> page_index_of_file(std::span<const PageRecord> pages, const std::filesystem::path& path);
const TemplatedFile* find_templated_file(std::span<const TemplatedFile> files, const std::filesystem::path& path);
std::vector<std::string> outputs_of_source(const BuildResult& result, const std::filesystem::path& path);
// The page file of the draft that the file belongs to (a picture, attachment or templated file of
// its folder), which publishes it in the preview only; none for any other file.
std::optional<std::filesystem::path> draft_of_file(const BuildResult& result, const std::filesystem::path& path);
// The text after the first "content/"; empty without one.
std::string_view content_relative_tail(std::string_view text);
inline constexpr std::string_view DEFAULT_TEMPLATE_NAME = "page.html";
std::string output_word(std::size_t count);

// ---- Outputs, addresses and the old site ----

// An output file or site address as typed (public/tug/index.html, /tug/, tug); none when the
// build has no such output.
std::optional<std::string> explain_output_path(const BuildResult& result, std::string_view typed);
std::string explain_oldpublic(const ExplainContext& context);

// ---- One file in detail ----

std::string explain_details(const ExplainContext& context, const std::filesystem::path& path);
// The explanations of one template line: its tags, then the expressions it holds.
std::vector<std::string> template_line_explanations(std::string_view line);
// How one front matter key is described: its own description, the site's key, or a suggestion.
std::string front_matter_key_description(std::string_view key, const Config& config);

// ---- Folder view ----

std::string explain_overview(const ExplainContext& context, const std::filesystem::path& folder, bool recursive);
// Appends one line per entry of the folder; with `recursive`, the entries of subfolders below
// their own line. Symbolic links to folders are listed but never entered.
void walk_project_tree(const ExplainContext& context, const std::filesystem::path& folder, bool recursive,
                       std::uint32_t depth, std::string& text);

}  // namespace qel::explain
