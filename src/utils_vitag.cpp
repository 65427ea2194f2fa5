// `qel util vitag`: the tags of every page in one file, edited in the user's editor and written
// back into the pages whose tags changed.
#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "content.h"
#include "hints.h"
#include "paths.h"
#include "state_folder.h"
#include "safewrite.h"
#include "text.h"
#include "toml/toml.h"
#include "utils.h"

// Handed to posix_spawnp so the editor runs with this process's environment.
extern char** environ;

namespace qel::utils {
namespace {

namespace fs = std::filesystem;

using TagMap = std::map<std::string, std::vector<std::string>>;

// Both head lines start with '#', which parse_vitag_lines skips, so they never count as pages.
constexpr std::string_view TAG_FILE_HEAD =
    "# Tags of every page. Change the tags after the tab, separated by commas.\n"
    "# Save and quit to apply. Lines can't be added or removed.\n";

// Tags are joined with ", " and an empty list gives ""; vitag_line_fields trims each tag, so
// joining and parsing give back the same list.
std::string joined_tags(const std::vector<std::string>& tags) {
    std::string joined;
    for (const std::string& tag : tags) joined.append(joined.empty() ? "" : ", ").append(tag);
    return joined;
}

// The tag file could not give such a tag back: the comma splits, a tab or line break ends the line.
bool editable_tag(std::string_view tag) { return tag.find_first_of(",\t\n\r") == std::string_view::npos; }

// Runs before anything is written and refuses the whole command, with one note per main-version
// page holding such a tag; other versions never reach the tag file.
std::optional<Diagnostic> uneditable_tags(const fs::path& project, const ContentScan& scan) {
    std::vector<std::string> pages;
    for (const PageRecord& page : scan.pages) {
        const auto& tags = page.front.tags;
        if (page.main_version && tags && !std::all_of(tags->begin(), tags->end(), editable_tag)) {
            pages.push_back(paths::slash_path(project, page.file));
        }
    }
    if (pages.empty()) return std::nullopt;
    Diagnostic diagnostic =
        diag::make_diagnostic(1006, "tags with a comma, tab or line break can't be edited in the tag file; nothing was changed");
    for (const std::string& page : pages) diagnostic.notes.push_back(::fmt::format("In {}", page));
    return diagnostic;
}

// One line per main-version page: its slash path, a tab, then its tags, e.g. "content/a.md\tgo,
// rust"; a page without tags gets nothing after the tab.
std::string tag_file_text(const fs::path& project, const ContentScan& scan) {
    std::string text(TAG_FILE_HEAD);
    for (const PageRecord& page : scan.pages) {
        if (!page.main_version) continue;
        text += ::fmt::format("{}\t{}\n", paths::slash_path(project, page.file), joined_tags(page.front.tags.value_or(std::vector<std::string>{})));
    }
    return text;
}

// Runs the editor through sh, so an EDITOR value may carry arguments of its own.
std::optional<Diagnostic> run_editor(const std::string& editor, const fs::path& tag_file) {
    // The path goes in as $1 with "sh" as $0, so a path with spaces or quotes reaches the editor
    // as one argument while the editor value itself is read by the shell.
    const std::string command = editor + " \"$1\"";
    const std::string path = tag_file.string();
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                            const_cast<char*>("sh"), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (int error = ::posix_spawnp(&child, "sh", nullptr, nullptr, argv.data(), environ); error != 0) {
        return main::util_error(::fmt::format("can't start the editor '{}': {}", editor, std::strerror(error)));
    }
    int status = 0;
    // Waits again whenever the wait is cut short by a signal.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 lets the edited file be read; a nonzero exit or a kill
    // stops before any page changes.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return main::util_error(::fmt::format("the editor '{}' failed; nothing was changed", editor));
}

// Compares keys only; both maps are sorted, so equal sizes and equal keys in order mean the same
// set of paths, and a renamed path fails.
bool same_paths(const TagMap& a, const TagMap& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first;
           });
}

// Relies on same_paths having passed, so before.at finds every path; each changed page is read
// fresh, written, and printed, and the first failure stops with earlier pages already written.
std::optional<Diagnostic> write_changed_pages(const fs::path& project, const TagMap& before, const TagMap& after) {
    bool changed = false;
    for (const auto& [path, tags] : after) {
        if (before.at(path) == tags) continue;
        const fs::path file = project / path;
        auto read = read_project_text(project, file);
        if (auto* problem = std::get_if<ReadProblem>(&read)) return main::util_unreadable_error(file, problem->message);
        auto written = write_page_tags(std::get<std::string>(read), tags);
        if (auto* failed = std::get_if<Diagnostic>(&written)) return main::set_diagnostic_path(std::move(*failed), file);
        if (std::error_code error = safewrite::replace_file(file, std::get<std::string>(written))) {
            return main::util_write_error_at(file, error.message());
        }
        diag::print_report(::fmt::format("{}: {}\n", paths::relative_display(file), tags.empty() ? "no tags" : joined_tags(tags)));
        changed = true;
    }
    if (!changed) ::fmt::print("No tags changed.\n");
    return std::nullopt;
}

