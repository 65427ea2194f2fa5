#pragma once
// `qel util`: the tool and command tables, the dispatcher's shared view of one run, the error
// builders the tools share, and each tool's entry.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main.h"

namespace qel {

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

}  // namespace qel::main

namespace qel::utils {

CommandResult cmd_archive(const UtilRun& run);
CommandResult cmd_insert(const UtilRun& run);
CommandResult cmd_imgtest(const UtilRun& run);
CommandResult cmd_vitag(const UtilRun& run);
CommandResult cmd_lang(const UtilRun& run);
CommandResult cmd_chooseimg(const UtilRun& run);
CommandResult cmd_completion(const UtilRun& run);
CommandResult cmd_micro(const UtilRun& run);

}  // namespace qel::utils
