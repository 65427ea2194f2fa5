// The checks of qel import hugo: the check build against every old address of the Hugo site, and
// the copy of its public/.
#include <algorithm>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "config.h"
#include "hugo_addresses.h"
#include "hugo_import.h"
#include "hugo_import_run.h"
#include "hugo_site_files.h"
#include "hugo_unread_languages.h"
#include "text.h"
#include "toml/toml.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// The files of the page the check build left out as a draft's, below the page's folder.
std::vector<std::string> draft_file_names(const HugoPage& page, std::span<const std::string> outputs) {
    const std::string folder = page.new_folder.empty() ? "" : page.new_folder + "/";
    std::vector<std::string> names;
    for (const std::string& output : outputs) {
        std::string name = output.starts_with(folder) ? output.substr(folder.size()) : output;
        // The feed the import gave a list page is no file of the Hugo site.
        if (page.page_kind == HugoPageKind::page || name != "index.xml") names.push_back(std::move(name));
    }
    return names;
}

// Whether the new site publishes a file of a page bundle or section directly at the top of the
// content folder: where the front page is kept back, Hugo published none there unless another
// version of it published them.
bool published_files_at_top(const ImportRun& run) {
    return std::ranges::any_of(hugo_file_addresses(run, PublishedBy::new_site),
                               [](const PublishedFile& file) { return file.source.find('/') == std::string::npos; });
}

// A line for each page Hugo kept back, and for each draft whose files the check build left out,
// in page order, naming those files.
void note_unpublished_pages(ImportRun& run, std::span<const std::pair<std::string, SharedPath>> draft_files) {
    std::map<fs::path, std::vector<std::string>> outputs_by_page;
    for (const auto& [output, page_file] : draft_files) outputs_by_page[page_file.path().lexically_normal()].push_back(output);
    const bool files_at_top = published_files_at_top(run);
    for (const HugoPage& page : run.pages) {
        const auto outputs = outputs_by_page.find(language_index_name(run.content(), page).lexically_normal());
        const std::vector<std::string> names =
            outputs == outputs_by_page.end() ? std::vector<std::string>{} : draft_file_names(page, outputs->second);
        const PageDecision& decision = page.decision;
        if (!decision.reason && names.empty() && !decision.files_folder) continue;
        std::string line = ::fmt::format("{}/{}: ", run.hugo.site.content_dir, page.source_path);
        line += decision.reason ? ::fmt::format("Hugo did not publish it ({}): imported as a draft", *decision.reason) : std::string("a draft");
        if (decision.files_folder && decision.files_folder->empty() && page.page_kind == HugoPageKind::home) {
            line += ::fmt::format(" in content/{}/, {}and / shows the starter's front page", page.new_folder,
                                  files_at_top ? "so the files at the top of content/ stay published, " : "");
        } else if (decision.files_folder) {
            line += ::fmt::format(" in content/{}/, as its files stay published {} where Hugo published them", page.new_folder,
                                  in_content_folder(*decision.files_folder));
        }
        // Files in folders below a section's own are none of its page's for Hugo: it published them as they are.
        std::vector<std::string> own;
        std::vector<std::string> below;
        for (const std::string& name : names) {
            (page.page_kind != HugoPageKind::page && name.find('/') != std::string::npos ? below : own).push_back(name);
        }
        if (!own.empty()) {
            line += ::fmt::format("; its files are not published either{}: {}",
                                  decision.hugo == HugoFate::files_only ? ", though Hugo published them" : "", line_of_entries(own));
        }
        if (!below.empty()) {
            line += ::fmt::format("; the files in folders below it are not published either, though Hugo published them: {}",
                                  line_of_entries(below));
        }
        run.report.unpublished_pages.push_back(std::move(line));
    }
}

