// The site build's checks of the finished pages: internal links, anchors and links to drafts,
// then each page's structure and content; and the count of internal links for the summary.

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <unordered_map>

#include "build.h"
#include "build_workers.h"
#include "checks.h"
#include "glob.h"
#include "htmlscan.h"
#include "page_checks.h"
#include "paths.h"

namespace qel::build {

namespace {

namespace fs = std::filesystem;

using IdIndex = std::map<std::string, std::set<std::string>, std::less<>>;
// (message, template name, code, URL) to the files of the outputs the finding is on.
using LinkGroups = std::map<std::tuple<std::string, std::string, std::uint16_t, std::string>, std::vector<fs::path>>;

struct LinkFinding {
    std::uint16_t code;
    std::string message;
};

struct LinkCheck {
    const SiteBuild& site;
    IdIndex ids;
    // A draft's URL to its file; empty when drafts are built.
    std::map<std::string, fs::path, std::less<>> drafts;
    std::vector<Diagnostic> placed;
    LinkGroups groups;
    std::set<std::string> placed_urls;
};

IdIndex id_index(std::vector<RenderedPage>& pages) {
    IdIndex ids;
    for (RenderedPage& page : pages) ids[page.output_path].merge(page.scan->ids);
    return ids;
}

std::map<std::string, fs::path, std::less<>> draft_index(const SiteBuild& site) {
    std::map<std::string, fs::path, std::less<>> drafts;
    if (site.options.drafts) return drafts;
    for (const PageRecord& page : site.result.scan.pages) {
        if (page.front.draft == true) drafts.emplace(page.url, page.file);
    }
    return drafts;
}

bool is_dynamic_anchor(const Config& config, std::string_view fragment) {
    return std::any_of(config.dynamic_anchors.begin(), config.dynamic_anchors.end(),
                       [fragment](const std::string& pattern) { return glob::glob_match(pattern, fragment); });
}

bool is_site_root_address(std::string_view url) { return url.starts_with('/') && !url.starts_with("//"); }

// The first published path a decoded site path can be served from.
std::optional<std::string> link_target(const OutputClaims& claims, std::string_view decoded) {
    for (std::string& candidate : served_output_paths(decoded)) {
        if (claims.sources.contains(candidate)) return std::move(candidate);
    }
    return std::nullopt;
}

// A page or templated file that is there but could not be read: its own error stands for it.
bool is_unread_file(const SiteBuild& site, std::string_view decoded) {
    const std::vector<std::string> candidates = served_output_paths(decoded);
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const std::string& candidate) { return site.result.scan.unread_outputs.contains(candidate); });
}

// A variant of an image whose conversion failed: its page already has the image's error.
bool is_failed_image_variant(const SiteBuild& site, std::string_view decoded) {
    while (decoded.starts_with('/')) decoded.remove_prefix(1);
    return site.failed_variant_outputs.contains(decoded);
}

// The page file of the draft whose file the build left out at a decoded site path.
const SharedPath* draft_of_file(const SiteBuild& site, std::string_view decoded) {
    for (const std::string& candidate : served_output_paths(decoded)) {
        if (const SharedPath* draft = draft_of_output(site, candidate)) return draft;
    }
    return nullptr;
}

std::optional<LinkFinding> check_fragment_only(const LinkCheck& check, const RenderedPage& page, std::string_view fragment) {
    if (fragment.empty()) return std::nullopt;
    const std::string decoded = checks::percent_decode_path(fragment);
    if (is_dynamic_anchor(check.site.config, decoded)) return std::nullopt;
    auto ids = check.ids.find(page.output_path);
    if (ids != check.ids.end() && ids->second.contains(decoded)) return std::nullopt;
    return LinkFinding{5002, ::fmt::format("no id '{0}' on this page for #{0}", fragment)};
}

