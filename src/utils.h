#pragma once
// `qel util`: the tool and command tables, the dispatcher's shared view of one run, the error
// builders the tools share, and each tool's entry.

#include <array>
#include <functional>
#include <map>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frontmatter.h"
#include "main.h"

namespace qel::images {
struct VariantFile;
struct WorkerBuffers;
}  // namespace qel::images

namespace qel {

struct Config;
struct FolderListing;
struct ImageOptions;

// One encoded version of the image quality test.
struct ImgtestVersion {
    std::string label;
    std::string file_name;
    std::uint64_t bytes = 0;
};

struct ToolInfo {
    std::string_view name;
    std::string_view description;
};

struct CommandInfo {
    std::string_view name;
    std::string_view description;
};

// What the dispatcher hands a tool once the checks every tool shares have passed.
struct UtilRun {
    const Args& args;
    const std::filesystem::path& working_folder;
    CivilDate today;
    // Set for the tools that work on a project.
    std::optional<std::filesystem::path> project;

    // The tool's own words: the positional words after the tool name.
    std::vector<std::string> words() const;
    // The tool's first own word, or nothing.
    std::optional<std::string> word(std::size_t index) const;
};

// An image file of a folder and its modification time in nanoseconds since 1970 (0 when unknown).
struct ImageEntry {
    std::filesystem::path path;
    std::int64_t modified = 0;
};

// The TOML reader's message about a front matter block that does not parse.
struct TomlProblem {
    std::string message;
};

// Why a file of the project was not read as text.
struct ReadProblem {
    std::string message;
};

}  // namespace qel

namespace qel::main {

inline constexpr std::array<std::string_view, 8> TOOL_NAMES{"archive", "insert",    "imgtest",    "vitag",
                                                            "lang",    "chooseimg", "completion", "micro"};

inline constexpr std::array<ToolInfo, 8> TOOL_TABLE{{
    {"archive", "Make a dated edition of a page"},
    {"insert", "Insert a snippet"},
    {"imgtest", "Compare image qualities"},
    {"vitag", "Edit the tags of all pages in an editor"},
    {"lang", "Write detected languages into front matter"},
    {"chooseimg", "Pick an image, print Markdown for it"},
    {"completion", "Shell completion for bash or zsh"},
    {"micro", "Settings for the micro editor"},
}};

inline constexpr std::array<CommandInfo, 13> COMMAND_TABLE{{
    {"init", "Create a project from a starter"},
    {"new", "Create a page"},
    {"preview", "Show the site on localhost while writing"},
    {"build", "Build the website into public/"},
    {"check", "Run the checks, write nothing"},
    {"explain", "Explain files, folders and addresses"},
    {"clean", "Delete the cache"},
    {"config", "List or change settings"},
    {"fmt", "Tidy front matter"},
    {"stats", "Show a report of this site"},
    {"util", "Helpers: archive, insert, imgtest, vitag, lang, chooseimg, completion, micro"},
    {"import", "Create a project from a Hugo site"},
    {"help", "Documentation"},
}};

// The tools' shared diagnostics; `error` is the system's text for the failed file operation.
Diagnostic util_read_error(const std::filesystem::path& path, std::string_view error);
Diagnostic util_write_error(const std::filesystem::path& path, std::string_view error);
Diagnostic util_unreadable_error(const std::filesystem::path& path, std::string_view error);
Diagnostic util_write_error_at(const std::filesystem::path& path, std::string_view error);
Diagnostic util_error(std::string_view error);
Diagnostic nothing_changed_error(const std::filesystem::path& path, std::string_view text);
Diagnostic set_diagnostic_path(Diagnostic diagnostic, const std::filesystem::path& path);

// The names of a snippet folder's usable entries (folders, and files the project's text reader
// accepts) with every trailing ".md" removed, in listing order.
std::vector<std::string> snippet_names(const std::filesystem::path& project, FolderListing& listing);
// The entries of a folder listing whose names end in an image extension, in listing order.
std::vector<ImageEntry> folder_images(FolderListing& listing);
Diagnostic vitag_changed_lines_error();
// "1 page" or "{} pages".
std::string pages_have_text(std::size_t count);
// Encodes one version of the image loaded into `buffers.source`, writes it into the folder and lists it; the encoder's or the write's
// error text on failure.
std::optional<std::string> imgtest_encode_version(images::WorkerBuffers& buffers, const std::filesystem::path& folder,
                                                  std::vector<ImgtestVersion>& versions, std::string label,
                                                  std::string file_name, const ImageOptions& options, bool png,
                                                  const images::VariantFile& file);

}  // namespace qel::main

