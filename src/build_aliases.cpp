// The site build's redirect pages for page aliases, and sitemap.xml.

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "build.h"
#include "links.h"
#include "markdown.h"
#include "paths.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::build {

namespace {

namespace fs = std::filesystem;

// Writes a redirect page for each alias that a built page lists, and writes sitemap.xml. An alias
// is first mapped to an output path under the page's link base, then checked for a writable name,
// an overlong name and a clash with earlier claims. Only then is it recorded in the claims, the
// alias claims, the inputs and the rendered pages. add_sitemap reads the rendered pages and their
// inputs, so it lists only what was rendered before it runs. It also adds old-site pages that no
// new output replaced, and it sorts every entry by address.
std::optional<std::string_view> base_url_of(const Config& config) {
    if (config.base_url) return *config.base_url;
    return std::nullopt;
}

// The base URL without its trailing '/' characters; empty without one.
std::string_view site_origin(const Config& config) {
    // With no base URL this is empty, so the addresses built from it stay site-relative.
    std::string_view base = config.base_url ? std::string_view(*config.base_url) : std::string_view();
    while (base.ends_with('/')) base.remove_suffix(1);
    return base;
}

void report_alias(SiteBuild& site, const PageRecord& page, std::string message, std::string_view note = {}) {
    // Every alias problem is reported under code 5004, against the page's own file.
    Diagnostic found = diag::make_diagnostic(5004, std::move(message));
    if (!note.empty()) found.notes.emplace_back(note);
    found.path = page.file.string();
    diag::push_diagnostic(site.diags, std::move(found));
}

// Every address is escaped, so an alias holding '"' or '<' can't leave its attribute.
std::string redirect_html(const SiteBuild& site, const PageRecord& page, std::string_view title, std::string_view url) {
    // Absolute when a base URL is set; otherwise it is just the page's address.
    const std::string canonical = ::fmt::format("{}{}", site_origin(site.config), page.url);
    // The alias's folder keeps its trailing '/': "/old/post/x.html" gives "/old/post/". An alias
    // with no '/' gives npos + 1 = 0, so the folder is empty.
    const std::string folder(url.substr(0, url.rfind('/') + 1));
    // The refresh target is written as seen from the folder where the redirect page is stored.
    const std::string target = links::write_link(page.url, folder, site.config.links, base_url_of(site.config));
    const std::string shown_title = markdown::escape_html(title);
    // The refresh waits 0 seconds, and noindex keeps the redirect page itself out of search
    // results. The visible link uses the page's address as it stands.
    return ::fmt::format(
        "<!DOCTYPE html>\n"
        "<html lang=\"{0}\"{5}>\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<title>{1}</title>\n"
        "<link rel=\"canonical\" href=\"{2}\">\n"
        "<meta http-equiv=\"refresh\" content=\"0; url={3}\">\n"
        "<meta name=\"robots\" content=\"noindex\">\n"
        "</head>\n"
        "<body>\n"
        "<p>This page has moved: <a href=\"{4}\">{1}</a></p>\n"
        "</body>\n"
        "</html>\n",
        markdown::escape_html(page.lang), shown_title, markdown::escape_html(canonical), markdown::escape_html(target),
        markdown::escape_html(page.url), text::runs_right_to_left(page.lang) ? " dir=\"rtl\"" : "");
}

// The page object's title as templates print it: a page without one is titled after its folder.
std::string page_title(const SiteBuild& site, std::size_t index) {
    const jinja::Value* title = site.result.page_objects[index]->field("title");
    // A page object without a "title" field gets an empty title.
    return title ? jinja::to_display(*title) : std::string();
}

void report_unwritable_alias(SiteBuild& site, const PageRecord& page, const std::string& alias, NoOutputPath why) {
    // An off-site alias gets no note. Every other reason is reported as an escape that can't
    // become a file name.
    if (why == NoOutputPath::OffSite) {
        report_alias(site, page, ::fmt::format("alias '{}' is not an address on this site", alias));
        return;
    }
    report_alias(site, page, ::fmt::format("alias '{}' has an escape that no file name can hold", alias),
                 "An escape such as %20 may stand for any character but '/' or a control character; escaped bytes "
                 "must be UTF-8, and a folder can't be only '.' or '..'.");
}

// An output whose folder another output needs, or the reverse, would replace it when written. A
// page that lists one address twice is not told.
void report_alias_clash(SiteBuild& site, const PageRecord& page, const std::string& alias, const ClaimClash& clash) {
    // This kind is reported with its own note and returns early, because it carries no earlier
    // claimant to compare against.
    if (clash.kind == ClaimClash::Kind::TemporaryName) {
        report_alias(site, page, ::fmt::format("alias '{}' has the form of qel's temporary file names", alias),
                     TEMPORARY_NAME_NOTE);
        return;
    }
    const auto& [output, claimant] = *clash.claimed;
    auto own = site.result.alias_claims.find(output);
    // The clash stays silent only when this page already made this very alias output. An alias
    // equal to the page's own address is still reported: the claimant is the page, but
    // alias_claims has no entry for it.
    const bool repeated = clash.kind == ClaimClash::Kind::SamePath && claimant == page.file &&
                          own != site.result.alias_claims.end() && own->second == page.file;
    if (!repeated) {
        report_alias(site, page,
                     ::fmt::format("alias '{}' has the same address as {}", alias, paths::relative_display(claimant)));
    }
}

void add_alias(SiteBuild& site, const PageRecord& page, const std::string& title, const std::string& alias) {
    // The alias is resolved against the page's link base, so a relative alias depends on where the
    // page is.
    std::variant<std::string, NoOutputPath> addressed = address_output_path(page.link_base, alias);
    if (const auto* why = std::get_if<NoOutputPath>(&addressed)) {
        report_unwritable_alias(site, page, alias, *why);
        return;
    }
    const std::string* output = &std::get<std::string>(addressed);
    // Found here, by check and build alike, rather than when the write fails halfway.
    if (std::optional<std::string_view> name = paths::overlong_name(*output)) {
        report_alias(site, page, ::fmt::format("alias '{}' has a name of {}", text::shortened(alias), paths::name_length_text(*name)));
        return;
    }
    // The claim is checked before anything is recorded, so a rejected alias leaves no trace in the
    // claims, the inputs or the rendered pages.
    if (std::optional<ClaimClash> clash = claim_clash(site.result.claims, *output)) {
        report_alias_clash(site, page, alias, *clash);
        return;
    }
    // Claims are recorded first, so later aliases and the sitemap see this output as taken.
    site.result.claims.sources.emplace(*output, page.file);
    site.result.alias_claims.emplace(*output, page.file);
    // The redirect depends only on its page's file.
    site.result.inputs[*output] = OutputInputs{{page.file}, {}, {}, false};
    // The address is taken from the final output path, not from the alias text, so the redirect's
    // folder matches where it is written.
    const std::string url = links::output_address(*output);
    site.rendered.push_back(RenderedPage{*output, url, redirect_html(site, page, title, url), page.file, {}, std::nullopt});
}

// ---- The sitemap ----

struct SitemapEntry {
    std::string url;
    // Unset when no time is known. Such an entry gets no lastmod.
    std::optional<ModifiedTime> modified;
};

bool sitemap_order(const SitemapEntry& a, const SitemapEntry& b) {
    // Entries are ordered by address, then by time. An entry without a time sorts before one with
    // a time.
    return std::tie(a.url, a.modified) < std::tie(b.url, b.modified);
}

// Built pages only: drafts left out and pages whose templated body failed have no prepared page.
std::set<std::string> listed_page_urls(const SiteBuild& site) {
    std::set<std::string> urls;
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PageRecord& page = pages[index];
        // A page counts as listed unless it says listed false. A page counts as a draft only if it
        // says draft true. The 404 page is never listed.
        if (site.prepared[index] && page.front.listed != false && page.front.draft != true && page.url != "/404/")
            urls.insert(page.url);
    }
    return urls;
}

