#include "hugo_cascade.h"

#include "glob.h"

namespace qel::hugo {
namespace {

bool target_matches(const HugoValue& target, std::string_view lower_key, std::string_view value) {
    const std::string* pattern = nonempty_text(lookup_ci(target, lower_key));
    return !pattern || glob::glob_match(*pattern, value);
}

// Whether one cascade table applies to the page; without a _target it applies to every page
// below its section. Hugo builds for "production".
bool cascade_targets(const PageTree& context, const HugoValue& cascade, const HugoPage& page) {
    const HugoValue* target = lookup_ci(cascade, "_target");
    if (!target) return true;
    return target_matches(*target, "kind", kind_name(page.page_kind)) &&
           target_matches(*target, "path", "/" + page.source_path) &&
           target_matches(*target, "lang", page_language(context.site, page)) &&
           target_matches(*target, "environment", "production");
}

// A key of a table as a setting, with its other spellings.
std::optional<Setting> table_setting(const HugoValue& table, std::string_view lower_key, const HugoPage* from, bool from_site = false) {
    const std::vector<const HugoEntry*> entries = hugo_entries(table, lower_key);
    if (entries.empty()) return std::nullopt;
    return Setting{entries.front(), from, {entries.begin() + 1, entries.end()}, from_site};
}

// The key of a cascade (a table, or a list of tables) that applies to the page: the cascade of the
// section `from`, or with none the site's.
std::optional<Setting> cascaded_setting(const PageTree& context, const HugoValue& cascade, const HugoPage& page, std::string_view lower_key,
                                        const HugoPage* from) {
    const HugoList* list = std::get_if<HugoList>(&cascade.node);
    for (const HugoValue& item : list ? std::span<const HugoValue>(*list) : std::span<const HugoValue>(&cascade, 1)) {
        if (!cascade_targets(context, item, page)) continue;
        if (auto found = table_setting(item, lower_key, from, !from)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::string page_language(const HugoSite& site, const HugoPage& page) { return page.file_lang.value_or(site.default_language); }

PageTree make_page_tree(const HugoSite& site, std::span<const HugoPage> pages) {
    PageTree context{site, {}};
    for (const HugoPage& page : pages) {
        if (page.page_kind != HugoPageKind::page) context.sections.emplace(std::pair(page.section_folder, page_language(site, page)), &page);
    }
    return context;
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

std::vector<const HugoPage*> section_chain(const PageTree& context, const HugoPage& page) {
    std::vector<const HugoPage*> chain;
    const std::string language = page_language(context.site, page);
    for (std::string folder = page.section_folder;;) {
        if (const auto found = context.sections.find({folder, language}); found != context.sections.end()) chain.push_back(found->second);
        if (folder.empty()) return chain;
        const std::size_t slash = folder.rfind('/');
        folder.resize(slash == std::string::npos ? 0 : slash);
    }
}

Setting setting(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                std::string_view lower_key) {
    if (auto own = table_setting(page.hugo_front_matter, lower_key, nullptr)) return *own;
    for (const HugoPage* section : chain) {
        const HugoValue* cascade = lookup_ci(section->hugo_front_matter, "cascade");
        if (!cascade) continue;
        if (auto cascaded = cascaded_setting(context, *cascade, page, lower_key, section)) return *cascaded;
    }
    if (context.site.cascade) {
        if (auto cascaded = cascaded_setting(context, *context.site.cascade, page, lower_key, nullptr)) return *cascaded;
    }
    return {};
}


}  // namespace qel::hugo
