// The addresses Hugo gave the pages of tags, and which of them the new site keeps: a tag's page
// here is named by its slug (its own characters when it has no letter or digit), Hugo's by the
// tag's letters, digits and a few marks, so some tags move or have none.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo.h"
#include "hugo_addresses.h"
#include "hugo_cascade.h"
#include "hugo_import.h"
#include "hugo_settings.h"
#include "text.h"

namespace qel::hugo {

namespace fs = std::filesystem;

namespace {

// The page of a tag in the new site: the tags page's value page of its segment.
std::string new_tag_address(std::string_view segment) { return ::fmt::format("/{}/{}/", TAGS_FOLDER, segment); }

// The terms a value of tags gives as Hugo reads it: a text is one term, a list's scalars are
// terms; null, an empty text and anything else give none.
std::optional<std::vector<std::string>> hugo_terms(const HugoValue& value) {
    if (const std::string* text = std::get_if<std::string>(&value.node)) {
        return text->empty() ? std::vector<std::string>{} : std::vector<std::string>{*text};
    }
    return value_string_list(value).value_or(std::vector<std::string>{});
}

// Where Hugo's content tree keeps the page, sorting as the tree walks: a term takes the spelling
// of the first page in this order that has it.
std::string tree_key(const HugoPage& page, std::span<const HugoPage* const> chain) {
    if (page.page_kind != HugoPageKind::page) {
        return page.section_folder.empty() ? "/" : htmlscan::ascii_lowercase(::fmt::format("/{}/", page.section_folder));
    }
    const std::string section = chain.empty() ? std::string() : chain.front()->section_folder;
    std::string path = page.bundle_folder ? *page.bundle_folder : page.source_path.substr(0, page.source_path.rfind('.'));
    if (!section.empty() && path.starts_with(section + "/")) path.erase(0, section.size() + 1);
    return htmlscan::ascii_lowercase(::fmt::format("/{}{}__hb_{}__hl_", section, section.empty() ? "" : "/", path));
}

// Whether the page is in Hugo's content tree, where its terms count: Hugo built it, if not
// always its page.
bool in_hugo_tree(const HugoPage& page) { return page.decision.in_hugo_tree(); }

// Whether Hugo had the page in its tree in some builds, or the import can't tell whether it did.
bool maybe_in_hugo_tree(const HugoPage& page) {
    return !in_hugo_tree(page) && (page.decision.doubt || page.decision.certainty != Certainty::sure);
}

// The address of Hugo's page of a tag: its spelling's segment in the page's language.
std::string hugo_tag_address(const HugoPage& page, std::string_view segment, const HugoSite& site) {
    return term_address(page, TAGS_FOLDER, segment, site);
}

// Gives each term the spelling Hugo shows for it: the first in its tree's order among the pages
// of the language that spell it in ways that make one address. Where a page the import can't tell
// Hugo built comes first with another spelling, Hugo showed either: a line names both.
std::vector<std::string> spell_terms_as_hugo(std::vector<HugoPage>& pages, const HugoSite& site, const std::vector<std::string>& keys) {
    std::vector<std::size_t> order(pages.size());
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    using TermKey = std::pair<std::string, std::string>;
    std::map<TermKey, std::string> spellings;
    std::map<TermKey, std::pair<std::string, const HugoPage*>> unsure_spellings;
    for (std::size_t index : order) {
        const HugoPage& page = pages[index];
        const bool sure = in_hugo_tree(page);
        if (!sure && !maybe_in_hugo_tree(page)) continue;
        for (const std::string& tag : page.tags) {
            TermKey key{page_language(site, page), hugo_term_segment(tag, site.lowercase_paths)};
            if (sure) {
                spellings.try_emplace(std::move(key), tag);
            } else if (!spellings.contains(key)) {
                unsure_spellings.try_emplace(std::move(key), tag, &page);
            }
        }
    }
    for (HugoPage& page : pages) {
        for (std::string& tag : page.tags) {
            const auto found = spellings.find({page_language(site, page), hugo_term_segment(tag, site.lowercase_paths)});
            if (found != spellings.end()) tag = found->second;
        }
    }
    std::vector<std::string> lines;
    for (const auto& [key, unsure] : unsure_spellings) {
        const auto sure = spellings.find(key);
        if (sure == spellings.end() || sure->second == unsure.first) continue;
        lines.push_back(text::escape_controls(::fmt::format(
            "{}: Hugo titled this tag '{}' where it built {}, which the import can't tell, and '{}' where it didn't; the new site shows '{}'",
            hugo_tag_address(*unsure.second, key.second, site), unsure.first, unsure.second->source_path, sure->second, sure->second)));
    }
    return lines;
}

// The tags page of each language that Hugo surely kept back with what lies below it: it gave no
// page of that language a term.
std::map<std::string, const HugoPage*> kept_back_tags_pages(std::span<const HugoPage> pages, const HugoSite& site) {
    std::map<std::string, const HugoPage*> found;
    for (const HugoPage& page : pages) {
        const auto place = taxonomy_place(page, site);
        const PageDecision& decision = page.decision;
        if (place && place->taxonomy == TAGS_FOLDER && !place->term && decision.keeps_back_below && decision.hugo == HugoFate::kept_back &&
            !decision.doubt && decision.certainty == Certainty::sure) {
            found.emplace(page_language(site, page), &page);
        }
    }
    return found;
}

// The line on a tags page Hugo kept back, and with it the tags of `tagged` pages.
std::string kept_back_tags_line(const HugoPage& tags_page, std::size_t tagged, const HugoSite& site) {
    const std::string language = site.several_languages ? ::fmt::format(" of language {}", page_language(site, tags_page)) : "";
    return text::escape_controls(::fmt::format("{}: Hugo did not publish it, so it gave no page{} a tag; the tags of {} are left out, kept as comments",
                                               shown_source(site, tags_page), language, counted(tagged, "page", "pages")));
}

// Whether the page is the page of a term of the tags.
bool is_tag_term_page(const HugoPage& page, const HugoSite& site) {
    const auto place = taxonomy_place(page, site);
    return place && place->taxonomy == TAGS_FOLDER && place->term;
}

// The term of a term page: its folder's name.
std::string term_of(const HugoPage& term_page) { return term_page.section_folder.substr(term_page.section_folder.rfind('/') + 1); }

// Whether Hugo left the page out of its tree in some builds, or the import can't tell whether it
// did; Hugo surely built a page it raced another for a file.
bool maybe_out_of_hugo_tree(const HugoPage& page) {
    const PageDecision& decision = page.decision;
    return !decision.in_hugo_tree() && (decision.doubt || decision.certainty == Certainty::unsure);
}

// The line on a term page Hugo didn't build, or may not have built, whose term it took off the
// `tagged` pages then: the new site leaves the term out either way, keeping back what it can't tell.
std::string dropped_term_line(const HugoPage& term_page, std::size_t tagged, const HugoSite& site) {
    const std::string_view built = maybe_out_of_hugo_tree(term_page) ? "the import can't tell whether Hugo built it; where it didn't,"
                                                                     : "Hugo did not build it, so";
    return text::escape_controls(::fmt::format("{}: {} it took the tag '{}' off the pages that have it; it is left out of the tags of {}",
                                               shown_source(site, term_page), built, term_of(term_page),
                                               counted(tagged, "page", "pages")));
}

// The terms of the tags, by language and Hugo's segment, whose own page Hugo left out of its tree
// (a draft, expired, dated later) surely or maybe, with that page: Hugo drops the term with it, so
// no page has it.
std::map<std::pair<std::string, std::string>, const HugoPage*> terms_out_of_hugo_tree(std::span<const HugoPage> pages, const HugoSite& site) {
    std::map<std::pair<std::string, std::string>, const HugoPage*> found;
    for (const HugoPage& page : pages) {
        const PageDecision& decision = page.decision;
        const bool surely_out = !decision.in_hugo_tree() && !decision.doubt && decision.certainty == Certainty::sure;
        if (is_tag_term_page(page, site) && (surely_out || maybe_out_of_hugo_tree(page))) {
            found.emplace(std::pair{page_language(site, page), hugo_term_segment(term_of(page), true)}, &page);
        }
    }
    return found;
}

}  // namespace

std::vector<std::string> find_page_tags(std::vector<HugoPage>& pages, const HugoSite& site) {
    std::vector<std::string> problems;
    const std::map<std::string, const HugoPage*> kept_back = kept_back_tags_pages(pages, site);
    std::map<const HugoPage*, std::size_t> tagged_below;
    std::map<std::string, bool> taxonomy_in;
    const PageTree tree = make_page_tree(site, pages);
    const auto out_of_tree = terms_out_of_hugo_tree(pages, site);
    std::map<const HugoPage*, std::size_t> dropped_from;
    std::vector<std::string> keys;
    for (HugoPage& page : pages) {
        const std::vector<const HugoPage*> chain = section_chain(tree, page);
        keys.push_back(tree_key(page, chain));
        const std::string language = page_language(site, page);
        auto known = taxonomy_in.find(language);
        if (known == taxonomy_in.end()) known = taxonomy_in.emplace(language, tags_are_taxonomy(site, language)).first;
        const auto tags_page = kept_back.find(language);
        page.tags_not_terms = !known->second || tags_page != kept_back.end();
        const Setting tags = setting(tree, page, chain, "tags");
        if (!tags.entry) continue;
        if (page.tags_not_terms) {
            if (tags_page != kept_back.end()) ++tagged_below[tags_page->second];
            continue;
        }
        if (auto terms = tags.read_as_hugo(hugo_terms)) {
            page.tags = std::move(*terms);
            std::erase_if(page.tags, [&](const std::string& tag) {
                const auto term_page = out_of_tree.find({language, hugo_term_segment(tag, true)});
                if (term_page == out_of_tree.end()) return false;
                ++dropped_from[term_page->second];
                return true;
            });
        } else {
            problems.push_back(text::escape_controls(
                ::fmt::format("{}: its tags are left out: {}", page.source_path, tags.unreadable(hugo_terms))));
        }
    }
    for (const auto& [tags_page, tagged] : tagged_below) problems.push_back(kept_back_tags_line(*tags_page, tagged, site));
    for (const auto& [term_page, tagged] : dropped_from) problems.push_back(dropped_term_line(*term_page, tagged, site));
    std::ranges::move(spell_terms_as_hugo(pages, site, keys), std::back_inserter(problems));
    return problems;
}

std::vector<const HugoPage*> unrendered_tag_pages(std::span<const HugoPage> pages, const HugoSite& site) {
    std::vector<const HugoPage*> found;
    for (const HugoPage& page : pages) {
        const auto place = taxonomy_place(page, site);
        const PageDecision& decision = page.decision;
        const bool unrendered = decision.hugo == HugoFate::kept_back || decision.hugo == HugoFate::files_only;
        if (place && place->taxonomy == TAGS_FOLDER && place->term && unrendered && !decision.doubt && decision.certainty == Certainty::sure) {
            found.push_back(&page);
        }
    }
    return found;
}

bool tags_are_taxonomy(const HugoSite& site, std::string_view language) {
    const std::vector<std::string> taxonomies = language_site(site, language).taxonomies;
    const bool named =
        std::ranges::any_of(taxonomies, [](const std::string& plural) { return htmlscan::ascii_lowercase(plural) == TAGS_FOLDER; });
    const std::vector<std::string>& disabled = *publication_rules(site, language).disabled_kinds;
    return named && std::ranges::find(disabled, "term") == disabled.end();
}

std::string hugo_term_segment(std::string_view term, bool lower_case) { return sanitized_path(term, lower_case, false); }

std::vector<std::string> page_terms(const HugoPage& page, std::string_view taxonomy) {
    const std::string key = htmlscan::ascii_lowercase(taxonomy);
    if (key == TAGS_FOLDER) return page.tags;
    const HugoValue* value = lookup_ci(page.hugo_front_matter, key);
    return (value ? hugo_terms(*value) : std::nullopt).value_or(std::vector<std::string>{});
}

std::string term_address(const HugoPage& page, std::string_view taxonomy, std::string_view segment, const HugoSite& site) {
    return ::fmt::format("{}/{}/{}{}", language_prefix(page, site), hugo_term_segment(taxonomy, site.lowercase_paths), segment,
                         ugly_in(site, taxonomy) ? ".html" : "/");
}

namespace {

// What the main language's pages (whose tags alone get pages here) that carry a tag are in the new
// site: the tag's page lists those it publishes and lists.
struct MainLanguageCarriers {
    bool listed = false;
    bool unlisted = false;
    bool kept_back = false;
};

bool is_main_version(const HugoPage& page) { return !page.file_lang || page.language_place == LanguagePlace::main_file; }

// The main language's carriers of each tag, by the tag's segment here.
std::map<std::string, MainLanguageCarriers> main_language_carriers(std::span<const HugoPage> pages) {
    std::map<std::string, MainLanguageCarriers> carriers;
    for (const HugoPage& page : pages) {
        if (!is_main_version(page)) continue;
        for (const std::string& text : page.tags) {
            MainLanguageCarriers& carrier = carriers[text::address_segment(text)];
            if (is_unpublished(page)) {
                carrier.kept_back = true;
            } else {
                (page.decision.listed ? carrier.listed : carrier.unlisted) = true;
            }
        }
    }
    return carriers;
}

// Why the new site has no page of the tag `text`, by its carriers of the main language; none
// where one it publishes and lists carries it.
std::optional<std::string> why_no_tag_page(const MainLanguageCarriers& carriers, std::string_view text) {
    if (carriers.listed) return std::nullopt;
    if (carriers.unlisted) {
        return ::fmt::format("no page, as the main language's pages that have '{}' {} listed = false", text,
                             carriers.kept_back ? "are kept back or have" : "have");
    }
    if (carriers.kept_back) return ::fmt::format("no page, as the main language's pages that have '{}' are kept back", text);
    return ::fmt::format("no page, as only pages of other languages have '{}'", text);
}

// The sections Hugo made, with no file, of the top folders that hold a page of a language it
// built but no _index file of that language, with the tags the cascades above them give.
std::vector<HugoPage> sections_without_files(std::span<const HugoPage> pages, const HugoSite& site) {
    const PageTree tree = make_page_tree(site, pages);
    std::set<const HugoPage*> seen;
    std::vector<HugoPage> sections;
    for (const HugoPage& page : pages) {
        const std::string_view top = std::string_view(page.section_folder).substr(0, page.section_folder.find('/'));
        if (page.page_kind != HugoPageKind::page || top.empty() || !page.decision.in_hugo_tree()) continue;
        const auto found = tree.sections.find({htmlscan::ascii_lowercase(top), page_language(site, page)});
        if (found == tree.sections.end() || !seen.insert(found->second).second) continue;
        const HugoPage& section = *found->second;
        const bool made = std::ranges::any_of(tree.made_sections, [&](const HugoPage& made) { return &made == &section; });
        if (!made || section.page_kind != HugoPageKind::list_page || taxonomy_place(section, site)) continue;
        const Setting tags = setting(tree, section, section_chain(tree, section), "tags");
        if (!tags.entry) continue;
        HugoPage& carrier = sections.emplace_back(section);
        carrier.language_place = page.language_place;
        carrier.tags = tags.read_as_hugo(hugo_terms).value_or(std::vector<std::string>{});
    }
    return sections;
}

}  // namespace

std::vector<std::string> tag_address_lines(std::span<const HugoPage> pages, std::span<const HugoPage> not_imported, const HugoSite& site,
                                           const fs::path& output, std::span<const std::string> hugo_published) {
    // Without the main language's taxonomy page Hugo wrote no page of any tag in that language.
    const bool main_tags_dropped =
        std::ranges::any_of(pages, [&](const HugoPage& page) { return is_tags_page(page, site) && page.decision.keeps_back_below; });
    const std::set<std::string_view> by_hugo(hugo_published.begin(), hugo_published.end());
    std::set<std::string_view> unrendered;
    for (const HugoPage* page : unrendered_tag_pages(pages, site)) unrendered.insert(page->old_url);
    // Hugo's address of each tag, with the tag as first written, whether it is of the main
    // language (whose tags alone get pages here), whether a page of the main language the new site
    // publishes carries it, whether any page the new site publishes does (Hugo gave a tag a page
    // for the pages it built but didn't publish too), whether one it keeps back or the import left
    // out does, and whether a page Hugo surely built does.
    struct HugoTag {
        std::string text;
        bool of_main_language = false;
        bool on_main_version = false;
        bool on_published_page = false;
        bool on_kept_back_page = false;
        bool on_page_not_imported = false;
        bool surely_built = false;
    };
    std::map<std::string, HugoTag> tags;
    const auto add_tags = [&](const HugoPage& page, bool imported) {
        const bool built = terms_built_by_hugo(page);
        if ((!built && !maybe_in_hugo_tree(page)) || (main_tags_dropped && is_main_version(page))) return;
        for (const std::string& text : page.tags) {
            const std::string segment = hugo_term_segment(text, site.lowercase_paths);
            if (segment.empty()) continue;
            const std::string address = hugo_tag_address(page, segment, site);
            HugoTag& tag = tags.try_emplace(address, HugoTag{text}).first->second;
            tag.of_main_language = tag.of_main_language || is_main_version(page);
            tag.surely_built = tag.surely_built || built;
            if (!imported) {
                tag.on_page_not_imported = true;
            } else if (is_unpublished(page)) {
                tag.on_kept_back_page = true;
            } else {
                tag.on_main_version = tag.on_main_version || is_main_version(page);
                tag.on_published_page = true;
            }
        }
    };
    for (const HugoPage& page : pages) add_tags(page, true);
    for (const HugoPage& page : not_imported) add_tags(page, false);
    // Hugo's own pages of sections without a file are not imported, but carry what cascades give.
    for (const HugoPage& section : sections_without_files(pages, site)) add_tags(section, false);
    const std::map<std::string, MainLanguageCarriers> carriers = main_language_carriers(pages);
    // Where the tags page is kept back, the new site has no page of any tag.
    const auto tags_page = std::ranges::find_if(pages, [&](const HugoPage& page) { return is_tags_page(page, site) && is_unpublished(page); });
    std::vector<std::string> lines;
    for (const auto& [address, tag] : tags) {
        if (is_published(output, address) || unrendered.contains(address) || (!by_hugo.empty() && !by_hugo.contains(address))) continue;
        const std::string segment = text::address_segment(tag.text);
        std::string why;
        // The page of a tag of another language would be the main language's here, whatever the
        // pages of that language are.
        if (!tag.on_published_page && tag.of_main_language) {
            const std::string_view pages_left_out = !tag.on_page_not_imported ? "kept back"
                                                    : tag.on_kept_back_page    ? "kept back or not imported"
                                                                               : "not imported";
            why = ::fmt::format("no page, as only pages {} have '{}'", pages_left_out, tag.text);
        } else if (segment.empty()) {
            why = ::fmt::format("no page, as no address can be made of '{}'", tag.text);
        } else if (is_published(output, new_tag_address(segment))) {
            why = ::fmt::format("'{}' is at {}{}", tag.text, new_tag_address(segment), tag.on_main_version ? "" : " (the main language's pages alone)");
        } else if (tags_page != pages.end()) {
            why = ::fmt::format("no page, as the tags page {} is kept back, so the new site has no tag pages", shown_source(site, *tags_page));
        } else {
            const auto found = carriers.find(segment);
            why = (found == carriers.end() ? why_no_tag_page({}, tag.text) : why_no_tag_page(found->second, tag.text))
                      .value_or(::fmt::format("no page for '{}'", tag.text));
        }
        // Without Hugo's output, whether it wrote the page of a tag only such pages have is unknown.
        if (!tag.surely_built && by_hugo.empty()) why += "; Hugo wrote it only if it built one of them, which the import can't tell";
        lines.push_back(::fmt::format("{}: {}", address, why));
    }
    // Hugo wrote the page of a term whose own page the import can't tell it built only where it
    // did; the new site leaves the term out.
    for (const HugoPage& page : pages) {
        if (!is_tag_term_page(page, site) || !maybe_out_of_hugo_tree(page)) continue;
        if ((main_tags_dropped && is_main_version(page)) || is_published(output, page.old_url) ||
            (!by_hugo.empty() && !by_hugo.contains(page.old_url))) {
            continue;
        }
        std::string line = text::escape_controls(
            ::fmt::format("{}: no page, as the page of '{}', {}, is kept back", page.old_url, term_of(page), shown_source(site, page)));
        if (by_hugo.empty()) line += "; Hugo wrote it only if it built that page, which the import can't tell";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace qel::hugo
