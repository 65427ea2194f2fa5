// The steps of qel import hugo after the Hugo site has been read: pages, site files, the check
// build, the old site copy and the report.
#include <algorithm>
#include <numeric>
#include <tuple>

#include <fmt/format.h>

#include "build.h"
#include "fmt.h"
#include "hugo_addresses.h"
#include "hugo_import.h"
#include "hugo_settings.h"
#include "hugo_veln.h"
#include "paths.h"
#include "safewrite.h"
#include "text.h"
#include "toml/toml.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;

bool exists_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_folder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Every file below a folder, sorted. With `skipped`, each link the walk leaves out is noted
// there, its path shown below `shown_as`.
std::vector<std::string> sorted_walk(const fs::path& folder, const fs::path& tree, std::vector<std::string>* skipped = nullptr,
                                     std::string_view shown_as = {}) {
    std::vector<std::string> files;
    std::vector<std::string> left_out;
    if (is_folder(folder)) walk_folder(folder, folder, files, tree, &left_out);
    std::ranges::sort(left_out);
    if (skipped) {
        for (const std::string& note : left_out) skipped->push_back(::fmt::format("{}/{}", shown_as, note));
    }
    std::ranges::sort(files);
    return files;
}

std::optional<Diagnostic> create_folders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return import_diagnostic(error, folder);
    return std::nullopt;
}

// At most this many entries on one report line; a page can hold thousands of keys or files.
constexpr std::size_t LINE_ENTRIES = 30;

// The first entries joined with ", ", and how many more there are.
std::string line_of_entries(std::span<const std::string> entries) {
    const std::string listed = ::fmt::format("{}", ::fmt::join(entries.first(std::min(entries.size(), LINE_ENTRIES)), ", "));
    if (entries.size() <= LINE_ENTRIES) return listed;
    return ::fmt::format("{} and {} more", listed, entries.size() - LINE_ENTRIES);
}

// "1 page holds" or "3 pages hold": the report's own counted phrases.
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return ::fmt::format("{} {}", count, count == 1 ? one : many);
}

// What the import steps share.
struct ImportRun {
    const HugoFolder& hugo;
    std::string name;
    fs::path project;
    fs::path hugo_content;
    LayoutScan layouts;
    VelnShortcodeState state;
    std::vector<HugoPage> pages;
    std::vector<std::string> loose_files;
    // Content files left out for Hugo's ignoreFiles.
    std::set<std::string> ignored_files;
    ImportReport report;
    bool has_tags = false;
    Diagnostics build_diagnostics;
    // Output path to the source path of the page that claims it with its address or an alias.
    std::map<std::string, std::string> page_outputs;
    // The starter's feed, which every list page gets a copy of; none when it can't be read.
    std::optional<std::string> starter_feed;
    // The author's tags page was written: the tags page is not written over it.
    bool wrote_tags_page = false;
    // A page was written with the tags template, which then must exist.
    bool uses_tags_template = false;

    fs::path content() const { return project / "content"; }
};

std::map<std::string, std::string> page_outputs(std::span<const HugoPage> pages) {
    std::map<std::string, std::string> outputs;
    for (const HugoPage& page : pages) {
        outputs.emplace(url_to_output_path(new_address(page)), page.source_path);
        for (const std::string& alias : page.page_aliases) outputs.emplace(url_to_output_path(alias), page.source_path);
    }
    return outputs;
}

// A starter file that an imported page's address would take is left out, so the two don't
// claim one output.
bool starter_file_claimed(ImportRun& run, std::string_view file, std::string_view address) {
    const auto claim = run.page_outputs.find(url_to_output_path(address));
    if (claim == run.page_outputs.end()) return false;
    run.report.problems.push_back(
        ::fmt::format("content/{} of the starter: left out, {} takes its address {}", file, claim->second, address));
    return true;
}

// Of the starter's content, the front page is the one the Hugo front page replaces.
void leave_out_claimed_starter_files(ImportRun& run) {
    std::vector<std::string> files;
    walk_folder(run.content(), run.content(), files, run.project);
    std::ranges::sort(files);
    for (const std::string& file : files) {
        if (file == "index.md") continue;
        const std::string address =
            file.ends_with("/index.md") ? ::fmt::format("/{}", std::string_view(file).substr(0, file.size() - 8)) : "/" + file;
        std::error_code ignored;
        if (starter_file_claimed(run, file, address)) fs::remove(run.content() / file, ignored);
    }
}

bool is_old_search(const ImportRun& run, const HugoPage& page) {
    if (!run.layouts.search_page) return false;
    if (page.source_path == "search.md" || page.source_path == "search/index.md") return true;
    const HugoValue* outputs = lookup_ci(page.hugo_front_matter, "outputs");
    const auto list = outputs ? value_string_list(*outputs) : std::nullopt;
    return list && std::ranges::find(*list, "tsearch") != list->end();
}