// The redirects the check build wrote: from the old addresses of the pages it published, where
// it has a file.
void keep_written_redirects(ImportRun& run) {
    std::map<std::string, const HugoPage*> published;
    for (const HugoPage& page : run.pages) {
        if (!is_unpublished(page)) published.emplace(new_address(page), &page);
    }
    std::erase_if(run.report.alias_pairs, [&](const std::pair<std::string, std::string>& pair) {
        const auto page = published.find(pair.second);
        return page == published.end() || std::ranges::find(page->second->page_aliases, pair.first) == page->second->page_aliases.end() ||
               !is_published(run.project / "public", pair.first);
    });
}

// Hugo's public/ is read without its hidden files (.htaccess is no page's), but a page or a page's
// file that Hugo wrote at a hidden name (an empty slug before ".html" gives one) served an old
// address all the same.
void add_hidden_page_addresses(const ImportRun& run, std::vector<std::string>& addresses) {
    std::vector<std::string> candidates;
    for (const HugoPage& page : run.pages) {
        if (!is_unpublished(page)) candidates.push_back(page.old_url);
    }
    for (const PublishedFile& file : hugo_file_addresses(run, PublishedBy::hugo_with_drafts)) {
        candidates.push_back(file.address);
    }
    const auto hidden = [](std::string_view name) { return name.starts_with('.') && name != ".well-known"; };
    for (std::string& address : candidates) {
        if (std::ranges::any_of(split_segments(address), hidden) && is_published(run.hugo.folder / "public", address) &&
            std::ranges::find(addresses, address) == addresses.end()) {
            addresses.push_back(std::move(address));
        }
    }
}

// The pages qel imports and those it can't convert, which Hugo published all the same.
std::vector<HugoPage> pages_with_unconverted(const ImportRun& run) {
    std::vector<HugoPage> pages = run.pages;
    std::ranges::copy(run.unconverted_pages, std::back_inserter(pages));
    return pages;
}

// Those pages with the versions Hugo made of page bundles in other languages, which the new site
// doesn't have: their addresses, sections and terms were Hugo's too.
std::vector<HugoPage> pages_with_versions(const ImportRun& run) {
    std::vector<HugoPage> pages = pages_with_unconverted(run);
    std::ranges::copy(run.bundle_versions, std::back_inserter(pages));
    return pages;
}

// Where the import can't tell whether Hugo published a page, Hugo may have published its files
// below the page's address too: each such address the new site doesn't serve is named.
void name_files_of_unsure_pages(ImportRun& run) {
    const std::vector<PublishedFile> sure = hugo_file_addresses(run, PublishedBy::hugo_with_drafts);
    for (const PublishedFile& file : hugo_file_addresses(run, PublishedBy::hugo_or_unsure)) {
        if (std::ranges::binary_search(sure, file) || is_published(run.project / "public", file.address)) continue;
        run.report.skipped.push_back(text::escape_controls(
            ::fmt::format("{}/{}: Hugo may also have published it at {}, with a page the import keeps back as it can't tell whether Hugo "
                          "published it; the new site doesn't serve it there",
                          run.hugo.site.content_dir, file.source, file.address)));
    }
}

