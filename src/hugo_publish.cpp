// Which pages Hugo kept back: drafts, pages dated later than the build or expired, pages it was
// told not to render, headless bundles and whatever lies below a section it didn't publish. A key
// the page doesn't set comes from the cascade of the nearest section that targets the page.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "glob.h"
#include "htmlscan.h"
#include "hugo.h"
#include "text.h"

namespace qel::hugo {
namespace {

// One front matter key as Hugo reads it for a page.
struct Setting {
    const HugoEntry* entry = nullptr;
    // The section whose cascade gave it; none for the page's own key.
    const HugoPage* cascaded_from = nullptr;

    const std::string* text() const { return entry ? nonempty_text(&entry->second) : nullptr; }
    bool is_true() const { return entry && hugo_true(&entry->second); }
};

struct Context {
    const HugoSite& site;
    CivilDate today;
    // (section folder, language or "") to the section's page; the front page is the folder "".
    std::map<std::pair<std::string, std::string>, const HugoPage*> sections;
};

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

bool target_matches(const HugoValue& target, std::string_view lower_key, std::string_view value) {
    const std::string* pattern = nonempty_text(lookup_ci(target, lower_key));
    return !pattern || glob::glob_match(*pattern, value);
}

// Whether one cascade table applies to the page; without a _target it applies to every page
// below its section. Hugo builds for "production".
bool cascade_targets(const Context& context, const HugoValue& cascade, const HugoPage& page) {
    const HugoValue* target = lookup_ci(cascade, "_target");
    if (!target) return true;
    return target_matches(*target, "kind", kind_name(page.page_kind)) &&
           target_matches(*target, "path", "/" + page.source_path) &&
           target_matches(*target, "lang", page.file_lang.value_or(context.site.default_language)) &&
           target_matches(*target, "environment", "production");
}

// The section pages a page inherits from, nearest first; a section's own cascade applies to itself.
std::vector<const HugoPage*> section_chain(const Context& context, const HugoPage& page) {
    std::vector<const HugoPage*> chain;
    const std::string language = page.file_lang.value_or("");
    for (std::string folder = page.section_folder;;) {
        auto found = context.sections.find({folder, language});
        if (found == context.sections.end()) found = context.sections.find({folder, ""});
        if (found != context.sections.end()) chain.push_back(found->second);
        if (folder.empty()) return chain;
        const std::size_t slash = folder.rfind('/');
        folder.resize(slash == std::string::npos ? 0 : slash);
    }
}

Setting setting(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                std::string_view lower_key) {
    if (const HugoEntry* own = lookup_entry_ci(page.hugo_front_matter, lower_key)) return {own, nullptr};
    for (const HugoPage* section : chain) {
        const HugoValue* cascade = lookup_ci(section->hugo_front_matter, "cascade");
        if (!cascade) continue;
        const HugoList* list = std::get_if<HugoList>(&cascade->node);
        for (const HugoValue& item : list ? std::span<const HugoValue>(*list) : std::span<const HugoValue>(cascade, 1)) {
            if (!cascade_targets(context, item, page)) continue;
            if (const HugoEntry* entry = lookup_entry_ci(item, lower_key)) return {entry, section};
        }
    }
    return {};
}

// The first of the keys that holds a date Hugo reads, with its date.
std::pair<Setting, std::optional<DateValue>> first_date(const Context& context, const HugoPage& page,
                                                        std::span<const HugoPage* const> chain,
                                                        std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const Setting found = setting(context, page, chain, key);
        const std::string* text = found.text();
        // Hugo passes over a date it can't read.
        if (auto date = text ? hugo_date(*text) : std::nullopt) return {found, date};
    }
    return {};
}

// A _build option as Hugo decodes it: one of the words, or a boolean false or 0, which it takes
// for "never"; a text "false" in quotes is no option and leaves the default.
bool is_build_option(const HugoValue* value, std::initializer_list<std::string_view> words) {
    const std::string* text = nonempty_text(value);
    if (!text) return false;
    return *text == "0" || boolean_false(value) || std::ranges::find(words, *text) != words.end();
}

bool is_after(const CivilDate& a, const CivilDate& b) { return date::days_from_civil(a) > date::days_from_civil(b); }

struct Unpublished {
    Setting setting;
    std::string why;
    // Hugo leaves out everything below a section that is a draft, dated later or expired.
    bool hides_below = false;
    // Hugo publishes the files of a bundle it only doesn't render.
    bool files_published = false;
};

std::optional<Unpublished> own_reason(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain) {
    const Setting draft = setting(context, page, chain, "draft");
    if (draft.is_true()) return Unpublished{draft, "draft = true", true};
    const Setting build = setting(context, page, chain, "_build");
    const HugoValue* resources = build.entry ? lookup_ci(build.entry->second, "publishresources") : nullptr;
    const bool files_published = !is_build_option(resources, {"false"});
    if (page.bundle_folder) {
        const Setting headless = setting(context, page, chain, "headless");
        if (headless.is_true()) return Unpublished{headless, "a headless bundle", false, files_published};
    }
    const HugoValue* render = build.entry ? lookup_ci(build.entry->second, "render") : nullptr;
    if (is_build_option(render, {"never", "link"})) {
        return Unpublished{build, ::fmt::format("{} render = {}", build.entry->first, *nonempty_text(render)), false,
                           files_published};
    }
    const auto [publish, publish_date] = first_date(context, page, chain, {"publishdate", "pubdate", "published", "date"});
    if (!context.site.build_future && publish_date && is_after(publish_date->date, context.today)) {
        return Unpublished{publish, ::fmt::format("{} {} is in the future", publish.entry->first, *publish.text()), true};
    }
    const auto [expiry, expiry_date] = first_date(context, page, chain, {"expirydate", "unpublishdate"});
    // A date without a time expired at the start of its day.
    const bool expired = expiry_date && (is_after(context.today, expiry_date->date) ||
                                         (expiry_date->date == context.today && !expiry_date->time));
    if (!context.site.build_expired && expired) {
        return Unpublished{expiry, ::fmt::format("{} {} has passed", expiry.entry->first, *expiry.text()), true};
    }
    return std::nullopt;
}

std::string described(const Context& context, const HugoPage& page, const Unpublished& unpublished) {
    const HugoPage* section = unpublished.setting.cascaded_from;
    if (!section) return unpublished.why;
    if (section == &page) return ::fmt::format("{}, from its cascade", unpublished.why);
    return ::fmt::format("{}, from the cascade of {}/{}", unpublished.why, context.site.content_dir, section->source_path);
}

bool is_unlisted(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain) {
    const Setting build = setting(context, page, chain, "_build");
    return is_build_option(build.entry ? lookup_ci(build.entry->second, "list") : nullptr, {"never"});
}

}  // namespace

