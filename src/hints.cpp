/*
 * Works out the one next-step hint to print after a command, and finds the editor and programs
 * that the hints name. next_step_status surveys a project: it lists page files, either from a
 * build's content scan or by walking content/, and compares each file with the recorded
 * starter-page and new-page hashes. It then inspects the pages the user wrote for headings, images
 * and code, and reads the preview and build records. next_step turns that survey into the first
 * suggestion that applies, in a fixed order, and show_hints prints it on standard error with an
 * optional extra line.
 */
#include "hints.h"

#include <fmt/core.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <system_error>

#include "content.h"
#include "frontmatter.h"
#include "paths.h"
#include "progress.h"
#include "text.h"

namespace qel::hints {
namespace {

namespace fs = std::filesystem;

// Holds the command that set_editor stores; it stays empty until then, and while it is empty
// editor_to_name falls back to a lookup.
std::string& editor_cell() {
    static std::string command;
    return command;
}

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

constexpr std::string_view EXAMPLE_SITE = "https://example.com/";

using FolderId = std::pair<dev_t, ino_t>;

// A page is index.md, or a name that content::index_file_language accepts; other files in content/
// are not pages.
bool is_page_name(const std::string& name) {
    return name == "index.md" || content::index_file_language(name).has_value();
}

// What one page scan carries along: where the project lies, and the folders already seen.
struct PageScan {
    fs::path canonical_root;
    // The device and inode of each folder already scanned, so that a folder reached again through
    // a link, or through a link cycle, is not scanned twice.
    std::set<FolderId> visited;
};

// Links that leave the project, or lead nowhere, are passed over as the content scan refuses them.
bool stays_in_project(const fs::path& entry, const PageScan& scan) {
    paths::LinkTarget target = paths::link_target(entry, scan.canonical_root);
    return target == paths::LinkTarget::NotALink || target == paths::LinkTarget::Inside;
}

// stat follows links, so a linked folder is known by its target's device and inode. Entries are
// sorted by their native path bytes, which makes the output independent of listing order, and a
// listing error partway keeps the entries read before it. Names starting with '.' are skipped,
// whether files or folders, and `base` passes down unchanged so every path stays relative to it.
void scan_folder(const fs::path& folder, const fs::path& base, std::vector<std::string>& out, PageScan& scan) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !scan.visited.insert({info.st_dev, info.st_ino}).second) return;
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return;
    for (fs::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) break;
        entries.push_back(listing->path());
    }
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& entry : entries) {
        std::string name = entry.filename().string();
        if (name.starts_with('.') || !stays_in_project(entry, scan)) continue;
        std::error_code type_error;
        if (fs::is_directory(entry, type_error)) {
            scan_folder(entry, base, out, scan);
        } else if (is_page_name(name)) {
            out.push_back(paths::slash_path(base, entry));
        }
    }
}

std::optional<fs::file_time_type> modified(const fs::path& path) {
    std::error_code error;
    fs::file_time_type time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

// Any result from the read other than text makes the page count as empty.
std::string file_text(const fs::path& path) {
    auto bytes = paths::read_regular_file(path, paths::MAX_TEXT_FILE_BYTES);
    if (auto* content = std::get_if<std::string>(&bytes)) return std::move(*content);
    return {};
}

// A page file below content/, with its text when a build has it already.
struct SurveyedPage {
    std::string path;
    // Points into the ContentScan's page record, which must outlive the survey; a null pointer
    // means the file is read from disk.
    const std::string* text = nullptr;
};

std::vector<SurveyedPage> walked_pages(const fs::path& content) {
    std::vector<std::string> paths;
    scan_pages(content, content, paths);
    std::vector<SurveyedPage> pages;
    for (std::string& path : paths) pages.push_back({std::move(path), nullptr});
    return pages;
}

// Depth first in name order, as the walk visits pages: compared folder name by folder name.
bool in_walk_order(std::string_view a, std::string_view b) {
    while (true) {
        const std::size_t a_end = a.find('/');
        const std::size_t b_end = b.find('/');
        const std::string_view a_name = a.substr(0, a_end);
        const std::string_view b_name = b.substr(0, b_end);
        // For example, "blog/x.md" against "blog.md" compares "blog" with "blog.md", and the
        // prefix sorts first; this matches the walk's sort, which puts content/blog before
        // content/blog.md.
        if (a_name != b_name) return a_name < b_name;
        // Names only end together when the paths are equal, and then neither sorts first;
        // otherwise the path that ends here sorts before the one that goes deeper.
        if (a_end == std::string_view::npos || b_end == std::string_view::npos) {
            return a_end == std::string_view::npos && b_end != std::string_view::npos;
        }
        a.remove_prefix(a_end + 1);
        b.remove_prefix(b_end + 1);
    }
}

// The scan's pages as the walk finds them: dot-folders left out, in walk order.
std::vector<SurveyedPage> scanned_pages(const ContentScan& scan, const fs::path& content) {
    std::vector<SurveyedPage> pages;
    for (const PageRecord& record : scan.pages) {
        std::string path = paths::slash_path(content, record.file);
        // Drops any page that has a path component starting with '.', just as scan_folder skips
        // such names.
        if (path.starts_with('.') || path.find("/.") != std::string::npos) continue;
        pages.push_back({std::move(path), &record.text});
    }
    std::sort(pages.begin(), pages.end(),
              [](const SurveyedPage& a, const SurveyedPage& b) { return in_walk_order(a.path, b.path); });
    return pages;
}

// Whether some recorded pair has the key and a value that `accept` takes.
bool any_recorded(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& key,
                  const std::function<bool(const std::string&)>& accept) {
    return std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key && accept(pair.second); });
}