// A line for each old address that works only as a file: the new site shows there a page Hugo had
// elsewhere, where Hugo had another page or a redirect to one.
std::vector<std::string> addresses_showing_other_pages(const ImportRun& run, std::span<const std::size_t> missing) {
    const HugoSite& site = run.hugo.site;
    // What Hugo surely had at an address, by the file it wrote: each page there, or the page its
    // redirect there led to; also the pages qel can't convert, and those of another language's
    // content folder inside the one read, which are at addresses of the new site too.
    std::map<std::string, std::vector<std::string>> hugo_had;
    for (const std::span<const HugoPage> pages : {std::span<const HugoPage>(run.pages), std::span<const HugoPage>(run.unconverted_pages),
                                                  std::span<const HugoPage>(run.unread_pages)}) {
        for (const HugoPage& page : pages) {
            if (!page.decision.surely_rendered()) continue;
            const std::string shown = shown_source(site, page);
            hugo_had[url_to_output_path(page.old_url)].push_back(shown);
            const HugoValue* aliases = lookup_ci(page.hugo_front_matter, "aliases");
            for (const std::string& alias : (aliases ? value_string_list(*aliases) : std::nullopt).value_or(std::vector<std::string>{})) {
                if (alias.starts_with('/') && alias.find('#') == std::string::npos) {
                    hugo_had[url_to_output_path(alias_address(alias, page.old_url, site.ugly_urls))].push_back("a redirect to " + shown);
                }
            }
        }
    }
    std::map<std::string, const HugoPage*> shown_now;
    for (const HugoPage& page : run.pages) {
        if (!is_unpublished(page)) shown_now.emplace(url_to_output_path(new_address(page)), &page);
    }
    std::vector<std::string> lines;
    const std::set<std::size_t> not_working(missing.begin(), missing.end());
    for (std::size_t index = 0; index < run.report.old_addresses.size(); ++index) {
        const std::string& address = run.report.old_addresses[index];
        const auto now = shown_now.find(url_to_output_path(address));
        const auto had = hugo_had.find(url_to_output_path(address));
        if (not_working.contains(index) || now == shown_now.end() || had == hugo_had.end()) continue;
        const std::string shown = shown_source(site, *now->second);
        if (std::ranges::find(had->second, shown) != had->second.end()) continue;
        lines.push_back(text::escape_controls(::fmt::format("{} shows {}, where Hugo had {}", address, shown, line_of_entries(had->second))));
    }
    return lines;
}

// Names the redirects of the versions' aliases that the new site doesn't serve.
void name_unserved_version_aliases(ImportRun& run) {
    const fs::path output = run.project / "public";
    for (VersionAliases& version : run.version_aliases) {
        std::erase_if(version.addresses, [&](const std::string& address) { return is_published(output, address); });
        if (version.addresses.empty()) continue;
        const std::string named = line_of_entries(version.addresses);
        if (version.line) {
            run.report.problems[*version.line] += text::escape_controls(::fmt::format("; nor the redirects of that version's aliases: {}", named));
        } else {
            run.report.problems.push_back(text::escape_controls(::fmt::format("{}: {}", version.head, named)));
        }
    }
}

}  // namespace

std::optional<Diagnostic> check_old_addresses(ImportRun& run) {
    auto built = build_check(run.project, run.project / "public", run.bundle_files.left_out);
    if (auto* failure = std::get_if<Diagnostic>(&built)) return std::move(*failure);
    CheckBuild& check = std::get<CheckBuild>(built);
    run.build_diagnostics = std::move(check.diagnostics);
    run.report.kept_back_links = std::move(check.kept_back_links);
    note_unpublished_pages(run, check.draft_files);
    keep_written_redirects(run);
    name_unserved_version_aliases(run);
    std::vector<HugoPage> hugo_pages = pages_with_versions(run);
    // A language's content folder inside the one read holds pages Hugo published in that language
    // at addresses of the new site too.
    std::ranges::copy_if(run.unread_pages, std::back_inserter(hugo_pages),
                         [&](const HugoPage& page) { return path_in_folder_read(page, run.hugo.site).has_value(); });
    auto [addresses, from_public] = scan_old_public(run.hugo.folder, hugo_pages, run.hugo.site);
    const OldPublicFolder old_public = old_public_folder(run.hugo.folder);
    run.report.old_public_is_link = old_public.link;
    if (old_public.link && !old_public.folder) {
        run.report.skipped.emplace_back("public/: a link out of the Hugo site, which qel doesn't read: the old addresses are worked out "
                                        "from the content");
    }
    if (!from_public) {
        // Hugo published the files of bundles and sections below the old address of each version,
        // also of the drafts it published and of the pages qel can't convert.
        std::vector<std::string> files;
        for (const PublishedFile& file : hugo_file_addresses(run, PublishedBy::hugo_with_drafts)) files.push_back(file.address);
        for (const PublishedFile& file : bundle_file_addresses(run.unconverted_pages, run.hugo_bundle_files, {}, run.hugo.site, {},
                                                               PublishedBy::hugo_with_drafts)) {
            files.push_back(file.address);
        }
        std::ranges::sort(files);
        files.erase(std::unique(files.begin(), files.end()), files.end());
        std::vector<std::string> merged;
        std::ranges::set_union(addresses, files, std::back_inserter(merged));
        addresses = std::move(merged);
    } else {
        add_hidden_page_addresses(run, addresses);
    }
    run.report.old_addresses = std::move(addresses);
    run.report.addresses_from_public = from_public;
    if (!from_public && !run.hugo.site.unfollowed_address_settings.empty()) {
        // Any of them may have been elsewhere on the Hugo site, so none counts as working.
        run.report.unknown_addresses.resize(run.report.old_addresses.size());
        std::iota(run.report.unknown_addresses.begin(), run.report.unknown_addresses.end(), std::size_t{0});
    } else {
        run.report.missing_addresses = missing_addresses(run.report.old_addresses, run.project / "public");
        run.report.other_page_addresses = addresses_showing_other_pages(run, run.report.missing_addresses);
    }
    if (!from_public) name_files_of_unsure_pages(run);
    std::vector<HugoPage> tagged = run.pages;
    std::ranges::copy(run.bundle_versions, std::back_inserter(tagged));
    std::vector<HugoPage> not_imported = run.unconverted_pages;
    std::ranges::copy(run.theme_pages, std::back_inserter(not_imported));
    std::ranges::copy(run.unread_pages, std::back_inserter(not_imported));
    std::ranges::copy(run.front_page_language_pages, std::back_inserter(not_imported));
    run.report.tag_lines = tag_address_lines(tagged, not_imported, run.hugo.site, run.project / "public",
                                             from_public ? std::span<const std::string>(run.report.old_addresses)
                                                         : std::span<const std::string>());
    return std::nullopt;
}