std::optional<Diagnostic> copy_bundle_files(ImportRun& run, const HugoPage& page, const fs::path& folder) {
    for (const std::string& path : sorted_walk(run.hugo_content / *page.bundle_folder, run.hugo.folder)) {
        if (content_file_format(run.hugo_content / *page.bundle_folder, path) != ContentFormat::none) continue;
        if (run.ignored_files.contains(::fmt::format("{}/{}", *page.bundle_folder, path))) continue;
        if (auto failure = copy_file_checked(run.hugo_content / *page.bundle_folder / path, folder / path)) return failure;
        ++run.report.page_file_count;
    }
    return std::nullopt;
}

// The report's line on a page of one of Hugo's taxonomies, which is written with the tags template.
void note_taxonomy_page(ImportRun& run, const HugoPage& page, const TaxonomyPlace& place) {
    run.uses_tags_template = true;
    const bool tags_page = is_tags_page(page, run.hugo.site);
    run.wrote_tags_page = run.wrote_tags_page || tags_page;
    if (is_unpublished(page)) return;
    std::string shows = "its text alone: qel lists pages by their tags only";
    if (tags_page) {
        shows = "the tags page, its text above the list of tags";
    } else if (place.taxonomy == TAGS_FOLDER && place.term) {
        shows = ::fmt::format("its text above the {}pages tagged {}", page.file_lang ? *page.file_lang + " " : "", *place.term);
    } else if (place.taxonomy == TAGS_FOLDER && run.has_tags) {
        shows = ::fmt::format("its text alone: the tags are listed at /{}/", TAGS_FOLDER);
    }
    run.report.taxonomy_pages.push_back(
        ::fmt::format("{}/{} \u2192 {}: {}", run.hugo.site.content_dir, page.source_path, new_address(page), shows));
}

std::optional<Diagnostic> write_one_page(ImportRun& run, const HugoPage& page, const ReferenceMaps& references) {
    const ConvertedBody converted =
        convert_page_shortcodes(page, run.hugo_content, run.state, references, run.report.shortcode_problems);
    SettledHtml settled = settle_raw_html(converted, run.layouts.shortcode_templates, run.hugo.site);
    // Hugo publishes the HTML of an HTML page whatever its settings.
    const bool html_left_out = !run.hugo.site.raw_html && page.format != ContentFormat::html;
    if (html_left_out && settled.own_html) run.report.raw_html_pages.push_back(page.source_path);
    if (!settled.escaped_in.empty()) {
        run.report.escaped_html_pages.push_back(::fmt::format("{} ({})", page.source_path, ::fmt::join(settled.escaped_in, ", ")));
    }
    std::string body = std::move(settled.text);
    if (std::ranges::find(run.state.veln_shortcodes, "img") != run.state.veln_shortcodes.end()) body = link_image_groups(body);
    if (page.front_matter_problem) {
        run.report.problems.push_back(::fmt::format("{}: {}; imported as a draft", page.source_path, *page.front_matter_problem));
    }
    if (const auto place = taxonomy_place(page, run.hugo.site)) note_taxonomy_page(run, page, *place);
    const FrontMatterInputs inputs{run.hugo.site, run.name, run.layouts, run.state.needs_templating,
                                   page.bundle_folder ? first_folder_image(run.hugo_content / *page.bundle_folder) : std::nullopt};
    const std::string front_matter = write_page_front_matter(page, body, inputs, run.report);
    run.state.needs_templating = false;
    const fs::path folder = page.new_folder.empty() ? run.content() : run.content() / page.new_folder;
    if (auto failure = create_folders(folder)) return failure;
    const std::string separator = !body.empty() && !body.starts_with('\n') ? "\n" : "";
    const std::string text = front_matter + separator + body;
    // Written as qel fmt would leave it, so the new project passes qel fmt --check.
    if (auto failure = write_project_file(language_index_name(run.content(), page), fmt::fmt_file(text).value_or(text))) return failure;
    ++(page.page_kind == HugoPageKind::page ? run.report.page_count : run.report.list_page_count);
    if (page.bundle_folder) {
        if (auto failure = copy_bundle_files(run, page, folder)) return failure;
    }
    const std::string feed = page.new_folder.empty() ? "index.xml" : page.new_folder + "/index.xml";
    if (run.starter_feed && page.page_kind != HugoPageKind::page && !page.file_lang && !starter_file_claimed(run, feed, "/" + feed)) {
        // A failed copy only loses the list page's feed.
        std::ignore = safewrite::replace_file(folder / "index.xml", *run.starter_feed);
    }
    return std::nullopt;
}