toml::Value tags_value(const std::vector<std::string>& tags) {
    std::vector<toml::Value> elements;
    for (const std::string& tag : tags) elements.push_back(toml::Value::basic_string(tag));
    return toml::Value::array(std::move(elements));
}

}  // namespace

// Splits at the first tab, trims the path, then splits the rest at commas and drops empty pieces,
// so "a.md\t go , ,c " gives "a.md" with "go" and "c"; start runs to size+1 so the last piece is
// read.
std::optional<std::pair<std::string, std::vector<std::string>>> vitag_line_fields(std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    std::vector<std::string> tags;
    std::string_view rest = line.substr(tab + 1);
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t comma = std::min(rest.find(',', start), rest.size());
        std::string_view tag = text::trim(rest.substr(start, comma - start));
        if (!tag.empty()) tags.emplace_back(tag);
        start = comma + 1;
    }
    return std::make_pair(std::string(text::trim(line.substr(0, tab))), std::move(tags));
}

// Lines are numbered from 1 counting comments and blank ones, so an error names the line the
// editor shows; a repeated path keeps its last tags and shrinks the map, which same_paths then
// refuses.
std::variant<TagMap, std::string> parse_vitag_lines(std::string_view text) {
    TagMap tags;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // A line ending in CRLF loses its '\r' so Windows line endings parse the same.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('#') || text::trim(line).empty()) continue;
        auto fields = vitag_line_fields(line);
        if (!fields) return ::fmt::format("line {}: no tab between the file and its tags", number);
        tags[fields->first] = std::move(fields->second);
    }
    return tags;
}

// An empty list removes the tags key and any other list sets it as an array of strings; a page
// without front matter and no tags is returned unchanged instead of gaining empty front matter.
std::variant<std::string, Diagnostic> write_page_tags(std::string_view text, const std::vector<std::string>& tags) {
    auto edit = [&tags](toml::Table& table) {
        if (tags.empty()) {
            table.remove("tags");
        } else {
            table.set("tags", tags_value(tags));
        }
    };
    FrontSplit split = frontmatter::split_front_matter(text);
    if (const auto* found = std::get_if<FrontFound>(&split)) {
        auto edited = edit_front_matter(text, *found, edit);
        if (auto* problem = std::get_if<TomlProblem>(&edited)) return diag::make_diagnostic(2001, problem->message);
        return std::move(std::get<std::string>(edited));
    }
    if (tags.empty()) return std::string(text);
    return with_new_front_matter(text, edit);
}

// The order is: scan, refuse uneditable tags, write the tag file, run the editor, read it back,
// then compare with the written text and write only pages whose tags changed.
CommandResult cmd_vitag(const UtilRun& run) {
    const fs::path& project = *run.project;
    Diagnostics quiet;
    auto settings = quiet_settings(project, quiet);
    if (auto* failed = std::get_if<Diagnostic>(&settings)) return std::move(*failed);
    const Config* config = &std::get<Config>(settings);
    const ContentScan scan = content::scan_content(*config, quiet);
    if (auto refused = uneditable_tags(project, scan)) return *refused;
    const fs::path cache = project / ".qel" / "cache";
    // A refusal here stops before the cache folder is created or anything is written.
    if (std::optional<Diagnostic> refused = state_folder::refuse_linked_folder(project, cache)) return std::move(*refused);
    std::error_code ignored;
    // A failure to create the folder is left for replace_through to report when it writes.
    fs::create_directories(cache, ignored);
    const fs::path tag_file = cache / "vitag.txt";
    const std::string written = tag_file_text(project, scan);
    // The tag file is replaced as it stands: a link in its place is never followed.
    if (std::error_code error = safewrite::replace_through(cache / ".vitag.txt.tmp", tag_file, written)) {
        return main::util_write_error(tag_file, error.message());
    }
    const std::string editor = hints::editor_command();
    if (auto failed = run_editor(editor, tag_file)) return *failed;
    main::content_sandbox_rules(project);
    auto edited = read_project_text(project, tag_file);
    if (auto* problem = std::get_if<ReadProblem>(&edited)) return main::util_read_error(tag_file, problem->message);
    // The before map is parsed from the text just written rather than built from the scan, so both
    // sides are trimmed and split the same way and an untouched line compares equal.
    auto before = parse_vitag_lines(written);
    if (auto* error = std::get_if<std::string>(&before)) return diag::make_diagnostic(1006, *error);
    auto after = parse_vitag_lines(std::get<std::string>(edited));
    if (auto* error = std::get_if<std::string>(&after)) return main::nothing_changed_error(tag_file, *error);
    if (!same_paths(std::get<TagMap>(before), std::get<TagMap>(after))) return main::vitag_changed_lines_error();
    if (auto failed = write_changed_pages(project, std::get<TagMap>(before), std::get<TagMap>(after))) return *failed;
    return 0;
}

}  // namespace qel::utils

namespace qel::main {

Diagnostic vitag_changed_lines_error() {
    return diag::make_diagnostic(1006, "lines were added, removed or renamed; nothing was changed");
}

}  // namespace qel::main