void mark_publication(std::vector<HugoPage>& pages, const HugoSite& site, const CivilDate& today) {
    Context context{site, today, {}};
    for (const HugoPage& page : pages) {
        if (page.page_kind != HugoPageKind::page) context.sections.emplace(std::pair(page.section_folder, page.file_lang.value_or("")), &page);
    }
    std::vector<std::vector<const HugoPage*>> chains;
    std::vector<std::optional<Unpublished>> reasons;
    for (const HugoPage& page : pages) {
        chains.push_back(section_chain(context, page));
        reasons.push_back(own_reason(context, page, chains.back()));
    }
    for (std::size_t index = 0; index < pages.size(); ++index) {
        HugoPage& page = pages[index];
        page.listed = !is_unlisted(context, page, chains[index]);
        if (const auto& reason = reasons[index]) {
            page.files_published = reason->files_published;
            if (!reason->setting.cascaded_from) page.unpublishing_key = htmlscan::ascii_lowercase(reason->setting.entry->first);
            // The page's own draft key makes it a draft of the new site as it is.
            if (page.unpublishing_key != "draft") page.unpublished_reason = text::escape_controls(described(context, page, *reason));
            continue;
        }
        for (const HugoPage* section : chains[index]) {
            const auto& above = reasons[static_cast<std::size_t>(section - pages.data())];
            if (section == &page || !above || !above->hides_below) continue;
            page.unpublished_reason = text::escape_controls(
                ::fmt::format("it lies below {}/{}, which Hugo did not publish", site.content_dir, section->source_path));
            break;
        }
    }
}

}  // namespace qel::hugo