// The heading, image and code flags a page body satisfies; flags only ever turn on.
void inspect_body(std::string_view page, HintStatus& status) {
    std::string_view body = page;
    FrontSplit split = frontmatter::split_front_matter(page);
    if (auto* found = std::get_if<FrontFound>(&split)) body = found->body;
    // The image and fenced-code marks count anywhere in the body, even inside code, while a
    // heading needs "## " or "### " at the very start of a line.
    if (body.find("![") != std::string_view::npos) status.has_image = true;
    if (body.find("```") != std::string_view::npos) status.has_code = true;
    while (!body.empty()) {
        std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
        if (line.starts_with("## ") || line.starts_with("### ")) status.has_heading = true;
        // A line with four leading spaces followed by some text counts as indented code.
        if (line.size() >= 4 && line.starts_with("    ") && !text::trim(line).empty()) status.has_code = true;
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    }
}

std::string display_page(const fs::path& page) { return paths::shell_quoted_display_path(page); }

std::string editor_to_name() {
    // The command fixed at start wins; when none was set, the lookup runs again on every call.
    const std::string& fixed = editor();
    return fixed.empty() ? editor_command() : fixed;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The steps for a project whose pages are done: remove sample pages, build, set the address.
std::optional<std::string> finishing_step(const HintStatus& status, bool pro) {
    // Removing the sample pages is suggested only outside pro, once all three tips are met and
    // some sample page is left; after that comes building, then the address. Nothing is returned
    // once the site is built and the address is set.
    if (!pro && status.has_heading && status.has_image && status.has_code && !status.sample_pages_left.empty()) {
        return ::fmt::format("When you don't need the sample pages, remove them:\n  rm -r {}",
                             joined(starter_pages(status.sample_pages_left, *status.project)));
    }
    if (!status.built) return "Build your website into public/:\n  qel build";
    if (status.base_url_set) return std::nullopt;
    return ::fmt::format("Set your site's address to get the feed and sitemap:\n  qel config base-url {}", EXAMPLE_SITE);
}

}  // namespace

std::string editor_command() {
    // EDITOR is used only when text::valid_utf8 gives it back whole and it is not blank; otherwise
    // the first listed editor found on PATH is used.
    const char* value = std::getenv("EDITOR");
    if (value != nullptr) {
        std::string_view editor = value;
        if (text::valid_utf8(editor) == editor && !text::trim(editor).empty()) return std::string(editor);
    }
    for (std::string_view installed : {"micro", "nano", "vim", "emacs"}) {
        if (program_on_path(installed)) return std::string(installed);
    }
    // Every POSIX system has vi.
    return "vi";
}

void set_editor(std::string command) { editor_cell() = std::move(command); }

const std::string& editor() { return editor_cell(); }

bool program_on_path(std::string_view name) {
    // Any regular file with that name counts, with links followed.
    return find_on_path(name, [](const fs::file_status& status) { return fs::is_regular_file(status); }).has_value();
}

