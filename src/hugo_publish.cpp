// Which pages Hugo kept back: pages of disabled languages and kinds, drafts, pages dated later
// than the build or expired, pages it was told not to render, headless bundles and whatever lies
// below a section it didn't publish. A key the page doesn't set comes from the cascade of the
// nearest section that targets the page, then from the site's. Also the dates Hugo gave each page.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "glob.h"
#include "htmlscan.h"
#include "hugo.h"
#include "hugo_settings.h"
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
    return agreed_reading(entries, read);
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
    // (section folder, language) to the section's page; the front page is the folder "".
    std::map<std::pair<std::string, std::string>, const HugoPage*> sections;
};

// Each language has a tree of sections of its own: a file without a language is of the default one.
std::string page_language(const HugoSite& site, const HugoPage& page) { return page.file_lang.value_or(site.default_language); }

Context make_context(const HugoSite& site, std::span<const HugoPage> pages) {
    Context context{site, {}};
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
           target_matches(*target, "lang", page_language(context.site, page)) &&
           target_matches(*target, "environment", "production");
}

// The section pages a page inherits from, nearest first; a section's own cascade applies to itself.
std::vector<const HugoPage*> section_chain(const Context& context, const HugoPage& page) {
    std::vector<const HugoPage*> chain;
    const std::string language = page_language(context.site, page);
    for (std::string folder = page.section_folder;;) {
        if (const auto found = context.sections.find({folder, language}); found != context.sections.end()) chain.push_back(found->second);
        if (folder.empty()) return chain;
        const std::size_t slash = folder.rfind('/');
        folder.resize(slash == std::string::npos ? 0 : slash);
    }
}

// A key of a table as a setting, with its other spellings.
std::optional<Setting> table_setting(const HugoValue& table, std::string_view lower_key, const HugoPage* from, bool from_site = false) {
    const std::vector<const HugoEntry*> entries = hugo_entries(table, lower_key);
    if (entries.empty()) return std::nullopt;
    return Setting{entries.front(), from, {entries.begin() + 1, entries.end()}, from_site};
}

// The key of a cascade (a table, or a list of tables) that applies to the page: the cascade of the
// section `from`, or with none the site's.
std::optional<Setting> cascaded_setting(const Context& context, const HugoValue& cascade, const HugoPage& page, std::string_view lower_key,
                                        const HugoPage* from) {
    const HugoList* list = std::get_if<HugoList>(&cascade.node);
    for (const HugoValue& item : list ? std::span<const HugoValue>(*list) : std::span<const HugoValue>(&cascade, 1)) {
        if (!cascade_targets(context, item, page)) continue;
        if (auto found = table_setting(item, lower_key, from, !from)) return found;
    }
    return std::nullopt;
}