std::optional<Diagnostic> write_pages(ImportRun& run) {
    const ReferenceMaps references = reference_maps(run.pages, run.hugo.site, run.layouts);
    run.page_outputs = page_outputs(run.pages);
    run.starter_feed = read_or_none(run.content() / "feed.xml");
    leave_out_claimed_starter_files(run);
    run.has_tags = std::ranges::any_of(run.pages, [&](const HugoPage& page) { return has_tags(page) && !is_old_search(run, page); });
    std::vector<HugoPage> written;
    for (HugoPage& page : run.pages) {
        if (is_old_search(run, page)) {
            run.report.skipped.push_back(::fmt::format("{}: the old search; /search/ now goes to /all/", page.source_path));
            continue;
        }
        if (auto failure = write_one_page(run, page, references)) return failure;
        written.push_back(std::move(page));
    }
    run.pages = std::move(written);
    return std::nullopt;
}

// ---- Site files

constexpr std::string_view COMMENTS_BLOCK =
    "{{% if page.allow_comments %}}\n"
    "<aside id=\"comments\">\n"
    "  <h2>Comments</h2>\n"
    "  <div id=\"commentEmbed\"><i>Loading comments with JavaScript... You can <a "
    "href=\"{0}?url={{{{ page.url | absolute | urlencode }}}}\">read comments directly even without JavaScript</a>.</i></div>\n"
    "</aside>\n"
    "<script>\n"
    "  fetch(\"{0}?url=\" + encodeURIComponent(\"{{{{ page.url | absolute }}}}\"))\n"
    "    .then(r => r.text())\n"
    "    .then(h => document.getElementById(\"commentEmbed\").innerHTML = h);\n"
    "</script>\n"
    "{{% endif %}}\n";

constexpr std::string_view TAGS_PAGE =
    "+++\ntitle = \"Tags\"\ntemplate = \"tags.html\"\nlisted = false\nfor-each = \"tags\"\n+++\n";

constexpr std::string_view TAGS_TEMPLATE =
    "{# One page per tag (page.value), the list of tags at /tags/ (page.values), and the pages of\n"
    "   Hugo's taxonomies: a tag's own page (tags/NAME/) shows its text above the pages tagged NAME. #}\n"
    "{% extends \"base.html\" %}\n"
    "{% block main %}\n"
    "{% if page.value %}\n"
    "{% if pages(page.url, unlisted=true) %}{{ skip(\"the tag has a page of its own\") }}{% endif %}\n"
    "<h1>Tag: {{ page.value }}</h1>\n"
    "<ul>\n"
    "{% for p in page.pages %}<li><a href=\"{{ p.url }}\">{{ p.title }}</a></li>\n"
    "{% endfor %}\n"
    "</ul>\n"
    "{% else %}\n"
    "<h1>{{ page.title }}</h1>\n"
    "{{ page.content }}\n"
    "{% set path = page.source.split(\"/\")[1:] %}\n"
    "{% if page.values is defined %}\n"
    "<ul>\n"
    "{% for v in page.values %}<li><a href=\"{{ v.url }}\">{{ v.value }}</a> ({{ v.count }})</li>\n"
    "{% endfor %}\n"
    "</ul>\n"
    "{% elif path[0] == \"tags\" and path | length > 2 %}\n"
    "{# The pages of the tag in the page's language: tags/NAME/index.md is of the main language. #}\n"
    "{% set lang = none if path | length == 3 and path[2] == \"index.md\" else page.lang %}\n"
    "<ul>\n"
    "{% for p in pages(\"/**\", lang=lang) if path[1] in ((p.tags or []) | map(\"slug\") | list) %}"
    "<li><a href=\"{{ p.url }}\">{{ p.title }}</a></li>\n"
    "{% endfor %}\n"
    "</ul>\n"
    "{% endif %}\n"
    "{% endif %}\n"
    "{% endblock %}\n";

// Reads a file the import wrote moments before; a failure ends the import rather than losing
// the file's content on the next write.
std::variant<std::string, Diagnostic> read_own_file(const fs::path& path) {
    auto read = paths::read_file(path);
    if (auto* failure = std::get_if<std::error_code>(&read)) return import_diagnostic(*failure, path);
    return std::move(std::get<std::string>(read));
}

std::optional<Diagnostic> add_search_alias(ImportRun& run) {
    const fs::path all = run.content() / "all" / "index.md";
    std::optional<std::string> text = read_or_none(all);
    if (!text) return std::nullopt;
    if (const std::size_t open = text->find("+++\n"); open != std::string::npos) {
        text->replace(open, 4, "+++\naliases = [\"/search/\"]\n");
    }
    return write_project_file(all, fmt::fmt_file(*text).value_or(*text));
}

