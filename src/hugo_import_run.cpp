// The steps of qel import hugo after the Hugo site has been read: pages, site files, the check
// build, the old site copy and the report.
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "config.h"
#include "content.h"
#include "fmt.h"
#include "glob.h"
#include "hugo_addresses.h"
#include "hugo_bundle_languages.h"
#include "hugo_bundles.h"
#include "hugo_cascade.h"
#include "hugo_duplicates.h"
#include "hugo_import.h"
#include "hugo_import_run.h"
#include "hugo_main_language.h"
#include "hugo_mounts.h"
#include "hugo_settings.h"
#include "hugo_site_files.h"
#include "hugo_unread_languages.h"
#include "hugo_veln.h"
#include "paths.h"
#include "safewrite.h"
#include "text.h"

namespace qel::hugo {
namespace {

namespace fs = std::filesystem;

bool exists_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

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

// The starter's front page stands in for the one Hugo made without a file, unless a published
// page's address or alias takes / (disableKinds holds home). The Hugo site's own front page
// replaces it, or, kept back, leaves it in its place.
bool starter_front_page_claimed(ImportRun& run) {
    const auto own_front_page = [](const HugoPage& page) { return page.page_kind == HugoPageKind::home && !page.file_lang; };
    if (std::ranges::any_of(run.pages, own_front_page)) return false;
    const auto claims_front = [](const HugoPage& page) {
        return !is_unpublished(page) && (new_address(page) == "/" || std::ranges::any_of(page.page_aliases, [](const std::string& alias) {
                                              return url_to_output_path(alias) == "index.html";
                                          }));
    };
    return std::ranges::any_of(run.pages, claims_front) && starter_file_claimed(run, "index.md", "/");
}

// Of the starter's content, the front page is the one the Hugo front page replaces.
void leave_out_claimed_starter_files(ImportRun& run) {
    std::vector<std::string> files;
    walk_folder(run.content(), run.content(), files, run.project);
    std::ranges::sort(files);
    for (const std::string& file : files) {
        if (file == "index.md") {
            std::error_code ignored;
            if (starter_front_page_claimed(run)) fs::remove(run.content() / file, ignored);
            continue;
        }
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

// Whether the new site's build would read the file as a page: it begins with a "+++" line.
bool opens_with_front_matter(const fs::path& file) {
    // Read through a link, as the copy is.
    const auto head = paths::read_file_start(file, 5, paths::Links::Follow);
    const auto* read = std::get_if<paths::FileBytes>(&head);
    return read && (read->bytes == "+++" || read->bytes.starts_with("+++\n") || read->bytes == "+++\r\n");
}

// A file Hugo published as it is that the new site's build would read as a page is not copied,
// with a Skipped line naming it as `shown`; whether it was.
bool skipped_as_page(const fs::path& file, std::string_view shown, std::vector<std::string>& skipped) {
    if (!opens_with_front_matter(file)) return false;
    skipped.push_back(text::escape_controls(::fmt::format(
        "{}: not copied, it begins with a '+++' line, so qel would read it as a page; Hugo published it as a file", shown)));
    return true;
}

bool skipped_as_page(ImportRun& run, const std::string& path) {
    return skipped_as_page(run.hugo_content / path, path, run.report.skipped);
}

// Where the new site publishes a file below its content folder: each folder at its address segment.
std::string published_path(std::string_view path) {
    const std::vector<std::string_view> pieces = split_segments(path);
    std::string published;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        published += index + 1 < pieces.size() ? content::url_segment(pieces[index]) + "/" : std::string(pieces[index]);
    }
    return published;
}

// Where a file Hugo published at `path` below the site's address goes so that it keeps that
// address: below content/ where the new site publishes it there, else into oldpublic/, which the
// build publishes as it is (Images/logo.png, Boat Log/plan.pdf).
std::string place_keeping_address(const std::string& path) {
    return ::fmt::format("{}/{}", published_path(path) != path ? "oldpublic" : "content", path);
}

// The files of the page's bundle, copied once for all its language versions.
std::optional<Diagnostic> copy_bundle_files(ImportRun& run, const HugoPage& page) {
    const auto copy = run.bundle_files.copies.find(*page.bundle_folder);
    if (copy == run.bundle_files.copies.end()) return std::nullopt;
    // The front page's bundle is the whole content folder: Hugo published its files at their paths.
    const bool at_own_paths = page.bundle_folder->empty() && copy->second.new_folder.empty();
    for (const std::string& path : copy->second.files) {
        const fs::path target = at_own_paths ? run.project / place_keeping_address(path) : run.content() / copy->second.new_folder / path;
        if (skipped_as_page(run, at_own_paths ? path : *page.bundle_folder + "/" + path)) continue;
        if (auto failure = copy_file_checked(run.hugo_content / *page.bundle_folder / path, target, run.hugo.folder)) return failure;
        ++run.report.page_file_count;
    }
    for (const auto& [folder, files] : copy->second.version_folders) {
        for (const std::string& path : files) {
            if (skipped_as_page(run, *page.bundle_folder + "/" + path)) continue;
            const fs::path source = run.hugo_content / *page.bundle_folder / path;
            if (auto failure = copy_file_checked(source, run.content() / folder / path, run.hugo.folder)) return failure;
            ++run.report.page_file_count;
        }
    }
    run.bundle_files.copies.erase(copy);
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
    body = keep_undrawable_blocks_as_code(std::move(body), page.source_path, run.report.problems);
    if (page.decision.doubt) {
        run.report.problems.push_back(::fmt::format("{}: {}; imported as a draft", page.source_path, *page.decision.doubt));
    } else if (page.decision.hugo == HugoFate::published_draft) {
        run.report.problems.push_back(::fmt::format(
            "{}: Hugo published this draft ({} = true); qel keeps drafts back: remove draft = true to publish it", page.source_path,
            publication_rules(run.hugo.site, page_language(run.hugo.site, page)).drafts_setting));
    }
    if (const auto place = taxonomy_place(page, run.hugo.site)) note_taxonomy_page(run, page, *place);
    const std::string_view stem = content_stem(page.source_path);
    const bool whole_content_page = folder_of(page.source_path).empty() && (stem == "index" || stem.starts_with("index."));
    if (whole_content_page && run.hugo.site.ugly_urls && !is_unpublished(page)) {
        // With uglyURLs Hugo wrote the whole content folder's page as a page named by its empty
        // folder, in its language's folder.
        run.report.problems.push_back(::fmt::format(
            "{}: Hugo published this page at {}.html (uglyURLs) and a front page without its text at {}; the new site's front page at {} shows it",
            page.source_path, page.old_url, page.old_url, new_address(page)));
    }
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
        if (auto failure = copy_bundle_files(run, page)) return failure;
    }
    const std::string feed = page.new_folder.empty() ? "index.xml" : page.new_folder + "/index.xml";
    if (run.starter_feed && page.page_kind != HugoPageKind::page && !page.file_lang && !starter_file_claimed(run, feed, "/" + feed)) {
        // A failed copy only loses the list page's feed.
        std::ignore = safewrite::replace_file(folder / "index.xml", *run.starter_feed);
    }
    return std::nullopt;
}

// The files of the Hugo content folder the new site publishes: those of page bundles and sections
// that a published page publishes, and the others as they are.
std::set<std::string> published_content_files(const ImportRun& run) {
    std::set<std::string> published;
    for (const PublishedFile& file : hugo_file_addresses(run, PublishedBy::new_site)) published.insert(file.source);
    const SectionLanguages sections = section_languages({run.pages, run.unconverted_pages, run.unread_list_pages}, run.hugo.site);
    const bool whole_content_bundle = makes_whole_content_bundle(run.pages, run.hugo.site);
    for (const std::string& path : run.loose_files) {
        if (!files_section(sections, path, run.hugo.site, whole_content_bundle)) published.insert(path);
    }
    return published;
}

// A file of the static or asset folders that is a link into the content folder publishes what it
// leads to: the new site copies it only when it leads to a published page's file or to a file the
// new site publishes. Hugo published the others too, a draft's text among them. A file the new
// build would read as a page (a published page's source) is not copied either.
void leave_out_links_to_kept_back_content(const ImportRun& run, std::vector<StaticFile>& files, std::vector<std::string>& skipped) {
    std::erase_if(files, [&](const StaticFile& file) { return skipped_as_page(file.source, file.shown, skipped); });
    std::error_code error;
    const fs::path content = fs::canonical(run.hugo_content, error);
    if (error) return;
    std::set<std::string> shown = run.state.published_files;
    for (const HugoPage& page : run.pages) {
        if (!is_unpublished(page)) shown.insert(page.source_path);
    }
    std::erase_if(files, [&](const StaticFile& file) {
        std::error_code link_error;
        const fs::path target = fs::canonical(file.source, link_error);
        if (link_error || !lies_inside(content, target)) return false;
        const std::string below = paths::slash_path(content, target);
        if (shown.contains(below)) return false;
        skipped.push_back(text::escape_controls(::fmt::format(
            "{}: not copied, it leads to {}/{}, which the new site keeps back", file.shown, run.hugo.site.content_dir, below)));
        return true;
    });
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
    for (const HugoPage& page : run.unconverted_pages) {
        if (!page.bundle_folder) continue;
        if (auto failure = copy_bundle_files(run, page)) return failure;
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

// Where Hugo published each file of the front page's bundle that is the whole content folder, by
// its path below the site's address: below the address of each version that has it, the new
// front page's first. None where the new site's copy in content/ is at one of them.
std::map<std::string, std::string> whole_content_bundle_paths(const ImportRun& run) {
    std::map<std::string, std::vector<std::string>> addresses;
    for (const PublishedFile& file : hugo_file_addresses(run, PublishedBy::hugo)) addresses[file.source].push_back(file.address.substr(1));
    const auto front_page = std::ranges::find_if(run.pages, [&](const HugoPage& page) {
        return !page.file_lang && is_whole_content_page(page, run.hugo.site);
    });
    const std::string front_page_files = front_page == run.pages.end() ? std::string("/") : files_folder_address(*front_page);
    std::map<std::string, std::string> kept;
    for (const auto& entry : addresses) {
        // A name the lambda can take: clang doesn't let a lambda capture a structured binding.
        const std::string& source = entry.first;
        const std::vector<std::string>& paths = entry.second;
        if (std::ranges::any_of(paths, [&](const std::string& path) { return published_path(path) == source; })) continue;
        const auto own = std::ranges::find(paths, (front_page_files + source).substr(1));
        kept.emplace(source, own == paths.end() ? paths.front() : *own);
    }
    return kept;
}

// The loose files of the content folder that go into oldpublic/, each with the path below the
// site's address Hugo published it at: a file beside no section's page is at its own path, which
// the new site's content would publish under another (Tide-21/plan.pdf at /tide-21/plan.pdf), or
// in a language's subfolder; a file of the front page's bundle that is the whole content folder is
// below the front page's address.
std::map<std::string, std::string> loose_files_kept_as_is(const ImportRun& run) {
    const SectionLanguages sections = section_languages({run.pages, run.unconverted_pages, run.unread_list_pages}, run.hugo.site);
    const bool whole_content_bundle = makes_whole_content_bundle(run.pages, run.hugo.site);
    const std::map<std::string, std::string> front_page_files = whole_content_bundle ? whole_content_bundle_paths(run)
                                                                                     : std::map<std::string, std::string>{};
    std::map<std::string, std::string> kept;
    for (const std::string& path : run.loose_files) {
        if (files_section(sections, path, run.hugo.site, whole_content_bundle)) {
            if (const auto found = front_page_files.find(path); found != front_page_files.end()) kept.insert(*found);
            continue;
        }
        std::string hugo_path = loose_file_path(path, run.hugo.site);
        if (published_path(hugo_path) != path) kept.emplace(path, std::move(hugo_path));
    }
    return kept;
}

std::optional<Diagnostic> copy_loose_files(ImportRun& run, const std::map<std::string, std::string>& kept_as_is) {
    for (const std::string& path : run.loose_files) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : slug_path(path.substr(0, slash));
        const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        const auto kept = kept_as_is.find(path);
        const std::string place = kept != kept_as_is.end() ? "oldpublic/" + kept->second
                                  : folder.empty()         ? "content/" + file
                                                           : ::fmt::format("content/{}/{}", folder, file);
        const fs::path target = run.project / place;
        if (exists_at(target)) {
            run.report.problems.push_back(::fmt::format("{}/{}: not copied, {} already exists", run.hugo.site.content_dir, path,
                                                        kept != kept_as_is.end() ? place : "content/" + folder));
            continue;
        }
        if (kept == kept_as_is.end() && skipped_as_page(run, path)) continue;
        if (auto failure = copy_file_checked(run.hugo_content / path, target, run.hugo.folder)) return failure;
        ++run.report.page_file_count;
    }
    return std::nullopt;
}

// What takes the address of a static file in the new project: a file at its place, the page of
// its folder for an index.html (a page's address wins over a static file on Hugo's site too), or
// a redirect. Or what raced it on Hugo's site: a list Hugo wrote to the same file, which the new
// site may not have (a section without a page file, or whose pages are all kept back). Which of
// the two Hugo's public/ holds differs from build to build, so the file is kept back.
std::optional<std::string> static_file_taken(const ImportRun& run, const StaticFile& file, const std::string& place,
                                             const std::map<std::string, std::string>& hugo_lists) {
    if (exists_at(run.project / place)) return ::fmt::format("{} already exists", place);
    if (file.path == "index.html" || file.path.ends_with("/index.html")) {
        const std::string page = file.path.substr(0, file.path.size() - 4) + "md";
        if (exists_at(run.content() / page)) return ::fmt::format("content/{} already exists", page);
    }
    if (const auto claim = run.page_outputs.find(file.path); claim != run.page_outputs.end()) {
        return ::fmt::format("{}/{} redirects from its address", run.hugo.site.content_dir, claim->second);
    }
    if (const auto list = hugo_lists.find(file.path); list != hugo_lists.end()) {
        return ::fmt::format("Hugo wrote the list of a section at {} to the same file, and which of them its site "
                             "held differs from build to build (unless the site has no layout for lists)", list->second);
    }
    return std::nullopt;
}

// A static file whose folders the new site's content would publish under other names (Images/
// as images/) goes into oldpublic/, which the build publishes as it is: it keeps its address.
std::optional<Diagnostic> copy_static_files(ImportRun& run) {
    std::map<std::string, std::string> hugo_lists;
    for (std::string& address : list_addresses(run.pages, run.hugo.site)) hugo_lists.emplace(url_to_output_path(address), std::move(address));
    for (const StaticFile& file : run.static_files) {
        const std::string place = place_keeping_address(file.path);
        const fs::path target = run.project / place;
        if (const auto taken = static_file_taken(run, file, place, hugo_lists)) {
            run.report.problems.push_back(text::escape_controls(::fmt::format("{}: not copied, {}", file.shown, *taken)));
            continue;
        }
        if (auto failure = copy_file_checked(file.source, target, run.hugo.folder)) return failure;
        ++run.report.static_file_count;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> static_paths(const ImportRun& run) {
    std::vector<std::string> paths;
    for (const StaticFile& file : run.static_files) paths.push_back(file.path);
    return paths;
}

std::vector<PublishedFile> hugo_file_addresses(const ImportRun& run, PublishedBy by) {
    return bundle_file_addresses(run.pages, run.hugo_bundle_files, run.loose_files, run.hugo.site, run.unconverted_pages, by,
                                 run.unread_list_pages);
}

namespace {


// Whether the new project can take a copy of a file at `path` below its content folder, published
// at that path: nothing is there nor would be written at or above it, no file of the content is
// published there (`published`), and the file system holds the name.
bool free_for_copy(const ImportRun& run, const std::string& path, const std::set<std::string>& published) {
    if (path.empty() || path.find_first_of("?#") != std::string::npos || path.size() > 2048 || exists_at(run.content() / path) ||
        published_path(path) != path || published.contains(path)) {
        return false;
    }
    for (std::size_t end = path.find('/'); end != std::string::npos; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        std::error_code error;
        if (run.page_outputs.contains(folder) || (exists_at(run.content() / folder) && !fs::is_directory(run.content() / folder, error))) {
            return false;
        }
    }
    return std::ranges::all_of(split_segments(path), [](std::string_view name) { return name.size() <= 255; }) &&
           !run.page_outputs.contains(path);
}

// The files below the content folder by the paths the new site publishes them at.
std::set<std::string> published_content_paths(const ImportRun& run) {
    std::vector<std::string> files;
    walk_folder(run.content(), run.content(), files, run.project);
    std::set<std::string> published;
    for (const std::string& file : files) published.insert(published_path(file));
    return published;
}

// What published pages, or those kept back, link to by the paths below the site's address.
std::set<std::string> linked_by_pages(const ImportRun& run, bool published) {
    std::set<std::string> linked;
    for (const HugoPage& page : run.pages) {
        if (is_unpublished(page) == published) continue;
        const std::optional<std::string> text = read_or_none(language_index_name(run.content(), page));
        if (text) linked.merge(linked_site_paths(*text));
    }
    return linked;
}

// What the page files the import leaves out link to, by the paths below the site's address: those
// of the content folder it doesn't import (inside a front page bundle) and those of the content
// folders of other languages.
std::set<std::string> linked_by_pages_left_out(const ImportRun& run) {
    std::set<std::string> read;
    for (const HugoPage& page : run.pages) read.insert(page.source_path);
    const fs::path content = run.hugo.folder / run.hugo.site.content_dir;
    std::vector<std::string> walk;
    walk_folder(content, content, walk, run.hugo.folder);
    std::vector<fs::path> left_out;
    for (const std::string& path : walk) {
        if (!read.contains(path) && content_file_format(content, path) != ContentFormat::none) left_out.push_back(content / path);
    }
    for (const HugoPage& page : run.unread_pages) left_out.push_back(run.hugo.folder / *page.theme_content / page.source_path);
    std::set<std::string> linked;
    for (const fs::path& file : left_out) {
        if (const std::optional<std::string> text = read_or_none(file)) linked.merge(linked_site_paths(*text));
    }
    return linked;
}

// Copies each of `files` that a published page links to where the new site publishes it at its
// address; gives those copied.
std::variant<std::vector<StaticFile>, Diagnostic> copy_linked(ImportRun& run, std::span<const StaticFile> files,
                                                              const std::set<std::string>& linked, std::set<std::string>& published) {
    std::vector<StaticFile> copied;
    for (const StaticFile& file : files) {
        if (!linked.contains(file.path) || !free_for_copy(run, file.path, published)) continue;
        if (auto failure = copy_file_checked(file.source, run.content() / file.path, run.hugo.folder)) return std::move(*failure);
        published.insert(file.path);
        copied.push_back(file);
    }
    return copied;
}

// qel publishes a dotfile only where `dotfiles` names it, and no file a pattern of `junk` matches:
// the settings let through the files Hugo published that published pages link to, each named.
std::optional<Diagnostic> let_through(ImportRun& run, std::span<const StaticFile> files) {
    const Config defaults;
    std::vector<std::string> dotfiles = defaults.dotfiles;
    std::vector<std::string> junk = defaults.junk;
    for (const StaticFile& file : files) {
        const std::string_view name = last_segment(file.path);
        std::string line = ::fmt::format("{}: copied, as a published page links to it; Hugo published it", file.shown);
        if (name.starts_with('.')) {
            dotfiles.push_back(file.path);
            line += ", and dotfiles in qel.toml lists it";
        }
        for (auto pattern = junk.begin(); pattern != junk.end();) {
            if (!glob::glob_match(*pattern, name)) {
                ++pattern;
                continue;
            }
            line += ::fmt::format(", and junk in qel.toml no longer holds {}, so qel publishes every file it matched", config::toml_quote(*pattern));
            pattern = junk.erase(pattern);
        }
        std::erase_if(run.report.skipped, [&](const std::string& note) { return note.starts_with(text::escape_controls(file.shown + ": not imported, ")); });
        run.report.problems.push_back(text::escape_controls(line));
    }
    if (files.empty()) return std::nullopt;
    auto settings = read_new_settings(run.project);
    if (auto* failure = std::get_if<Diagnostic>(&settings)) return std::move(*failure);
    std::string& text = std::get<std::string>(settings);
    std::string lines = "\n# Files Hugo published that the site's pages link to\n";
    const auto quoted = [](std::span<const std::string> items) {
        std::vector<std::string> out;
        for (const std::string& item : items) out.push_back(config::toml_quote(item));
        return ::fmt::format("[{}]", ::fmt::join(out, ", "));
    };
    if (dotfiles != defaults.dotfiles) lines += ::fmt::format("dotfiles = {}\n", quoted(dotfiles));
    if (junk != defaults.junk) lines += ::fmt::format("junk = {}\n", quoted(junk));
    if (const auto table = find_first_toml_table(text)) {
        text.insert(*table + 1, lines);
    } else {
        text += lines;
    }
    return write_project_file(run.project / "qel.toml", text);
}

// The files published pages link to by their addresses that Hugo published but the site's own
// static files don't hold: of the asset folders, which Hugo published as a template used them,
// of the themes' static folders, and the dotfiles and editor's backups of the site's static
// folders. Each goes to its address, unless something else is there; of a theme, the rest are
// named in one line.
std::optional<Diagnostic> copy_linked_files(ImportRun& run) {
    const std::set<std::string> linked = linked_by_pages(run, true);
    const std::set<std::string> linked_by_kept_back = linked_by_pages(run, false);
    std::optional<std::set<std::string>> linked_by_left_out;
    std::vector<StaticFile> assets = asset_files(run.hugo, run.report.problems, run.report.skipped);
    leave_out_links_to_kept_back_content(run, assets, run.report.skipped);
    for (const StaticFile& file : assets) {
        const fs::path target = run.content() / file.path;
        if (!linked.contains(file.path) && !exists_at(target)) {
            const bool kept_back = linked_by_kept_back.contains(file.path);
            if (!kept_back && !linked_by_left_out) linked_by_left_out = linked_by_pages_left_out(run);
            // Hugo published it if a template used it; nothing the new site publishes needs it.
            if (kept_back || linked_by_left_out->contains(file.path)) {
                run.report.skipped.push_back(text::escape_controls(::fmt::format(
                    "{}: not imported, only pages the import keeps back{} link to it; copy it to content/{} when you publish them",
                    file.shown, kept_back ? "" : " or leaves out", file.path)));
            }
        }
        if (!linked.contains(file.path) || exists_at(target)) continue;
        if (auto failure = copy_file_checked(file.source, target, run.hugo.folder)) return failure;
        ++run.report.asset_file_count;
    }
    std::set<std::string> published = published_content_paths(run);
    for (const ThemeStaticFiles& theme : run.theme_static_files) {
        auto copied = copy_linked(run, theme.files, linked, published);
        if (auto* failure = std::get_if<Diagnostic>(&copied)) return std::move(*failure);
        const std::size_t count = std::get<std::vector<StaticFile>>(copied).size();
        run.report.static_file_count += count;
        const std::size_t rest = theme.files.size() - count + theme.hidden_count;
        if (rest == 0) continue;
        run.report.skipped.push_back(text::escape_controls(::fmt::format(
            "{}: not imported, {} of the theme {} that no published page links to; copy {} into content/{} to keep {} addresses", theme.folder,
            counted(rest, "static file", "static files"), theme.theme, rest == 1 ? "it" : "them", theme.below.empty() ? "" : theme.below + "/",
            rest == 1 ? "its" : "their")));
    }
    auto unserved = copy_linked(run, run.unserved_static_files, linked, published);
    if (auto* failure = std::get_if<Diagnostic>(&unserved)) return std::move(*failure);
    run.report.static_file_count += std::get<std::vector<StaticFile>>(unserved).size();
    return let_through(run, std::get<std::vector<StaticFile>>(unserved));
}

// The files Hugo published at each address that it published more than one file at, named below
// the site's folder.
std::map<std::string, std::vector<std::string>> raced_file_addresses(const ImportRun& run, std::span<const PublishedFile> files) {
    std::map<std::string, std::vector<std::string>> sources;
    for (const PublishedFile& file : files) sources[file.address].push_back(::fmt::format("{}/{}", run.hugo.site.content_dir, file.source));
    std::erase_if(sources, [](const auto& entry) { return entry.second.size() < 2; });
    return sources;
}

// Without Hugo's public/, the files of bundles and sections are copied to where Hugo published them
// below each version of their page, where the new site doesn't publish them already: their old
// addresses keep working. Where Hugo wrote two files to one address, which one its site held
// differs from build to build, so neither is copied there.
std::optional<Diagnostic> copy_files_to_old_addresses(ImportRun& run) {
    if (old_public_folder(run.hugo.folder).folder) return std::nullopt;
    std::set<std::string> published = published_content_paths(run);
    const std::vector<PublishedFile> files = hugo_file_addresses(run, PublishedBy::hugo);
    const std::map<std::string, std::vector<std::string>> raced = raced_file_addresses(run, files);
    std::set<std::string> named;
    for (const PublishedFile& file : files) {
        const std::string path = file.address.substr(1);
        // A file the new site keeps back, with a page that raced another for its file, stays so.
        if (!run.state.published_files.contains(file.source) || !free_for_copy(run, path, published) ||
            opens_with_front_matter(run.hugo_content / file.source)) {
            continue;
        }
        if (const auto racing = raced.find(file.address); racing != raced.end()) {
            if (named.insert(file.address).second) {
                run.report.problems.push_back(text::escape_controls(::fmt::format(
                    "{}: not copied to this old address: Hugo published each of {} there, and which one its site held differs from build to build",
                    file.address, line_of_entries(racing->second))));
            }
            continue;
        }
        if (auto failure = copy_file_checked(run.hugo_content / file.source, run.content() / path, run.hugo.folder)) return failure;
        published.insert(path);
        ++run.report.old_address_file_count;
    }
    return std::nullopt;
}

// The tags template; where Hugo didn't render the page of a term of the tags, which the new site
// keeps back, it neither writes nor lists a page of that tag.
std::string tags_template(const ImportRun& run) {
    std::vector<std::string> addresses;
    for (const HugoPage* page : unrendered_tag_pages(run.pages, run.hugo.site)) {
        // The tag's page is at its folder's address, where the page itself may have moved from.
        const std::string address = ::fmt::format("/{}/", slug_path(page->section_folder));
        if (!page->file_lang || page->language_place == LanguagePlace::main_file) addresses.push_back(config::toml_quote(address));
    }
    std::string text(TAGS_TEMPLATE);
    if (addresses.empty()) return text;
    const auto insert_after = [&text](std::string_view before, std::string_view inserted) {
        text.insert(text.find(before) + before.size(), inserted);
    };
    insert_after("{% block main %}\n", ::fmt::format("{{% set kept_back_tags = [{}] %}}\n", ::fmt::join(addresses, ", ")));
    insert_after("{{ skip(\"the tag has a page of its own\") }}{% endif %}\n",
                 "{% if page.url in kept_back_tags %}{{ skip(\"Hugo did not publish the tag's own page\") }}{% endif %}\n");
    insert_after("{% for v in page.values", " if v.url not in kept_back_tags");
    return text;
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
    return write_project_file(run.project / "templates" / "tags.html", tags_template(run));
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
    const std::map<std::string, std::string> kept_as_is = loose_files_kept_as_is(run);
    if (auto failure = copy_loose_files(run, kept_as_is)) return failure;
    // Links to the files kept as they are stay as written, as those to static files do.
    std::vector<std::string> static_addresses = static_paths(run);
    for (const auto& [path, hugo_path] : kept_as_is) static_addresses.push_back(hugo_path);
    std::vector<std::string> moved_loose_files;
    std::ranges::copy_if(run.loose_files, std::back_inserter(moved_loose_files),
                         [&](const std::string& path) { return !kept_as_is.contains(path); });
    if (auto failure = convert_hugo_headings(run.pages, run.content(), run.hugo.site.heading_id_style, run.report, moved_loose_files,
                                             static_addresses, &run.bundle_files.left_out)) {
        return failure;
    }
    if (auto failure = copy_static_files(run)) return failure;
    if (auto failure = copy_linked_files(run)) return failure;
    if (auto failure = copy_files_to_old_addresses(run)) return failure;
    return add_tags_page(run);
}

// ---- Reading the site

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

// The themes' pages at their old addresses, below the sections of the site and of the themes.
void place_theme_pages(std::vector<HugoPage>& theme_pages, const ImportRun& run, std::span<const HugoPage> unread_list_pages) {
    std::vector<HugoPage> list_pages(unread_list_pages.begin(), unread_list_pages.end());
    std::ranges::copy_if(run.unconverted_pages, std::back_inserter(list_pages),
                         [](const HugoPage& page) { return page.page_kind == HugoPageKind::list_page; });
    place_unconverted_pages(theme_pages, run.pages, run.hugo.site, list_pages);
}

void read_site(ImportRun& run, const Instant& now) {
    ContentFiles files = read_content_pages(run.hugo, run.report);
    std::vector<HugoPage> added_versions;
    // Pages qel can't convert were in Hugo's taxonomy too: a term takes the spelling of the first
    // page that has it, whatever its format.
    with_unconverted_pages(files, [&](std::vector<HugoPage>& pages) {
        // A bundle's version in another language is decided below that language's sections.
        const auto read = static_cast<std::ptrdiff_t>(pages.size());
        std::ranges::move(added_language_versions(files, pages, run.hugo.site.default_language), std::back_inserter(pages));
        // So is a version of a bundle of another language's content folder that a page here made.
        const auto made = static_cast<std::ptrdiff_t>(pages.size());
        std::ranges::move(files.unread_bundle_copies, std::back_inserter(pages));
        // The themes' pages are decided below the site's sections, whose cascades reach them.
        const auto added = static_cast<std::ptrdiff_t>(pages.size());
        std::ranges::move(files.theme_pages, std::back_inserter(pages));
        mark_publication(pages, run.hugo.site, now);
        added_versions.assign(std::make_move_iterator(pages.begin() + read), std::make_move_iterator(pages.begin() + made));
        files.unread_bundle_copies.assign(std::make_move_iterator(pages.begin() + made), std::make_move_iterator(pages.begin() + added));
        pages.erase(pages.begin() + read, pages.begin() + added);
        // The themes' pages were in Hugo's taxonomy too, though the new site has none of them.
        for (std::string& line : find_page_tags(pages, run.hugo.site)) run.report.problems.push_back(std::move(line));
        files.theme_pages.assign(std::make_move_iterator(pages.begin() + read), std::make_move_iterator(pages.end()));
        pages.erase(pages.begin() + read, pages.end());
    });
    run.pages = std::move(files.pages);
    run.unconverted_pages = std::move(files.unconverted_pages);
    run.loose_files = std::move(files.loose_files);
    for (const std::string& setting : run.hugo.site.undecided_settings) {
        run.report.problems.push_back(text::escape_controls(::fmt::format("{}: every page is imported as a draft", setting)));
    }
    hugo_permalink(run.pages, run.hugo.site, run.report, run.unconverted_pages, files.unread_list_pages);
    place_unconverted_pages(run.unconverted_pages, run.pages, run.hugo.site, files.unread_list_pages);
    mark_publication(files.unread_pages, run.hugo.site, now);
    if (files.unread_front_page) {
        keep_back_files_of_unread_front_page(*files.unread_front_page, files.unread_pages, run.loose_files, run.hugo.site, run.report);
    }
    // Their tags had pages of their languages too; what the lines would say of them, the report
    // says of their language's content folder.
    find_page_tags(files.unread_pages, run.hugo.site);
    mark_publication(files.front_page_language_pages, run.hugo.site, now);
    find_page_tags(files.front_page_language_pages, run.hugo.site);
    place_unconverted_pages(files.unread_pages, run.pages, run.hugo.site, files.unread_list_pages);
    place_theme_pages(files.theme_pages, run, files.unread_list_pages);
    place_added_language_versions(added_versions, run.pages, run.hugo.site, run.unconverted_pages, files.unread_list_pages);
    name_added_bundle_languages(run, files, added_versions);
    place_unread_bundle_copies(files.unread_bundle_copies, run.pages, run.hugo.site, run.unconverted_pages, files.unread_list_pages,
                               files.unread_pages);
    name_unread_bundle_versions(run, files.unread_bundle_versions, files.unread_bundle_copies);
    keep_back_racing_pages(run.pages, files.unread_pages, files.bundle_files, run.hugo.site, run.report.problems);
    settle_main_language_folder(run.pages, {run.unconverted_pages, files.unread_pages, files.theme_pages, added_versions}, run.hugo.site,
                                run.report);
    name_files_published_for_inner_bundles(run.pages, files.bundle_files, run.hugo.site, run.report);
    note_unfollowed_address_settings(run);
    run.bundle_files = plan_bundle_files(run.pages, run.unconverted_pages, files.bundle_files, run.loose_files, run.hugo.site, run.report,
                                         files.unread_list_pages);
    name_unconverted_bundle_files(files.unconverted_bundle_lines, run.pages, run.unconverted_pages, files.bundle_files, run.bundle_files,
                                  run.hugo.site, run.report);
    run.hugo_bundle_files = std::move(files.bundle_files);
    run.unread_list_pages = std::move(files.unread_list_pages);
    run.unread_pages = std::move(files.unread_pages);
    run.theme_pages = std::move(files.theme_pages);
    run.front_page_language_pages = std::move(files.front_page_language_pages);
    run.bundle_versions = std::move(added_versions);
    run.state.published_files = published_content_files(run);
    run.static_files = static_files(run.hugo, run.report.problems, run.report.skipped, &run.unserved_static_files);
    leave_out_links_to_kept_back_content(run, run.static_files, run.report.skipped);
    leave_out_links_to_kept_back_content(run, run.unserved_static_files, run.report.skipped);
    run.theme_static_files = theme_static_files(run.hugo, run.static_files, run.report.problems, run.report.skipped);
    for (ThemeStaticFiles& theme : run.theme_static_files) leave_out_links_to_kept_back_content(run, theme.files, run.report.skipped);
    std::ranges::move(theme_file_notes(run.hugo), std::back_inserter(run.report.skipped));
    filter_page_aliases(run.pages, run.report);
    resolve_shared_aliases(run.pages, run.hugo.folder, old_public_folder(run.hugo.folder).folder.has_value(), run.report.problems);
    name_copies_at_addresses_of_read_pages(run.pages, run.unread_pages, run.hugo.site, run.report);
    // Hugo had those versions as pages of their own, carrying terms and in its old output.
    std::ranges::move(files.unread_bundle_copies, std::back_inserter(run.unread_pages));
    run.report.sections_without_page = sections_without_page(run.pages);
}

}  // namespace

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
    ImportRun run{hugo, project_name(name, hugo.folder), {}, hugo.folder / hugo.site.content_dir, {}, {}, {}, {}, {}, {}, {}, false, {}, {}, {}};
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
    } else {
        note_old_public(run);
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