std::optional<fs::path> find_on_path(std::string_view name, const std::function<bool(const fs::file_status&)>& accept) {
    // With no PATH, nothing is found. Entries are split at ':', and an error reading a candidate's
    // status moves on to the next folder. For example, "/usr/bin::/bin" tries /usr/bin/name, then
    // ./name, then /bin/name.
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view folders = path;
    while (true) {
        std::size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        // An empty entry stands for the current folder.
        fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        std::error_code error;
        fs::file_status status = fs::status(candidate, error);
        if (!error && accept(status)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::vector<fs::path> projects_below(const fs::path& folder) {
    std::vector<fs::path> projects;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that can't be listed gives no projects, and a listing error partway keeps the
    // projects found before it.
    if (error) return projects;
    // Only one level is looked at, so folder links, even ones that form a cycle, are read once.
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        std::error_code type_error;
        if (entries->is_directory(type_error) && is_file(entries->path() / "qel.toml")) {
            projects.push_back(entries->path());
        }
    }
    std::sort(projects.begin(), projects.end());
    return projects;
}

std::string go_into_project_note(const std::vector<fs::path>& projects, std::string_view indent) {
    // Seven projects give five cd lines followed by "...and 2 more".
    constexpr std::size_t shown = 5;
    std::string note = projects.size() == 1 ? "Go into your project:" : "Go into one of your projects:";
    for (std::size_t i = 0; i < projects.size() && i < shown; ++i) {
        note += ::fmt::format("\n{}cd {}", indent, paths::shell_quoted_display_path(projects[i]));
    }
    if (projects.size() > shown) note += ::fmt::format("\n{}...and {} more", indent, projects.size() - shown);
    return note;
}

void scan_pages(const fs::path& folder, const fs::path& base, std::vector<std::string>& out) {
    // The base is the project's content/ folder.
    std::error_code error;
    // Links are judged against the project root's canonical path; when that can't be resolved, the
    // path as given is used instead. Each call starts with no folders visited.
    PageScan scan{fs::canonical(base.parent_path(), error), {}};
    if (error) scan.canonical_root = base.parent_path();
    scan_folder(folder, base, out, scan);
}

HintStatus next_step_status(const std::optional<fs::path>& root, bool base_url_set, const ContentScan* scanned) {
    HintStatus status;
    // Without a project only projects_below is filled, from the working folder, or from "." when
    // that is empty.
    if (!root) {
        const fs::path& working = paths::working_folder();
        status.projects_below = projects_below(working.empty() ? fs::path(".") : working);
        return status;
    }
    fs::path content = *root / "content";
    std::vector<SurveyedPage> pages =
        scanned && scanned->every_page_file ? scanned_pages(*scanned, content) : walked_pages(content);
    std::vector<std::string> starters = progress::read_lines(*root, "starter-pages");
    auto new_pages = progress::read_pairs(*root, "new-pages");
    auto starter_hashes = progress::read_pairs(*root, "starter-hashes");
    std::vector<fs::path> edited_candidates;
    for (const auto& [page, scanned_text] : pages) {
        fs::path file = content / page;
        std::string read;
        // `read` lives until the end of the iteration because `text` views it whenever the page is
        // read from disk.
        std::string_view text = scanned_text != nullptr ? std::string_view(*scanned_text) : (read = file_text(file));
        // A starter page whose hash differs from a recorded one becomes a candidate for
        // edited_sample_pages. Starter pages are listed as left, except the home page and
        // all/index.md, and they never count as own pages.
        if (std::find(starters.begin(), starters.end(), page) != starters.end()) {
            std::string hash = progress::content_hash(text);
            if (any_recorded(starter_hashes, page, [&hash](const std::string& value) { return value != hash; })) {
                edited_candidates.push_back(file);
            }
            if (page != "index.md" && page != "all/index.md") status.sample_pages_left.push_back(page);
            continue;
        }
        status.own_pages.push_back(file);
        // Text that isn't valid UTF-8 is hashed and inspected as if it were empty.
        if (!text::is_valid_utf8(text)) text = {};
        std::string hash = progress::content_hash(text);
        // A page that still hashes to what `qel new` recorded is untouched, so it is not
        // inspected.
        if (any_recorded(new_pages, page, [&hash](const std::string& value) { return value == hash; })) {
            status.untouched_new_pages.push_back(file);
            continue;
        }
        inspect_body(text, status);
    }
    std::optional<fs::file_time_type> newest;
    for (const fs::path& page : status.untouched_new_pages) {
        auto time = modified(page);
        if (time && (!newest || *time > *newest)) newest = time;
    }
    // An edited starter page counts only while some new page is untouched, and only if it was
    // saved at or after the newest untouched page; pages whose time can't be read are left out.
    // The hint then names that page beside the new one.
    if (!status.untouched_new_pages.empty()) {
        for (const fs::path& page : edited_candidates) {
            auto time = modified(page);
            if (time && newest && *time >= *newest) status.edited_sample_pages.push_back(page);
        }
    }
    status.preview_runs = progress::read_lines(*root, "preview-runs").size();
    status.built = progress::has_flag(*root, "built");
    status.project = root;
    status.base_url_set = base_url_set;
    return status;
}

std::optional<std::string> next_step(const HintStatus& status, bool pro) {
    // The first suggestion that applies wins, in this order: enter or create a project, then
    // (outside pro) create a page, write on an untouched page, run the preview, keep it running,
    // the heading, image and code tips, and finally the finishing steps.
    if (!status.project && !status.projects_below.empty()) return go_into_project_note(status.projects_below, "  ");
    if (!status.project) return "Create a website:\n  qel init my-website";
    if (pro) return finishing_step(status, pro);
    if (status.own_pages.empty()) return "Create your first page:\n  qel new \"My first page\"";
    if (!status.untouched_new_pages.empty()) {
        // Only the first untouched new page and the first edited sample page are named.
        std::string page = display_page(status.untouched_new_pages.front());
        if (!status.edited_sample_pages.empty()) {
            return ::fmt::format("Write something on your page (you edited {}, a sample page):\n  {} {}",
                                 display_page(status.edited_sample_pages.front()), editor_to_name(), page);
        }
        return ::fmt::format("Write something on your page:\n  {} {}", editor_to_name(), page);
    }
    if (status.preview_runs == 0) return "See your site while you write (stop with Ctrl-C):\n  qel preview";
    // After one preview run, the hint repeats the command with a cd to the project so it can run
    // in another terminal.
    if (status.preview_runs == 1) {
        return ::fmt::format("Keep the preview running in another terminal while you write:\n  cd {} && qel preview",
                             paths::shell_quoted_home_path(*status.project));
    }
    if (!status.has_heading) return "Tip: a line starting with '## ' is a heading. See: qel help markdown";
    if (!status.has_image) return "Tip: put an image in your page's folder and add it with ![Description](image.jpg)";
    if (!status.has_code) return "Tip: put code or commands between lines of three backticks ```. See: qel help markdown";
    return finishing_step(status, pro);
}

std::vector<std::string> starter_pages(const std::vector<std::string>& sample_pages_left, const fs::path& root) {
    std::vector<std::string> folders;
    // A trailing "index.md" is stripped so the whole folder is removed: "posts/first/index.md"
    // gives content/posts/first/, quoted for the shell.
    for (std::string_view page : sample_pages_left) {
        while (page.ends_with("index.md")) page.remove_suffix(std::string_view("index.md").size());
        folders.push_back(display_page(root / "content" / page));
    }
    return folders;
}

void show_hints(const fs::path& root, HintLevel level, bool base_url_set, const std::optional<std::string>& extra,
                bool with_next_step, const ContentScan* scanned) {
    // At level Off nothing is printed and the survey is skipped entirely.
    if (level == HintLevel::Off) return;
    std::vector<std::string> lines;
    if (extra) lines.push_back(*extra);
    if (with_next_step) {
        if (auto step = next_step(next_step_status(root, base_url_set, scanned), level == HintLevel::Pro)) {
            lines.push_back("Next: " + *step);
        }
    }
    if (lines.empty()) return;
    // The note about fewer hints is added once per project at level All, and only when something
    // is printed; the "hinted" flag keeps it from showing again.
    if (level == HintLevel::All && !progress::has_flag(root, "hinted")) {
        lines.emplace_back("(Fewer hints: qel config hints pro)");
        progress::set_flag(root, "hinted");
    }
    std::string text;
    // Lines are joined with '\n', and the report is framed by a newline on each side.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    diag::print_report(::fmt::format("\n{}\n", text), stderr);
}

}  // namespace qel::hints
