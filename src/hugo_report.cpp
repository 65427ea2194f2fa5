// The import report: what was converted and copied, what needs a hand edit, which old addresses
// work, and how the check build went.
#include <algorithm>

#include <fmt/format.h>

#include "hugo_import.h"
#include "paths.h"

namespace qel::hugo {

// Joins at most LINE_ENTRIES entries with commas. When there are more, the rest are only counted:
// LINE_ENTRIES plus 4 entries read as the first LINE_ENTRIES followed by "and 4 more".
std::string line_of_entries(std::span<const std::string> entries) {
    // std::min keeps first() within the span, so a list shorter than LINE_ENTRIES is taken whole.
    const std::string listed = ::fmt::format("{}", ::fmt::join(entries.first(std::min(entries.size(), LINE_ENTRIES)), ", "));
    if (entries.size() <= LINE_ENTRIES) return listed;
    return ::fmt::format("{} and {} more", listed, entries.size() - LINE_ENTRIES);
}

// Only a count of exactly 1 takes the singular word, so 0 reads "0 pages" and 2 reads "2 pages".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return ::fmt::format("{} {}", count, count == 1 ? one : many);
}

namespace {

// One line per item under a label, each behind `prefix`.
void add_item_lines(std::string& out, std::span<const std::string> items, std::string_view prefix = {}) {
    // Items get a fixed 18-space indent, with `prefix` (such as the content folder) written right
    // before each one.
    for (const std::string& item : items) out += ::fmt::format("                  {}{}\n", prefix, item);
}

// An empty list writes nothing, not even its label. Otherwise a header line pads the label to 13
// characters and gives the item count, then one line per item.
void add_items(std::string& out, std::string_view label, std::span<const std::string> items) {
    if (items.empty()) return;
    out += ::fmt::format("  {:<13} {}:\n", label, items.size());
    add_item_lines(out, items);
}

// Turns each key and count into "key (count)" in the map's own iteration order, then cuts the
// result to one line as line_of_entries does.
template <typename Map>
std::string counted_entries(const Map& map) {
    std::vector<std::string> parts;
    for (const auto& [key, count] : map) parts.push_back(::fmt::format("{} ({})", key, count));
    return line_of_entries(parts);
}

// Lists at most 30 addresses in a group, one per line, and counts the rest: 45 addresses give 30
// lines and "... and 15 more".
void add_missing_group(std::string& out, std::string_view label, std::span<const std::string> group) {
    if (group.empty()) return;
    out += ::fmt::format("  {}: {}\n", label, group.size());
    for (std::size_t index = 0; index < std::min<std::size_t>(group.size(), 30); ++index) out += ::fmt::format("    {}\n", group[index]);
    if (group.size() > 30) out += ::fmt::format("    ... and {} more\n", group.size() - 30);
}

// Each error as the build prints it, its notes indented under it.
void add_build_errors(std::string& out, std::span<const std::string> errors) {
    // At most LINE_ENTRIES errors are shown; the rest only appear in the count printed after them.
    for (std::size_t index = 0; index < std::min(errors.size(), LINE_ENTRIES); ++index) {
        std::string shown = errors[index];
        // Each newline gets two spaces after it, so the lines after an error's first line keep
        // that line's two-space indent. Stepping `at` by 3 moves past the inserted "\n  ", so the
        // newline just written is not found again.
        for (std::size_t at = 0; (at = shown.find('\n', at)) != std::string::npos; at += 3) shown.replace(at, 1, "\n  ");
        out += ::fmt::format("  {}\n", shown);
    }
    // A line points to qel check for the errors that were left out.
    if (errors.size() > LINE_ENTRIES) {
        out += ::fmt::format("  ... and {} more; qel check in the new project lists them all\n", errors.size() - LINE_ENTRIES);
    }
}

// Works out how many old addresses still work, then lists the failing ones in groups. When only
// oldpublic/ can keep the missing ones served, it also prints the commands to get that.
void add_old_addresses(std::string& out, const ImportReport& report) {
    const std::size_t total = report.old_addresses.size();
    const std::string source = report.addresses_from_public
                                   ? ::fmt::format("every file in {}", paths::folder_display(report.hugo_folder / "public"))
                                   : std::string("worked out from the content; build the Hugo site into public/ for a full check");
    // An address counts as working when it is none of missing, unknown or showing another page:
    // 100 addresses with 5 missing, 2 unknown and 3 elsewhere give 90 working.
    const std::size_t working =
        total - report.missing_addresses.size() - report.unknown_addresses.size() - report.other_page_addresses.size();
    out += ::fmt::format("\nOld addresses: {} of {} work ({}).\n", working, total, source);
    std::vector<std::string> pages;
    std::vector<std::string> others;
    // Missing addresses are indices into old_addresses. An address ending in "/" or ".html" counts
    // as a page, anything else (such as "/img/a.png") as another file.
    for (std::size_t index : report.missing_addresses) {
        const std::string& address = report.old_addresses[index];
        (address.ends_with('/') || address.ends_with(".html") ? pages : others).push_back(address);
    }
    add_missing_group(out, "Missing pages", pages);
    add_missing_group(out, "Missing other files", others);
    std::vector<std::string> unknown;
    for (std::size_t index : report.unknown_addresses) unknown.push_back(report.old_addresses[index]);
    add_missing_group(out, "Not known, as settings qel doesn't follow may have moved them (see Problems)", unknown);
    add_missing_group(out, "Showing another page", report.other_page_addresses);
    // With oldpublic/ copied, only the addresses still missing after it and those showing another
    // page fail: 100 total, 4 still missing and 3 elsewhere give 93.
    if (report.missing_after_oldpublic) {
        // The pages shown at another page's address stay: new pages replace the old site's files.
        out += ::fmt::format("  The old site is in oldpublic/, so {} of {} work now. New pages replace its files.\n",
                             total - *report.missing_after_oldpublic - report.other_page_addresses.size(), total);
    } else if (report.addresses_from_public && !report.missing_addresses.empty() && !report.old_public_is_link &&
               (!report.old_public_holds_kept_back || report.old_public_rebuild)) {
        // The folders are shell-quoted so the printed commands can be pasted as they stand, even
        // when a path holds spaces.
        const std::string project = paths::shell_quoted_display_path(report.project_folder);
        const std::string hugo = paths::shell_quoted_display_path(report.hugo_folder);
        // A rebuild command is set when public/ holds files of pages Hugo kept back. The site is
        // then built again, without them, before the import.
        if (report.old_public_rebuild) {
            out += "  To keep serving them from a copy of the old site in oldpublic/, build it again without the pages\n"
                   "  kept back, whose files it holds, and import again:\n";
            out += ::fmt::format("    hugo -s {} {}\n", hugo, *report.old_public_rebuild);
        } else {
            out += "  To keep serving them from a copy of the old site in oldpublic/, import again:\n";
        }
        // The new project is removed first, so the import with --oldpublic starts again from an
        // empty folder.
        out += ::fmt::format("    rm -r {} && qel import hugo {} {} --oldpublic\n", project, hugo, project);
    }
}

}  // namespace