std::optional<Diagnostic> add_comments(ImportRun& run, const std::string& address) {
    auto settings = read_new_settings(run.project);
    if (auto* failure = std::get_if<Diagnostic>(&settings)) return std::move(*failure);
    std::string& text = std::get<std::string>(settings);
    constexpr std::string_view anchors = "# Anchors of comments, added by JavaScript: qel help qel5002\n"
                                         "dynamic-anchors = [\"\?\?\?\?-\?\?-\?\?--*\"]\n";
    if (const auto table = find_first_toml_table(text)) {
        text.insert(*table + 1, ::fmt::format("\n{}", anchors));
    } else {
        text += ::fmt::format("\n{}", anchors);
    }
    text += "\n# The site's own front matter keys and their defaults\n[keys]\nallow-comments = true\n";
    for (const auto& [param, key] : run.layouts.site_keys) text += key == "subtitle" ? "subtitle = \"\"\n" : "show-on-front-page = true\n";
    if (auto failure = write_project_file(run.project / "qel.toml", text)) return failure;
    const fs::path page_template = run.project / "templates" / "page.html";
    if (std::optional<std::string> page = read_or_none(page_template)) {
        if (const std::size_t end = page->find("</article>\n"); end != std::string::npos) {
            page->insert(end + 11, ::fmt::format(::fmt::runtime(COMMENTS_BLOCK), address));
        }
        if (auto failure = write_project_file(page_template, *page)) return failure;
    }
    run.report.comment_service = address;
    return std::nullopt;
}

std::optional<Diagnostic> add_image_classes(ImportRun& run) {
    const fs::path css = run.project / "templates" / "layout.css";
    auto read = read_own_file(css);
    if (auto* failure = std::get_if<Diagnostic>(&read)) return std::move(*failure);
    std::string text = std::move(std::get<std::string>(read));
    text += "\n/* From the Hugo site's image classes */\n";
    for (const std::string& name : run.state.figure_classes) {
        text += name == "center" ? "figure.center { margin-left: auto; margin-right: auto; }\n" : "figure.clear { clear: both; }\n";
    }
    return write_project_file(css, text);
}

std::optional<Diagnostic> copy_loose_files(ImportRun& run) {
    for (const std::string& path : run.loose_files) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : slug_path(path.substr(0, slash));
        const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        const fs::path target = folder.empty() ? run.content() / file : run.content() / folder / file;
        if (exists_at(target)) {
            run.report.problems.push_back(
                ::fmt::format("{}/{}: not copied, content/{} already exists", run.hugo.site.content_dir, path, folder));
            continue;
        }
        if (auto failure = copy_file_checked(run.hugo_content / path, target)) return failure;
        ++run.report.page_file_count;
    }
    return std::nullopt;
}

std::optional<Diagnostic> copy_static_folders(ImportRun& run) {
    for (const std::string& entry : run.hugo.site.static_dirs) {
        for (const std::string& path : sorted_walk(run.hugo.folder / entry, run.hugo.folder, &run.report.skipped, entry)) {
            const fs::path target = run.content() / path;
            if (exists_at(target)) {
                run.report.problems.push_back(::fmt::format("{0}/{1}: not copied, content/{1} already exists", entry, path));
                continue;
            }
            if (auto failure = copy_file_checked(run.hugo.folder / entry / path, target)) return failure;
            ++run.report.static_file_count;
        }
    }
    return std::nullopt;
}

// The tags page, unless the author's own was written with its settings, and the template that it
// and the pages of Hugo's taxonomies use.
std::optional<Diagnostic> add_tags_page(ImportRun& run) {
    if (run.has_tags && !run.wrote_tags_page) {
        const fs::path page = run.content() / TAGS_FOLDER / "index.md";
        std::error_code error;
        fs::create_directories(page.parent_path(), error);
        if (error) return import_diagnostic(error, page);
        if (auto failure = write_project_file(page, TAGS_PAGE)) return failure;
        std::erase(run.report.sections_without_page, ::fmt::format("content/{}/", TAGS_FOLDER));
    }
    if (!run.has_tags && !run.uses_tags_template) return std::nullopt;
    return write_project_file(run.project / "templates" / "tags.html", TAGS_TEMPLATE);
}

std::optional<Diagnostic> add_site_files(ImportRun& run) {
    if (run.layouts.search_page) {
        if (auto failure = add_search_alias(run)) return failure;
    }
    if (run.layouts.comment_address) {
        if (auto failure = add_comments(run, *run.layouts.comment_address)) return failure;
    }
    if (!run.state.figure_classes.empty()) {
        if (auto failure = add_image_classes(run)) return failure;
    }
    // The link pass leads links to the files of sections where the copies are.
    if (auto failure = copy_loose_files(run)) return failure;
    if (auto failure = convert_hugo_headings(run.pages, run.content(), run.hugo.site.heading_id_style, run.report, run.loose_files)) {
        return failure;
    }
    if (auto failure = copy_static_folders(run)) return failure;
    return add_tags_page(run);
}

// ---- Checks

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

