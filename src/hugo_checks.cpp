// The check build of the new project and the old addresses it is held against.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "build.h"
#include "checks.h"
#include "codes.h"
#include "hugo_addresses.h"
#include "hugo_import.h"
#include "hugo_site_files.h"

namespace qel::hugo {

namespace fs = std::filesystem;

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

namespace {

// The address a browser following an alias asks for. Hugo wrote an alias into a folder unless it
// ends in .html (/notes/old.v1/index.html), '#' and all (/notes/a#top/index.html), but a link to
// /notes/a#top leaves its `#` part in the browser and asks for /notes/a, which a server answers
// with the folder of that name.
std::string alias_link_address(const std::string& alias, bool ugly_urls) {
    const std::size_t cut = alias.find('#');
    if (cut == std::string::npos) return alias_address(alias, "/", ugly_urls);
    std::string asked = absolute_url_path(alias.substr(0, cut));
    if (!asked.ends_with('/') && !asked.ends_with(".html")) asked += '/';
    return asked;
}

}  // namespace

std::pair<std::vector<std::string>, bool> scan_old_public(const fs::path& hugo_folder, std::span<const HugoPage> pages,
                                                          const HugoSite& site) {
    if (const std::optional<fs::path> old = old_public_folder(hugo_folder).folder) {
        std::vector<std::string> addresses;
        // Links in it are followed only inside it: Hugo writes none, and one out of it is no file it published.
        for (const std::string& path : sorted_walk(*old, *old)) {
            const bool index = path == "index.html" || path.ends_with("/index.html");
            addresses.push_back(::fmt::format("/{}", index ? path.substr(0, path.size() - 10) : path));
        }
        return {std::move(addresses), true};
    }
    const std::vector<std::string> lists = list_addresses(pages, site);
    std::set<std::string> addresses(lists.begin(), lists.end());
    for (std::string& address : site_file_addresses(pages, site, lists)) addresses.insert(std::move(address));
    drop_trees_of_kept_back_front_pages(addresses, pages, site);
    for (const HugoPage& page : pages) {
        if (is_unpublished(page)) continue;
        addresses.insert(page.old_url);
        const HugoValue* aliases = lookup_ci(page.hugo_front_matter, "aliases");
        for (const std::string& alias : (aliases ? value_string_list(*aliases) : std::nullopt).value_or(std::vector<std::string>{})) {
            if (alias.starts_with('/')) addresses.insert(alias_link_address(alias, site.ugly_urls));
        }
    }
    return {std::vector<std::string>(addresses.begin(), addresses.end()), false};
}

namespace {

// The address of a link the build found going nowhere, as its finding names it.
std::optional<std::string_view> link_going_nowhere(const Diagnostic& finding) {
    constexpr std::string_view before = "link to ";
    constexpr std::string_view after = " goes nowhere";
    const std::string_view message = finding.message;
    if (finding.code != 5001 || !message.starts_with(before) || !message.ends_with(after)) return std::nullopt;
    return message.substr(before.size(), message.size() - before.size() - after.size());
}

// Every draft of the new project is a page the import kept back.
bool is_kept_back_link(const Diagnostic& finding, const std::set<std::string>& left_out) {
    if (finding.code == 5003) return true;
    constexpr std::string_view draft_file = ": it is a file of a draft, which is not published (";
    if (finding.code == 5001 && finding.message.find(draft_file) != std::string::npos) return true;
    const std::optional<std::string_view> address = link_going_nowhere(finding);
    return address && left_out.contains(url_to_output_path(checks::percent_decode_path(*address)));
}

}  // namespace

std::variant<CheckBuild, Diagnostic> build_check(const fs::path& project, const fs::path& output, const std::set<std::string>& left_out) {
    CheckBuild check;
    Diagnostics holding;
    holding.quiet = true;
    holding.held.emplace();
    const std::optional<Config> config = config::load_config(project, holding);
    if (config) {
        if (auto failure = create_folders(output)) return std::move(*failure);
        BuildOptions options;
        options.output_dir = output;
        options.keep_going = true;
        check.draft_files = build::build_site(*config, options, holding).stats.draft_files;
    }
    check.diagnostics.quiet = true;
    for (Diagnostic& finding : *holding.held) {
        // A plain qel build fails on an error whatever made it, so the import counts it.
        if (finding.level != LEVEL_ERROR && is_kept_back_link(finding, left_out)) {
            check.kept_back_links.push_back(codes::render_diagnostic(finding, finding.level));
        } else {
            diag::push_diagnostic(check.diagnostics, std::move(finding));
        }
    }
    return check;
}

}  // namespace qel::hugo
