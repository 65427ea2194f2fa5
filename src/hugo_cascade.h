#pragma once
// How a front matter key reaches a page as Hugo 0.111 sets it: the page's own key, else the
// cascade of the nearest section above it that targets the page, else the site's cascade.

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hugo.h"

namespace qel::hugo {

// One front matter key as Hugo reads it for a page.
struct Setting {
    const HugoEntry* entry = nullptr;
    // The section whose cascade gave it; none for the page's own key.
    const HugoPage* cascaded_from = nullptr;
    // Other spellings of the key that Hugo may take instead of `entry`.
    std::vector<const HugoEntry*> others = {};
    // The site's cascade gave it.
    bool from_site = false;

    const std::string* text() const { return entry ? nonempty_text(&entry->second) : nullptr; }
    bool is_own() const { return entry && !cascaded_from && !from_site; }

    // `entry` and its other spellings.
    std::vector<const HugoEntry*> spellings() const {
        std::vector<const HugoEntry*> all{entry};
        all.insert(all.end(), others.begin(), others.end());
        return all;
    }

    // What `read` gives for the entry Hugo takes; none when it gives none for one of the spellings
    // Hugo may take, or they differ.
    template <class Read>
    auto read_as_hugo(Read read) const { return agreed_reading(spellings(), read); }

    // The setting as a flag (false when it is missing); none when Hugo's reading can't be told.
    std::optional<bool> flag() const { return entry ? read_as_hugo(hugo_flag) : false; }

    // Why Hugo's reading of the setting can't be told.
    template <class Read>
    std::string unreadable(Read read) const {
        for (const HugoEntry* spelling : others) {
            if (read(spelling->second) && read(spelling->second) != read(entry->second)) {
                return ::fmt::format("{} and {} disagree, and Hugo takes either", entry->first, spelling->first);
            }
        }
        const std::vector<const HugoEntry*> all = spellings();
        const HugoEntry* unread = *std::ranges::find_if(all, [&](const HugoEntry* one) { return !read(one->second); });
        return ::fmt::format("{} = {} can't be read as Hugo reads it", unread->first, value_to_toml_text(unread->second));
    }
};

// The site and its sections, by folder and language.
struct PageTree {
    const HugoSite& site;
    // (section folder, language) to the section's page; the front page is the folder "".
    std::map<std::pair<std::string, std::string>, const HugoPage*> sections;
};

// Each language has a tree of sections of its own: a file without a language is of the default one.
std::string page_language(const HugoSite& site, const HugoPage& page);
PageTree make_page_tree(const HugoSite& site, std::span<const HugoPage> pages);
// Hugo's kind of a page: home, section or page.
std::string_view kind_name(HugoPageKind kind);
// The section pages a page inherits from, nearest first; a section's own cascade applies to itself.
std::vector<const HugoPage*> section_chain(const PageTree& context, const HugoPage& page);
// The key as Hugo sets it for the page; no entry when nothing sets it.
Setting setting(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain, std::string_view lower_key);

}  // namespace qel::hugo