std::optional<LinkFinding> check_site_link(const LinkCheck& check, std::string_view url, std::string_view path,
                                           std::optional<std::string_view> fragment) {
    const std::string decoded = checks::percent_decode_path(path);
    if (auto target = link_target(check.site.result.claims, decoded)) {
        auto ids = check.ids.find(*target);
        if (!fragment || fragment->empty() || ids == check.ids.end()) return std::nullopt;
        const std::string anchor = checks::percent_decode_path(*fragment);
        if (ids->second.contains(anchor) || is_dynamic_anchor(check.site.config, anchor)) return std::nullopt;
        return LinkFinding{5002, ::fmt::format("{} has no id '{}' for {}", path, *fragment, url)};
    }
    if (is_failed_image_variant(check.site, decoded) || is_unread_file(check.site, decoded)) return std::nullopt;
    const std::string draft_key = decoded.ends_with('/') ? decoded : decoded + "/";
    if (auto draft = check.drafts.find(draft_key); draft != check.drafts.end()) {
        return LinkFinding{5003, ::fmt::format("link to a draft, which is not published: {} ({})", url,
                                               paths::relative_display(draft->second))};
    }
    // Unlike a draft page, which will be published once ready, its files are simply not on the site.
    if (const SharedPath* draft = draft_of_file(check.site, decoded)) {
        return LinkFinding{5001, ::fmt::format("link to {} goes nowhere: it is a file of a draft, which is not published ({})",
                                               url, paths::relative_display(*draft))};
    }
    return LinkFinding{5001, ::fmt::format("link to {} goes nowhere", url)};
}

std::optional<LinkFinding> check_link(const LinkCheck& check, const RenderedPage& page, std::string_view url) {
    std::optional<std::string_view> fragment;
    std::string_view before_fragment = url;
    if (std::size_t hash = url.find('#'); hash != std::string_view::npos) {
        fragment = url.substr(hash + 1);
        before_fragment = url.substr(0, hash);
    }
    const std::string_view path = before_fragment.substr(0, before_fragment.find('?'));
    if (path.empty()) return check_fragment_only(check, page, fragment.value_or(""));
    if (!is_site_root_address(path)) return std::nullopt;
    return check_site_link(check, url, path, fragment);
}

// The first use of each address in a page's Markdown, by the address percent-decoded: the
// page's HTML writes the characters outside ASCII of an address, and a few others, with %XX
// escapes. Looked up once per finding however many addresses the page has.
struct SourceRef {
    std::string_view written;
    std::uint32_t line;
};
using SourceLines = std::unordered_map<std::string, SourceRef>;

SourceLines source_lines(const RenderedPage& page) {
    SourceLines lines;
    for (const auto& [url, line] : page.source_refs) lines.try_emplace(checks::percent_decode_path(url), SourceRef{url, line});
    return lines;
}

// A finding whose address stands in the page's Markdown is placed at its line and names the
// address as the Markdown writes it; any other goes to the group of its template, reported once
// for all the pages it is on.
void attribute(LinkCheck& check, const RenderedPage& page, const SourceLines& lines, const std::string& url,
               LinkFinding finding) {
    if (auto ref = lines.find(checks::percent_decode_path(url)); ref != lines.end()) {
        if (ref->second.written != url) finding = check_link(check, page, ref->second.written).value_or(std::move(finding));
        Diagnostic placed = diag::make_diagnostic(finding.code, std::move(finding.message));
        placed.path = page.source.string();
        placed.line = ref->second.line;
        check.placed.push_back(std::move(placed));
        check.placed_urls.insert(url);
        return;
    }
    check.groups[{std::move(finding.message), page.template_name.value_or(""), finding.code, url}].push_back(page.source);
}

void check_page_links(LinkCheck& check, const RenderedPage& page, const std::vector<htmlscan::HtmlUrl>& urls) {
    std::set<std::string_view> seen;
    std::optional<SourceLines> lines;  // made at the page's first finding
    for (const htmlscan::HtmlUrl& found : urls) {
        if (!seen.insert(found.url).second) continue;
        auto finding = check_link(check, page, found.url);
        if (!finding) continue;
        if (!lines) lines = source_lines(page);
        attribute(check, page, *lines, found.url, std::move(*finding));
    }
}

