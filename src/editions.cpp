#include "editions.h"

#include <fmt/core.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "content.h"
#include "fmt.h"
#include "frontmatter.h"
#include "links.h"
#include "markdown.h"
#include "markdown/parser.h"
#include "new.h"
#include "paths.h"
#include "safewrite.h"
#include "text.h"
#include "toml/toml.h"
#include "utils.h"

namespace qel::editions {
namespace {

namespace fs = std::filesystem;

// Stands for the page's body in the skeleton, so the body itself is never run as a template.
const std::string BODY_MARKER = "\uE002QEL-BODY\uE002";

constexpr std::string_view ALIASES_COMMENT = "# Disabled by 'qel util archive': aliases stay with the current page\n";

struct Edition {
    const fs::path& project;
    const EditionRequest& request;
    const CivilDate& today;
    const Config& config;
    std::string original_url;
    std::string edition_url;
    // Where the edition is made before it is renamed into place whole, so that an edition folder
    // is never left half made.
    fs::path staging;
    // The page source published at the page folder's address; the others are language versions
    // with addresses of their own below it.
    std::optional<std::string> main_version;
    // Whether each page file of the project is a draft as the build sees it, by its path.
    std::map<fs::path, bool> drafts;
};

// From the content scan, so that a draft by a [recursive] table of a folder above counts: the
// edition's folder is out of that table's reach. A page file whose front matter can't be read has
// no entry.
std::map<fs::path, bool> page_drafts(const Config& config) {
    Diagnostics quiet;
    quiet.quiet = true;
    std::map<fs::path, bool> drafts;
    for (const PageRecord& page : content::scan_content(config, quiet).pages) {
        drafts.emplace(page.file.path().lexically_normal(), page.front.draft == true);
    }
    return drafts;
}

// Whether a page file of the page folder is a draft; none when that can't be told.
std::optional<bool> copies_draft(const Edition& edition, const fs::path& file) {
    auto found = edition.drafts.find(file.lexically_normal());
    if (found == edition.drafts.end()) return std::nullopt;
    return found->second;
}

// Where a file of the edition is written while the edition is made.
fs::path staged(const Edition& edition, const fs::path& target) {
    return edition.staging / target.lexically_relative(edition.request.edition_folder);
}

Diagnostic archive_write_error(std::string_view error) { return diag::make_diagnostic(7002, std::string(error)); }

Diagnostic archive_skeleton_error(std::string message) { return diag::make_diagnostic(7006, std::move(message)); }

std::string folder_url(const fs::path& project, const fs::path& folder) {
    std::string below = paths::slash_path(project / "content", folder);
    return below.empty() ? "/" : ::fmt::format("/{}/", below);
}

new_::SkeletonFile skeleton_file(const Edition& edition, std::string name) {
    return {edition.project / name, std::move(name), std::nullopt};
}

new_::Skeleton archive_skeleton(const Edition& edition, const std::optional<std::string>& lang, EditionResult& result) {
    std::vector<new_::SkeletonFile> files;
    if (lang) {
        files.push_back(skeleton_file(edition, ::fmt::format("skel/archived.{}.md", *lang)));
        std::error_code error;
        if (fs::symlink_status(files.back().path, error).type() == fs::file_type::not_found) {
            result.warnings.push_back(diag::make_diagnostic(
                7005, ::fmt::format("no skel/archived.{0}.md; the {0} page gets the default banner", *lang)));
        }
    }
    files.push_back(skeleton_file(edition, "skel/archived.md"));
    return new_::first_usable_skeleton(edition.project, files,
                                       {new_::built_in_archive_skeleton(), "the built-in archive skeleton"}, result.warnings);
}

jinja::Value page_value(const Edition& edition, const toml::Table& front) {
    jinja::ValueMap page;
    const toml::Item* title = front.get("title");
    if (title != nullptr && title->value() != nullptr && title->value()->as_string() != nullptr) {
        page.set("title", *title->value()->as_string());
    } else if (std::string name = edition.request.page_folder.filename().string(); !name.empty()) {
        page.set("title", text::title_from_slug(name));
    } else {
        page.set("title", edition.config.title);
    }
    for (const toml::Entry& entry : front) {
        std::string name = entry.key();
        std::replace(name.begin(), name.end(), '-', '_');
        if (entry.key() == "title" || page.find(std::string_view(name)) != nullptr) continue;
        page.set(name, frontmatter::toml_item_to_template_value(entry.item()));
    }
    return page;
}

// `current_url` is the address of the page's current version in the page source's language.
jinja::ValueMap skeleton_variables(const Edition& edition, const toml::Table& front, const std::string& current_url) {
    jinja::ValueMap variables;
    variables.set("page", page_value(edition, front));
    variables.set("body", BODY_MARKER);
    variables.set("edition", edition.request.edition_text);
    variables.set("year", static_cast<std::int64_t>(edition.request.year));
    variables.set("label", edition.request.label);
    variables.set("today", date::date_stamp(edition.today));
    variables.set("original_url", current_url);
    return variables;
}

std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

toml::Document parsed_or_empty(std::string_view front) {
    toml::ParseResult parsed = toml::parse(front);
    return parsed ? std::move(*parsed.document) : toml::Document();
}

// The address of a page source's current version: a language version's is below the folder's.
std::string current_url(const Edition& edition, const fs::path& file, const std::optional<std::string>& lang) {
    if (!lang || edition.main_version == file.filename().string()) return edition.original_url;
    return ::fmt::format("{}{}/", edition.original_url, *lang);
}

std::variant<RewrittenLinks, Diagnostic> transformed_page_source(const Edition& edition, const fs::path& file,
                                                              std::string_view source,
                                                              const std::optional<std::string>& lang, bool draft,
                                                              EditionResult& result) {
    new_::Skeleton skeleton = archive_skeleton(edition, lang, result);
    if (skeleton.text.find("{{ body }}") == std::string::npos && skeleton.text.find("{{body}}") == std::string::npos) {
        return archive_skeleton_error("the archive skeleton has no {{ body }}, so the page text would be lost");
    }
    FrontSplit split = frontmatter::split_front_matter(source);
    const auto* found = std::get_if<FrontFound>(&split);
    toml::Document page_front = parsed_or_empty(found != nullptr ? found->front : std::string_view());
    std::string_view body = found != nullptr ? found->body : source;

    auto filled = new_::fill_skeleton(skeleton.text, skeleton_variables(edition, page_front.root(), current_url(edition, file, lang)),
                                      skeleton.display_name);
    if (auto* failed = std::get_if<Diagnostic>(&filled)) return std::move(*failed);
    const std::string& expanded = std::get<std::string>(filled);
    FrontSplit skeleton_split = frontmatter::split_front_matter(expanded);
    const auto* skeleton_found = std::get_if<FrontFound>(&skeleton_split);
    toml::ParseResult skeleton_front = toml::parse(skeleton_found != nullptr ? skeleton_found->front : std::string_view());
    if (!skeleton_front) return archive_skeleton_error(::fmt::format("archive skeleton: {}", skeleton_front.error.message));

    walk_toml_items(page_front.root(), skeleton_front.document->root());
    if (draft) page_front.root().set("draft", toml::Value::boolean(true));
    std::string front = disable_aliases(page_front.to_string());
    front.erase(0, std::min(front.size(), front.find_first_not_of('\n')));
    std::string skeleton_body(skeleton_found != nullptr ? skeleton_found->body : std::string_view(expanded));
    std::string assembled = ::fmt::format("+++\n{}{}+++\n{}", front, front.empty() || !front.ends_with('\n') ? "\n" : "",
                                          replaced_all(std::move(skeleton_body), BODY_MARKER, body));
    std::optional<std::string> tidied = fmt::fmt_file(assembled);
    return rewrite_relative_links(tidied ? *tidied : assembled, edition.original_url, edition.edition_url);
}

std::optional<Diagnostic> write_new_file(const Edition& edition, const fs::path& target, std::string_view text) {
    if (std::error_code error = safewrite::replace_file(staged(edition, target), text)) return archive_write_error(error.message());
    return std::nullopt;
}

bool is_page_source(const Edition& edition, const fs::path& file) {
    std::string name = file.filename().string();
    return file.parent_path() == edition.request.page_folder &&
           (name == "index.md" || content::index_file_language(name).has_value());
}

void record_changes(const fs::path& target, const RewrittenLinks& rewritten, EditionResult& result,
                    const std::function<bool(const std::string&)>& listed) {
    for (const auto& [old_link, new_link] : rewritten.changes) {
        if (listed(old_link)) result.link_changes.push_back({target, old_link, new_link});
    }
}

std::optional<Diagnostic> copy_page_source(const Edition& edition, const fs::path& file, const fs::path& target,
                                           EditionResult& result) {
    auto source = utils::read_project_text(edition.project, file);
    if (auto* problem = std::get_if<ReadProblem>(&source)) return main::util_unreadable_error(file, problem->message);
    std::optional<std::string> lang;
    if (auto code = content::index_file_language(file.filename().string())) lang = std::string(*code);
    // A page whose front matter can't be read may be a draft: its edition is kept back too.
    const std::optional<bool> draft = copies_draft(edition, file);
    auto transformed = transformed_page_source(edition, file, std::get<std::string>(source), lang, draft != false, result);
    if (auto* failed = std::get_if<Diagnostic>(&transformed)) return std::move(*failed);
    if (draft != false) result.drafts.push_back({target, !draft.has_value()});
    const RewrittenLinks& rewritten = std::get<RewrittenLinks>(transformed);
    record_changes(target, rewritten, result, [](const std::string&) { return true; });
    return write_new_file(edition, target, rewritten.text);
}

std::optional<Diagnostic> copy_as_is(const Edition& edition, const fs::path& file, const fs::path& target) {
    std::error_code error;
    fs::copy_file(file, staged(edition, target), fs::copy_options::none, error);
    if (error) return archive_write_error(error.message());
    return std::nullopt;
}

// A page file's text with `draft = true` in its front matter; a file without front matter gets
// one. Nothing when its front matter is not TOML.
std::optional<std::string> with_draft_flag(const std::string& text) {
    FrontSplit split = frontmatter::split_front_matter(text);
    if (std::holds_alternative<FrontAbsent>(split)) return "+++\ndraft = true\n+++\n" + text;
    const auto* found = std::get_if<FrontFound>(&split);
    if (found == nullptr) return std::nullopt;
    auto flagged = utils::with_front_matter_edited(
        text, *found, [](toml::Table& front) { front.set("draft", toml::Value::boolean(true)); });
    if (auto* page = std::get_if<std::string>(&flagged)) return std::move(*page);
    return std::nullopt;
}

// Other Markdown files keep their front matter, except that a subpage that is a draft says so
// itself; their links move. One that is not UTF-8 text has no links to read and is copied as it is.
std::optional<Diagnostic> copy_markdown(const Edition& edition, const fs::path& file, const fs::path& target,
                                        EditionResult& result) {
    auto source = utils::read_project_text(edition.project, file);
    if (!std::holds_alternative<std::string>(source)) return copy_as_is(edition, file, target);
    const std::string from = folder_url(edition.project, file.parent_path());
    RewrittenLinks rewritten =
        rewrite_relative_links(std::get<std::string>(source), from, folder_url(edition.project, target.parent_path()));
    record_changes(target, rewritten, result, [&edition, &from](const std::string& old_link) {
        return !links::resolve_link(from, old_link).starts_with(edition.original_url);
    });
    if (copies_draft(edition, file) == true) {
        if (std::optional<std::string> flagged = with_draft_flag(rewritten.text)) rewritten.text = std::move(*flagged);
        result.drafts.push_back({target, false});
    }
    return write_new_file(edition, target, rewritten.text);
}

// The page folder's files as the content scan would take them. What the scan refuses is never
// copied: the build would not publish it from the page, and a copy, a plain file of its own,
// would be published from the edition.
struct PageFiles {
    const Edition& edition;
    fs::path canonical_root;
    ProjectDotfiles project_dotfiles;
    // Sorted by path.
    std::vector<fs::path> files;
    // The scan's finding about each entry left out, in the same order.
    std::vector<Diagnostic> refused;
};

fs::path content_folder(const Edition& edition) { return edition.project / "content"; }

// The scan's rules for the entry, and for a file the hard-link rule too, judged on the file that
// opens there now.
std::optional<Diagnostic> copy_refusal(const PageFiles& found, std::string_view folder_path, const FolderEntry& entry) {
    if (auto refused = content::entry_refusal(found.edition.config, found.canonical_root, folder_path, entry)) return refused;
    if (entry.is_dir) return std::nullopt;
    // A file that doesn't open is not judged here: copying it says why it can't be read.
    auto opened = paths::read_file_start(content::opened_path(entry), 0, paths::Links::Refuse);
    const auto* file = std::get_if<paths::FileBytes>(&opened);
    if (file == nullptr) return std::nullopt;
    auto refused = content::hard_link_refusal(found.project_dotfiles, file->identity, file->link_count);
    if (!refused) return std::nullopt;
    return content::refusal_diagnostic(entry.path, *refused);
}

// Each folder's entries in path order, a subfolder's files at its place, so the files come
// sorted by path.
void collect_files(PageFiles& found, const fs::path& folder) {
    auto listing = content::open_listing(folder);
    auto* open = std::get_if<FolderListing>(&listing);
    if (open == nullptr) return;
    std::vector<FolderEntry> entries;
    while (std::optional<FolderEntry> entry = content::next_dir_entry(*open)) entries.push_back(std::move(*entry));
    std::ranges::sort(entries, {}, &FolderEntry::path);
    const std::string folder_path = paths::slash_path(content_folder(found.edition), folder);
    for (const FolderEntry& entry : entries) {
        if (std::optional<Diagnostic> refused = copy_refusal(found, folder_path, entry)) {
            found.refused.push_back(std::move(*refused));
        } else if (entry.is_dir) {
            collect_files(found, entry.path);
        } else {
            found.files.push_back(entry.path);
        }
    }
}

// The scan's finding about the page folder or a folder above it in content/, when it refuses one.
std::optional<Diagnostic> refused_folder(const PageFiles& found) {
    const fs::path content = content_folder(found.edition);
    fs::path folder = content;
    for (const fs::path& name : found.edition.request.page_folder.lexically_relative(content)) {
        if (name.empty() || name == ".") continue;
        const std::string folder_path = paths::slash_path(content, folder);
        folder /= name;
        std::optional<FolderEntry> entry = content::entry_at(folder);
        if (!entry) return std::nullopt;
        if (auto refused = content::entry_refusal(found.edition.config, found.canonical_root, folder_path, *entry)) return refused;
    }
    return std::nullopt;
}

// A refusal that stops the archive before anything is made.
Diagnostic stopped_by(Diagnostic refused) {
    refused.level = LEVEL_ERROR;
    refused.notes.insert(refused.notes.begin(), "Nothing was changed.");
    return refused;
}

// The files to copy, with a warning for each one left out; stops when the scan refuses the page
// folder itself or every page source in it.
std::variant<std::vector<fs::path>, Diagnostic> page_folder_files(const Edition& edition, EditionResult& result) {
    PageFiles found{edition, paths::canonical_or_given(edition.project),
                    ProjectDotfiles(paths::canonical_or_given(edition.project), edition.config.dotfiles), {}, {}};
    if (std::optional<Diagnostic> refused = refused_folder(found)) return stopped_by(std::move(*refused));
    collect_files(found, edition.request.page_folder);
    auto page_source = [&edition](const fs::path& file) { return is_page_source(edition, file); };
    if (std::ranges::none_of(found.files, page_source)) {
        auto refused_page = std::ranges::find_if(found.refused, [&](const Diagnostic& refused) { return page_source(*refused.path); });
        if (refused_page != found.refused.end()) return stopped_by(std::move(*refused_page));
    }
    for (Diagnostic& refused : found.refused) {
        refused.notes.insert(refused.notes.begin(), "It is left out of the edition.");
        result.warnings.push_back(std::move(refused));
    }
    return std::move(found.files);
}

// The page source published at the page folder's address, by the scan's choice among those copied.
std::optional<std::string> main_version(const Edition& edition, const std::vector<fs::path>& files) {
    std::vector<std::string> names;
    for (const fs::path& file : files) {
        if (is_page_source(edition, file)) names.push_back(file.filename().string());
    }
    return content::main_version_name(names, edition.config.lang);
}

std::optional<Diagnostic> copy_one(const Edition& edition, const fs::path& file, EditionResult& result) {
    const fs::path target = edition.request.edition_folder / paths::slash_path(edition.request.page_folder, file);
    std::error_code error;
    fs::create_directories(staged(edition, target).parent_path(), error);
    if (error) return archive_write_error(error.message());
    std::optional<Diagnostic> failed;
    if (is_page_source(edition, file)) {
        failed = copy_page_source(edition, file, target, result);
    } else if (file.filename().string().ends_with(".md")) {
        failed = copy_markdown(edition, file, target, result);
    } else {
        failed = copy_as_is(edition, file, target);
    }
    if (failed) return failed;
    result.created_files.push_back(target);
    return std::nullopt;
}

std::size_t line_end(std::string_view text, std::size_t from) { return std::min(text.find('\n', from), text.size()); }

}  // namespace

std::variant<EditionResult, Diagnostic> archive_page(const fs::path& project, const EditionRequest& request,
                                                     const CivilDate& today, const Config& config) {
    Edition edition{project, request, today, config, folder_url(project, request.page_folder),
                    folder_url(project, request.edition_folder), {}, {}, {}};
    EditionResult result;
    auto listed = page_folder_files(edition, result);
    if (auto* refused = std::get_if<Diagnostic>(&listed)) return std::move(*refused);
    const std::vector<fs::path>& files = std::get<std::vector<fs::path>>(listed);
    edition.main_version = main_version(edition, files);
    edition.drafts = page_drafts(config);
    std::error_code error;
    fs::create_directories(request.edition_folder.parent_path(), error);
    if (error) return archive_write_error(error.message());
    auto staging = safewrite::make_temporary_folder(request.edition_folder);
    if (auto* failed = std::get_if<std::error_code>(&staging)) return archive_write_error(failed->message());
    edition.staging = std::get<fs::path>(staging);
    std::optional<Diagnostic> failed;
    for (const fs::path& file : files) {
        if ((failed = copy_one(edition, file, result))) break;
    }
    if (!failed) {
        if (std::error_code renamed = safewrite::rename_into_place(edition.staging, request.edition_folder)) {
            failed = archive_write_error(renamed.message());
        }
    }
    if (!failed) return result;
    fs::remove_all(edition.staging, error);
    return std::move(*failed);
}

RewrittenLinks rewrite_relative_links(std::string_view text, std::string_view from, std::string_view to) {
    const std::string source = markdown::preprocess_source(std::string(text));
    struct Replacement {
        std::size_t at;
        std::size_t length;
        std::string link;
    };
    std::vector<Replacement> replacements;
    RewrittenLinks rewritten;
    std::set<std::size_t> used;
    for (const md::Event& event : md::parse(source)) {
        if (!event.is_start(md::Tag::Link) && !event.is_start(md::Tag::Image)) continue;
        const std::string& link = event.text;
        if (link.empty() || link.starts_with('#') || link.starts_with('/') || link.find(':') != std::string::npos) continue;
        std::string target = links::resolve_link(from, link);
        if (target.starts_with(from)) continue;
        std::string_view range = std::string_view(source).substr(event.start, event.end - event.start);
        std::size_t found = range.find(::fmt::format("]({}", link));
        if (found == std::string_view::npos || !used.insert(event.start + found).second) continue;
        std::string new_link = links::relative_url(to, target);
        if (new_link == link) continue;
        replacements.push_back({event.start + found + 2, link.size(), new_link});
        rewritten.changes.emplace_back(link, std::move(new_link));
    }
    rewritten.text = std::string(text);
    std::sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) { return a.at > b.at; });
    for (const Replacement& replacement : replacements) rewritten.text.replace(replacement.at, replacement.length, replacement.link);
    return rewritten;
}

