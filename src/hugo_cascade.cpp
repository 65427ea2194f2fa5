#include "hugo_cascade.h"

#include <set>

#include "htmlscan.h"
#include "hugo_settings.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::hugo {
namespace {

// Hugo's page kinds, one of which a target's kind must match.
constexpr std::string_view KINDS[] = {"home", "page", "section", "taxonomy", "term"};

// The entries of a table whose key is `name` in any case: Hugo's weak decoding takes any of them.
std::vector<const HugoEntry*> any_case_entries(const HugoTable& table, std::string_view name) {
    std::vector<const HugoEntry*> entries;
    for (const HugoEntry& entry : table) {
        if (htmlscan::ascii_lowercase(entry.first) == name) entries.push_back(&entry);
    }
    return entries;
}

// A _target as Hugo 0.111 decodes it, or why its build stops at it.
std::variant<CascadeTarget, std::string> decode_target(const HugoValue& value) {
    const auto unreadable = [&] { return ::fmt::format("_target = {} can't be read as Hugo reads it", value_to_toml_text(value)); };
    if (value.kind == yamlx::ScalarKind::null && std::holds_alternative<std::string>(value.node)) return CascadeTarget{};
    const HugoTable* table = std::get_if<HugoTable>(&value.node);
    if (!table) return unreadable();
    CascadeTarget target;
    for (auto [name, field] : {std::pair{"path", &CascadeTarget::path}, std::pair{"kind", &CascadeTarget::kind},
                               std::pair{"lang", &CascadeTarget::lang}, std::pair{"environment", &CascadeTarget::environment}}) {
        const std::vector<const HugoEntry*> spellings = any_case_entries(*table, name);
        if (spellings.empty()) continue;
        const std::optional<std::string> text = agreed_reading(spellings, weak_text);
        if (!text) return unreadable();
        target.*field = *text;
    }
    target.path = textutil::to_lower(target.path);
    target.kind = textutil::to_lower(target.kind);
    if (!target.kind.empty()) {
        const std::optional<HugoGlob> kinds = HugoGlob::compile(target.kind);
        const bool names_a_kind = kinds && std::ranges::any_of(KINDS, [&](std::string_view kind) { return kinds->matches(kind) != false; });
        if (!names_a_kind) return unreadable();
    }
    return target;
}

// Whether the target takes in the page; none when Hugo's answer can't be told. Hugo passes over a
// glob its library refuses.
std::optional<bool> takes_in(const CascadeTarget& target, const PageTree& tree, const HugoPage& page) {
    const std::pair<const std::string&, std::string> conditions[] = {
        {target.kind, std::string(tree.kind(page))},
        {target.path, "/" + page.source_path},
        {target.lang, page_language(tree.site, page)},
        // `hugo` builds for production.
        {target.environment, "production"},
    };
    for (const auto& [pattern, value] : conditions) {
        if (pattern.empty()) continue;
        const std::optional<HugoGlob> glob = HugoGlob::compile(pattern);
        const std::optional<bool> match = glob ? glob->matches(value) : true;
        if (match != true) return match;
    }
    return true;
}

// One value a cascade sets for a key, as Hugo keeps it: cascades with the same target are merged
// key by key, the nearest section's first; their keys keep the spelling they have.
struct Slot {
    CascadeTarget target;
    std::string key;
    bool operator<(const Slot& other) const { return std::tie(target, key) < std::tie(other.target, other.key); }
};

struct Candidate {
    const CascadeItem* item;
    const HugoPage* from;
    // The entries Hugo may take for the slot: one, or in a table it lower-cases, its spellings.
    std::vector<const HugoEntry*> entries;
    std::string key;
};

// What the cascades above the page set for a key, nearest first, each slot once.
std::vector<Candidate> cascade_candidates(const PageTree& tree, std::span<const HugoPage* const> chain, std::string_view language,
                                          std::string_view lower_key, CascadeKey cascade_key) {
    std::vector<Candidate> candidates;
    std::set<Slot> filled;
    std::vector<const HugoPage*> levels(chain.begin(), chain.end());
    levels.push_back(nullptr);
    for (const HugoPage* level : levels) {
        const std::vector<CascadeItem>* items = nullptr;
        if (!level) {
            const auto cascade = tree.site_cascades.find(language);
            items = cascade == tree.site_cascades.end() ? nullptr : &cascade->second;
        } else if (const auto cascade = tree.cascades.find(level); cascade != tree.cascades.end()) {
            items = &cascade->second;
        }
        if (!items) continue;
        for (const CascadeItem& item : *items) {
            std::vector<Candidate> found;
            if (item.whole) {
                std::vector<const HugoEntry*> entries = hugo_entries(*item.table, lower_key);
                if (!entries.empty()) found.push_back({&item, level, std::move(entries), std::string(lower_key)});
            } else {
                for (const HugoEntry* entry : any_case_entries(std::get<HugoTable>(item.table->node), lower_key)) {
                    if (cascade_key == CascadeKey::lower_case && entry->first != lower_key) continue;
                    found.push_back({&item, level, {entry}, entry->first});
                }
            }
            for (Candidate& candidate : found) {
                // A target Hugo's build stops at stands for no other.
                if (item.doubt || filled.insert(Slot{item.target, candidate.key}).second) candidates.push_back(std::move(candidate));
            }
        }
    }
    return candidates;
}

std::string_view kind_name(HugoPageKind kind) {
    switch (kind) {
        case HugoPageKind::home:
            return "home";
        case HugoPageKind::list_page:
            return "section";
        case HugoPageKind::page:
            break;
    }
    return "page";
}

}  // namespace