// A line for each page Hugo kept back, and for each draft whose files the check build left out,
// in page order, naming those files.
void note_unpublished_pages(ImportRun& run, std::span<const std::pair<std::string, SharedPath>> draft_files) {
    std::map<fs::path, std::vector<std::string>> outputs_by_page;
    for (const auto& [output, page_file] : draft_files) outputs_by_page[page_file.path().lexically_normal()].push_back(output);
    for (const HugoPage& page : run.pages) {
        const auto outputs = outputs_by_page.find(language_index_name(run.content(), page).lexically_normal());
        const std::vector<std::string> names =
            outputs == outputs_by_page.end() ? std::vector<std::string>{} : draft_file_names(page, outputs->second);
        if (!page.unpublished_reason && names.empty()) continue;
        std::string line = ::fmt::format("{}/{}: ", run.hugo.site.content_dir, page.source_path);
        line += page.unpublished_reason ? ::fmt::format("Hugo did not publish it ({}): imported as a draft", *page.unpublished_reason)
                                        : std::string("a draft");
        if (!names.empty()) {
            line += ::fmt::format("; its files are not published either{}: {}",
                                  page.files_published ? ", though Hugo published them" : "", line_of_entries(names));
        }
        run.report.unpublished_pages.push_back(std::move(line));
    }
}

std::optional<Diagnostic> check_old_addresses(ImportRun& run) {
    auto built = build_check(run.project, run.project / "public");
    if (auto* failure = std::get_if<Diagnostic>(&built)) return std::move(*failure);
    CheckBuild& check = std::get<CheckBuild>(built);
    run.build_diagnostics = std::move(check.diagnostics);
    note_unpublished_pages(run, check.draft_files);
    auto [addresses, from_public] = scan_old_public(run.hugo.folder, run.pages, run.has_tags, run.hugo.site);
    run.report.old_addresses = std::move(addresses);
    run.report.addresses_from_public = from_public;
    if (!from_public && !run.hugo.site.unfollowed_address_settings.empty()) {
        // Any of them may have been elsewhere on the Hugo site, so none counts as working.
        run.report.unknown_addresses.resize(run.report.old_addresses.size());
        std::iota(run.report.unknown_addresses.begin(), run.report.unknown_addresses.end(), std::size_t{0});
    } else {
        run.report.missing_addresses = missing_addresses(run.report.old_addresses, run.project / "public");
    }
    run.report.tag_lines = tag_address_lines(run.pages, run.hugo.site, run.project / "public",
                                             from_public ? std::span<const std::string>(run.report.old_addresses)
                                                         : std::span<const std::string>());
    return std::nullopt;
}

std::string replaced_table(std::span<const std::string> replaced) {
    std::string text = "\n# The old Hugo site. New pages replace these files on purpose.\n[oldpublic]\nreplaced = [\n";
    for (const std::string& path : replaced) text += ::fmt::format("  {},\n", config::toml_quote(path));
    return text + "]\n";
}

std::optional<Diagnostic> copy_old_site(ImportRun& run) {
    const fs::path old = run.hugo.folder / "public";
    if (!is_folder(old)) {
        run.report.problems.emplace_back("--oldpublic: the Hugo site has no public/ folder; build it with hugo first");
        return std::nullopt;
    }
    std::vector<std::string> replaced;
    for (const std::string& path : sorted_walk(old, run.hugo.folder)) {
        if (is_file(run.project / "public" / path)) replaced.push_back(path);
        if (auto failure = copy_file_checked(old / path, run.project / "oldpublic" / path)) return failure;
    }
    auto settings = read_new_settings(run.project);
    if (auto* failure = std::get_if<Diagnostic>(&settings)) return std::move(*failure);
    toml::ParseResult parsed = toml::parse(std::get<std::string>(settings));
    if (!parsed) return diag::make_diagnostic(9001, "the new qel.toml can't be read");
    parsed.document->root().remove("oldpublic");
    std::string text = parsed.document->to_string();
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    if (auto failure = write_project_file(run.project / "qel.toml", text + replaced_table(replaced))) return failure;
    auto built = build_check(run.project, run.project / "public");
    if (auto* failure = std::get_if<Diagnostic>(&built)) return std::move(*failure);
    run.build_diagnostics = std::move(std::get<CheckBuild>(built).diagnostics);
    run.report.missing_after_oldpublic = count_missing_addresses(run.report.old_addresses, run.project / "public");
    return std::nullopt;
}

// Hugo lists the pages of every top-level folder at the folder's address, also without an
// _index.md; the new site has a list page only where Hugo had that file.
std::vector<std::string> sections_without_page(std::span<const HugoPage> pages) {
    std::set<std::string> sections;
    std::set<std::string> listed;
    for (const HugoPage& page : pages) {
        if (page.page_kind == HugoPageKind::list_page) listed.insert(page.section_folder);
        const std::string top = page.section_folder.substr(0, page.section_folder.find('/'));
        if (!top.empty() && !is_unpublished(page)) sections.insert(top);
    }
    std::vector<std::string> folders;
    for (const std::string& section : sections) {
        if (!listed.contains(section)) folders.push_back(::fmt::format("content/{}/", slug_path(section)));
    }
    return folders;
}