namespace qel::utils {

// The settings loaded into a collector made quiet here; a failed load is only "qel.toml has errors".
std::variant<Config, Diagnostic> quiet_settings(const std::filesystem::path& project, Diagnostics& quiet);
// Whether a name typed for a file below some folder stays below it: relative, without "..".
bool stays_inside(std::string_view name);
// Whether a folder of the project, or the nearest part of it that exists, leads out of it.
bool leads_out(const std::filesystem::path& project, std::filesystem::path folder);
// A regular file of the project as UTF-8 text; a file reached through a link that leaves the
// project is refused like a missing one.
std::variant<std::string, ReadProblem> read_project_text(const std::filesystem::path& project,
                                                         const std::filesystem::path& file);
// As read_project_text, for a file of skel/ whose text goes into pages: a file reached through a
// link into a dotfile or dot-folder of the project (.env, .git) is refused too.
std::variant<std::string, ReadProblem> read_skel_text(const std::filesystem::path& project,
                                                      const std::filesystem::path& file);
// The page text as qel fmt leaves it, so what qel writes passes qel fmt --check; the text as it is
// when the fmt rules can't read it.
std::string tidied_page(std::string text);
// The page text with its closed front matter block edited in place (layout and comments kept).
std::variant<std::string, TomlProblem> with_front_matter_edited(std::string_view text, const FrontFound& found,
                                                                const std::function<void(toml::Table&)>& edit);
// The same, then tidied by the fmt rules, or left untidied when those can't read it.
std::variant<std::string, TomlProblem> edit_front_matter(std::string_view text, const FrontFound& found,
                                                         const std::function<void(toml::Table&)>& edit);
// A new front matter block holding the keys that `fill` sets, followed by the whole text, tidied
// by the fmt rules.
std::string with_new_front_matter(std::string_view text, const std::function<void(toml::Table&)>& fill);

// The index of the image an answer picks among `count` images; the newest (0) for anything unusable.
std::size_t chosen_image(std::string_view answer, std::size_t count);
// The Markdown image line for a file name in the page's folder, or why no link can hold it.
std::variant<std::string, Diagnostic> markdown_image_line(std::string_view file_name);

// A tag file's lines: page path to its tags, ordered by path; or the first line's error.
std::variant<std::map<std::string, std::vector<std::string>>, std::string> parse_vitag_lines(std::string_view text);
// The path and the tags of one tag-file line, or nothing for a line without a tab.
std::optional<std::pair<std::string, std::vector<std::string>>> vitag_line_fields(std::string_view line);
// The page text with `tags` as its tags; a 2001 diagnostic when its front matter is not TOML.
std::variant<std::string, Diagnostic> write_page_tags(std::string_view text, const std::vector<std::string>& tags);

CommandResult cmd_archive(const UtilRun& run);
CommandResult cmd_insert(const UtilRun& run);
CommandResult cmd_imgtest(const UtilRun& run);
CommandResult cmd_vitag(const UtilRun& run);
CommandResult cmd_lang(const UtilRun& run);
CommandResult cmd_chooseimg(const UtilRun& run);
CommandResult cmd_completion(const UtilRun& run);
CommandResult cmd_micro(const UtilRun& run);

}  // namespace qel::utils