namespace {


std::string replaced_table(std::span<const std::string> replaced) {
    std::string text = "\n# The old Hugo site. New pages replace these files on purpose.\n[oldpublic]\nreplaced = [\n";
    for (const std::string& path : replaced) text += ::fmt::format("  {},\n", config::toml_quote(path));
    return text + "]\n";
}

bool of_published_draft(const KeptBackOldFile& file) { return file.page->decision.hugo == HugoFate::published_draft; }

// The options of hugo that build its public/ again without the pages kept back whose files it
// holds; none when qel can't tell whether Hugo published any of them.
std::optional<std::string> rebuild_options(std::span<const KeptBackOldFile> kept_back) {
    const bool drafts = std::ranges::any_of(kept_back, of_published_draft);
    const bool hugo_keeps_back = std::ranges::any_of(kept_back, [](const KeptBackOldFile& file) {
        const PageDecision& decision = file.page->decision;
        return !of_published_draft(file) && !decision.doubt && decision.certainty == Certainty::sure;
    });
    if (!drafts && !hugo_keeps_back) return std::nullopt;
    return ::fmt::format("--cleanDestinationDir{}", drafts ? " --buildDrafts=false" : "");
}

// Why the old copy serves nothing of a public/ that holds files of pages kept back, and how to
// build one it can serve.
std::string refusal_line(std::span<const KeptBackOldFile> kept_back, const std::optional<std::string>& rebuild) {
    std::string why = "qel can't tell whether Hugo published them (see Not published)";
    if (rebuild && std::ranges::all_of(kept_back, of_published_draft)) {
        why = ::fmt::format("The site's settings publish drafts; build it again with hugo {} and import again", *rebuild);
    } else if (rebuild) {
        why = ::fmt::format("Hugo doesn't publish them with the site's settings, so public/ was built with hugo -D, -F or -E or is "
                            "left from an earlier build; build it again with hugo {} and import again",
                            *rebuild);
    }
    std::vector<std::string> entries;
    for (const KeptBackOldFile& file : kept_back) {
        // A page of a theme's or another language's content folder is named with that folder.
        const HugoPage& page = *file.page;
        entries.push_back(page.theme_content ? ::fmt::format("{} ({}/{})", file.path, *page.theme_content, page.source_path)
                                             : ::fmt::format("{} ({})", file.path, page.source_path));
    }
    return text::escape_controls(::fmt::format("--oldpublic: nothing copied, as the Hugo site's public/ holds files of pages kept back. "
                                               "{}. {}: {}",
                                               why, counted(entries.size(), "file", "files"), line_of_entries(entries)));
}

// Whether the Hugo site's public/ (`files`) holds files of pages kept back: then the report says
// so, with `refusal` the line naming them, and how to build it again.
bool note_kept_back_in_old_site(ImportRun& run, std::span<const std::string> files, bool refusal) {
    const std::vector<std::string> paths = static_paths(run);
    const std::set<std::string> site_files(paths.begin(), paths.end());
    // The pages of content folders qel doesn't read, the themes' among them, are in Hugo's old output too.
    std::vector<HugoPage> pages = pages_with_unconverted(run);
    std::ranges::copy(run.unread_pages, std::back_inserter(pages));
    std::ranges::copy(run.theme_pages, std::back_inserter(pages));
    std::vector<KeptBackOldFile> kept_back = kept_back_old_files(files, pages, site_files, run.hugo.site);
    if (kept_back.empty()) kept_back = files_naming_kept_back_pages(run.hugo.folder / "public", files, pages, site_files, run.hugo.site);
    if (kept_back.empty()) return false;
    run.report.old_public_holds_kept_back = true;
    run.report.old_public_rebuild = rebuild_options(kept_back);
    if (refusal) run.report.problems.push_back(refusal_line(kept_back, run.report.old_public_rebuild));
    return true;
}

}  // namespace