// Hugo's public/ has the last word: a page whose file it holds was published, whatever its dates
// or settings say today. Its own draft key still makes it a draft.
void keep_published_pages(std::vector<HugoPage>& pages, const fs::path& hugo_public) {
    if (!is_folder(hugo_public)) return;
    for (HugoPage& page : pages) {
        if ((!page.unpublished_reason && !page.undecided) || !is_file(hugo_public / url_to_output_path(page.old_url))) continue;
        page.unpublished_reason.reset();
        page.unpublishing_key.reset();
        page.undecided = false;
    }
}

// Each setting that may have moved every page in a way the import doesn't follow, with the pages.
void note_unfollowed_address_settings(ImportRun& run) {
    std::vector<std::string> published;
    for (const HugoPage& page : run.pages) {
        if (!is_unpublished(page)) published.push_back(page.source_path);
    }
    if (published.empty()) return;
    for (const std::string& setting : run.hugo.site.unfollowed_address_settings) {
        run.report.problems.push_back(text::escape_controls(
            ::fmt::format("{}: qel doesn't follow this setting, which may have moved the addresses of {}: {}", setting,
                          counted(published.size(), "page", "pages"), line_of_entries(published))));
    }
}

void read_site(ImportRun& run, const Instant& now) {
    ContentFiles files = read_content_pages(run.hugo, run.report);
    run.pages = std::move(files.pages);
    run.loose_files = std::move(files.loose_files);
    run.ignored_files = std::set<std::string>(files.ignored_files.begin(), files.ignored_files.end());
    mark_publication(run.pages, run.hugo.site, now);
    for (const std::string& setting : run.hugo.site.undecided_settings) {
        run.report.problems.push_back(text::escape_controls(::fmt::format("{}: every page is imported as a draft", setting)));
    }
    hugo_permalink(run.pages, run.hugo.site, run.report);
    note_unfollowed_address_settings(run);
    keep_published_pages(run.pages, run.hugo.folder / "public");
    filter_page_aliases(run.pages, run.report);
    resolve_shared_aliases(run.pages, run.hugo.folder, is_folder(run.hugo.folder / "public"), run.report.problems);
    run.report.sections_without_page = sections_without_page(run.pages);
}

}  // namespace

// ---- Checks

std::string url_to_output_path(std::string_view address) {
    const std::string_view cut = address.substr(0, address.find_first_of("?#"));
    std::string_view left = cut;
    while (left.starts_with('/')) left.remove_prefix(1);
    if (left.empty() || cut.ends_with('/')) return ::fmt::format("{}index.html", left);
    return std::string(left);
}

bool is_published(const fs::path& output, std::string_view address) { return is_file(output / url_to_output_path(address)); }

std::vector<std::size_t> missing_addresses(std::span<const std::string> addresses, const fs::path& output) {
    std::vector<std::size_t> missing;
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        if (!is_published(output, addresses[index])) missing.push_back(index);
    }
    return missing;
}

std::size_t count_missing_addresses(std::span<const std::string> addresses, const fs::path& output) {
    return missing_addresses(addresses, output).size();
}

std::pair<std::vector<std::string>, bool> scan_old_public(const fs::path& hugo_folder, std::span<const HugoPage> pages,
                                                          bool has_tags, const HugoSite& site) {
    if (is_folder(hugo_folder / "public")) {
        std::vector<std::string> addresses;
        for (const std::string& path : sorted_walk(hugo_folder / "public", hugo_folder)) {
            const bool index = path == "index.html" || path.ends_with("/index.html");
            addresses.push_back(::fmt::format("/{}", index ? path.substr(0, path.size() - 10) : path));
        }
        return {std::move(addresses), true};
    }
    const std::vector<std::string> lists = list_addresses(pages, site);
    std::set<std::string> addresses(lists.begin(), lists.end());
    // Hugo wrote no feeds where disableKinds holds RSS.
    const bool feeds = std::ranges::find(site.disabled_kinds, "rss") == site.disabled_kinds.end();
    for (const HugoPage& page : pages) {
        if (is_unpublished(page)) continue;
        addresses.insert(page.old_url);
        const HugoValue* aliases = lookup_ci(page.hugo_front_matter, "aliases");
        for (const std::string& alias : (aliases ? value_string_list(*aliases) : std::nullopt).value_or(std::vector<std::string>{})) {
            if (alias.starts_with('/')) addresses.insert(absolute_url_path(alias));
        }
        if (page.page_kind != HugoPageKind::page && feeds) addresses.insert(page.old_url + "index.xml");
    }
    if (has_tags) addresses.insert("/tags/");
    return {std::vector<std::string>(addresses.begin(), addresses.end()), false};
}

std::variant<CheckBuild, Diagnostic> build_check(const fs::path& project, const fs::path& output) {
    CheckBuild check;
    check.diagnostics.quiet = true;
    const std::optional<Config> config = config::load_config(project, check.diagnostics);
    if (!config) return check;
    if (auto failure = create_folders(output)) return std::move(*failure);
    BuildOptions options;
    options.output_dir = output;
    options.keep_going = true;
    check.draft_files = build::build_site(*config, options, check.diagnostics).stats.draft_files;
    return check;
}

