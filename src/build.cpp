/*
 * Runs one site build and maps addresses to output paths. build_site makes a SiteBuild and scans
 * the content. It then runs each phase in a fixed order on that shared state, so a phase reads
 * what earlier ones stored there. It writes the output folder last unless only checking or stopped
 * by errors, then moves the result out. address_output_path resolves, decodes and checks an
 * address before naming a file, and the alias and address tables are built on it.
 */
#include "build.h"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "checks.h"
#include "debug.h"
#include "links.h"
#include "text.h"

namespace qel::build {

namespace fs = std::filesystem;

fs::path path_as_named(const fs::path& working_folder, const fs::path& typed) {
    fs::path target = working_folder / typed;
    std::error_code error;
    // If the link test fails it gives false, and the whole path is resolved. A link keeps its
    // name: "site/link" gives the canonical site folder joined with "link".
    if (target.has_parent_path() && target.has_filename() && fs::is_symlink(target, error)) {
        return paths::canonical_or_given(target.parent_path()) / target.filename();
    }
    return paths::canonical_or_given(target);
}

namespace {

std::set<std::string> draft_page_urls(const std::vector<PageRecord>& pages) {
    std::set<std::string> urls;
    for (const PageRecord& page : pages) {
        if (page.front.draft == true) urls.insert(page.url);
    }
    return urls;
}

}  // namespace

// Conversion and writing are both skipped once errors were reported, unless the caller goes on.
bool stopped_by_errors(const SiteBuild& site) {
    return site.diags.error_count > 0 && !site.options.keep_going;
}

BuildResult build_site(const Config& config, const BuildOptions& options, Diagnostics& diags) {
    SiteBuild site(config, options, diags);
    site.result.claims.output_dir = options.output_dir;
    site.result.scan = content::scan_content(config, diags, site.project_dotfiles);
    site.result.draft_files = content::draft_files(site.result.scan);
    // When drafts are built this map stays empty, so draft_of_output finds nothing and no draft's
    // file is left out.
    if (!options.drafts) site.draft_file_outputs = draft_file_outputs(site.result.scan, site.result.draft_files);
    site.settings_file = config.root / "qel.toml";
    site.root = paths::canonical_or_given(config.root);
    site.oldpublic_folder = paths::canonical_or_given(config.root / "oldpublic");
    debug::set_debug_enabled(options.preview);
    read_old_site(site);
    make_page_objects(site);
    // Taken from every scanned page, drafts included, before the page list is laid out.
    site.alias_outputs = alias_output_paths(site.result.scan.pages);
    lay_out_page_list(site);
    build_template_environment(site);
    prepare_pages(site);
    convert_images(site);
    publish_image_outputs(site);
    set_late_page_fields(site);
    site.draft_urls = draft_page_urls(site.result.scan.pages);
    render_pages(site);
    add_alias_pages(site);
    add_templated_copied_and_old_files(site);
    add_sitemap(site);
    check_finished_pages(site);
    enter_rendered_pages(site);
    // A check writes nothing and never marks the build failed. Otherwise, errors without
    // keep_going mark it failed and skip writing.
    if (!options.check_only) {
        if (stopped_by_errors(site)) {
            site.result.stats.failed = true;
        } else {
            write_outputs(site);
        }
    }
    site.result.stats.total_time = std::chrono::steady_clock::now() - site.started;
    return std::move(site.result);
}

std::map<std::string, std::size_t, std::less<>> draft_file_outputs(const ContentScan& scan,
                                                                   const std::map<std::string, std::size_t, std::less<>>& by_source) {
    std::map<std::string, std::size_t, std::less<>> outputs;
    auto add = [&](const std::string& source, const std::string& output) {
        // Only files whose source is a key of by_source are kept. If two files share an output
        // path, emplace keeps the first.
        if (auto draft = by_source.find(source); draft != by_source.end()) outputs.emplace(output, draft->second);
    };
    for (const TemplatedFile& file : scan.templated) add(file.source, file.output);
    for (const CopiedFile& file : scan.copied) add(file.source, file.output);
    return outputs;
}

const SharedPath* draft_of_output(const SiteBuild& site, std::string_view output_path) {
    const auto draft = site.draft_file_outputs.find(output_path);
    // The less<> comparator finds the string_view without a copy. The pointer refers into
    // scan.pages, so it holds only while that vector is not resized.
    return draft == site.draft_file_outputs.end() ? nullptr : &site.result.scan.pages[draft->second].file;
}

bool leave_out_draft_file(SiteBuild& site, const std::string& output_path) {
    const SharedPath* draft = draft_of_output(site, output_path);
    if (draft == nullptr) return false;
    site.result.stats.draft_files.emplace_back(output_path, *draft);
    return true;
}

// ---- Page table and output paths ----

namespace {

// Whether the decoded path names files as the path written does: no escape made a '/', a control
// character, bytes that are not UTF-8 or a "." or ".." folder (those written plainly are resolved).
bool names_files_as_written(std::string_view written, std::string_view decoded) {
    // A %2F decodes to an extra '/', so differing slash counts mean an escape made a folder:
    // "/a%2Fb" has one slash, its decoding two.
    if (std::ranges::count(written, '/') != std::ranges::count(decoded, '/') || links::has_control_character(decoded) ||
        !text::is_valid_utf8(decoded)) {
        return false;
    }
    // Because start can equal the size, a trailing empty segment is read too. min turns find's
    // npos into the end. For /a/%2e%2e/b, the decoded segment ".." refuses the path.
    for (std::size_t start = 0; start <= decoded.size();) {
        const std::size_t end = std::min(decoded.find('/', start), decoded.size());
        const std::string_view segment = decoded.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::variant<std::string, NoOutputPath> address_output_path(std::string_view base, std::string_view address) {
    address = text::trim(address);
    // A NUL would end the file name early, so the output would land on another output's path.
    if (links::has_control_character(address)) return NoOutputPath::OffSite;
    std::string resolved = links::resolve_link(base, address);
    // A result that is not a path from the site root, or that begins with "//" and so names a
    // host, is off-site.
    if (!resolved.starts_with('/') || resolved.starts_with("//")) return NoOutputPath::OffSite;
    const std::string_view written = links::split_url_suffix(resolved).path;
    const std::string decoded = checks::percent_decode_bytes(written);
    if (!names_files_as_written(written, decoded)) return NoOutputPath::BadEscape;
    std::string_view rest = decoded;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) return "index.html";
    if (rest.ends_with('/')) return std::string(rest) + "index.html";
    // With no '/' left, rfind gives npos, and npos + 1 wraps to 0, so the whole rest is the last
    // segment.
    std::string_view last_segment = rest.substr(rest.rfind('/') + 1);
    // A dot anywhere in the last segment marks a file. /img/a.png gives img/a.png, /about gives
    // about/index.html and /blog/ gives blog/index.html.
    if (last_segment.find('.') != std::string_view::npos) return std::string(rest);
    return std::string(rest) + "/index.html";
}

std::optional<std::string> page_output_path(std::string_view base, std::string_view address) {
    std::variant<std::string, NoOutputPath> output = address_output_path(base, address);
    if (auto* path = std::get_if<std::string>(&output)) return std::move(*path);
    return std::nullopt;
}

std::vector<std::string> served_output_paths(std::string_view decoded) {
    std::string_view relative = decoded;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    if (relative.empty()) return {"index.html"};
    // The trailing '/' is tested on decoded. "docs/" gives docs/index.html; "docs" gives docs,
    // then docs/index.html.
    if (decoded.ends_with('/')) return {::fmt::format("{}index.html", relative)};
    return {std::string(relative), ::fmt::format("{}/index.html", relative)};
}

std::optional<std::string> first_link_target(std::string_view base, const std::vector<std::string>& addresses,
                                             std::size_t& next) {
    while (next < addresses.size()) {
        // next moves past every address tried, those without an output path too, so a caller
        // looping on it meets each address once.
        if (auto output = page_output_path(base, addresses[next++])) return output;
    }
    return std::nullopt;
}

std::optional<std::string> strip_query_fragment(const std::vector<std::string>& addresses, std::size_t& next) {
    if (next >= addresses.size()) return std::nullopt;
    const std::string& address = addresses[next++];
    // With neither character present, substr keeps the whole address. "a?b#c" gives "a".
    return address.substr(0, address.find_first_of("?#"));
}

std::set<std::string> alias_output_paths(const std::vector<PageRecord>& pages) {
    std::set<std::string> outputs;
    for (const PageRecord& page : pages) {
        if (!page.front.aliases) continue;
        std::size_t next = 0;
        while (auto output = first_link_target(page.link_base, *page.front.aliases, next)) outputs.insert(*output);
    }
    return outputs;
}

std::map<std::string, std::size_t> address_map(const std::vector<PageRecord>& pages) {
    std::map<std::string, std::size_t> addresses;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const PageRecord& page = pages[index];
        // A url overwrites any earlier entry, but an alias never replaces one. A page whose url
        // matches an earlier page's alias therefore takes that address.
        addresses[page.url] = index;
        if (!page.front.aliases) continue;
        std::size_t next = 0;
        while (auto output = first_link_target(page.link_base, *page.front.aliases, next)) {
            addresses.try_emplace(links::output_address(*output), index);
        }
    }
    return addresses;
}

}  // namespace qel::build

namespace qel {

// started is taken here, so total_time includes the content scan.
SiteBuild::SiteBuild(const Config& config, const BuildOptions& options, Diagnostics& diags)
    : config(config),
      options(options),
      diags(diags),
      started(std::chrono::steady_clock::now()),
      project_dotfiles(paths::canonical_or_given(config.root), config.dotfiles) {}

}  // namespace qel
