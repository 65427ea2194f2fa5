// Which pages Hugo kept back: pages of disabled languages and kinds, drafts, pages dated later
// than the build or expired, pages it was told not to render, headless bundles and whatever lies
// below a section it didn't publish. A key the page doesn't set may come from the cascades above
// it (hugo_cascade). Also the dates Hugo gave each page.
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo.h"
#include "hugo_cascade.h"
#include "hugo_settings.h"
#include "text.h"

namespace qel::hugo {
namespace {

// Whether Hugo reads headless in the page's front matter: only in a file named index, with or
// without one of the site's language codes (index.md, index.fr.md), not index.zz.md.
bool reads_headless(const HugoSite& site, const HugoPage& page) {
    const std::string_view stem = content_stem(page.source_path);
    if (stem == "index") return true;
    const std::size_t dot = stem.rfind('.');
    return dot != std::string_view::npos && stem.substr(0, dot) == "index" &&
           is_site_language(LanguageContext{site.site_languages, site.default_language}, stem.substr(dot + 1));
}

// The options of a page's _build as Hugo 0.111 decodes them.
struct PageBuild {
    std::string render = "always";
    std::string list = "always";
    bool publish_resources = true;
    bool operator==(const PageBuild&) const = default;
};

// A text option: "0" is never, "1" always, one of `words` itself, anything else the default.
std::optional<std::string> word_option(const HugoValue& value, std::initializer_list<std::string_view> words) {
    const std::optional<std::string> text = weak_text(value);
    if (!text) return std::nullopt;
    if (value.kind == yamlx::ScalarKind::null) return "always";
    if (*text == "0") return "never";
    return std::ranges::find(words, *text) != words.end() ? *text : "always";
}

// publishResources: Go's strconv.ParseBool of the text, the empty text false; none for any other.
std::optional<bool> resources_option(const HugoValue& value) {
    const std::optional<std::string> text = weak_text(value);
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

// The time zone of the page's dates written without one.
std::string_view time_zone(const HugoSite& site, const HugoPage& page) {
    const auto own = site.language_time_zones.find(page_language(site, page));
    return own != site.language_time_zones.end() ? own->second : site.time_zone;
}

struct DateSearch {
    std::optional<FoundDate> found;
    // Why the import can't tell the date Hugo found; it looks no further.
    std::optional<std::string> doubt;
    // The doubt is the site's, the same for every page.
    bool site_wide = false;
};

// The first of a date's sources that gives a date, as Hugo goes through them; a date Hugo couldn't
// read is passed over.
DateSearch find_date(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                     std::span<const std::string> sources, std::string_view date_name) {
    for (const std::string& source : sources) {
        if (source == ":filename") {
            if (auto named = filename_date(page.page_name)) return {FoundDate{named->first, source, {}, false}, {}};
        } else if (source == ":filemodtime") {
            if (page.file_modified) return {FoundDate{{page.file_modified->seconds, page.file_modified->nanosecond, 0}, source, {}, false}, {}};
        } else if (source == ":git") {
            if (context.site.git_info) {
                return {{}, ::fmt::format("Hugo took its {} from Git (enableGitInfo, :git in [frontmatter]), which qel doesn't read",
                                          date_name),
                        true};
            }
        } else if (const Setting found = setting(context, page, chain, source, CascadeKey::lower_case); found.entry) {
            if (found.doubt) return {{}, *found.doubt};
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
    // The date and publishDate may both come from one key.
    if (page.front_matter_problem && page.front_matter_problem->find(why) != std::string::npos) return;
    page.front_matter_problem = page.front_matter_problem ? ::fmt::format("{}; {}", *page.front_matter_problem, why) : std::string(why);
}

// A page's publishDate or expiryDate, a doubt making the page a draft where the date `decides`
// whether Hugo published the page.
std::optional<FoundDate> keep_back_date(const PageTree& context, HugoPage& page, std::span<const HugoPage* const> chain,
                                        std::span<const std::string> sources, std::string_view date_name, bool decides) {
    DateSearch search = find_date(context, page, chain, sources, date_name);
    if (!decides) return search.found;
    if (search.doubt) add_doubt(page, *search.doubt);
    if (search.found && !time_instant(search.found->time, time_zone(context.site, page))) {
        add_doubt(page, ::fmt::format("its {} is in the time zone {}, which qel doesn't know", date_name, time_zone(context.site, page)));
    }
    return search.found;
}

// Go's zero time is no date for Hugo: no expiry, and a page without a date.
void settle_date(std::optional<FoundDate>& found, std::string_view zone) {
    if (found && is_zero_time(found->time, zone)) found.reset();
    if (found) found->time = with_zone_offset(found->time, zone);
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
    // Hugo built the page all the same, though it wrote none of it: its terms count.
    bool built = false;
};

Unpublished unreadable(const Setting& setting, std::string why) { return {setting, std::move(why), true, false, true}; }

// Without a draft key, Hugo takes one from `published` when it reads as a flag: published = false
// is a draft. Optional to be read with `agreed_reading`.
std::optional<bool> draft_by_published(const HugoValue& value) { return cast_bool(value) == false; }

std::optional<Unpublished> published_reason(const Setting& published) {
    if (!published.entry) return std::nullopt;
    const std::optional<bool> draft = published.read_as_hugo(draft_by_published);
    if (!draft) return unreadable(published, published.unreadable(draft_by_published));
    if (!*draft) return std::nullopt;
    return Unpublished{published, ::fmt::format("{} = {}", published.entry->first, value_to_toml_text(published.entry->second)), true};
}

// The page's _build as Hugo read it; the defaults without one.
std::optional<PageBuild> page_build(const Setting& build) {
    return build.entry ? build.read_as_hugo(build_options) : PageBuild{};
}

// A language disabled in the site's settings, which Hugo publishes nothing of: the setting. Without
// a languages table Hugo 0.111 builds a disabled default language all the same, and of its pages
// publishes those of index files: the front page, section lists and page bundles.
std::optional<std::string> disabling_setting(const HugoSite& site, const HugoPage& page) {
    const std::string language = page_language(site, page);
    const bool index_file = page.page_kind != HugoPageKind::page || page.bundle_folder;
    if (site.site_languages.empty() && language == site.default_language && index_file) return std::nullopt;
    const auto found = std::ranges::find(site.disabled_languages, language, &std::pair<std::string, std::string>::first);
    if (found == site.disabled_languages.end()) return std::nullopt;
    return found->second;
}

// The page's output formats as Hugo takes them: its own, or a cascade's, when they name any, else
// those the site gives its kind; a reason when they hold no HTML page. Such a page is in the site
// all the same: Hugo published its files unless `publish_resources` is off.
std::optional<Unpublished> outputs_without_html(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                                                bool publish_resources) {
    const auto kind_formats = context.site.kind_outputs.find(std::string(hugo_kind(context.site, page)));
    // The formats a value gives, joined, when they hold no HTML page; the empty text when they do.
    const auto formats_without_html = [&](const HugoValue& value) -> std::optional<std::string> {
        std::vector<std::string> formats = lower_case_setting_list(&value);
        if (formats.empty() && kind_formats != context.site.kind_outputs.end()) formats = kind_formats->second;
        // disableKinds = ["RSS"] takes the feed out of the formats; with none left Hugo falls back to HTML.
        if (std::ranges::find(context.site.disabled_kinds, "RSS") != context.site.disabled_kinds.end()) {
            std::erase(formats, "rss");
        }
        if (formats.empty() || std::ranges::find(formats, "html") != formats.end()) return std::string();
        return ::fmt::format("{}", ::fmt::join(formats, ", "));
    };
    const Setting own = setting(context, page, chain, "outputs");
    const std::optional<std::string> formats =
        own.entry ? own.read_as_hugo(formats_without_html) : formats_without_html(HugoValue{HugoList{}});
    if (!formats) return unreadable(own, own.unreadable(formats_without_html));
    if (formats->empty()) return std::nullopt;
    const bool named = own.entry && !lower_case_setting_list(&own.entry->second).empty();
    return Unpublished{named ? own : Setting{}, ::fmt::format("outputs = [{}] holds no HTML", *formats), false, publish_resources};
}

// Why the page is a draft, with everything below it: draft, or published = false.
std::optional<Unpublished> draft_reason(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain) {
    const Setting draft = setting(context, page, chain, "draft");
    const std::optional<bool> is_draft = draft.flag();
    if (!is_draft) return unreadable(draft, draft.unreadable(hugo_flag));
    if (*is_draft) return Unpublished{draft, "draft = true", true};
    if (draft.entry) return std::nullopt;
    return published_reason(setting(context, page, chain, "published"));
}

// A reason Hugo leaves out the page with everything below it: a draft, a publish date later than
// `now`, an expiry date that has passed.
std::optional<Unpublished> hiding_reason(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                                         const Instant& now) {
    const PublicationRules rules = publication_rules(context.site, page_language(context.site, page));
    if (auto draft = draft_reason(context, page, chain); draft && (draft->unreadable || !rules.build_drafts)) return draft;
    const std::string_view zone = time_zone(context.site, page);
    const auto instant = [&](const std::optional<FoundDate>& found) {
        return found ? time_instant(found->time, zone) : std::nullopt;
    };
    const auto date_setting = [&](const FoundDate& found) {
        return setting(context, page, chain, htmlscan::ascii_lowercase(found.source), CascadeKey::lower_case);
    };
    const std::optional<FoundDate>& publish = page.dates.publish_date;
    if (const auto at = instant(publish); !rules.build_future && at && *at > now) {
        return Unpublished{date_setting(*publish), date_reason(*publish, "is in the future"), true};
    }
    // Expired at the very instant too: by the time Hugo looked at its clock, that instant had passed.
    const std::optional<FoundDate>& expiry = page.dates.expiry_date;
    if (const auto at = instant(expiry); !rules.build_expired && at && *at <= now) {
        return Unpublished{date_setting(*expiry), date_reason(*expiry, "has passed"), true};
    }
    return std::nullopt;
}

// Why Hugo didn't publish the page. Reasons that leave out what lies below it go before those
// that don't render the page alone, so a section that is both keeps back its pages.
std::optional<Unpublished> own_reason(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain,
                                      const Instant& now) {
    if (auto disabled = disabling_setting(context.site, page)) {
        return Unpublished{{}, ::fmt::format("language {} is disabled by {}", page_language(context.site, page), *disabled)};
    }
    if (auto hidden = hiding_reason(context, page, chain, now)) return hidden;
    const std::string_view kind = hugo_kind(context.site, page);
    const PublicationRules rules = publication_rules(context.site, page_language(context.site, page));
    if (std::ranges::find(*rules.disabled_kinds, kind) != rules.disabled_kinds->end()) {
        // Hugo still builds the front page and the sections of a disabled kind, with their terms.
        return Unpublished{{}, ::fmt::format("{} holds {}", rules.disabled_kinds_setting, kind), false, false, false, kind == "home" || kind == "section"};
    }
    const Setting build = setting(context, page, chain, "_build", CascadeKey::lower_case);
    const std::optional<PageBuild> options = page_build(build);
    if (!options) return unreadable(build, build.unreadable(build_options));
    if (reads_headless(context.site, page)) {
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
    return outputs_without_html(context, page, chain, options->publish_resources);
}

std::string described(const PageTree& context, const HugoPage& page, const Unpublished& unpublished) {
    if (unpublished.setting.from_site) {
        return ::fmt::format("{}, from {}", unpublished.why, publication_rules(context.site, page_language(context.site, page)).cascade_setting);
    }
    const HugoPage* section = unpublished.setting.cascaded_from;
    if (!section) return unpublished.why;
    if (section == &page) return ::fmt::format("{}, from its cascade", unpublished.why);
    return ::fmt::format("{}, from the cascade of {}", unpublished.why, shown_source(context.site, *section));
}

// The page's _build as Hugo read it, the defaults where it can't be read: the page is then a draft.
PageBuild readable_build(const PageTree& context, const HugoPage& page, std::span<const HugoPage* const> chain) {
    return page_build(setting(context, page, chain, "_build", CascadeKey::lower_case)).value_or(PageBuild{});
}

// The tree with only the cascades that have no _target.
PageTree without_targeted_cascades(const PageTree& tree) {
    PageTree untargeted = tree;
    const auto targeted = [](const CascadeItem& item) { return item.target != CascadeTarget{}; };
    for (auto& entry : untargeted.cascades) std::erase_if(entry.second, targeted);
    for (auto& entry : untargeted.site_cascades) std::erase_if(entry.second, targeted);
    return untargeted;
}

// Why a section Hugo made is dated later or expired, by the cascades with no _target above it.
std::optional<Unpublished> made_section_date_reason(const PageTree& untargeted, const HugoPage& made, const Instant& now) {
    const std::vector<const HugoPage*> chain = section_chain(untargeted, made);
    const HugoDateSources& sources = untargeted.site.date_sources;
    HugoPage dated = made;
    const std::string_view zone = time_zone(untargeted.site, dated);
    dated.dates.publish_date = keep_back_date(untargeted, dated, chain, sources.publish_date, "publishDate", true);
    dated.dates.expiry_date = keep_back_date(untargeted, dated, chain, sources.expiry_date, "expiryDate", true);
    settle_date(dated.dates.publish_date, zone);
    settle_date(dated.dates.expiry_date, zone);
    // A date Hugo may have read otherwise (two spellings, an unknown time zone) decides nothing here.
    if (dated.front_matter_problem) return std::nullopt;
    return hiding_reason(untargeted, dated, chain, now);
}

// How the report names a section: its file, or the folder of one Hugo made.
std::string section_name(const PageTree& context, const HugoPage& section) {
    if (!context.is_made(section)) return shown_source(context.site, section);
    if (context.is_pages_section(section)) return ::fmt::format("the section of the pages in {}/{}/", context.site.content_dir, section.source_path);
    return ::fmt::format("{}/{}{}", context.site.content_dir, section.source_path, section.source_path.empty() ? "" : "/");
}

}  // namespace

std::vector<std::string> find_page_dates(std::vector<HugoPage>& pages, const HugoSite& site) {
    std::vector<std::string> problems;
    const PageTree context = make_page_tree(site, pages);
    const HugoDateSources& sources = site.date_sources;
    for (HugoPage& page : pages) {
        const std::vector<const HugoPage*> chain = section_chain(context, page);
        PageDates& dates = page.dates;
        const bool list = page.page_kind != HugoPageKind::page;
        // A page's date is shown with it; a list's is Hugo's newest page's.
        dates.date = keep_back_date(context, page, chain, sources.date, "date", !list);
        const DateSearch lastmod = find_date(context, page, chain, sources.lastmod, "lastmod");
        dates.lastmod = lastmod.found;
        // A list shows no lastmod of its own; a doubt the page's date had is on its line already.
        const bool told = page.front_matter_problem && lastmod.doubt && page.front_matter_problem->find(*lastmod.doubt) != std::string::npos;
        if (lastmod.doubt && !lastmod.site_wide && !list && !told) {
            problems.push_back(text::escape_controls(::fmt::format("{}: its lastmod is left out: {}", page.source_path, *lastmod.doubt)));
        }
        // A list's address holds no date: where the site publishes future or expired pages, or
        // keeps the list back as a draft anyway, its publishDate or expiryDate decides nothing Hugo
        // did with it.
        const PublicationRules rules = publication_rules(site, page_language(site, page));
        const auto draft = list ? draft_reason(context, page, chain) : std::nullopt;
        const bool kept_back_as_draft = draft && !draft->unreadable && !rules.build_drafts;
        dates.publish_date = keep_back_date(context, page, chain, sources.publish_date, "publishDate",
                                            !list || (!rules.build_future && !kept_back_as_draft));
        dates.expiry_date = keep_back_date(context, page, chain, sources.expiry_date, "expiryDate",
                                           !list || (!rules.build_expired && !kept_back_as_draft));
        // Hugo takes the slug from a file name it took a date from, unless the page sets one.
        const bool named = std::ranges::any_of(std::initializer_list<const std::optional<FoundDate>*>{&dates.date, &dates.lastmod,
                                                                                                    &dates.publish_date, &dates.expiry_date},
                                               [](const auto* found) { return *found && (*found)->source == ":filename"; });
        if (named && !lookup_ci(page.hugo_front_matter, "slug")) page.filename_slug = filename_date(page.page_name)->second;
        for (std::optional<FoundDate>* found : {&dates.date, &dates.lastmod, &dates.publish_date, &dates.expiry_date}) {
            settle_date(*found, time_zone(site, page));
        }
    }
    return problems;
}

bool language_disabled(const HugoPage& page, const HugoSite& site) { return disabling_setting(site, page).has_value(); }

void mark_publication(std::vector<HugoPage>& pages, const HugoSite& site, const Instant& now) {
    const PageTree context = make_page_tree(site, pages);
    std::vector<std::vector<const HugoPage*>> chains;
    std::vector<std::optional<Unpublished>> reasons;
    for (const HugoPage& page : pages) {
        chains.push_back(section_chain(context, page));
        reasons.push_back(own_reason(context, page, chains.back(), now));
    }
    // Sections whose front matter wasn't read at all may have kept back everything below them.
    std::set<const HugoPage*> unread;
    for (const HugoPage& page : pages) {
        if (page.front_matter_problem) unread.insert(&page);
    }
    // The reason of each section, made ones included, that keeps back what lies below it.
    std::map<const HugoPage*, Unpublished> hiding;
    // Of those, the lists of taxonomies and terms: Hugo drops the lists below them (the terms, and
    // the sections below a term), but a page filed there is in a section of its own for Hugo.
    std::set<const HugoPage*> hiding_lists_only;
    const auto hide_below = [&](const HugoPage& section, Unpublished reason) {
        const std::string_view kind = context.kind(section);
        if (kind == "taxonomy" || kind == "term") hiding_lists_only.insert(&section);
        hiding.emplace(&section, std::move(reason));
    };
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (reasons[index] && reasons[index]->hides_below) hide_below(pages[index], *reasons[index]);
    }
    const auto hidden_by = [&](const HugoPage* section, const HugoPage& page) {
        const auto above = hiding.find(section);
        if (above == hiding.end() || (page.page_kind == HugoPageKind::page && hiding_lists_only.contains(section))) return hiding.end();
        return above;
    };
    // A section Hugo made takes a draft from any cascade above it, but dates only from one with no
    // _target: an expired one keeps back its pages.
    const PageTree untargeted = without_targeted_cascades(context);
    for (const HugoPage& made : context.made_sections) {
        auto reason = draft_reason(context, made, section_chain(context, made));
        if (reason && (reason->unreadable || !publication_rules(site, page_language(site, made)).build_drafts)) {
            hide_below(made, std::move(*reason));
        } else if (auto dated = made_section_date_reason(untargeted, made, now)) {
            hide_below(made, std::move(*dated));
        }
    }
    for (std::size_t index = 0; index < pages.size(); ++index) {
        HugoPage& page = pages[index];
        PageDecision& decision = page.decision;
        decision = PageDecision{};
        decision.doubt = page.front_matter_problem;
        const auto draft = draft_reason(context, page, chains[index]);
        const PageBuild build = readable_build(context, page, chains[index]);
        if (publication_rules(site, page_language(site, page)).build_drafts && draft && !draft->unreadable) {
            decision.hugo = HugoFate::published_draft;
        } else if (!build.publish_resources) {
            decision.hugo = HugoFate::published_without_files;
        }
        decision.listed = build.list != "never";
        if (page.unsure_file || !site.undecided_settings.empty()) decision.certainty = Certainty::unsure;
        if (const auto& reason = reasons[index]; reason && reason->unreadable) {
            if (!decision.doubt) decision.doubt = text::escape_controls(described(context, page, *reason));
            continue;
        }
        if (const auto& reason = reasons[index]) {
            // Hugo publishes the files of a page it doesn't render only while the page is in the
            // site: no section above keeps it out, and no value qel can't read may.
            const auto hidden_above_by = [&](const auto& hides) {
                return std::ranges::any_of(chains[index], [&](const HugoPage* section) { return section != &page && hides(section); });
            };
            // A section kept back by a value qel can't read as Hugo did may not have hidden the page.
            const bool surely_hidden_above = hidden_above_by([&](const HugoPage* section) {
                const auto above = hidden_by(section, page);
                return above != hiding.end() && !above->second.unreadable;
            });
            const bool hidden_above = hidden_above_by([&](const HugoPage* section) {
                return hidden_by(section, page) != hiding.end() || unread.contains(section);
            });
            const bool files = reason->files_published && !hidden_above && !decision.doubt && decision.certainty == Certainty::sure;
            decision.hugo = files ? HugoFate::files_only : HugoFate::kept_back;
            // Dates and drafts keep a page out of Hugo's tree, as do disabled languages and the
            // disabled kind of pages, which name no key.
            const bool built_if_above_is = !reason->hides_below && (reason->setting.entry || reason->built);
            // Hugo builds every section, and files its terms, before it drops those below a section
            // it kept back; an ordinary page below one it never builds.
            const bool section = page.page_kind != HugoPageKind::page;
            decision.built_not_rendered = built_if_above_is && (!hidden_above || section);
            // Below a section Hugo may have kept back, Hugo built the page only if it built that section.
            if (built_if_above_is && hidden_above && !surely_hidden_above && !section) decision.certainty = Certainty::unsure;
            decision.keeps_back_below = reason->hides_below;
            if (reason->setting.is_own()) decision.reason_key = htmlscan::ascii_lowercase(reason->setting.entry->first);
            // The page's own draft key makes it a draft of the new site as it is.
            if (decision.reason_key != "draft") decision.reason = text::escape_controls(described(context, page, *reason));
            continue;
        }
        for (const HugoPage* section : chains[index]) {
            const bool doubtful = unread.contains(section);
            const auto above = hidden_by(section, page);
            if (section == &page || (!doubtful && above == hiding.end())) continue;
            const std::string below = ::fmt::format("it lies below {}", section_name(context, *section));
            // A section Hugo made has no file of its own to look in: the reason is named.
            const bool made = context.is_made(*section);
            const std::string why =
                made && above != hiding.end() ? ::fmt::format(" ({})", described(context, *section, above->second)) : std::string();
            if (doubtful) {
                // A section whose front matter was read may be kept back by a value of it read otherwise than Hugo did.
                const auto* read = std::get_if<HugoTable>(&section->hugo_front_matter.node);
                decision.doubt = decision.doubt.value_or(
                    read && !read->empty() ? ::fmt::format("{}, which Hugo may have kept back: {}", text::escape_controls(below),
                                                           *section->front_matter_problem)
                                           : text::escape_controls(::fmt::format("{}, whose front matter can't be read", below)));
            } else if (above->second.unreadable) {
                decision.doubt = decision.doubt.value_or(text::escape_controls(
                    ::fmt::format("{}, whose {} can't be read as Hugo reads it{}", below, above->second.setting.entry->first, why)));
            } else {
                decision.hugo = HugoFate::kept_back;
                decision.below_hidden_section = page.page_kind != HugoPageKind::page;
                decision.reason = text::escape_controls(::fmt::format("{}, which Hugo did not publish{}", below, why));
            }
            break;
        }
    }
}

}  // namespace qel::hugo