void note_old_public(ImportRun& run) {
    const std::optional<fs::path> old = old_public_folder(run.hugo.folder).folder;
    if (!run.report.addresses_from_public || run.report.missing_addresses.empty() || !old) return;
    note_kept_back_in_old_site(run, sorted_walk(*old, *old), false);
}

std::optional<Diagnostic> copy_old_site(ImportRun& run) {
    const OldPublicFolder found = old_public_folder(run.hugo.folder);
    if (found.link) {
        run.report.problems.emplace_back("--oldpublic: nothing copied, as the Hugo site's public/ is a link and qel copies only a "
                                         "folder itself: what it copies it publishes. Put the built site in public/ and import again");
        return std::nullopt;
    }
    if (!found.folder) {
        run.report.problems.emplace_back("--oldpublic: the Hugo site has no public/ folder; build it with hugo first");
        return std::nullopt;
    }
    const fs::path& old = *found.folder;
    const std::vector<std::string> files = sorted_walk(old, old, &run.report.skipped, "public", nullptr, "public/");
    if (note_kept_back_in_old_site(run, files, true)) return std::nullopt;
    std::vector<std::string> replaced;
    for (const std::string& path : files) {
        if (is_file(run.project / "public" / path)) replaced.push_back(path);
        if (auto failure = copy_file_checked(old / path, run.project / "oldpublic" / path, old)) return failure;
    }
    auto settings = read_new_settings(run.project);
    if (auto* failure = std::get_if<Diagnostic>(&settings)) return std::move(*failure);
    toml::ParseResult parsed = toml::parse(std::get<std::string>(settings));
    if (!parsed) return diag::make_diagnostic(9001, "the new qel.toml can't be read");
    parsed.document->root().remove("oldpublic");
    std::string text = parsed.document->to_string();
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    if (auto failure = write_project_file(run.project / "qel.toml", text + replaced_table(replaced))) return failure;
    auto built = build_check(run.project, run.project / "public", run.bundle_files.left_out);
    if (auto* failure = std::get_if<Diagnostic>(&built)) return std::move(*failure);
    run.build_diagnostics = std::move(std::get<CheckBuild>(built).diagnostics);
    run.report.kept_back_links = std::move(std::get<CheckBuild>(built).kept_back_links);
    run.report.missing_after_oldpublic = count_missing_addresses(run.report.old_addresses, run.project / "public");
    return std::nullopt;
}

}  // namespace qel::hugo