Setting setting(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain,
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

// The time zone of the page's dates written without one.
std::string_view time_zone(const HugoSite& site, const HugoPage& page) {
    const auto own = site.language_time_zones.find(page_language(site, page));
    return own != site.language_time_zones.end() ? own->second : site.time_zone;
}

struct DateSearch {
    std::optional<FoundDate> found;
    // Why the import can't tell the date Hugo found; it looks no further.
    std::optional<std::string> doubt;
};

// The first of a date's sources that gives a date, as Hugo goes through them; a date Hugo couldn't
// read is passed over.
DateSearch find_date(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                     std::span<const std::string> sources, std::string_view date_name) {
    for (const std::string& source : sources) {
        if (source == ":filename") {
            if (auto named = filename_date(page.page_name)) return {FoundDate{named->first, source, {}, false}, {}};
        } else if (source == ":filemodtime") {
            if (page.file_modified) return {FoundDate{{page.file_modified->seconds, page.file_modified->nanosecond, 0}, source, {}, false}, {}};
        } else if (source == ":git") {
            if (context.site.git_info) {
                return {{}, ::fmt::format("Hugo took its {} from Git (enableGitInfo, :git in [frontmatter]), which qel doesn't read",
                                          date_name)};
            }
        } else if (const Setting found = setting(context, page, chain, source); found.entry) {
            const std::vector<const HugoEntry*> spellings = found.spellings();
            for (const HugoEntry* spelling : spellings) {
                if (auto why = unreadable_time(spelling->second)) return {{}, ::fmt::format("{}: {}", spelling->first, *why)};
            }
            const auto time = hugo_time(found.entry->second);
            // Hugo takes any one of the spellings of a key.
            if (!found.others.empty() && !found.read_as_hugo(hugo_time) &&
                std::ranges::any_of(spellings, [](const HugoEntry* spelling) { return hugo_time(spelling->second).has_value(); })) {
                return {{}, found.unreadable(hugo_time)};
            }
            if (time) {
                const std::string* written = std::get_if<std::string>(&found.entry->second.node);
                return {FoundDate{*time, found.entry->first, written ? *written : std::string{}, found.is_own()}, {}};
            }
        }
    }
    return {};
}

// Adds a reason the page is imported as a draft.
void add_doubt(HugoPage& page, std::string_view why) {
    page.front_matter_problem = page.front_matter_problem ? ::fmt::format("{}; {}", *page.front_matter_problem, why) : std::string(why);
}

// A page's publishDate or expiryDate, a doubt making the page a draft.
std::optional<FoundDate> keep_back_date(const Context& context, HugoPage& page, std::span<const HugoPage* const> chain,
                                        std::span<const std::string> sources, std::string_view date_name) {
    DateSearch search = find_date(context, page, chain, sources, date_name);
    if (search.doubt) add_doubt(page, *search.doubt);
    if (search.found && !time_instant(search.found->time, time_zone(context.site, page))) {
        add_doubt(page, ::fmt::format("its {} is in the time zone {}, which qel doesn't know", date_name, time_zone(context.site, page)));
    }
    return search.found;
}

// How a date that kept the page back reads in the report.
std::string date_reason(const FoundDate& found, std::string_view happened) {
    if (found.source == ":filename") return ::fmt::format("the date in its file name {}", happened);
    if (found.source == ":filemodtime") return ::fmt::format("the time of its file {}", happened);
    return ::fmt::format("{} {} {}", found.source, found.written, happened);
}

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

// A language disabled in the site's settings, which Hugo publishes nothing of: the setting.
std::optional<std::string> disabling_setting(const HugoSite& site, const HugoPage& page) {
    const std::string language = page_language(site, page);
    const auto found = std::ranges::find(site.disabled_languages, language, &std::pair<std::string, std::string>::first);
    if (found == site.disabled_languages.end()) return std::nullopt;
    return found->second;
}

// Hugo's name of the page's kind for disableKinds and outputs.
std::string_view kind_of(const HugoSite& site, const HugoPage& page) {
    if (const auto place = taxonomy_place(page, site)) return place->term ? "term" : "taxonomy";
    if (page.page_kind == HugoPageKind::list_page) return "section";
    return kind_name(page.page_kind);
}

// The page's output formats, when they hold no HTML page.
std::optional<std::string> outputs_without_html(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain) {
    const Setting own = setting(context, page, chain, "outputs");
    std::vector<std::string> formats = lower_case_setting_list(own.entry ? &own.entry->second : nullptr);
    if (!own.entry) {
        const auto site_formats = context.site.kind_outputs.find(std::string(kind_of(context.site, page)));
        if (site_formats == context.site.kind_outputs.end()) return std::nullopt;
        formats = site_formats->second;
    }
    if (std::ranges::find(formats, "html") != formats.end()) return std::nullopt;
    return ::fmt::format("outputs = [{}] holds no HTML", ::fmt::join(formats, ", "));
}

std::optional<Unpublished> own_reason(const Context& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                                      const Instant& now) {
    if (auto disabled = disabling_setting(context.site, page)) {
        return Unpublished{{}, ::fmt::format("language {} is disabled by {}", page_language(context.site, page), *disabled)};
    }
    const std::string_view kind = kind_of(context.site, page);
    if (std::ranges::find(context.site.disabled_kinds, kind) != context.site.disabled_kinds.end()) {
        return Unpublished{{}, ::fmt::format("disableKinds holds {}", kind)};
    }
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
    if (auto outputs = outputs_without_html(context, page, chain)) return Unpublished{setting(context, page, chain, "outputs"), *outputs};
    const std::string_view zone = time_zone(context.site, page);
    const auto instant = [&](const std::optional<FoundDate>& found) {
        return found ? time_instant(found->time, zone) : std::nullopt;
    };
    const auto date_setting = [&](const FoundDate& found) { return setting(context, page, chain, htmlscan::ascii_lowercase(found.source)); };
    const std::optional<FoundDate>& publish = page.dates.publish_date;
    if (const auto at = instant(publish); !context.site.build_future && at && *at > now) {
        return Unpublished{date_setting(*publish), date_reason(*publish, "is in the future"), true};
    }
    // Expired at the very instant too: by the time Hugo looked at its clock, that instant had passed.
    const std::optional<FoundDate>& expiry = page.dates.expiry_date;
    if (const auto at = instant(expiry); !context.site.build_expired && at && *at <= now) {
        return Unpublished{date_setting(*expiry), date_reason(*expiry, "has passed"), true};
    }
    return std::nullopt;
}

std::string described(const Context& context, const HugoPage& page, const Unpublished& unpublished) {
    if (unpublished.setting.from_site) return ::fmt::format("{}, from the site's cascade", unpublished.why);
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

void find_page_dates(std::vector<HugoPage>& pages, const HugoSite& site) {
    const Context context = make_context(site, pages);
    const HugoDateSources& sources = site.date_sources;
    for (HugoPage& page : pages) {
        const std::vector<const HugoPage*> chain = section_chain(context, page);
        PageDates& dates = page.dates;
        dates.date = find_date(context, page, chain, sources.date, "date").found;
        dates.lastmod = find_date(context, page, chain, sources.lastmod, "lastmod").found;
        dates.publish_date = keep_back_date(context, page, chain, sources.publish_date, "publishDate");
        dates.expiry_date = keep_back_date(context, page, chain, sources.expiry_date, "expiryDate");
        // Hugo takes the slug from a file name it took a date from, unless the page sets one.
        const bool named = std::ranges::any_of(std::initializer_list<const std::optional<FoundDate>*>{&dates.date, &dates.lastmod,
                                                                                                    &dates.publish_date, &dates.expiry_date},
                                               [](const auto* found) { return *found && (*found)->source == ":filename"; });
        if (named && !lookup_ci(page.hugo_front_matter, "slug")) page.filename_slug = filename_date(page.page_name)->second;
    }
}

bool language_disabled(const HugoPage& page, const HugoSite& site) { return disabling_setting(site, page).has_value(); }

void mark_publication(std::vector<HugoPage>& pages, const HugoSite& site, const Instant& now) {
    const Context context = make_context(site, pages);
    std::vector<std::vector<const HugoPage*>> chains;
    std::vector<std::optional<Unpublished>> reasons;
    // Sections whose front matter wasn't read at all may have kept back everything below them.
    std::vector<bool> unread;
    for (const HugoPage& page : pages) {
        chains.push_back(section_chain(context, page));
        reasons.push_back(own_reason(context, page, chains.back(), now));
        unread.push_back(page.front_matter_problem.has_value());
    }
    for (std::size_t index = 0; index < pages.size(); ++index) {
        HugoPage& page = pages[index];
        page.listed = !is_unlisted(context, page, chains[index]);
        page.undecided = page.undecided || !site.undecided_settings.empty();
        if (const auto& reason = reasons[index]; reason && reason->unreadable) {
            if (!page.front_matter_problem) page.front_matter_problem = text::escape_controls(described(context, page, *reason));
            continue;
        }
        if (const auto& reason = reasons[index]) {
            page.files_published = reason->files_published;
            if (reason->setting.is_own()) page.unpublishing_key = htmlscan::ascii_lowercase(reason->setting.entry->first);
            // The page's own draft key makes it a draft of the new site as it is.
            if (page.unpublishing_key != "draft") page.unpublished_reason = text::escape_controls(described(context, page, *reason));
            continue;
        }
        for (const HugoPage* section : chains[index]) {
            const auto section_index = static_cast<std::size_t>(section - pages.data());
            const auto& above = reasons[section_index];
            if (section == &page || (!unread[section_index] && (!above || !above->hides_below))) continue;
            const std::string below = ::fmt::format("it lies below {}/{}", site.content_dir, section->source_path);
            if (unread[section_index]) {
                page.front_matter_problem = page.front_matter_problem.value_or(
                    text::escape_controls(::fmt::format("{}, whose front matter can't be read", below)));
            } else if (above->unreadable) {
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
