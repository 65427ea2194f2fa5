// `qel util insert`: a snippet from skel/snippets/ printed, or copied to the top of a page.
#include <fmt/core.h>

#include <algorithm>

#include "content.h"
#include "frontmatter.h"
#include "paths.h"
#include "safewrite.h"
#include "text.h"
#include "utils.h"

namespace qel::utils {
namespace {

namespace fs = std::filesystem;

// A name already ending in ".md" is used as given and any other gets ".md" added, so "intro" and
// "intro.md" both become skel/snippets/intro.md; the name is not checked here, so the caller
// checks it after building the path.
fs::path snippet_file(const fs::path& project, std::string_view name) {
    fs::path folder = project / "skel" / "snippets";
    if (name.size() >= 3 && name.ends_with(".md")) return folder / std::string(name);
    return folder / ::fmt::format("{}.md", name);
}

// Gives the readable snippet names sorted and joined with ", ", for example "Snippets: footer,
// intro"; when the folder can't be opened or yields no names, it gives a sentence saying where
// snippets live instead.
std::string snippets_note(const fs::path& project) {
    std::vector<std::string> names;
    auto listing = content::open_listing(project / "skel" / "snippets");
    if (auto* open = std::get_if<FolderListing>(&listing)) names = main::snippet_names(project, *open);
    std::sort(names.begin(), names.end());
    if (names.empty()) return "Snippets are Markdown files in skel/snippets/.";
    std::string joined;
    for (const std::string& name : names) joined.append(joined.empty() ? "" : ", ").append(name);
    return ::fmt::format("Snippets: {}", joined);
}

// Uses code 7007, the same as unusable_snippet, and notes which snippets exist so the user can
// pick one.
Diagnostic no_snippet(const fs::path& project, const fs::path& file) {
    return diag::diagnostic_with_note(
        diag::make_diagnostic(7007, ::fmt::format("no snippet {}", paths::relative_display(file))), snippets_note(project));
}

// A snippet file that is there but is refused says why: a link out of the project, a FIFO, not UTF-8.
Diagnostic unusable_snippet(const fs::path& project, const fs::path& file, const ReadProblem& problem) {
    std::error_code error;
    // symlink_status does not follow a link, so only a path with nothing at all there counts as
    // missing; a dangling link is treated as present and gets the reader's refusal message.
    if (fs::symlink_status(file, error).type() == fs::file_type::not_found) return no_snippet(project, file);
    return diag::diagnostic_with_note(
        diag::make_diagnostic(7007, ::fmt::format("can't use snippet {}: {}", paths::relative_display(file), problem.message)),
        snippets_note(project));
}

// PAGE below content/: without '/' at its ends and without a leading "content/".
std::string page_name(std::string_view page) {
    while (page.starts_with('/')) page.remove_prefix(1);
    while (page.ends_with('/')) page.remove_suffix(1);
    // "content/" has 8 characters, so "/content/posts/a.md/" becomes "posts/a.md"; a bare
    // "content" (7 characters after the slashes go) is kept as it is.
    if (page.size() > 7 && page.starts_with("content/")) page.remove_prefix(8);
    return std::string(page);
}

// A folder stands for its index.md, so "posts" gives content/posts/index.md; a missing path, or
// one whose check fails into `error`, is used unchanged.
fs::path page_file(const fs::path& project, const std::string& name) {
    fs::path path = project / "content" / name;
    std::error_code error;
    return fs::is_directory(path, error) ? path / "index.md" : path;
}

// The snippet loses its trailing whitespace and gets one blank line after it; a page without front
// matter gets this block before all of its text, and a page with front matter keeps everything
// before body_start, then a line break, the block and the body.
std::string inserted_text(std::string_view page_text, std::string_view snippet) {
    std::string block = ::fmt::format("{}\n\n", text::trim_end(snippet));
    FrontSplit split = frontmatter::split_front_matter(page_text);
    const auto* found = std::get_if<FrontFound>(&split);
    if (found == nullptr) return block + std::string(page_text);
    std::string_view body = page_text.substr(found->body_start);
    // Leading line breaks of the body are dropped so only the block's blank line separates snippet
    // and body; for an empty or all-break body find_first_not_of gives npos and min clamps it to
    // the whole body.
    body.remove_prefix(std::min(body.size(), body.find_first_not_of("\r\n")));
    return ::fmt::format("{}\n{}{}", page_text.substr(0, found->body_start), block, body);
}

}  // namespace

// Word 0 names the snippet; with no word 1 the snippet text is printed unchanged and no page is
// touched, otherwise the named page is rewritten with replace_file after both files were read.
CommandResult cmd_insert(const UtilRun& run) {
    const fs::path& project = *run.project;
    main::content_sandbox_rules(project);
    const std::string name = *run.word(0);
    const fs::path snippet = snippet_file(project, name);
    // A name leading out of skel/snippets/ names no snippet, whatever is there.
    if (!stays_inside(name)) return no_snippet(project, snippet);
    auto snippet_text = read_skel_text(project, snippet);
    if (auto* problem = std::get_if<ReadProblem>(&snippet_text)) return unusable_snippet(project, snippet, *problem);
    const std::string& text = std::get<std::string>(snippet_text);
    std::optional<std::string> page = run.word(1);
    if (!page) {
        ::fmt::print("{}", text);
        return 0;
    }
    const std::string name_below_content = page_name(*page);
    const fs::path file = page_file(project, name_below_content);
    // The check runs on the cleaned name; `file` was built first only so the error can name it.
    if (!stays_inside(name_below_content)) return main::util_read_error(file, "not a page below content/");
    auto page_text = read_project_text(project, file);
    if (auto* problem = std::get_if<ReadProblem>(&page_text)) return main::util_read_error(file, problem->message);
    if (std::error_code error = safewrite::replace_file(file, inserted_text(std::get<std::string>(page_text), text))) {
        return main::util_write_error(file, error.message());
    }
    diag::print_report(
        ::fmt::format("Inserted {} at the top of {}\n", paths::relative_display(snippet), paths::relative_display(file)));
    return 0;
}

}  // namespace qel::utils

namespace qel::main {

// Every trailing ".md" is cut, so "a.md.md" lists as "a"; names come in listing order and
// snippets_note sorts them.
std::vector<std::string> snippet_names(const std::filesystem::path& project, FolderListing& listing) {
    std::vector<std::string> names;
    while (std::optional<FolderEntry> entry = content::next_dir_entry(listing)) {
        // Folders hold snippets; a file is listed only when it would be read.
        if (!entry->is_dir && !std::holds_alternative<std::string>(utils::read_skel_text(project, entry->path))) continue;
        std::string name = std::move(entry->name);
        while (name.ends_with(".md")) name.resize(name.size() - 3);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace qel::main