// ---- Report

namespace {

// One line per item under a label, each behind `prefix`.
void add_item_lines(std::string& out, std::span<const std::string> items, std::string_view prefix = {}) {
    for (const std::string& item : items) out += ::fmt::format("                  {}{}\n", prefix, item);
}

void add_items(std::string& out, std::string_view label, std::span<const std::string> items) {
    if (items.empty()) return;
    out += ::fmt::format("  {:<13} {}:\n", label, items.size());
    add_item_lines(out, items);
}

template <typename Map>
std::string counted_entries(const Map& map) {
    std::vector<std::string> parts;
    for (const auto& [key, count] : map) parts.push_back(::fmt::format("{} ({})", key, count));
    return line_of_entries(parts);
}

void add_missing_group(std::string& out, std::string_view label, std::span<const std::string> group) {
    if (group.empty()) return;
    out += ::fmt::format("  {}: {}\n", label, group.size());
    for (std::size_t index = 0; index < std::min<std::size_t>(group.size(), 30); ++index) out += ::fmt::format("    {}\n", group[index]);
    if (group.size() > 30) out += ::fmt::format("    ... and {} more\n", group.size() - 30);
}

// Each error as the build prints it, its notes indented under it.
void add_build_errors(std::string& out, std::span<const std::string> errors) {
    for (std::size_t index = 0; index < std::min(errors.size(), LINE_ENTRIES); ++index) {
        std::string shown = errors[index];
        for (std::size_t at = 0; (at = shown.find('\n', at)) != std::string::npos; at += 3) shown.replace(at, 1, "\n  ");
        out += ::fmt::format("  {}\n", shown);
    }
    if (errors.size() > LINE_ENTRIES) {
        out += ::fmt::format("  ... and {} more; qel check in the new project lists them all\n", errors.size() - LINE_ENTRIES);
    }
}

void add_old_addresses(std::string& out, const ImportReport& report) {
    const std::size_t total = report.old_addresses.size();
    const std::string source = report.addresses_from_public
                                   ? ::fmt::format("every file in {}", paths::folder_display(report.hugo_folder / "public"))
                                   : std::string("worked out from the content; build the Hugo site into public/ for a full check");
    const std::size_t working = total - report.missing_addresses.size() - report.unknown_addresses.size();
    out += ::fmt::format("\nOld addresses: {} of {} work ({}).\n", working, total, source);
    std::vector<std::string> pages;
    std::vector<std::string> others;
    for (std::size_t index : report.missing_addresses) {
        const std::string& address = report.old_addresses[index];
        (address.ends_with('/') || address.ends_with(".html") ? pages : others).push_back(address);
    }
    add_missing_group(out, "Missing pages", pages);
    add_missing_group(out, "Missing other files", others);
    std::vector<std::string> unknown;
    for (std::size_t index : report.unknown_addresses) unknown.push_back(report.old_addresses[index]);
    add_missing_group(out, "Not known, as settings qel doesn't follow may have moved them (see Problems)", unknown);
    if (report.missing_after_oldpublic) {
        out += ::fmt::format("  The old site is in oldpublic/, so {} of {} work now. New pages replace its files.\n",
                             total - *report.missing_after_oldpublic, total);
    } else if (report.addresses_from_public && !report.missing_addresses.empty()) {
        const std::string project = paths::shell_quoted_display_path(report.project_folder);
        out += "  To keep serving them from a copy of the old site in oldpublic/, import again:\n";
        out += ::fmt::format("    rm -r {} && qel import hugo {} {} --oldpublic\n", project,
                             paths::shell_quoted_display_path(report.hugo_folder), project);
    }
}

}  // namespace

std::string write_hugo_report(const ImportReport& report) {
    std::string out = ::fmt::format("Imported {} pages and {} list pages from {} into {}\n", report.page_count,
                                    report.list_page_count, paths::folder_display(report.hugo_folder),
                                    paths::folder_display(report.project_folder));
    if (!report.site.settings_files.empty()) {
        out += ::fmt::format("  Settings      from {}\n", line_of_entries(report.site.settings_files));
    }
    add_item_lines(out, report.site.unread_settings);
    if (report.site.default_language_in_subdir) {
        out += ::fmt::format("                  defaultContentLanguageInSubdir = true: Hugo served language {0} below /{0}/; "
                             "here its pages are at the top and their /{0}/ addresses redirect to them\n",
                             report.site.default_language);
    }
    out += ::fmt::format("  Files         {} page files, {} from static/\n", report.page_file_count, report.static_file_count);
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
    const std::string content_dir = report.site.content_dir + "/";
    if (!report.shortcode_problems.empty()) {
        out += ::fmt::format("  Shortcodes    {} not converted; edit these by hand:\n", report.shortcode_problems.size());
        add_item_lines(out, report.shortcode_problems, content_dir);
    }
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
    add_items(out, "Not published", report.unpublished_pages);
    add_items(out, "Problems", report.problems);
    add_items(out, "Skipped", report.skipped);
    add_old_addresses(out, report);
    out += ::fmt::format("\nBuild: {} errors, {} warnings.\n", report.build_errors, report.build_warnings);
    add_build_errors(out, report.build_error_texts);
    return out;
}