// Writes the whole report as one text in a fixed order: the header and what was converted, then
// the lists that need attention, then old addresses and the check build. Each optional part is
// left out when its data is empty or zero.
std::string write_hugo_report(const ImportReport& report) {
    std::string out = ::fmt::format("Imported {} pages and {} list pages from {} into {}\n", report.page_count,
                                    report.list_page_count, paths::folder_display(report.hugo_folder),
                                    paths::folder_display(report.project_folder));
    if (!report.site.settings_files.empty()) {
        out += ::fmt::format("  Settings      from {}\n", line_of_entries(report.site.settings_files));
    }
    // Settings qel didn't read go under the settings line with no label of their own.
    add_item_lines(out, report.site.unread_settings);
    // The single argument {0} fills all three places where the default language is named.
    if (report.site.default_language_in_subdir) {
        out += ::fmt::format("                  defaultContentLanguageInSubdir = true: Hugo served language {0} below /{0}/; "
                             "here its pages are at the top and their /{0}/ addresses redirect to them\n",
                             report.site.default_language);
    }
    // The parts for assets and for files copied to old addresses appear only when their counts are
    // above zero.
    out += ::fmt::format("  Files         {} page files, {} from static/{}{}\n", report.page_file_count, report.static_file_count,
                         report.asset_file_count > 0 ? ::fmt::format(", {} from assets/ that pages link to", report.asset_file_count) : "",
                         report.old_address_file_count > 0
                             ? ::fmt::format(", {} copied again to their old addresses", report.old_address_file_count)
                             : "");
    if (!report.alias_pairs.empty()) {
        out += ::fmt::format("  Aliases       {} old addresses redirect to the new ones:\n", report.alias_pairs.size());
        for (const auto& [old_address, new_address] : report.alias_pairs) {
            out += ::fmt::format("                  {} \u2192 {}\n", old_address, new_address);
        }
    }
    if (!report.commented_keys.empty()) {
        out += ::fmt::format("  Front matter  kept as comments, qel doesn't use: {}\n", counted_entries(report.commented_keys));
    }
    if (!report.veln_counts.empty()) {
        out += ::fmt::format("  Veln's        Veln Quorvane's shortcodes converted: {}\n", counted_entries(report.veln_counts));
        out += "                img \u2192 Markdown images, alt text as the caption; comment \u2192 <!-- -->;\n";
        out += "                inc \u2192 the file as a code block; listzips \u2192 links\n";
    }
    if (report.old_id_headings > 0) {
        out += ::fmt::format("  Headings      {} keep their Hugo id as old-id, so old links work; {} links changed to qel's ids\n",
                             report.old_id_headings, report.changed_links);
    }
    // Only the first links line carries the label; a second line gets blanks of the same width, so
    // both read as one block.
    std::string_view links_label = "  Links         ";
    if (report.moved_file_links > 0) {
        out += ::fmt::format("{}{} links to files of pages at their old addresses changed to the new ones\n", links_label,
                             report.moved_file_links);
        links_label = "                ";
    }
    if (report.moved_relative_links > 0) {
        out += ::fmt::format("{}{} relative links changed to lead where they led on the Hugo site\n",
                             links_label, report.moved_relative_links);
    }
    if (report.comment_service) {
        out += ::fmt::format("  Comments      from {}, in templates/page.html, on pages that were type = \"post\";\n",
                             *report.comment_service);
        out += "                the others have allow-comments = false\n";
    }
    if (!report.caption_lines.empty()) {
        out += "  Captions      the same text under different images; check them:\n";
        add_item_lines(out, report.caption_lines);
    }
    // Shortcode and HTML page items are relative to the content folder, so this prefix shows each
    // of them as a path from the site's root.
    const std::string content_dir = report.site.content_dir + "/";
    if (!report.shortcode_problems.empty()) {
        out += ::fmt::format("  Shortcodes    {} not converted; edit these by hand:\n", report.shortcode_problems.size());
        add_item_lines(out, report.shortcode_problems, content_dir);
    }
    // The same labelling applies here: if raw HTML pages were listed, the escaped HTML lines
    // follow under a blank label.
    std::string_view raw_html_label = "  Raw HTML      ";
    if (!report.raw_html_pages.empty()) {
        out += ::fmt::format("{}{} HTML that Hugo left out (\"raw HTML omitted\"); qel publishes it,\n"
                             "                so look at these before publishing:\n",
                             raw_html_label, counted(report.raw_html_pages.size(), "page holds", "pages hold"));
        add_item_lines(out, report.raw_html_pages, content_dir);
        raw_html_label = "                ";
    }
    if (!report.escaped_html_pages.empty()) {
        out += ::fmt::format("{}{} HTML in shortcodes left as they were that Hugo didn't publish as HTML;\n"
                             "                it is escaped, so it shows as text:\n",
                             raw_html_label, counted(report.escaped_html_pages.size(), "page holds", "pages hold"));
        add_item_lines(out, report.escaped_html_pages, content_dir);
    }
    if (!report.sections_without_page.empty()) {
        out += ::fmt::format("  Sections      {} no page here; where you want one,\n"
                             "                add an index.md with template = \"list.html\":\n",
                             counted(report.sections_without_page.size(), "section Hugo listed that has",
                                     "sections Hugo listed that have"));
        add_item_lines(out, report.sections_without_page);
    }
    if (!report.taxonomy_pages.empty()) {
        out += ::fmt::format("  Taxonomies    {} of Hugo's taxonomies, each with its text:\n",
                             counted(report.taxonomy_pages.size(), "page", "pages"));
        add_item_lines(out, report.taxonomy_pages);
    }
    if (!report.tag_lines.empty()) {
        out += ::fmt::format("  Tags          {}: here a tag's address\n"
                             "                is made of its letters and digits (\u00e9 as e), or of its signs when it\n"
                             "                has none, and only pages of the main language give their tags pages:\n",
                             counted(report.tag_lines.size(), "of Hugo's tag pages is not at its old address",
                                     "of Hugo's tag pages are not at their old address"));
        add_item_lines(out, report.tag_lines);
    }
    // These three lists go through add_items, so each one is left out when it is empty.
    add_items(out, "Not published", report.unpublished_pages);
    add_items(out, "Problems", report.problems);
    add_items(out, "Skipped", report.skipped);
    add_old_addresses(out, report);
    // The build summary is always written, even when there are no errors or warnings.
    out += ::fmt::format("\nBuild: {} errors, {} warnings.\n", report.build_errors, report.build_warnings);
    add_build_errors(out, report.build_error_texts);
    // Kept-back links share the error layout, so they get the same LINE_ENTRIES limit and tail
    // line.
    if (!report.kept_back_links.empty()) {
        out += ::fmt::format("  Not counted: {} to pages and files kept back:\n",
                             counted(report.kept_back_links.size(), "link", "links"));
        add_build_errors(out, report.kept_back_links);
    }
    return out;
}

}  // namespace qel::hugo