std::vector<Diagnostic> grouped_link_diagnostics(const LinkCheck& check) {
    std::vector<Diagnostic> reported;
    for (const auto& [key, files] : check.groups) {
        const auto& [message, template_name, code, url] = key;
        if (check.placed_urls.contains(url)) continue;
        std::vector<fs::path> remaining;
        std::uint8_t level = LEVEL_OFF;
        for (const fs::path& file : files) {
            const std::uint8_t file_level = diag::diagnostic_level(check.site.diags, code, file.string());
            if (file_level == LEVEL_OFF) continue;
            remaining.push_back(file);
            level = std::max(level, file_level);
        }
        if (remaining.empty()) continue;
        Diagnostic found = diag::make_diagnostic(code, message);
        found.path = template_name.empty() ? remaining.front().string()
                                           : (check.site.config.root / "templates" / template_name).string();
        found.notes.push_back(checks::pages_note(remaining.front(), remaining.size()));
        found.level = level;
        reported.push_back(std::move(found));
    }
    return reported;
}

std::uint64_t internal_link_count(const std::vector<htmlscan::HtmlUrl>& urls) {
    return static_cast<std::uint64_t>(std::count_if(urls.begin(), urls.end(), [](const htmlscan::HtmlUrl& found) {
        return is_site_root_address(found.url);
    }));
}

}  // namespace

PageScan scan_rendered_page(const RenderedPage& page, const SiteBuild& site) {
    // Tokenized once; the tags go when the scan is made.
    const std::vector<htmlscan::HtmlTag> tags = htmlscan::tokenize(page.html);
    PageScan scanned;
    for (const htmlscan::HtmlTag& tag : tags) {
        if (auto id = tag.first_attr("id")) scanned.ids.emplace(*id);
        if (tag.name == "a") {
            if (auto name = tag.first_attr("name")) scanned.ids.emplace(*name);
        }
    }
    scanned.urls = htmlscan::tag_urls(tags);
    scanned.findings = checks::page_findings(shown_output(site.options, page.output_path), page.html, tags, page.source,
                                             page.template_name, &site.shown_texts, &scanned.placed_findings);
    return scanned;
}

void check_finished_pages(SiteBuild& site) {
    // Page outputs were finished as they were rendered; alias pages and templated files are now.
    for_each_index(site.rendered.size(), [&](std::size_t at) {
        if (!site.rendered[at].scan) finish_rendered_page(site, site.rendered[at]);
    });
    LinkCheck check{site, id_index(site.rendered), draft_index(site), {}, {}, {}};
    std::vector<Diagnostic> page_findings;
    std::vector<Diagnostic> placed_findings;
    std::uint64_t internal_links = 0;
    for (RenderedPage& page : site.rendered) {
        check_page_links(check, page, page.scan->urls);
        internal_links += internal_link_count(page.scan->urls);
        std::ranges::move(page.scan->findings, std::back_inserter(page_findings));
        std::ranges::move(page.scan->placed_findings, std::back_inserter(placed_findings));
    }
    std::vector<Diagnostic> reported = std::move(check.placed);
    for (Diagnostic& grouped : grouped_link_diagnostics(check)) reported.push_back(std::move(grouped));
    // Like link findings, those placed at a line of a page's Markdown come first.
    for (Diagnostic& found : checks::merge_placed_findings(placed_findings, site.diags)) reported.push_back(std::move(found));
    for (Diagnostic& found : checks::merge_page_findings(page_findings, site.diags)) reported.push_back(std::move(found));
    for (Diagnostic& found : reported) diag::push_diagnostic(site.diags, std::move(found));
    site.result.stats.internal_links = internal_links;
    for (RenderedPage& page : site.rendered) page.scan.reset();
}

}  // namespace qel::build
