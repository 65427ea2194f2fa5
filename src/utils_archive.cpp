// `qel util archive`: the command around page editions.
#include <fmt/core.h>

#include <algorithm>

#include "config.h"
#include "content.h"
#include "editions.h"
#include "paths.h"
#include "progress.h"
#include "text.h"
#include "utils.h"

namespace qel::utils {
namespace {

namespace fs = std::filesystem;

// Trims the typed name, strips every leading and trailing slash, then removes one leading
// "content/". So " /content/blog/karaoke-101/ " becomes "blog/karaoke-101", a name relative to
// content/.
std::string page_name(std::string_view typed) {
    std::string_view name = text::trim(typed);
    while (name.starts_with('/')) name.remove_prefix(1);
    while (name.ends_with('/')) name.remove_suffix(1);
    if (name.starts_with("content/")) name.remove_prefix(8);
    return std::string(name);
}

// A folder is a page when index.md is there and is not a folder (fs::status follows links), or
// when the content rules give a language to any entry's name. A folder that can't be listed is not
// a page.
bool is_page_folder(const fs::path& folder) {
    std::error_code error;
    fs::file_status index = fs::status(folder / "index.md", error);
    if (fs::exists(index) && !fs::is_directory(index)) return true;
    auto listing = content::open_listing(folder);
    auto* open = std::get_if<FolderListing>(&listing);
    // The open listing never changes, so the loop ends only at the last entry or at the first
    // index file.
    while (open != nullptr) {
        std::optional<FolderEntry> entry = content::next_dir_entry(*open);
        if (!entry) break;
        if (content::index_file_language(entry->name)) return true;
    }
    return false;
}

Diagnostic not_a_page_folder(const fs::path& folder) {
    return diag::diagnostic_with_note(
        diag::make_diagnostic(7004, ::fmt::format("{} is not a page folder", paths::folder_display(folder))),
        "Name the page's folder, e.g. qel util archive karaoke-101");
}

// Exactly four ASCII digits. A word such as "late" or "12345" is not a year, so it starts the
// label instead.
bool is_year(std::string_view word) {
    return word.size() == 4 && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// words[0] is the page name. A four-digit words[1] replaces today's year, and every later word
// joins the label with single spaces. For name "blog/karaoke-101" and words {name, "late",
// "spring"}, the year stays today's, the label is "late spring", and the edition folder is
// content/<year>/karaoke-101-<year>-<label slug>.
EditionRequest edition_request(const fs::path& project, const std::string& name, const std::vector<std::string>& words,
                               const CivilDate& today) {
    EditionRequest request;
    request.page_folder = project / "content" / name;
    std::size_t first_label = 1;
    request.year = today.year;
    if (words.size() > 1 && is_year(words[1])) {
        request.year = std::stoi(words[1]);
        first_label = 2;
    }
    for (std::size_t i = first_label; i < words.size(); ++i) request.label.append(request.label.empty() ? "" : " ").append(words[i]);
    request.edition_text = request.label.empty() ? std::to_string(request.year) : ::fmt::format("{} {}", request.year, request.label);
    // The slug is the name's last path part, or the whole name when it has no slash.
    std::string slug = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    std::string label_slug = text::slugify(request.label);
    // An empty label slug drops its dash. Without a label, or with one that slugify empties, the
    // folder is <slug>-<year>.
    std::string folder = label_slug.empty() ? ::fmt::format("{}-{}", slug, request.year)
                                            : ::fmt::format("{}-{}-{}", slug, request.year, label_slug);
    request.edition_folder = project / "content" / std::to_string(request.year) / folder;
    return request;
}

// Without a qel.toml that loads, the content rules are the defaults and the site has no title.
Config settings_or_defaults(const fs::path& project, const std::optional<Config>& config) {
    if (config) return *config;
    Config defaults = config::default_config(project);
    defaults.title.clear();
    return defaults;
}

// Builds the whole report first and prints it with one print_report call. The link and draft
// sections appear only when the archive produced any. The label hint shows only for an unlabeled
// edition, and once per project, because the "archived-unlabeled" flag is set as it is shown.
void print_edition(const fs::path& project, const EditionRequest& request, const EditionResult& result) {
    std::string report = ::fmt::format("Created the {} edition in {}:\n", request.edition_text,
                                       paths::folder_display(request.edition_folder));
    for (const fs::path& file : result.created_files) report += ::fmt::format("  {}\n", paths::relative_display(file));
    if (!result.link_changes.empty()) report += "Links changed to work from the new folder:\n";
    for (const LinkChange& change : result.link_changes) {
        report += ::fmt::format("  {}: {} \u2192 {}\n", paths::relative_display(change.file), change.old_link, change.new_link);
    }
    if (!result.drafts.empty()) report += "Drafts, as the pages they copy are (draft = true: shown in preview only):\n";
    for (const EditionDraft& draft : result.drafts) {
        report += ::fmt::format("  {}{}\n", paths::relative_display(draft.file),
                                draft.unsure ? " (its page's front matter has errors, so it is kept back too: see qel check)" : "");
    }
    report += ::fmt::format("If this was a mistake, delete {} before publishing.\n", paths::folder_display(request.edition_folder));
    diag::print_report(report);
    if (request.label.empty() && !progress::has_flag(project, "archived-unlabeled")) {
        progress::set_flag(project, "archived-unlabeled");
        ::fmt::print("\nIf you archive this page more than once a year, add a label: qel util archive PAGE {} late spring\n",
                     request.year);
    }
}

}  // namespace

// Needs run.project set and at least one word, the page name. Settings that fail to load leave
// config empty and their problems in diags, and archiving goes on with the default rules.
CommandResult cmd_archive(const UtilRun& run) {
    const fs::path& project = *run.project;
    Diagnostics diags;
    std::optional<Config> config = config::load_config(project, diags);
    main::content_sandbox_rules(project);
    const std::vector<std::string> words = run.words();
    const std::string name = page_name(words.front());
    const fs::path page_folder = project / "content" / name;
    // A name that leads out of content/, or a folder that does through a link, is no page here.
    if (!stays_inside(name) || leads_out(project, page_folder) || !is_page_folder(page_folder)) {
        return not_a_page_folder(page_folder);
    }
    EditionRequest request = edition_request(project, name, words, run.today);
    std::error_code error;
    // symlink_status does not follow links, so a dangling link or any file already at the
    // edition's path also stops the run before anything is written.
    if (fs::exists(fs::symlink_status(request.edition_folder, error))) {
        return diag::diagnostic_with_note(
            diag::make_diagnostic(7002, ::fmt::format("{} already exists; nothing was changed",
                                                      paths::folder_display(request.edition_folder))),
            ::fmt::format("To archive again this year, add a label: qel util archive {} {} late spring", paths::shell_quote_path(name),
                          request.year));
    }
    // Checked as well as the existence test: a content/<year> folder that is a link out of the
    // project would otherwise put the edition outside it.
    if (leads_out(project, request.edition_folder)) {
        return diag::make_diagnostic(
            7002, ::fmt::format("{} leads out of the project; nothing was changed", paths::folder_display(request.edition_folder)));
    }
    // The loaded settings or the defaults decide the content rules; a failure comes back as its
    // diagnostic unchanged.
    auto archived = editions::archive_page(project, request, run.today, settings_or_defaults(project, config));
    if (auto* failed = std::get_if<Diagnostic>(&archived)) return std::move(*failed);
    EditionResult& result = std::get<EditionResult>(archived);
    // The edition was made, so what it reports beside is a warning, whatever level the checks
    // give its code elsewhere; a check turned off stays silent.
    for (Diagnostic& warning : result.warnings) {
        // min keeps any level below a warning, such as a check turned off, and lowers higher
        // levels to a warning, using the level the settings give this code at this path.
        warning.level = std::min(diag::diagnostic_level(diags, warning.code, warning.path), LEVEL_WARNING);
        diag::push_diagnostic(diags, std::move(warning));
    }
    print_edition(project, request, result);
    return 0;
}

}  // namespace qel::utils
