// The addresses Hugo gave the pages of tags, and which of them the new site keeps: a tag's page
// here is named by its slug (its own characters when it has no letter or digit), Hugo's by the
// tag's letters, digits and a few marks, so some tags move or have none.
#include <map>
#include <set>

#include <fmt/format.h>

#include "hugo.h"
#include "hugo_addresses.h"
#include "hugo_import.h"
#include "text.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// The page of a tag in the new site: the tags page's value page of its segment.
std::string new_tag_address(std::string_view segment) { return ::fmt::format("/{}/{}/", TAGS_FOLDER, segment); }

}  // namespace

std::string hugo_term_segment(std::string_view term, bool lower_case) { return sanitized_path(term, lower_case, false); }

std::vector<std::string> tag_address_lines(std::span<const HugoPage> pages, const HugoSite& site, const fs::path& output,
                                           std::span<const std::string> hugo_published) {
    const std::set<std::string_view> by_hugo(hugo_published.begin(), hugo_published.end());
    // Hugo's address of each tag, with the tag as first written and whether a page of the main
    // language (whose tags alone get pages here) carries it.
    struct HugoTag {
        std::string text;
        bool on_main_version = false;
    };
    std::map<std::string, HugoTag> tags;
    for (const HugoPage& page : pages) {
        const HugoValue* value = lookup_ci(page.hugo_front_matter, "tags");
        const auto texts = value ? value_string_list(*value) : std::nullopt;
        if (!texts || is_unpublished(page)) continue;
        const bool main_version = !page.file_lang || page.language_place == LanguagePlace::main_file;
        for (const std::string& text : *texts) {
            const std::string segment = hugo_term_segment(text, site.lowercase_paths);
            if (segment.empty()) continue;
            const std::string address = ::fmt::format("{}/{}/{}{}", language_prefix(page, site), TAGS_FOLDER, segment,
                                                      ugly_in(site, TAGS_FOLDER) ? ".html" : "/");
            HugoTag& tag = tags.try_emplace(address, HugoTag{text, false}).first->second;
            tag.on_main_version = tag.on_main_version || main_version;
        }
    }
    std::vector<std::string> lines;
    for (const auto& [address, tag] : tags) {
        if (is_published(output, address) || (!by_hugo.empty() && !by_hugo.contains(address))) continue;
        const std::string segment = text::address_segment(tag.text);
        if (segment.empty()) {
            lines.push_back(::fmt::format("{}: no page, as no address can be made of '{}'", address, tag.text));
        } else if (is_published(output, new_tag_address(segment))) {
            lines.push_back(::fmt::format("{}: '{}' is at {}{}", address, tag.text, new_tag_address(segment),
                                          tag.on_main_version ? "" : " (the main language's pages alone)"));
        } else if (!tag.on_main_version) {
            lines.push_back(::fmt::format("{}: no page, as only pages of other languages have '{}'", address, tag.text));
        } else {
            lines.push_back(::fmt::format("{}: no page for '{}'", address, tag.text));
        }
    }
    return lines;
}

}  // namespace qel::hugo
