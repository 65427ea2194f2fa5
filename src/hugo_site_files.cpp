#include "hugo_site_files.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_addresses.h"
#include "hugo_bundles.h"
#include "hugo_cascade.h"
#include "hugo_settings.h"

namespace qel::hugo {

namespace {

bool kind_disabled(const HugoSite& site, std::string_view kind) {
    return std::ranges::find(site.disabled_kinds, kind) != site.disabled_kinds.end();
}

// Whether Hugo wrote a feed for the lists of a kind: RSS is on, and the kind's outputs name it or
// are Hugo's own.
bool writes_feed(const HugoSite& site, std::string_view kind) {
    // Hugo 0.111 matches the kinds as written: only "RSS" turns feeds off.
    if (kind_disabled(site, "RSS") || kind_disabled(site, kind)) return false;
    const auto formats = site.kind_outputs.find(std::string(kind));
    return formats == site.kind_outputs.end() || formats->second.empty() || std::ranges::find(formats->second, "rss") != formats->second.end();
}

// Whether Hugo wrote the HTML page of a list of a kind: its outputs name HTML, are Hugo's own, or
// are left with none once RSS is off, when Hugo falls back to HTML.
bool writes_html(const HugoSite& site, std::string_view kind) {
    if (kind_disabled(site, kind)) return false;
    const auto found = site.kind_outputs.find(std::string(kind));
    if (found == site.kind_outputs.end()) return true;
    std::vector<std::string> formats = found->second;
    if (kind_disabled(site, "RSS")) std::erase(formats, "rss");
    return formats.empty() || std::ranges::find(formats, "html") != formats.end();
}

// The feed of a list at `address`: index.xml in its folder, also for a list Hugo wrote as a .html
// file by uglyURLs; none for one whose own url names a .html file, which Hugo gave no feed.
std::optional<std::string> feed_of(std::string_view address, bool from_url) {
    if (address.ends_with('/')) return ::fmt::format("{}index.xml", address);
    if (!address.ends_with(".html") || from_url) return std::nullopt;
    return ::fmt::format("{}/index.xml", address.substr(0, address.size() - 5));
}

// Each language Hugo published, with the folder of its pages: the default language's first.
struct PublishedLanguage {
    std::string language;
    std::string prefix;
};

std::vector<PublishedLanguage> published_languages(const HugoSite& site) {
    std::vector<PublishedLanguage> languages{
        {site.default_language, site.default_language_in_subdir ? "/" + site.default_language : std::string()}};
    for (const std::string& language : site.site_languages) {
        const bool off = std::ranges::find(site.disabled_languages, language, &std::pair<std::string, std::string>::first) !=
                         site.disabled_languages.end();
        if (language != site.default_language && !off) languages.push_back({language, "/" + language});
    }
    return languages;
}

// The settings Hugo wrote a language's pages with: its own address settings and disableKinds.
HugoSite language_output_site(const HugoSite& site, std::string_view language) {
    HugoSite own = language_site(site, language);
    own.disabled_kinds = *publication_rules(site, language).disabled_kinds;
    return own;
}

// The taxonomies whose own list page Hugo kept back, by language: Hugo wrote nothing of such a
// taxonomy in that language.
std::set<std::pair<std::string, std::string>> kept_back_taxonomies(std::span<const HugoPage> pages, const HugoSite& site) {
    std::set<std::pair<std::string, std::string>> kept_back;
    for (const HugoPage& page : pages) {
        if (top_list_kept_back_by_hugo(page)) {
            kept_back.emplace(page_language(site, page), htmlscan::ascii_lowercase(page.section_folder));
        }
    }
    return kept_back;
}

// The top folders of the ordinary pages Hugo built, by language.
std::set<std::pair<std::string, std::string>> folders_of_built_pages(std::span<const HugoPage> pages, const HugoSite& site) {
    std::set<std::pair<std::string, std::string>> folders;
    for (const HugoPage& page : pages) {
        if (page.page_kind == HugoPageKind::page && page.decision.in_hugo_tree()) {
            folders.emplace(page_language(site, page), htmlscan::ascii_lowercase(page.section_folder.substr(0, page.section_folder.find('/'))));
        }
    }
    return folders;
}

// The list of each taxonomy in each language, with its feed. Where Hugo kept back the taxonomy's
// own page, it wrote there the section of the ordinary pages filed in its folder, if it has any.
void add_taxonomy_lists(std::span<const HugoPage> pages, const HugoSite& site, std::span<const PublishedLanguage> languages,
                        std::set<std::string>& addresses) {
    const auto kept_back = kept_back_taxonomies(pages, site);
    const auto pages_sections = taxonomies_written_as_sections(pages, site);
    for (const PublishedLanguage& language : languages) {
        const HugoSite own = language_output_site(site, language.language);
        for (const std::string& taxonomy : own.taxonomies) {
            const std::pair<std::string, std::string> key{language.language, htmlscan::ascii_lowercase(taxonomy)};
            const bool pages_section = pages_sections.contains(key);
            const std::string_view kind = pages_section ? "section" : "taxonomy";
            if ((!pages_section && kept_back.contains(key)) || kind_disabled(own, kind)) continue;
            const std::string address = language.prefix + written_address(taxonomy, ugly_in(own, taxonomy), own);
            addresses.insert(address);
            if (const auto feed = feed_of(address, false); feed && writes_feed(own, kind)) addresses.insert(*feed);
        }
    }
}

// The page of each term that a page Hugo built carries, in the page's language, with its feed.
void add_term_pages(std::span<const HugoPage> pages, const HugoSite& site, std::set<std::string>& addresses) {
    std::map<std::string, HugoSite, std::less<>> language_sites;
    const auto kept_back = kept_back_taxonomies(pages, site);
    for (const HugoPage& page : pages) {
        if (!terms_built_by_hugo(page) || language_disabled(page, site)) continue;
        const std::string language = page_language(site, page);
        auto own = language_sites.find(language);
        if (own == language_sites.end()) own = language_sites.emplace(language, language_output_site(site, language)).first;
        for (const std::string& taxonomy : own->second.taxonomies) {
            if (kept_back.contains({language, htmlscan::ascii_lowercase(taxonomy)})) continue;
            for (const std::string& term : page_terms(page, taxonomy)) {
                const std::string segment = hugo_term_segment(term, site.lowercase_paths);
                if (segment.empty()) continue;
                const std::string address = term_address(page, taxonomy, segment, site);
                if (writes_html(own->second, "term")) addresses.insert(address);
                if (const auto feed = feed_of(address, false); feed && writes_feed(own->second, "term")) addresses.insert(*feed);
            }
        }
    }
}

// One sitemap for the site, and with several languages one for each language, its own at /LANG/
// and the site's an index of them.
void add_sitemaps(const HugoSite& site, std::span<const PublishedLanguage> languages, std::set<std::string>& addresses) {
    if (kind_disabled(site, "sitemap") || site.language_hosts) return;
    addresses.insert("/sitemap.xml");
    if (!site.several_languages) return;
    for (const PublishedLanguage& language : languages) addresses.insert(::fmt::format("/{}/sitemap.xml", language.language));
}

}  // namespace

bool top_list_kept_back_by_hugo(const HugoPage& page) {
    const PageDecision& decision = page.decision;
    return page.page_kind == HugoPageKind::list_page && page.section_folder.find('/') == std::string::npos &&
           decision.hugo == HugoFate::kept_back && decision.certainty == Certainty::sure && !decision.doubt;
}

void drop_trees_of_kept_back_front_pages(std::set<std::string>& addresses, std::span<const HugoPage> pages, const HugoSite& site) {
    const std::vector<PublishedLanguage> languages = published_languages(site);
    const auto in_other_language = [&](std::string_view address, std::string_view own) {
        return std::ranges::any_of(languages, [&](const PublishedLanguage& other) {
            return other.language != own && !other.prefix.empty() && address.starts_with(other.prefix + "/");
        });
    };
    for (const HugoPage& page : pages) {
        const PageDecision& decision = page.decision;
        if (page.page_kind != HugoPageKind::home || !decision.keeps_back_below || decision.hugo != HugoFate::kept_back ||
            decision.certainty != Certainty::sure || decision.doubt) {
            continue;
        }
        const std::string language = page_language(site, page);
        const auto own = std::ranges::find(languages, language, &PublishedLanguage::language);
        if (own == languages.end()) continue;
        std::erase_if(addresses, [&](const std::string& address) {
            const bool in_tree = own->prefix.empty() ? !in_other_language(address, language) : address.starts_with(own->prefix + "/");
            return in_tree && address != own->prefix + "/sitemap.xml" && address != "/sitemap.xml";
        });
    }
}

std::set<std::pair<std::string, std::string>> taxonomies_written_as_sections(std::span<const HugoPage> pages, const HugoSite& site) {
    const auto pages_folders = folders_of_built_pages(pages, site);
    std::set<std::pair<std::string, std::string>> written;
    for (const auto& key : kept_back_taxonomies(pages, site)) {
        if (pages_folders.contains(key) && !kind_disabled(language_output_site(site, key.first), "section")) written.insert(key);
    }
    return written;
}

std::vector<std::string> site_file_addresses(std::span<const HugoPage> pages, const HugoSite& site, std::span<const std::string> lists) {
    const std::vector<PublishedLanguage> languages = published_languages(site);
    std::set<std::string> addresses;
    std::set<std::string, std::less<>> homes;
    for (const PublishedLanguage& language : languages) homes.insert(language.prefix + "/");
    for (const std::string& list : lists) {
        const std::optional<std::string> feed = feed_of(list, false);
        if (feed && writes_feed(site, homes.contains(list) ? "home" : "section")) addresses.insert(*feed);
    }
    for (const HugoPage& page : pages) {
        if (page.page_kind == HugoPageKind::page || is_unpublished(page) || language_disabled(page, site)) continue;
        const bool from_url = nonempty_text(lookup_ci(page.hugo_front_matter, "url")) != nullptr;
        const std::optional<std::string> feed = feed_of(page.old_url, from_url);
        if (feed && writes_feed(language_site(site, page.file_lang.value_or(site.default_language)), hugo_kind(site, page))) {
            addresses.insert(*feed);
        }
    }
    add_taxonomy_lists(pages, site, languages, addresses);
    add_term_pages(pages, site, addresses);
    add_sitemaps(site, languages, addresses);
    return {addresses.begin(), addresses.end()};
}

std::string files_folder_address(const HugoPage& page) {
    const std::string& address = page.files_url.value_or(page.old_url);
    if (address.ends_with('/')) return address;
    if (address.ends_with(".html") && !nonempty_text(lookup_ci(page.hugo_front_matter, "url"))) {
        return address.substr(0, address.size() - 5) + "/";
    }
    return address.substr(0, address.rfind('/') + 1);
}

std::vector<PublishedFile> bundle_file_addresses(std::span<const HugoPage> pages, const std::map<std::string, std::vector<std::string>>& bundle_files,
                                               std::span<const std::string> loose_files, const HugoSite& site,
                                               std::span<const HugoPage> unconverted, PublishedBy by, std::span<const HugoPage> unread) {
    // The versions of each page bundle, and of each section, with their files.
    struct Bundle {
        std::vector<const HugoPage*> versions;
        std::vector<std::string> files;
    };
    std::map<std::string, Bundle> bundles;
    std::map<std::string, Bundle> sections;
    for (const HugoPage& page : pages) {
        if (page.bundle_folder && bundle_files.contains(*page.bundle_folder)) {
            Bundle& bundle = bundles[*page.bundle_folder];
            bundle.versions.push_back(&page);
            bundle.files = bundle_files.at(*page.bundle_folder);
        } else if (page.page_kind != HugoPageKind::page) {
            sections[page.section_folder].versions.push_back(&page);
        }
    }
    for (const HugoPage& page : unconverted) {
        if (page.page_kind != HugoPageKind::page) sections[page.section_folder].versions.push_back(&page);
    }
    const SectionLanguages languages = section_languages({pages, unconverted, unread}, site);
    const bool whole_content_bundle = makes_whole_content_bundle(pages, site);
    std::set<PublishedFile> published;
    for (const std::string& path : loose_files) {
        const std::optional<std::string> section = files_section(languages, path, site, whole_content_bundle);
        if (auto found = section ? sections.find(*section) : sections.end(); found != sections.end()) {
            found->second.files.push_back(path.substr(section->empty() ? 0 : section->size() + 1));
        } else {
            published.insert({"/" + loose_file_path(path, site), path});
        }
    }
    for (const auto* group : {&bundles, &sections}) {
        for (const auto& [folder, bundle] : *group) {
            const std::vector<std::vector<std::string>> of_versions = files_of_versions(bundle.versions, bundle.files, site, by);
            for (std::size_t version = 0; version < bundle.versions.size(); ++version) {
                const std::string below = files_folder_address(*bundle.versions[version]);
                for (const std::string& file : of_versions[version]) {
                    published.insert({below + file, folder.empty() ? file : ::fmt::format("{}/{}", folder, file)});
                }
            }
        }
    }
    return {published.begin(), published.end()};
}

}  // namespace qel::hugo