// The output path of an old page's address: blog/ is blog/index.html.
std::string old_output_path(std::string_view url) {
    while (url.starts_with('/')) url.remove_prefix(1);
    // "" gives "index.html", "/blog/" gives "blog/index.html", and "/a.html" gives "a.html".
    if (url.empty() || url.ends_with('/')) return ::fmt::format("{}index.html", url);
    return std::string(url);
}

std::vector<SitemapEntry> old_site_entries(const SiteBuild& site) {
    std::map<std::string_view, ModifiedTime> listed_times;
    // Keys view the paths held in site.old_files. When a path repeats, emplace keeps the first
    // time.
    for (const ListedFile& file : site.old_files) listed_times.emplace(file.path, file.mtime);
    const auto& replaced = site.result.replaced_old_files;
    std::vector<SitemapEntry> entries;
    for (const OldPageRow& row : site.old_rows) {
        // Rows that carry a reason are left out of the sitemap.
        if (row.reason) continue;
        const std::string output = old_output_path(row.url);
        // An old page whose output a new page replaced is listed through that new page instead.
        if (std::find(replaced.begin(), replaced.end(), output) != replaced.end()) continue;
        auto listed = listed_times.find(output);
        entries.push_back({row.url, listed == listed_times.end() ? std::nullopt : std::optional(listed->second)});
    }
    return entries;
}