std::optional<std::string> weak_text(const HugoValue& value) {
    if (!std::holds_alternative<std::string>(value.node) || value.kind == yamlx::ScalarKind::timestamp) return std::nullopt;
    if (value.kind == yamlx::ScalarKind::boolean) return yamlx::boolean_value(value) == true ? "1" : "0";
    return yamlx::resolved_text(value);
}

std::vector<CascadeItem> cascade_items(const HugoValue& cascade) {
    if (std::holds_alternative<HugoTable>(cascade.node)) return {CascadeItem{&cascade, {}, std::nullopt, true}};
    std::vector<CascadeItem> items;
    const HugoList* list = std::get_if<HugoList>(&cascade.node);
    for (const HugoValue& table : list ? std::span<const HugoValue>(*list) : std::span<const HugoValue>{}) {
        const HugoTable* entries = std::get_if<HugoTable>(&table.node);
        if (!entries) continue;
        CascadeItem item{&table};
        // Hugo looks for the key in lower case alone: _TARGET is a value the cascade sets.
        const auto target = std::ranges::find(*entries, "_target", &HugoEntry::first);
        if (target != entries->end()) {
            auto decoded = decode_target(target->second);
            if (auto* why = std::get_if<std::string>(&decoded)) {
                item.doubt = std::move(*why);
            } else {
                item.target = std::get<CascadeTarget>(std::move(decoded));
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string page_language(const HugoSite& site, const HugoPage& page) { return page.file_lang.value_or(site.default_language); }

namespace {

// Hugo's content tree is keyed by the lower-cased path: the sections of Notes/Upper/ lie below notes/.
std::pair<std::string, std::string> section_key(std::string_view folder, std::string language) {
    return {htmlscan::ascii_lowercase(folder), std::move(language)};
}

// Hugo files the ordinary pages of a taxonomy's folder in a section it makes of the folder, apart
// from the taxonomy's own page: the cascades above reach it as a section, and it keeps back its
// pages when they make it a draft.
void add_pages_sections(PageTree& tree, std::span<const HugoPage> pages) {
    for (const HugoPage& page : pages) {
        const std::string_view top = std::string_view(page.section_folder).substr(0, page.section_folder.find('/'));
        if (page.page_kind != HugoPageKind::page || top.empty()) continue;
        const auto key = section_key(top, page_language(tree.site, page));
        const auto section = tree.sections.find(key);
        if (section == tree.sections.end() || hugo_kind(tree.site, *section->second) != "taxonomy" || tree.pages_sections.contains(key)) continue;
        HugoPage& made = tree.made_sections.emplace_back();
        made.page_kind = HugoPageKind::list_page;
        made.source_path = made.section_folder = made.page_name = std::string(top);
        made.file_lang = page.file_lang;
        tree.pages_sections.emplace(key, &made);
    }
}

}  // namespace

PageTree make_page_tree(const HugoSite& site, std::span<const HugoPage> pages) {
    PageTree tree{site, {}, {}};
    for (const HugoPage& page : pages) {
        if (page.page_kind == HugoPageKind::page) continue;
        tree.sections.emplace(section_key(page.section_folder, page_language(site, page)), &page);
        // content/index.md is a page, whose cascade Hugo applies to nothing, itself included.
        const HugoValue* cascade = hugo_kind(site, page) != "page" ? lookup_ci(page.hugo_front_matter, "cascade") : nullptr;
        if (cascade) tree.cascades.emplace(&page, cascade_items(*cascade));
    }
    // Every language has a front page, and every folder at the top is a section.
    for (const HugoPage& page : pages) {
        const std::string language = page_language(site, page);
        const HugoValue* cascade = publication_rules(site, language).cascade;
        if (cascade && !tree.site_cascades.contains(language)) tree.site_cascades.emplace(language, cascade_items(*cascade));
        const std::string_view top = std::string_view(page.section_folder).substr(0, page.section_folder.find('/'));
        for (const std::string_view folder : {std::string_view(), top}) {
            const auto key = section_key(folder, page_language(site, page));
            if (tree.sections.contains(key)) continue;
            HugoPage& made = tree.made_sections.emplace_back();
            made.page_kind = folder.empty() ? HugoPageKind::home : HugoPageKind::list_page;
            made.source_path = made.section_folder = made.page_name = std::string(folder);
            made.file_lang = page.file_lang;
            tree.sections.emplace(key, &made);
        }
    }
    add_pages_sections(tree, pages);
    return tree;
}

std::string_view PageTree::kind(const HugoPage& page) const { return is_pages_section(page) ? "section" : hugo_kind(site, page); }

bool is_taxonomy_folder(const HugoSite& site, const HugoPage& page, std::string_view top) {
    return std::ranges::any_of(language_taxonomies(site, page_language(site, page)),
                               [&](const std::string& folder) { return text::slugify(folder) == top; });
}

std::string_view hugo_kind(const HugoSite& site, const HugoPage& page) {
    // content/index.md is a page bundle that Hugo writes to the front page's file, of kind page:
    // disableKinds page keeps it back with its files, home doesn't.
    if (page.page_kind == HugoPageKind::home && !content_stem(last_segment(page.source_path)).starts_with('_')) {
        return "page";
    }
    if (page.page_kind != HugoPageKind::list_page) return kind_name(page.page_kind);
    const std::vector<std::string> folders = collect_path_pieces(page.section_folder);
    if (folders.size() > 2 || !is_taxonomy_folder(site, page, folders.front())) return "section";
    return folders.size() == 1 ? "taxonomy" : "term";
}

std::vector<const HugoPage*> section_chain(const PageTree& tree, const HugoPage& page) {
    std::vector<const HugoPage*> chain;
    const std::string language = page_language(tree.site, page);
    // An ordinary page of a taxonomy's folder lies in the section of its pages alone.
    const bool filed_as_page = page.page_kind == HugoPageKind::page || tree.is_pages_section(page);
    for (std::string folder = page.section_folder;;) {
        const auto key = section_key(folder, language);
        if (const auto found = tree.sections.find(key); found != tree.sections.end()) {
            const std::string_view kind = hugo_kind(tree.site, *found->second);
            if (!filed_as_page || (kind != "taxonomy" && kind != "term")) {
                chain.push_back(found->second);
            } else if (const auto pages_section = tree.pages_sections.find(key); pages_section != tree.pages_sections.end()) {
                chain.push_back(pages_section->second);
            }
        }
        if (folder.empty()) return chain;
        const std::size_t slash = folder.rfind('/');
        folder.resize(slash == std::string::npos ? 0 : slash);
    }
}

Setting setting(const PageTree& tree, const HugoPage& page, std::span<const HugoPage* const> chain, std::string_view lower_key,
                CascadeKey cascade_key) {
    const std::vector<const HugoEntry*> own = hugo_entries(page.hugo_front_matter, lower_key);
    Setting found;
    if (!own.empty()) found = Setting{own.front(), nullptr, {own.begin() + 1, own.end()}};
    for (const Candidate& candidate : cascade_candidates(tree, chain, page_language(tree.site, page), lower_key, cascade_key)) {
        // Hugo sets a cascade's key where the page has no key of that spelling; its own keys are
        // in lower case by then.
        if (!own.empty() && candidate.key == lower_key) continue;
        const std::optional<bool> applies = candidate.item->doubt ? std::nullopt : takes_in(candidate.item->target, tree, page);
        if (applies == false) continue;
        if (!applies && !found.doubt) {
            const std::string& key = candidate.entries.front()->first;
            found.doubt = candidate.item->doubt.value_or(
                ::fmt::format("the _target of a cascade that sets {} can't be matched as Hugo matches it", key));
        }
        // Cascades with different targets that take in the page come in an order Hugo leaves to chance.
        for (const HugoEntry* entry : candidate.entries) {
            if (!found.entry) {
                found.entry = entry;
                found.cascaded_from = candidate.from;
                found.from_site = !candidate.from;
            } else {
                found.others.push_back(entry);
            }
        }
    }
    return found;
}

}  // namespace qel::hugo
