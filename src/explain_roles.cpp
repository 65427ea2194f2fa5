// The role of every file and folder of a project: what it is, what uses it and where it goes.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "config.h"
#include "content.h"
#include "explain.h"
#include "explain_shared.h"
#include "glob.h"
#include "paths.h"
#include "render.h"
#include "safewrite.h"
#include "text.h"

namespace qel::explain {

namespace fs = std::filesystem;

namespace {

// A fixed project entry, matched by its exact slash path relative to the project. The root is the
// empty path.
struct FixedEntry {
    std::string_view rel;
    std::string_view role;
    std::string_view topic;
};

// fixed_role matches these by exact rel only, so "content" names just the folder itself. Files
// below it go to the area rules in explain_entry.
constexpr std::array<FixedEntry, 24> FIXED_ENTRIES{{
    {"", "the project folder; qel.toml is here", "start"},
    {"skel", "starting text for new pages, never published", "new"},
    {".qel", "qel's cache and progress, never published", "build"},
    {"public", "the built website, made by 'qel build'. Don't edit: it's rebuilt", "build"},
    {"content", "pages and files of the site, published at the same paths", "content"},
    {"qel.toml", "settings for the site. All of them: qel config", "config"},
    {"Makefile", "'make' builds, 'make publish' copies public/ to the server", "publish"},
    {"templates", "turns pages into HTML, never published", "templates"},
    {"oldpublic", "archive of an old site, published as it is", "oldpublic"},
    {".gitignore", "keeps generated files out of git", "start"},
    {".qel/cache", "cache, deleted by 'qel clean'", "clean"},
    {"skel/snippets", "reusable text for 'qel util insert', never published", "new"},
    {".qel/progress", "what qel knows you have done, for hints", "hints"},
    {".qel/build.lock", "keeps two builds of the project from writing at once", "build"},
    {".qel/dot-entries.tsv", "the dotfiles qel published, so a build removes them once nothing publishes them",
     "dotfiles"},
    {"skel/default.md", "skeleton of new pages, read by 'qel new', never published", "new"},
    {"skel/archived.md", "skeleton of page editions, read by 'qel util archive', never published", "editions"},
    {".qel/progress/built", "a build succeeded; read by the hints", "hints"},
    {".qel/progress/hinted", "the line \"(Fewer hints: qel config hints pro)\" was shown; read by the hints", "hints"},
    {".qel/progress/new-pages", "pages made by 'qel new', with a hash of their text; read by the hints", "hints"},
    {".qel/progress/preview-runs", "the days 'qel preview' started; read by the hints", "hints"},
    {".qel/progress/starter-hashes", "hashes of the sample pages as 'qel init' wrote them; read by the hints", "hints"},
    {".qel/progress/starter-pages", "the sample pages 'qel init' wrote; read by the hints and 'qel preview'", "hints"},
    {".qel/progress/archived-unlabeled", "the tip on edition labels was shown; read by 'qel util archive'", "editions"},
}};

// What is known of the path before any rule looks at it.
struct EntryFacts {
    // A reference to the caller's path: an EntryFacts must not outlive the path passed to
    // facts_of.
    const fs::path& path;
    // The project-relative slash path; `name` is the file name made valid UTF-8.
    std::string rel;
    bool folder = false;
    std::string name;
};

// A linear search for an exact match. Prefixes never match here.
std::optional<EntryRole> fixed_role(std::string_view rel) {
    for (const FixedEntry& entry : FIXED_ENTRIES) {
        if (entry.rel == rel) return EntryRole{std::string(entry.role), std::string(entry.topic)};
    }
    return std::nullopt;
}

// Whether the file at `key` in public/ is still as an earlier build that published it wrote it;
// none when no build recorded publishing it.
std::optional<bool> published_dotfile_as_written(const ExplainContext& context, const EntryFacts& facts,
                                                 const std::string& key) {
    // The key is the path relative to public/, as the dotfile record stores it.
    auto written = context.published_dot_entries.files.find(key);
    if (written == context.published_dot_entries.files.end()) return std::nullopt;
    // When first_linked_folder finds something between public/ and the file's folder, the answer
    // is false and the content is not compared.
    return !paths::first_linked_folder(context.root / "public", facts.path.parent_path()) &&
           dot_record::is_as_written(facts.path, written->second);
}

// Whether the folder at `key` in public/ is one an earlier build made for a dotfile it published,
// and still that folder.
bool made_by_a_build(const ExplainContext& context, const EntryFacts& facts, const std::string& key) {
    auto made = context.published_dot_entries.folders.find(key);
    // The folder counts only when it is recorded and folder_at still gives the recorded value.
    return made != context.published_dot_entries.folders.end() && dot_record::folder_at(facts.path) == made->second;
}

// What no output claims goes with the next build, but names beginning with a dot are left alone
// with all they hold, except the dotfiles qel published, while they are as it wrote them, and its
// own leftover temporary files.
EntryRole output_role(const ExplainContext& context, const EntryFacts& facts) {
    // explain_entry sends only rel values that start with "public/" ("public" itself matches a
    // fixed entry first). For example, "public/tug/index.html" gives the key "tug/index.html".
    std::string key = facts.rel.substr(std::string_view("public/").size());
    const auto& sources = context.result.claims.sources;
    // An output that some source claims is "built", whether or not its name begins with a dot.
    if (auto source = sources.find(key); source != sources.end()) {
        return {"built from " + paths::relative_display(source->second), "build"};
    }
    constexpr std::string_view LEFT_ALONE = "not made by qel; builds leave it, as its name or a folder's begins with a dot";
    const bool in_dot_entry = dot_record::in_dot_entry(key);
    if (facts.folder) {
        // A folder counts as built when it is outside any dot entry, when some claimed output lies
        // below it, or when an earlier build recorded making it. Otherwise it is left alone.
        const bool built = !in_dot_entry || dot_record::holds_path_below(sources, key) || made_by_a_build(context, facts, key);
        return {std::string(built ? "built folder" : LEFT_ALONE), "build"};
    }
    // A file outside any dot entry, or one in qel's temporary-file form, is removed by the next
    // build whatever its name.
    if (!in_dot_entry || safewrite::has_temporary_form(facts.name)) return {"not made by qel; the next build removes it", "build"};
    // A file inside a dot entry then has three cases. Never recorded: left alone. Recorded but
    // changed: left. Recorded and still as written: removed.
    const std::optional<bool> as_written = published_dotfile_as_written(context, facts, key);
    if (!as_written) return {std::string(LEFT_ALONE), "build"};
    if (!*as_written) return {"no longer published, but changed since qel wrote it; builds leave it", "build"};
    return {"published by an earlier build, no longer; the next build removes it", "build"};
}

// The templates below templates/ other than `name` that mention it in extends, include or import.
std::vector<std::string> templates_mentioning(const ExplainContext& context, const std::string& name) {
    // Walks templates/ with list_files_recursive and reads each file. A file counts when its
    // references include `name` exactly. Files that can't be read are skipped silently.
    fs::path folder = context.root / "templates";
    std::vector<fs::path> files;
    list_files_recursive(folder, files);
    std::vector<std::string> users;
    for (const fs::path& file : files) {
        std::string own = paths::slash_path(folder, file);
        // Skips the template itself, so one that refers to its own name is not listed as its own
        // user.
        if (own == name) continue;
        auto text = paths::read_regular_file(file);
        if (auto* bytes = std::get_if<std::string>(&text)) {
            std::vector<std::string> mentioned = render::template_references(*bytes);
            if (std::ranges::find(mentioned, name) != mentioned.end()) users.push_back(std::move(own));
        }
    }
    std::ranges::sort(users);
    return users;
}

std::string template_role(const ExplainContext& context, const std::string& rel) {
    std::string name = rel.substr(std::string_view("templates/").size());
    std::vector<std::string> parts;
    // Counts the pages in page_templates whose template name equals `name`.
    auto pages = std::ranges::count_if(context.result.page_templates,
                                       [&](const auto& entry) { return entry.second == name; });
    if (pages > 0) parts.push_back(::fmt::format("template of {} {}", pages, pages == 1 ? "page" : "pages"));
    std::vector<std::string> users = templates_mentioning(context, name);
    if (!users.empty()) parts.push_back("used by " + join(users, ", "));
    // Build inputs are consulted only when no page uses the template and no other template
    // mentions it. They find any output whose recorded templates include templates/NAME.
    if (!parts.empty()) return join(parts, "; ");
    std::size_t outputs = sources_using_template(context, name).size();
    if (outputs > 0) return "used for " + output_word(outputs);
    return "not used by any page";
}

EntryRole old_site_role(const ExplainContext& context, const EntryFacts& facts) {
    if (facts.folder) return {"folder of the old site", "oldpublic"};
    // rel starts with "oldpublic/", so this is the path inside the old site: "oldpublic/a/b.html"
    // gives "a/b.html".
    std::string old = facts.rel.substr(facts.rel.find("oldpublic/") + std::string_view("oldpublic/").size());
    // The replaced check comes first, so a replaced file never shows an exclusion reason.
    if (std::ranges::find(context.result.replaced_old_files, old) != context.result.replaced_old_files.end()) {
        return {"old file, NOT published: a new page has the same path", "oldpublic"};
    }
    const auto& excluded = context.result.excluded_old_pages;
    if (auto reason = excluded.find(old); reason != excluded.end()) {
        return {::fmt::format("old file, published at /{}; not in lists: {}", old, reason->second), "oldpublic"};
    }
    return {::fmt::format("old file, published at /{}", old), "oldpublic"};
}

bool is_regular_file_there(const fs::path& path) {
    std::error_code error;
    // With the error_code overload, a missing or unreadable path gives false instead of throwing.
    return fs::is_regular_file(path, error);
}

EntryRole content_folder_role(const ExplainContext& context, const fs::path& folder) {
    // An index.md or any index.LANG.md counts. This is used only when the scan has no page for the
    // folder.
    bool has_index = is_regular_file_there(folder / "index.md") || folder_has_language_index(folder);
    // The first main-version page whose file sits directly in this folder decides the role.
    if (const PageRecord* page = find_folder_index_page(context.result.scan.pages, folder)) {
        return {"page folder, published at " + page->url + (page->front.draft == true ? " (draft: preview only)" : ""), "content"};
    }
    // An index file exists but the scan made no page of it, which the message reports as page
    // errors.
    if (has_index) return {"page folder; the page has errors, see 'qel build'", "content"};
    const std::string rel = paths::slash_path(context.root, folder);
    // folder_draft gets the path below content/: "content/blog/imgs" is passed as "blog/imgs".
    if (auto draft = content::folder_draft(context.result.scan, content_relative_tail(rel))) {
        return {::fmt::format("folder without index.md: its files are those of the draft {}, preview only",
                              paths::relative_display(context.result.scan.pages[*draft].file)),
                "content"};
    }
    return {"folder without index.md: not a page, its files are published", "content"};
}

std::string page_role(const ExplainContext& context, const PageRecord& page) {
    std::string role = ::fmt::format("page source → {} with templates/{}", page.url, page_template(context, page.file));
    // Draft takes precedence, so a draft page that is also unlisted is shown only as a draft.
    if (page.front.draft == true) return role + " (draft: preview only)";
    if (page.front.listed == false) return role + " (unlisted)";
    return role;
}

std::optional<EntryRole> content_file_role(const ExplainContext& context, const EntryFacts& facts) {
    const auto& junk = context.config.junk;
    // Junk patterns are matched against the file name only, not its path. They win over every
    // later rule, even a page.
    if (std::ranges::any_of(junk, [&](const std::string& pattern) { return glob::glob_match(pattern, facts.name); })) {
        return EntryRole{"not published (editor junk)", "content"};
    }
    const ContentScan& scan = context.result.scan;
    if (auto page = page_index_of_file(scan.pages, facts.path)) return EntryRole{page_role(context, scan.pages[*page]), "content"};
    // Planned under the path it is published at, which names its folders by their segments.
    const auto& plans = context.result.plans;
    // plans is keyed by site path, so the source file is found by a linear search over
    // source_path.
    const auto plan = std::ranges::find_if(plans, [&](const auto& planned) { return planned.second.source_path == facts.path; });
    if (plan != plans.end()) {
        const auto& files = plan->second.variants;
        // The first variant's name is shown as an example, or nothing when the plan has no
        // variants.
        std::string first = files.empty() ? std::string() : files.front().name;
        return EntryRole{::fmt::format("image → {} files ({}…)", files.size(), first), "images"};
    }
    if (const TemplatedFile* templated = find_templated_file(scan.templated, facts.path)) {
        // When the templated file's output is among the skipped outputs, the skip reason replaces
        // the output address.
        for (const SkippedOutput& skipped : context.result.stats.skipped) {
            if (skipped.output_path == templated->output) {
                return EntryRole{"templated file, not written now: " + skipped.reason, "templates"};
            }
        }
        return EntryRole{"templated file (starts with +++) → /" + templated->output, "templates"};
    }
    return std::nullopt;
}

// A name beginning with '.' is hidden unless that exact name appears in the site's dotfiles list.
// For example, ".htaccess" stays visible only when listed there.
bool is_hidden_dotfile(const ExplainContext& context, const EntryFacts& facts) {
    const auto& dotfiles = context.config.dotfiles;
    return facts.name.starts_with('.') && std::ranges::find(dotfiles, facts.name) == dotfiles.end();
}

EntryRole content_role(const ExplainContext& context, const EntryFacts& facts) {
    // The dotfile test comes before the folder test, so it hides dot-named folders as well.
    if (is_hidden_dotfile(context, facts)) return {"not published (dotfile)", "dotfiles"};
    if (facts.folder) return content_folder_role(context, facts.path);
    std::optional<EntryRole> role = content_file_role(context, facts);
    if (!role) {
        std::vector<std::string> outputs = outputs_of_source(context.result, facts.path);
        // A file copied to several outputs names only the first of them, in claims order.
        role = outputs.empty() ? EntryRole{"not published", "content"} : EntryRole{"copied to /" + outputs.front(), "content"};
    }
    // Explain builds with the drafts, which publishes a draft's files.
    if (draft_of_file(context.result, facts.path)) role->role += " (its page is a draft: preview only)";
    return std::move(*role);
}

std::string area_topic(std::string_view rel) {
    // "content/x" gives "content". "contentx/y" and "content" itself give "start", because a '/'
    // must follow the area name.
    for (std::string_view area : {"content", "templates", "oldpublic"}) {
        if (rel.starts_with(area) && rel.substr(area.size()).starts_with('/')) return std::string(area);
    }
    return "start";
}

// The build's own reason for reading nothing of the entry, in the order its rules test them: a
// link that leaves the project or leads to one of its unpublished dotfiles, anywhere; then, except for a dotfile of content/, which is left
// out as such, a FIFO or a device, and in content/ a link to a folder, which the scan never walks.
std::optional<EntryRole> refusal(const ExplainContext& context, const EntryFacts& facts) {
    // Every entry is first checked for a link that leaves the project or leads to an unpublished
    // dotfile.
    std::optional<content::Refusal> refused = content::link_refusal(facts.path, context.root, context.config.dotfiles);
    const bool in_content = facts.rel.starts_with("content/");
    // The kind check (FIFO, device, link to a folder) runs only when no link refusal was found and
    // the entry is not a hidden dotfile of content/.
    if (!refused && !(in_content && is_hidden_dotfile(context, facts))) {
        refused = content::kind_refusal(facts.path);
        // Outside content/, folder kind refusals are dropped, so there a link to a folder is not
        // refused.
        if (facts.folder && !in_content) refused.reset();
    }
    if (!refused) return std::nullopt;
    // `refused` is set to true, so walk_project_tree neither marks the entry as a folder nor
    // enters it.
    return EntryRole{std::move(refused->message), area_topic(facts.rel), true};
}

// A snippet file skel/snippets/NAME.md is what `qel util insert NAME` reads; a file whose name
// does not end in ".md" is never read.
std::optional<std::string> snippet_name(std::string_view file) {
    // "x.md" gives "x". "x.md.md" gives "x.md.md", because the tool would add ".md" to "x.md".
    // ".md" alone and "notes.txt" give none.
    if (!file.ends_with(".md") || file.size() == 3) return std::nullopt;
    std::string_view name = file.substr(0, file.size() - 3);
    // The tool adds ".md" only to a name without it.
    return std::string(name.ends_with(".md") ? file : name);
}

// Files of skel/: snippets for `qel util insert`, archive skeletons of a language for `qel util
// archive`, and any other file a skeleton for `qel new` once a folder's [recursive] skel names it.
EntryRole skel_file_role(std::string_view rel) {
    // rel starts with "skel/". skel/default.md, skel/archived.md and skel/snippets matched fixed
    // entries before this.
    const std::string_view file = rel.substr(std::string_view("skel/").size());
    if (file.starts_with("snippets/")) {
        std::optional<std::string> name = snippet_name(file.substr(std::string_view("snippets/").size()));
        if (!name) return {"not used by qel", "start"};
        return {::fmt::format("snippet, never published. Put in with: qel util insert {}", paths::shell_quote_path(*name)),
                "snippets"};
    }
    constexpr std::string_view ARCHIVED = "archived.";
    if (file.starts_with(ARCHIVED) && file.ends_with(".md")) {
        // "archived.fr.md" is tried as "index.fr.md". When index_file_language rejects that name,
        // the file falls to the generic skeleton role.
        const std::string page_file = "index." + std::string(file.substr(ARCHIVED.size()));
        if (std::optional<std::string_view> lang = content::index_file_language(page_file)) {
            return {::fmt::format("skeleton of the editions of {} pages ({}), read by 'qel util archive', never published",
                                  *lang, page_file),
                    "editions"};
        }
    }
    return {::fmt::format("skeleton for 'qel new' below a folder whose [recursive] table has skel = {}, never published",
                          config::toml_quote(file)),
            "new"};
}

EntryFacts facts_of(const ExplainContext& context, const fs::path& path) {
    // Collected once per entry, so the rules share one rel, one folder test and one valid-UTF-8
    // name.
    return {path, paths::slash_path(context.root, path), is_folder(path), text::valid_utf8(path.filename().native())};
}

}  // namespace

std::optional<EntryRole> refused_entry(const ExplainContext& context, const fs::path& path) {
    // Runs only the refusal rule, without the others of explain_entry.
    return refusal(context, facts_of(context, path));
}

EntryRole explain_entry(const ExplainContext& context, const fs::path& path) {
    EntryFacts facts = facts_of(context, path);
    // The first rule that matches wins: refusal, then fixed entries, then the area prefixes in
    // this order.
    if (auto role = refusal(context, facts)) return std::move(*role);
    if (auto role = fixed_role(facts.rel)) return std::move(*role);
    if (facts.rel.starts_with("public/")) return output_role(context, facts);
    if (facts.rel.starts_with("templates/")) {
        // Folders below templates/ all get the same generic role.
        if (facts.folder) return {"templates", "templates"};
        return {template_role(context, facts.rel), "templates"};
    }
    if (facts.rel.starts_with("oldpublic/")) return old_site_role(context, facts);
    if (facts.rel.starts_with("content/")) return content_role(context, facts);
    // Folders below skel/ fall through to the plain "folder" role.
    if (facts.rel.starts_with("skel/") && !facts.folder) return skel_file_role(facts.rel);
    if (facts.rel.starts_with(".qel/cache/")) return {"in the cache, deleted by 'qel clean'", "clean"};
    return {facts.folder ? "folder" : "not used by qel", "start"};
}

std::vector<fs::path> sources_using_template(const ExplainContext& context, std::string_view name) {
    // The full path root/templates/NAME is compared with recorded template paths, so it matches
    // only when root is written as the build writes it.
    fs::path used = context.root / "templates" / name;
    std::vector<fs::path> sources;
    for (const auto& [output, inputs] : context.result.inputs) {
        if (!inputs.templates.contains(used)) continue;
        // The sources of every output that uses the template are gathered, then sorted and
        // deduplicated.
        sources.insert(sources.end(), inputs.sources.begin(), inputs.sources.end());
    }
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    return sources;
}

void list_files_recursive(const fs::path& folder, std::vector<fs::path>& files) {
    for (const fs::directory_entry& entry : folder_entries(folder)) {
        std::error_code error;
        // is_directory follows links, so a link to a folder counts as a folder here. is_symlink
        // then keeps it from being entered or listed. An error from is_directory lists the entry
        // as a file.
        bool folder_entry = entry.is_directory(error);
        if (error || !folder_entry) {
            files.push_back(entry.path());
        } else if (!entry.is_symlink(error) && !error) {
            list_files_recursive(entry.path(), files);
        }
    }
}

const PageRecord* find_folder_index_page(std::span<const PageRecord> pages, const fs::path& folder) {
    for (const PageRecord& page : pages) {
        // Returns the first main-version page whose file's parent equals `folder` exactly. Pages
        // in subfolders don't match.
        if (page.main_version && page.file->parent_path() == folder) return &page;
    }
    return nullptr;
}

bool folder_has_language_index(const fs::path& folder) {
    // True when any entry's file name is accepted by index_file_language.
    return std::ranges::any_of(folder_entries(folder), [](const fs::directory_entry& entry) {
        return content::index_file_language(entry.path().filename().native()).has_value();
    });
}

std::optional<std::size_t> page_index_of_file(std::span<const PageRecord> pages, const fs::path& path) {
    for (std::size_t index = 0; index < pages.size(); ++index) {
        // Exact path comparison; the first match gives the index.
        if (pages[index].file == path) return index;
    }
    return std::nullopt;
}

const TemplatedFile* find_templated_file(std::span<const TemplatedFile> files, const fs::path& path) {
    for (const TemplatedFile& file : files) {
        if (file.file == path) return &file;
    }
    return nullptr;
}

std::optional<fs::path> draft_of_file(const BuildResult& result, const fs::path& path) {
    // draft_files maps a source string to the index of its draft page in scan.pages.
    auto draft_of_source = [&result](const std::string& source) -> std::optional<fs::path> {
        auto draft = result.draft_files.find(source);
        if (draft == result.draft_files.end()) return std::nullopt;
        return result.scan.pages[draft->second].file.path();
    };
    // Copied files are searched before templated ones. The first file that matches decides, even
    // when its source has no draft.
    for (const CopiedFile& file : result.scan.copied) {
        if (file.file == path) return draft_of_source(file.source);
    }
    for (const TemplatedFile& file : result.scan.templated) {
        if (file.file == path) return draft_of_source(file.source);
    }
    return std::nullopt;
}

std::vector<std::string> outputs_of_source(const BuildResult& result, const fs::path& path) {
    std::vector<std::string> outputs;
    // Outputs come in the order of claims.sources, and every output whose source equals the path
    // is kept.
    for (const auto& [output, source] : result.claims.sources) {
        if (source == path) outputs.push_back(output);
    }
    return outputs;
}

std::string_view content_relative_tail(std::string_view text) {
    // The first "content/" anywhere counts, not only at the start: "a/content/b" gives "b".
    std::size_t at = text.find("content/");
    if (at == std::string_view::npos) return {};
    return text.substr(at + std::string_view("content/").size());
}

// 1 gives "1 output"; 0 and 2 give "0 outputs" and "2 outputs".
std::string output_word(std::size_t count) { return ::fmt::format("{} {}", count, count == 1 ? "output" : "outputs"); }

}  // namespace qel::explain