std::string lastmod_text(const std::optional<ModifiedTime>& modified) {
    // A missing time, or one before the epoch, prints no lastmod.
    if (!modified || modified->time_since_epoch().count() < 0) return "";
    // The date is the day counted from the epoch. For example, 86400 seconds gives 1970-01-02.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(*modified)};
    return ::fmt::format("<lastmod>{:04}-{:02}-{:02}</lastmod>", static_cast<int>(day.year()),
                         static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::string sitemap_text(const SiteBuild& site, const std::vector<SitemapEntry>& entries) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    // A sitemap holds URIs: the site's address may hold escapes and a host in brackets already,
    // the paths are as on disk.
    const std::string origin = markdown::escape_html(links::uri_escaped(site_origin(site.config), "%[]"));
    for (const SitemapEntry& entry : entries) {
        // Each page address is URI-escaped in full, then XML-escaped.
        text += ::fmt::format("<url><loc>{}{}</loc>{}</url>\n", origin, markdown::escape_html(links::uri_escaped(entry.url)),
                              lastmod_text(entry.modified));
    }
    return text + "</urlset>\n";
}

}  // namespace

void add_alias_pages(SiteBuild& site) {
    const std::vector<PageRecord>& pages = site.result.scan.pages;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PageRecord& page = pages[index];
        // site.prepared runs parallel to the pages. A page that was not prepared gets no
        // redirects.
        if (!page.front.aliases || !site.prepared[index]) continue;
        // The title is fetched once and shared by all of the page's aliases.
        const std::string title = page_title(site, index);
        for (const std::string& alias : *page.front.aliases) add_alias(site, page, title, alias);
    }
}

void add_sitemap(SiteBuild& site) {
    const std::string output = "sitemap.xml";
    // A sitemap needs absolute addresses, so no base URL means no sitemap.
    if (!site.config.base_url) return;
    // A file of that name is the site's own sitemap; an output that needs the name as a folder clashes.
    std::optional<ClaimClash> clash = claim_clash(site.result.claims, output);
    // A source file named sitemap.xml is kept without a diagnostic. Other clashes go through
    // claim_output, which gets the diagnostics.
    if (clash && clash->kind == ClaimClash::Kind::SamePath) return;
    if (!claim_output(site.result.claims, output, site.settings_file, site.diags)) return;
    const std::set<std::string> page_urls = listed_page_urls(site);
    std::vector<SitemapEntry> entries;
    for (const RenderedPage& page : site.rendered) {
        // Alias redirects and unlisted pages match neither set, so they stay out of the sitemap.
        if (page_urls.contains(page.url) || site.for_each_urls.contains(page.url))
            entries.push_back({page.url, newest_input_mtime(site.result.inputs, page.output_path, site.settings_file)});
    }
    std::vector<SitemapEntry> old_entries = old_site_entries(site);
    entries.insert(entries.end(), std::make_move_iterator(old_entries.begin()), std::make_move_iterator(old_entries.end()));
    // The sort is stable, so entries with an equal address and time keep their order: rendered
    // pages before old-site pages.
    std::stable_sort(entries.begin(), entries.end(), sitemap_order);

    site.outputs.insert_or_assign(output, GeneratedOutput{textutil::PackedText(sitemap_text(site, entries))});
    // The sitemap's inputs are the files of the listed pages.
    OutputInputs inputs{{}, {}, {}, true};
    for (const PageRecord& page : site.result.scan.pages) {
        if (page_urls.contains(page.url)) inputs.sources.insert(page.file);
    }
    site.result.inputs[output] = std::move(inputs);
}

}  // namespace qel::build
