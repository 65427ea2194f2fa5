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
    // Other spellings of the key that Hugo may take instead of `entry`.
    std::vector<const HugoEntry*> others = {};

    const std::string* text() const { return entry ? nonempty_text(&entry->second) : nullptr; }

    // What `read` gives for the entry Hugo takes; none when it gives none for one of the spellings
    // Hugo may take, or they differ.
    template <class Read>
    auto read_as_hugo(Read read) const -> decltype(read(entry->second)) {
        auto first = read(entry->second);
        for (const HugoEntry* other : others) {
            if (!first || read(other->second) != first) return std::nullopt;
        }
        return first;
    }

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
        std::vector<const HugoEntry*> all{entry};
        all.insert(all.end(), others.begin(), others.end());
        const HugoEntry* unread = *std::ranges::find_if(all, [&](const HugoEntry* one) { return !read(one->second); });
        return ::fmt::format("{} = {} can't be read as Hugo reads it", unread->first, value_to_toml_text(unread->second));
    }
};

// The options of a page's _build as Hugo 0.111 decodes them.
struct PageBuild {
    std::string render = "always";
    std::string list = "always";
    bool publish_resources = true;
    bool operator==(const PageBuild&) const = default;
};

// An option's value as Hugo's weak decoding gives it as text: "1" or "0" for a boolean, the
// number for a number; none for a list, a table or a date, at which Hugo's build stops.
std::optional<std::string> option_text(const HugoValue& value) {
    if (!std::holds_alternative<std::string>(value.node) || value.kind == yamlx::ScalarKind::timestamp) return std::nullopt;
    if (value.kind == yamlx::ScalarKind::boolean) return yamlx::boolean_value(value) == true ? "1" : "0";
    return yamlx::resolved_text(value);
}

// A text option: "0" is never, "1" always, one of `words` itself, anything else the default.
std::optional<std::string> word_option(const HugoValue& value, std::initializer_list<std::string_view> words) {
    const std::optional<std::string> text = option_text(value);
    if (!text) return std::nullopt;
    if (value.kind == yamlx::ScalarKind::null) return "always";
    if (*text == "0") return "never";
    return std::ranges::find(words, *text) != words.end() ? *text : "always";
}

// publishResources: Go's strconv.ParseBool of the text, the empty text false; none for any other.
std::optional<bool> resources_option(const HugoValue& value) {
    const std::optional<std::string> text = option_text(value);
    if (!text || value.kind == yamlx::ScalarKind::null) return text ? std::optional(true) : std::nullopt;
    if (value.kind == yamlx::ScalarKind::integer || value.kind == yamlx::ScalarKind::floating) {
        return yamlx::float_value(value) != 0.0;
    }
    return text->empty() ? std::optional(false) : go_bool(*text);
}

// One option of a _build table, each spelling of it as Hugo may take it; the default when missing.
template <class Read, class Value>
std::optional<Value> build_option(const HugoValue& build, std::string_view lower_key, Read read, Value fallback) {
    const std::vector<const HugoEntry*> entries = hugo_entries(build, lower_key);
    if (entries.empty()) return fallback;
    const Setting option{entries.front(), nullptr, {entries.begin() + 1, entries.end()}};
    return option.read_as_hugo(read);
}

