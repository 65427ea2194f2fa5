#pragma once
// How a front matter key reaches a page as Hugo 0.111 sets it: the page's own key, else what the
// cascades of the sections above it and of the site give it, each narrowed by its `_target`.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hugo.h"
#include "hugo_glob.h"

namespace qel::hugo {

// What a cascade's _target narrows it to, as Hugo decodes one: each a glob in lower case, or
// empty for any. Two cascades with the same target are one for Hugo.
struct CascadeTarget {
    std::string path, kind, lang, environment;
    auto operator<=>(const CascadeTarget&) const = default;
};

// One table of a cascade: what it sets, and the pages its target takes in.
struct CascadeItem {
    const HugoValue* table = nullptr;
    CascadeTarget target = {};
    // Why Hugo's reading of the target can't be followed: its build stops at it.
    std::optional<std::string> doubt = {};
    // Written as one table, not as a list: Hugo reads no target and lower-cases its keys.
    bool whole = false;
};

// One front matter key as Hugo reads it for a page.
struct Setting {
    const HugoEntry* entry = nullptr;
    // The section whose cascade gave it; none for the page's own key.
    const HugoPage* cascaded_from = nullptr;
    // Other entries that Hugo may take instead of `entry`: other spellings of the key, or what
    // cascades with other targets set.
    std::vector<const HugoEntry*> others = {};
    // The site's cascade gave it.
    bool from_site = false;
    // Why Hugo's reading can't be told although every entry reads: a cascade whose target Hugo's
    // build stops at, or whose glob matches at random.
    std::optional<std::string> doubt = {};

    const std::string* text() const { return entry ? nonempty_text(&entry->second) : nullptr; }
    bool is_own() const { return entry && !cascaded_from && !from_site; }

    // `entry` and the others.
    std::vector<const HugoEntry*> spellings() const {
        std::vector<const HugoEntry*> all{entry};
        all.insert(all.end(), others.begin(), others.end());
        return all;
    }

    // What `read` gives for the entry Hugo takes; none when it gives none for one of the entries
    // Hugo may take, or they differ.
    template <class Read>
    auto read_as_hugo(Read read) const -> decltype(read(entry->second)) {
        if (doubt) return {};
        return agreed_reading(spellings(), read);
    }

    // The setting as a flag (false when it is missing); none when Hugo's reading can't be told.
    std::optional<bool> flag() const { return entry ? read_as_hugo(hugo_flag) : false; }

    // Why Hugo's reading of the setting can't be told.
    template <class Read>
    std::string unreadable(Read read) const {
        if (doubt) return *doubt;
        for (const HugoEntry* other : others) {
            if (read(other->second) && read(other->second) != read(entry->second)) {
                if (other->first != entry->first) {
                    return ::fmt::format("{} and {} disagree, and Hugo takes either", entry->first, other->first);
                }
                return ::fmt::format("{} = {} and {} = {} disagree, and Hugo takes either", entry->first,
                                     value_to_toml_text(entry->second), other->first, value_to_toml_text(other->second));
            }
        }
        const std::vector<const HugoEntry*> all = spellings();
        const HugoEntry* unread = *std::ranges::find_if(all, [&](const HugoEntry* one) { return !read(one->second); });
        return ::fmt::format("{} = {} can't be read as Hugo reads it", unread->first, value_to_toml_text(unread->second));
    }
};

// The site and its sections, by folder and language, with their cascades read.
struct PageTree {
    const HugoSite& site;
    // (section folder, language) to the section's page; the front page is the folder "".
    std::map<std::pair<std::string, std::string>, const HugoPage*> sections;
    // The cascade of each section that has one.
    std::map<const HugoPage*, std::vector<CascadeItem>> cascades;
    // The site's cascade for each language that has one: the language's own, or the site's.
    std::map<std::string, std::vector<CascadeItem>, std::less<>> site_cascades = {};
    // The front page and the top-level sections that have no file: Hugo makes them all the same,
    // and the cascades above reach them. Their source path is their folder.
    std::deque<HugoPage> made_sections = {};
    // Of those, the section Hugo files the ordinary pages of a taxonomy's folder in (content/tags/
    // plain.md), by folder and language: the taxonomy's own page and its terms are no sections of
    // theirs.
    std::map<std::pair<std::string, std::string>, const HugoPage*> pages_sections = {};

    bool is_made(const HugoPage& page) const {
        return std::ranges::any_of(made_sections, [&](const HugoPage& made) { return &made == &page; });
    }
    bool is_pages_section(const HugoPage& page) const {
        return std::ranges::any_of(pages_sections, [&](const auto& entry) { return entry.second == &page; });
    }
    // Hugo's kind of a page of the tree (hugo_kind), a section of a taxonomy's pages included.
    std::string_view kind(const HugoPage& page) const;
};

// A value as Hugo's weak decoding gives it as text: "1" or "0" for a boolean, the number for a
// number, the empty text for null; none for a list, a table or a date, at which it stops.
std::optional<std::string> weak_text(const HugoValue& value);
// The tables of a cascade as Hugo 0.111 reads them: a list of tables, each narrowed by its
// `_target`, or one table that applies everywhere below, its `_target` read as any other key.
std::vector<CascadeItem> cascade_items(const HugoValue& cascade);
// Each language has a tree of sections of its own: a file without a language is of the default one.
std::string page_language(const HugoSite& site, const HugoPage& page);
PageTree make_page_tree(const HugoSite& site, std::span<const HugoPage> pages);
// Whether a top folder of content/ holds one of the taxonomies of the page's language.
bool is_taxonomy_folder(const HugoSite& site, const HugoPage& page, std::string_view top);
// Hugo's kind of a page: home, section, taxonomy, term or page.
std::string_view hugo_kind(const HugoSite& site, const HugoPage& page);
// The section pages a page inherits from, nearest first; a section's own cascade applies to itself.
std::vector<const HugoPage*> section_chain(const PageTree& tree, const HugoPage& page);
// How Hugo finds a key among what a cascade written as a list sets, whose keys it doesn't lower-case:
// by its name in any case, or in lower case alone, as for dates and _build.
enum class CascadeKey { any_case, lower_case };
// The key as Hugo sets it for the page; no entry when nothing sets it.
Setting setting(const PageTree& tree, const HugoPage& page, std::span<const HugoPage* const> chain, std::string_view lower_key,
                CascadeKey cascade_key = CascadeKey::any_case);

}  // namespace qel::hugo