void walk_toml_items(toml::Table& target, const toml::Table& source) {
    for (const toml::Entry& entry : source) {
        const toml::Item& item = entry.item();
        if (item.kind() == toml::Kind::None) continue;
        toml::Item* existing = target.get(entry.key());
        if (existing != nullptr && existing->table() != nullptr && item.table() != nullptr &&
            existing->table()->has_header() && item.table()->has_header()) {
            walk_toml_items(*existing->table(), *item.table());
        } else if (existing != nullptr && existing->value() != nullptr && item.value() != nullptr) {
            *existing->value() = *item.value();
        } else if (existing != nullptr) {
            target.remove(entry.key());
            target.insert(entry.key(), item);
        } else if (const toml::Value* value = item.value()) {
            toml::Value plain = *value;
            plain.decor() = {};
            target.set(entry.key(), std::move(plain));
        } else {
            target.insert(entry.key(), item);
        }
    }
}

std::string disable_aliases(std::string_view front) {
    std::size_t start = front.find("\naliases");
    if (start != std::string_view::npos) {
        ++start;
    } else if (front.starts_with("aliases")) {
        start = 0;
    } else {
        return std::string(front);
    }
    // The entry runs over as many lines as its value needs to read as TOML on its own; when no
    // number of lines does, its first line alone is disabled.
    std::size_t end = line_end(front, start);
    for (std::size_t candidate = end;; candidate = line_end(front, candidate + 1)) {
        if (toml::parse(front.substr(start, candidate - start))) {
            end = candidate;
            break;
        }
        if (candidate >= front.size()) break;
    }
    std::string commented(ALIASES_COMMENT);
    for (std::size_t line = start; line < end; line = line_end(front, line) + 1) {
        commented += ::fmt::format("# {}", front.substr(line, line_end(front, line) - line));
        if (line_end(front, line) < end) commented += '\n';
    }
    return ::fmt::format("{}{}{}", front.substr(0, start), commented, front.substr(end));
}

}  // namespace qel::editions