// A page's _build as Hugo decodes it; none when its build would stop at it (a list where an
// option belongs, a word where the table belongs) or spellings of an option that it takes at
// random disagree. Null is every default.
std::optional<PageBuild> build_options(const HugoValue& build) {
    if (build.kind == yamlx::ScalarKind::null && std::holds_alternative<std::string>(build.node)) return PageBuild{};
    if (!std::holds_alternative<HugoTable>(build.node)) return std::nullopt;
    const auto render = build_option(build, "render", [](const HugoValue& v) { return word_option(v, {"always", "never", "link"}); },
                                     std::string("always"));
    const auto list = build_option(build, "list", [](const HugoValue& v) { return word_option(v, {"always", "never", "local"}); },
                                   std::string("always"));
    const auto resources = build_option(build, "publishresources", resources_option, true);
    if (!render || !list || !resources) return std::nullopt;
    return PageBuild{*render, *list, *resources};
}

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
    const auto found = [](const HugoValue& table, std::string_view key, const HugoPage* from) -> std::optional<Setting> {
        const std::vector<const HugoEntry*> entries = hugo_entries(table, key);
        if (entries.empty()) return std::nullopt;
        return Setting{entries.front(), from, {entries.begin() + 1, entries.end()}};
    };
    if (auto own = found(page.hugo_front_matter, lower_key, nullptr)) return *own;
    for (const HugoPage* section : chain) {
        const HugoValue* cascade = lookup_ci(section->hugo_front_matter, "cascade");
        if (!cascade) continue;
        const HugoList* list = std::get_if<HugoList>(&cascade->node);
        for (const HugoValue& item : list ? std::span<const HugoValue>(*list) : std::span<const HugoValue>(cascade, 1)) {
            if (!cascade_targets(context, item, page)) continue;
            if (auto cascaded = found(item, lower_key, section)) return *cascaded;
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

bool is_after(const CivilDate& a, const CivilDate& b) { return date::days_from_civil(a) > date::days_from_civil(b); }

struct Unpublished {
    Setting setting;
    std::string why;
    // Hugo leaves out everything below a section that is a draft, dated later or expired.
    bool hides_below = false;
    // Hugo publishes the files of a bundle it only doesn't render.
    bool files_published = false;
    // The import can't tell how Hugo read the setting, so it keeps the page back.
    bool unreadable = false;
};

Unpublished unreadable(const Setting& setting, std::string why) { return {setting, std::move(why), true, false, true}; }

// The page's _build as Hugo read it; the defaults without one.
std::optional<PageBuild> page_build(const Setting& build) {
    return build.entry ? build.read_as_hugo(build_options) : PageBuild{};
}

std::optional<Unpublished> own_reason(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain) {
    const Setting draft = setting(context, page, chain, "draft");
    const std::optional<bool> is_draft = draft.flag();
    if (!is_draft) return unreadable(draft, draft.unreadable(hugo_flag));
    if (*is_draft) return Unpublished{draft, "draft = true", true};
    const Setting build = setting(context, page, chain, "_build");
    const std::optional<PageBuild> options = page_build(build);
    if (!options) return unreadable(build, build.unreadable(build_options));
    if (page.bundle_folder) {
        const Setting headless = setting(context, page, chain, "headless");
        const std::optional<bool> is_headless = headless.flag();
        if (!is_headless) return unreadable(headless, headless.unreadable(hugo_flag));
        if (*is_headless) return Unpublished{headless, "a headless bundle", false, options->publish_resources};
    }
    if (options->render != "always") {
        const HugoValue* render = lookup_ci(build.entry->second, "render");
        return Unpublished{build, ::fmt::format("{} render = {}", build.entry->first, nonempty_text(render) ? *nonempty_text(render) : options->render),
                           false, options->publish_resources};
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
    const std::optional<PageBuild> options = page_build(setting(context, page, chain, "_build"));
    return options && options->list == "never";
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
        if (const auto& reason = reasons[index]; reason && reason->unreadable) {
            if (!page.front_matter_problem) page.front_matter_problem = text::escape_controls(described(context, page, *reason));
            continue;
        }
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
            const std::string below = ::fmt::format("it lies below {}/{}", site.content_dir, section->source_path);
            if (above->unreadable) {
                page.front_matter_problem = page.front_matter_problem.value_or(
                    text::escape_controls(::fmt::format("{}, whose {} can't be read as Hugo reads it", below, above->setting.entry->first)));
            } else {
                page.unpublished_reason = text::escape_controls(::fmt::format("{}, which Hugo did not publish", below));
            }
            break;
        }
    }
}

}  // namespace qel::hugo