// ---- The whole import

namespace {

// The folder beside the Hugo site that a refused project could take: NAME's last component, or
// the name made from the site's.
fs::path folder_beside_site(const fs::path& hugo_folder, const std::optional<std::string>& name) {
    const fs::path typed = name ? fs::path(*name).lexically_normal().filename() : fs::path();
    const bool usable = !typed.empty() && typed != "." && typed != ".." && typed != hugo_folder.filename();
    return hugo_folder.parent_path() / (usable ? typed : fs::path(project_name(std::nullopt, hugo_folder)));
}

// Files of the Hugo site are only read, so the new project can't be the site or lie inside it,
// wherever links lead.
std::optional<Diagnostic> project_inside_site(const fs::path& hugo_folder, const fs::path& project,
                                              const std::optional<std::string>& name) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(project, error);
    if (error || !lies_inside(hugo_folder, resolved)) return std::nullopt;
    const Diagnostic usage = diag::make_diagnostic(
        1006, ::fmt::format("can't create the new project {} inside the Hugo site {}: the import only reads the Hugo site",
                            paths::folder_display(project), paths::folder_display(hugo_folder)));
    return diag::diagnostic_with_note(usage, ::fmt::format("Put it beside the site: qel import hugo {} {}",
                                                           paths::shell_quoted_display_path(hugo_folder),
                                                           paths::shell_quoted_display_path(folder_beside_site(hugo_folder, name))));
}

// A failure after the new project was made: what is left of it, and how to start again.
Diagnostic with_restart_note(Diagnostic failure, const fs::path& project) {
    if (!exists_at(project)) return failure;
    return diag::diagnostic_with_note(
        std::move(failure), ::fmt::format("The import stopped half-way and left {} behind; remove it to import again: rm -r {}",
                                          paths::folder_display(project), paths::shell_quoted_display_path(project)));
}

}  // namespace

std::variant<ImportOutcome, Diagnostic> import_hugo(const fs::path& folder, const std::optional<std::string>& name,
                                                    const ImportOptions& options, std::optional<HintLevel> hints,
                                                    const CivilDate& today) {
    auto read = read_hugo_config(folder);
    if (auto* failure = std::get_if<Diagnostic>(&read)) return std::move(*failure);
    const HugoFolder hugo = std::move(std::get<HugoFolder>(read));
    ImportRun run{hugo, project_name(name, hugo.folder), {}, hugo.folder / hugo.site.content_dir, {}, {}, {}, {}, {}, {}, false, {}, {}, {}};
    if (auto inside = project_inside_site(hugo.folder, paths::working_folder() / run.name, name)) return std::move(*inside);
    run.report.hugo_folder = hugo.folder;
    run.report.site = hugo.site;
    read_site(run, options.clock.value_or(date::local_day_start(today)));
    const bool project_existed = exists_at(paths::working_folder() / run.name);
    auto created = setup_new_project(run.name, hints, today, hugo, options.autodetect_lang);
    if (auto* failure = std::get_if<Diagnostic>(&created)) {
        return project_existed ? std::move(*failure) : with_restart_note(std::move(*failure), paths::working_folder() / run.name);
    }
    run.project = std::get<fs::path>(created);
    run.report.project_folder = run.project;
    run.layouts = scan_layouts(hugo.folder);
    run.state.veln_shortcodes = run.layouts.veln_shortcodes;
    run.state.content_folder = run.hugo_content;
    run.state.site_folder = hugo.folder;
    for (auto step : {write_pages, add_site_files, check_old_addresses}) {
        if (auto failure = step(run)) return with_restart_note(std::move(*failure), run.project);
    }
    if (options.oldpublic) {
        if (auto failure = copy_old_site(run)) return with_restart_note(std::move(*failure), run.project);
    }
    run.report.veln_counts = run.state.veln_counts;
    run.report.caption_lines = caption_lines(run.state.caption_images);
    run.report.build_errors = run.build_diagnostics.error_count;
    run.report.build_error_texts = run.build_diagnostics.errors;
    run.report.build_warnings = run.build_diagnostics.warnings.size();
    const std::string text = write_hugo_report(run.report);
    if (auto failure = write_project_file(run.project / "hugo-import.txt", text)) return with_restart_note(std::move(*failure), run.project);
    return ImportOutcome{run.project, text, run.report.build_errors > 0 ? 1 : 0};
}

}  // namespace qel::hugo
