// The copy of the Hugo site's built public/ that goes on being published: never a file of a page
// the import kept back. A public/ built with hugo -D, -F or -E holds such pages, their bundles'
// files, their aliases, and lists and feeds that name them.
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "hugo_addresses.h"
#include "hugo_import.h"
#include "paths.h"
#include "text.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// The folder of the old site's output that a page's files are below: posts/a/ for /posts/a/ and,
// with uglyURLs, for /posts/a.html.
std::string output_folder(std::string_view old_url) {
    std::string_view path = old_url;
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.ends_with(".html")) return ::fmt::format("{}/", path.substr(0, path.size() - 5));
    if (!path.empty() && !path.ends_with('/')) return ::fmt::format("{}/", path);
    return std::string(path);
}

// Hugo publishes the files of a page whose slug ends in white space (a block scalar's line break)
// in a folder without it: notes/a/ beside the page's notes/a-/. None for any other page.
std::optional<std::string> trimmed_slug_folder(const HugoPage& page, const HugoSite& site) {
    const std::string* slug = nonempty_text(lookup_ci(page.hugo_front_matter, "slug"));
    if (!slug) return std::nullopt;
    const std::string_view trimmed = text::trim_end(*slug);
    if (trimmed.size() == slug->size() || trimmed.empty()) return std::nullopt;
    const std::string folder = output_folder(page.old_url);
    // Cleaned as a segment of the path, where white space before the '/' is a '-'.
    const std::string written = clean_url_path(::fmt::format("{}/", *slug), site);
    if (!folder.ends_with(written)) return std::nullopt;
    return ::fmt::format("{}{}", std::string_view(folder).substr(0, folder.size() - written.size()),
                         clean_url_path(::fmt::format("{}/", trimmed), site));
}

struct OldPage {
    bool kept_back = false;
    bool list = false;
};

// Whether a file of the old site is one of a page's: its page, a page bundle's files, and for a
// section or the front page its own outputs and pages of its list, beside the site's own files.
bool is_page_file(const OldPage& page, std::string_view rest) {
    if (!page.list) return true;
    return rest.find('/') == std::string_view::npos || rest.starts_with("page/");
}

// The page of the old site whose folder holds the file nearest.
const OldPage* owning_page(const std::map<std::string, OldPage, std::less<>>& folders, std::string_view file, std::string_view& rest) {
    for (std::string_view folder = file;;) {
        const std::size_t slash = folder.rfind('/', folder.size() - (folder.ends_with('/') ? 2 : 1));
        folder = slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash + 1);
        if (const auto found = folders.find(folder); found != folders.end()) {
            rest = file.substr(folder.size());
            return &found->second;
        }
        if (folder.empty()) return nullptr;
    }
}

// Whether an old page's text names one of the addresses as a link would.
bool names_address(std::string_view text, std::span<const std::string> addresses) {
    for (const std::string& address : addresses) {
        for (std::size_t at = text.find(address); at != std::string_view::npos; at = text.find(address, at + 1)) {
            const std::size_t end = at + address.size();
            if (end == text.size() || std::string_view("\"'<#? \t\r\n").find(text[end]) != std::string_view::npos) return true;
        }
    }
    return false;
}

bool is_page_text(std::string_view file) {
    return file.ends_with(".html") || file.ends_with(".htm") || file.ends_with(".xml") || file.ends_with(".json");
}

// The addresses of the terms of Hugo's taxonomies (/tags/secret/) that only pages the import kept
// back have: Hugo made their pages when it built those pages.
std::set<std::string> kept_back_terms(std::span<const HugoPage> pages, const HugoSite& site) {
    std::set<std::string> published;
    std::set<std::string> kept_back;
    for (const HugoPage& page : pages) {
        for (const std::string& taxonomy : site.taxonomies) {
            const HugoValue* value = lookup_ci(page.hugo_front_matter, taxonomy);
            const auto terms = value ? value_string_list(*value) : std::nullopt;
            for (const std::string& term : terms.value_or(std::vector<std::string>{})) {
                const std::string segment = hugo_term_segment(term, site.lowercase_paths);
                if (segment.empty()) continue;
                const std::string address = ::fmt::format("{}/{}/{}{}", language_prefix(page, site), hugo_term_segment(taxonomy, site.lowercase_paths),
                                                          segment, ugly_in(site, taxonomy) ? ".html" : "/");
                (is_unpublished(page) ? kept_back : published).insert(address);
            }
        }
    }
    std::erase_if(kept_back, [&](const std::string& address) { return published.contains(address); });
    return kept_back;
}

}  // namespace

std::vector<std::string> kept_back_old_files(const fs::path& old_public, std::span<const std::string> files,
                                             std::span<const HugoPage> pages, const std::set<std::string>& site_files,
                                             const HugoSite& site) {
    std::map<std::string, OldPage, std::less<>> folders;
    std::set<std::string> kept_back;
    std::vector<std::string> kept_back_addresses;
    std::set<std::string> published_outputs;
    for (const HugoPage& page : pages) {
        const bool back = is_unpublished(page);
        OldPage& old = folders[output_folder(page.old_url)];
        old.kept_back = old.kept_back || back;
        old.list = old.list || page.page_kind != HugoPageKind::page;
        if (!back) {
            published_outputs.insert(url_to_output_path(page.old_url));
            continue;
        }
        kept_back.insert(url_to_output_path(page.old_url));
        if (auto files = trimmed_slug_folder(page, site)) folders[*files].kept_back = true;
        for (const std::string& alias : page.page_aliases) kept_back.insert(url_to_output_path(alias));
        if (page.page_kind == HugoPageKind::page) {
            kept_back_addresses.push_back(page.old_url);
            std::ranges::copy(page.page_aliases, std::back_inserter(kept_back_addresses));
        }
    }
    for (const std::string& term : kept_back_terms(pages, site)) {
        folders[output_folder(term)] = OldPage{true, true};
        kept_back.insert(url_to_output_path(term));
        kept_back_addresses.push_back(term);
    }
    std::vector<std::string> left_out;
    for (const std::string& file : files) {
        std::string_view rest;
        const OldPage* owner = owning_page(folders, file, rest);
        const bool of_page = kept_back.contains(file) && !published_outputs.contains(file);
        const bool below_page = owner && owner->kept_back && is_page_file(*owner, rest) && !site_files.contains(file);
        if (of_page || below_page) left_out.push_back(file);
    }
    // Such files in the old site show it was built with them, so its lists and feeds may name them.
    if (left_out.empty()) return left_out;
    const std::set<std::string> already(left_out.begin(), left_out.end());
    for (const std::string& file : files) {
        if (already.contains(file) || !is_page_text(file)) continue;
        const auto text = paths::read_file(old_public / file);
        if (const auto* read = std::get_if<std::string>(&text); read && names_address(*read, kept_back_addresses)) left_out.push_back(file);
    }
    std::ranges::sort(left_out);
    return left_out;
}

}  // namespace qel::hugo
