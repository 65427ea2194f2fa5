/*
 * Builds the values that templates read for each page. page_objects makes one object per record on
 * worker threads. It uses the record's eager fields plus parts built once and then only read:
 * language groups, the sorted field names, and the shared tag and language values. page_rows and
 * add_old_rows then turn those objects and the old-site rows into list rows, and the sort
 * functions order rows and index lists. Row titles are read back from the objects, so page_objects
 * must run before page_rows. Later, set_late_fields fills content, descriptions and backlinks, and
 * set_neighbours only links pages whose late part is already set.
 */
#include "build_pages.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "build_workers.h"
#include "checks.h"
#include "render_pages.h"
#include "text.h"

namespace qel::build {
namespace {

using jinja::Value;
using pageval::PageEntry;

// An absent text becomes none rather than an empty string, so templates can tell "not given" from
// "given empty".
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value::none(); }

std::string page_title(const PageRecord& record, std::string_view site_title) {
    // A title from the front matter wins, even an empty one; otherwise the title is derived from
    // the link base.
    return record.front.title ? *record.front.title : default_page_title(record.link_base, site_title);
}

std::string_view trim_slashes(std::string_view path) {
    std::size_t first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    // For "/blog/post/": first is 1, the last non-slash is at 9, so the length is 9 + 1 - 1 = 9,
    // giving "blog/post". A path of only slashes returns empty through the npos check above.
    return path.substr(first, path.find_last_not_of('/') + 1 - first);
}

// Zero-pads each part to fixed widths (month 3 becomes "03"), so the texts sort as strings in day
// order.
std::string day_text(const CivilDate& date) { return ::fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day); }

Value date_fields_value(const std::optional<CivilDate>& date, bool stamp) {
    if (!date) return Value::none();
    // A stamp uses date::date_stamp; otherwise the fixed-width day text is used.
    return Value(stamp ? date::date_stamp(*date) : day_text(*date));
}

Value map_value(const std::map<std::string, Value>& values) {
    // An empty map returns jinja::empty_map() and allocates nothing.
    if (values.empty()) return jinja::empty_map();
    jinja::ValueMap map;
    map.reserve(values.size());
    for (const auto& [name, value] : values) map.set(Value(name), value);
    return Value(std::move(map));
}

template <class MakeText>
Value text_list_value(const std::optional<std::vector<std::string>>& list, MakeText make_text) {
    // Both an absent list and an empty list give jinja::empty_list().
    if (!list || list->empty()) return jinja::empty_list();
    jinja::ValueList items;
    items.reserve(list->size());
    for (const std::string& text : *list) items.push_back(make_text(text));
    return Value(std::move(items));
}

// Texts that many pages hold alike, their languages and tags, made into values once: every page
// then holds the one value instead of a copy of its own.
class SharedTexts {
public:
    // Collects each distinct language, summary language and tag across all records, so that worker
    // threads later only read the map.
    explicit SharedTexts(std::span<const PageRecord> records) {
        for (const PageRecord& record : records) {
            add(record.lang);
            add(record.summary_lang);
            if (!record.front.tags) continue;
            for (const std::string& tag : *record.front.tags) add(tag);
        }
    }

    Value text(const std::string& text) const {
        auto found = values_.find(text);
        // A text not seen at construction still gets a value, just a fresh one of its own.
        return found != values_.end() ? found->second : Value(text);
    }

private:
    void add(const std::string& text) {
        // try_emplace leaves a repeated text untouched, so the value is built only on first sight.
        if (auto [at, added] = values_.try_emplace(text); added) at->second = Value(text);
    }

    // std::less<> lets lookups compare without building a new key.
    std::map<std::string, Value, std::less<>> values_;
};

// What every page object is made with besides its own record.
struct SharedParts {
    LanguageGroups groups;
    // Shared by every page's Fields, so the name list is sorted and held only once.
    std::shared_ptr<const pageval::Fields::Names> names;
    SharedTexts texts;
};

// The eager fields every page has, before the site's own keys.
constexpr std::array<std::string_view, 21> EAGER_NAMES{
    "title",    "url",    "source", "published", "published_iso", "updated",  "updated_iso",
    "tags",     "aliases", "lang",  "summary_lang", "template",   "draft",    "listed",
    "in_feed",  "archived", "edition", "is_front", "old",         "extra",    "translations"};

// The field of a site key: '-' becomes '_'.
std::string site_key_field(std::string key) {
    // For example, a key "reading-time" is stored as the field "reading_time".
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}

// The field names of every page of the site, sorted; a site key may repeat an eager name.
std::shared_ptr<const pageval::Fields::Names> field_names(const Config& config) {
    pageval::Fields::Names names(EAGER_NAMES.begin(), EAGER_NAMES.end());
    for (const auto& [key, decl] : config.keys) names.push_back(site_key_field(key));
    std::sort(names.begin(), names.end());
    // unique only removes neighbours, so it needs the sort above; a site key named "draft" then
    // appears once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return std::make_shared<const pageval::Fields::Names>(std::move(names));
}

// The site's own keys: the page's value, else the declared default. They are set last, so one
// named like an eager field replaces it.
void add_site_keys(pageval::Fields& fields, const FrontMatter& front, const Config& config) {
    for (const auto& [key, decl] : config.keys) {
        auto own = front.site_keys.find(key);
        // The lookup uses the raw key, and only the stored field name has '-' turned into '_'.
        fields.set(site_key_field(key), own != front.site_keys.end() ? own->second : decl.default_value);
    }
}

pageval::Fields eager_fields(std::span<const PageRecord> records, std::size_t index, const Config& config,
                             const SharedParts& shared) {
    const PageRecord& record = records[index];
    const FrontMatter& front = record.front;
    auto date_text = [](const std::optional<DateValue>& value, auto format) {
        return value ? Value(format(*value)) : Value::none();
    };
    auto shared_text = [&](const std::string& text) { return shared.texts.text(text); };
    // Translations list the other pages sharing this link base, taken from the groups, so skipped
    // drafts are absent.
    jinja::ValueList translations = other_language_entries(records, shared.groups, index, config.title);
    pageval::Fields fields(shared.names);
    fields.set("title", page_title(record, config.title));
    fields.set("url", record.url);
    fields.set("source", ::fmt::format("content/{}", record.source));
    fields.set("published", date_text(front.published, date::display_text));
    fields.set("published_iso", date_text(front.published, date::iso_text));
    fields.set("updated", date_text(front.updated, date::display_text));
    fields.set("updated_iso", date_text(front.updated, date::iso_text));
    fields.set("tags", text_list_value(front.tags, shared_text));
    fields.set("aliases", string_list_value(front.aliases));
    fields.set("lang", shared_text(record.lang));
    fields.set("summary_lang", shared_text(record.summary_lang));
    fields.set("template", optional_text(front.template_name));
    // These are optional bools. Draft is true only when it is given as true, while listed and
    // in_feed stay true unless given as false.
    fields.set("draft", front.draft == true);
    fields.set("listed", front.listed != false);
    fields.set("in_feed", front.in_feed != false);
    fields.set("archived", date_fields_value(front.archived, true));
    fields.set("edition", optional_text(front.edition));
    // The front page is recognised by its url alone.
    fields.set("is_front", record.url == "/");
    // Real pages carry old = false; old_page_map sets it true for old-site rows.
    fields.set("old", false);
    fields.set("extra", map_value(front.extra));
    fields.set("translations", translations.empty() ? jinja::empty_list() : Value(std::move(translations)));
    // Runs after every eager set, so a site key named like an eager field overwrites it.
    add_site_keys(fields, front, config);
    return fields;
}

bool alias_holds(const std::string& file_key, const std::set<std::string>& alias_outputs) {
    if (alias_outputs.contains(file_key)) return true;
    // For "a/b/index.html" this checks "a", then "a/b", so an alias output at any ancestor folder
    // covers the file.
    for (std::size_t slash = file_key.find('/'); slash != std::string::npos; slash = file_key.find('/', slash + 1)) {
        if (alias_outputs.contains(file_key.substr(0, slash))) return true;
    }
    return false;
}

Value old_page_map(std::string_view url, std::string_view title, const std::optional<CivilDate>& published,
                   const std::optional<CivilDate>& modified) {
    jinja::ValueMap map;
    map.set("old", true);
    map.set("published", date_fields_value(published, true));
    map.set("published_iso", date_fields_value(published, false));
    map.set("summary", Value::none());
    map.set("tags", jinja::ValueList{});
    // An old page without a title shows its url instead.
    map.set("title", title.empty() ? url : title);
    map.set("updated", date_fields_value(modified, true));
    map.set("updated_iso", date_fields_value(modified, false));
    // Only the url value is percent-encoded; the row path stays as written.
    map.set("url", checks::percent_encode_path(url));
    return Value(std::move(map));
}

// -1 when a comes first, 1 when b does, 0 when neither.
template <class T>
int newer_first(const std::optional<T>& a, const std::optional<T>& b) {
    // Present sorts before absent. When both are present the result is 0, and callers must then
    // compare the values themselves.
    if (a.has_value() != b.has_value()) return a ? -1 : 1;
    return 0;
}

int compare_published(const DateValue& a, const DateValue& b) {
    auto day = [](const DateValue& v) { return date::days_from_civil(v.date); };
    // Whole days decide first, later days first; times only break ties within the same day.
    if (day(a) != day(b)) return day(a) > day(b) ? -1 : 1;
    if (int presence = newer_first(a.time, b.time)) return presence;
    // Both times are absent here, since the presence check above returned for a mismatch.
    if (!a.time) return 0;
    auto minutes = [](const TimeOfDay& t) { return t.hour * 60 + t.minute; };
    // For example, 9:30 (570) against 10:00 (600) returns 1, so the later time comes first.
    // Offsets are never read.
    if (minutes(*a.time) != minutes(*b.time)) return minutes(*a.time) > minutes(*b.time) ? -1 : 1;
    if (int presence = newer_first(a.time->second, b.time->second)) return presence;
    // Both seconds are absent, or both are present and equal.
    if (!a.time->second || *a.time->second == *b.time->second) return 0;
    return *a.time->second > *b.time->second ? -1 : 1;
}

// The folder of a page address: /blog/post/ belongs to /blog/, /post/ to /.
std::string_view url_folder_of(std::string_view url) {
    // For "/blog/post/" trimmed is "/blog/post" and the last slash is at 5, giving "/blog/". For
    // "/", trimmed is empty and the result is "/".
    std::string_view trimmed = url.substr(0, url.find_last_not_of('/') + 1);
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? std::string_view("/") : trimmed.substr(0, slash + 1);
}

// The address a link leads to, its escapes decoded as alias addresses are.
std::string link_target(std::string_view url) {
    // The query and fragment are cut before decoding. A link made only of a fragment, such as
    // "#top", becomes empty and callers skip it.
    std::string address = checks::percent_decode_path(url.substr(0, url.find_first_of("?#")));
    // The trailing slash makes "/a/b" and "/a/b/" look up the same address.
    if (!address.empty() && !address.ends_with('/')) address += '/';
    return address;
}

}  // namespace

std::string default_page_title(std::string_view link_base, std::string_view site_title) {
    std::string_view base = link_base.substr(0, link_base.find_last_not_of('/') + 1);
    // For "blog/my-post/" the last part is "my-post"; for "/" or an empty base it is empty, and
    // the site title is used.
    std::string_view last = base.substr(base.rfind('/') == std::string_view::npos ? 0 : base.rfind('/') + 1);
    return last.empty() ? std::string(site_title) : text::title_from_slug(last);
}

Value string_list_value(const std::optional<std::vector<std::string>>& list) {
    return text_list_value(list, [](const std::string& text) { return Value(text); });
}

LanguageGroups language_groups(std::span<const PageRecord> records, bool drafts) {
    LanguageGroups groups;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Drafts are left out unless drafts are built, so no page lists a draft as a translation.
        if (records[i].front.draft == true && !drafts) continue;
        // Indices are pushed in ascending order, so each group stays in page-table order.
        groups[records[i].link_base].push_back(i);
    }
    return groups;
}

jinja::ValueList other_language_entries(std::span<const PageRecord> records, const LanguageGroups& groups,
                                        std::size_t index, std::string_view site_title) {
    jinja::ValueList entries;
    auto group = groups.find(records[index].link_base);
    // A page whose link base has no group gets an empty list. A skipped draft still sees the other
    // versions of its link base.
    if (group == groups.end()) return entries;
    for (std::size_t other : group->second) {
        if (other == index) continue;
        jinja::ValueMap map;
        map.set("lang", records[other].lang);
        map.set("title", page_title(records[other], site_title));
        map.set("url", records[other].url);
        entries.emplace_back(std::move(map));
    }
    return entries;
}

PageObjects page_objects(std::span<const PageRecord> records, const Config& config, bool drafts) {
    // Built before the workers start; eager_fields only reads it.
    const SharedParts shared{language_groups(records, drafts), field_names(config), SharedTexts(records)};
    PageObjects objects(records.size());
    // Each page's fields come from its own record and the shared parts, read only.
    for_each_index(records.size(), [&](std::size_t i) {
        // Each worker writes only its own slot, which was sized above.
        objects[i] = std::make_shared<pageval::PageObj>(eager_fields(records, i, config, shared));
    });
    return objects;
}

Value page_list_value(const PageObjects& objects, std::span<const std::size_t> indices) {
    jinja::ValueList items;
    items.reserve(indices.size());
    // Copies the shared pointer, so the list and the page hold the same object and later late
    // fields show in both.
    for (std::size_t index : indices) items.emplace_back(std::shared_ptr<jinja::Object>(objects[index]));
    return Value(std::move(items));
}

pageval::PageList page_rows(std::span<const PageRecord> records, const PageObjects& objects) {
    pageval::PageList rows;
    rows.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PageRecord& record = records[i];
        const Value* title = objects[i]->field("title");
        PageEntry row;
        row.page = i;
        row.path = trim_slashes(record.url);
        row.lang = record.lang;
        // The title is read from the object, because a site key may have replaced it; a title that
        // is not a string becomes empty.
        row.title = title && title->is_string() ? title->as_string() : std::string();
        if (record.front.published) row.published_iso = date::iso_text(*record.front.published);
        row.value = Value(std::shared_ptr<jinja::Object>(objects[i]));
        // The page at "/404/" is never listed, whatever its front matter says.
        row.listed = record.front.listed != false && record.url != "/404/";
        row.draft = record.front.draft == true;
        row.main_version = record.main_version;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<PageEntry> old_page_entry(const OldPageRow& old, std::string_view site_lang,
                                        const std::set<std::string, std::less<>>& page_paths,
                                        const std::set<std::string>& alias_outputs) {
    std::string_view url = old.url;
    // std::min keeps an all-slash url from indexing with npos. For "/old/page/" the key is
    // "old/page/index.html", and for "/" it is "index.html".
    std::string file_key(url.substr(std::min(url.find_first_not_of('/'), url.size())));
    if (file_key.empty() || file_key.ends_with('/')) file_key += "index.html";
    // The old row is dropped when a current page has the same trimmed path or an alias output
    // covers its file.
    if (page_paths.contains(trim_slashes(url)) || alias_holds(file_key, alias_outputs)) return std::nullopt;
    PageEntry row;
    row.path = trim_slashes(url);
    row.lang = site_lang;
    row.title = old.title;
    if (old.published) row.published_iso = day_text(*old.published);
    row.value = old_page_map(url, old.title, old.published, old.modified);
    // Old rows leave page unset; set_neighbours relies on this to skip them.
    row.old = true;
    return row;
}

void add_old_rows(pageval::PageList& list, std::span<const OldPageRow> rows, std::string_view site_lang,
                  const std::set<std::string>& alias_outputs) {
    std::set<std::string, std::less<>> page_paths;
    for (const PageEntry& row : list) {
        // Only current pages count, so old rows already in the list do not hide one another.
        if (!row.old) page_paths.insert(row.path);
    }
    for (const OldPageRow& old : rows) {
        // A row with a reason is left out entirely.
        if (old.reason) continue;
        if (auto row = old_page_entry(old, site_lang, page_paths, alias_outputs)) list.push_back(std::move(*row));
    }
}

bool dated_record_order(const PageEntry& a, const PageEntry& b) {
    if (int presence = newer_first(a.published_iso, b.published_iso)) return presence < 0;
    // The ISO texts are compared as strings, descending, which works because they are fixed-width.
    if (a.published_iso && *a.published_iso != *b.published_iso) return *a.published_iso > *b.published_iso;
    if (a.title != b.title) return a.title < b.title;
    return a.path < b.path;
}

// Stable, so rows equal on every key keep their input order.
void sort_page_entries(pageval::PageList& list) { std::stable_sort(list.begin(), list.end(), dated_record_order); }

bool page_order(std::span<const PageRecord> records, std::size_t a, std::size_t b) {
    const auto& first = records[a].front.published;
    const auto& second = records[b].front.published;
    if (int presence = newer_first(first, second)) return presence < 0;
    if (first) {
        if (int by_date = compare_published(*first, *second)) return by_date < 0;
    }
    // The page index breaks the last tie, so the order never depends on the sort's handling of
    // equal items.
    return a < b;
}

void sort_page_order(std::span<const PageRecord> records, std::vector<std::size_t>& indices) {
    std::stable_sort(indices.begin(), indices.end(),
                     [&](std::size_t a, std::size_t b) { return page_order(records, a, b); });
}

std::vector<std::vector<std::size_t>> set_late_fields(const PageObjects& objects, std::span<const PageRecord> records,
                                                      std::span<const LateSource> sources,
                                                      const std::map<std::string, std::size_t>& addresses) {
    std::vector<std::vector<std::size_t>> targets(sources.size());
    for_each_index(sources.size(), [&](std::size_t source) {
        if (!sources[source].markdown) return;
        for (const markdown::LinkRef& link : sources[source].markdown->links) {
            std::string address = link_target(link.url);
            if (address.empty()) continue;
            auto target = addresses.find(address);
            // Unknown addresses and links to the page itself are ignored. A page linking twice to
            // the same target records it twice.
            if (target != addresses.end() && target->second != source) targets[source].push_back(target->second);
        }
        // Made once, with the cover, and shared by every list of pages that shows this one.
        objects[source]->set_brief(pageval::brief_value(*objects[source], sources[source].cover));
    });
    std::vector<std::vector<std::size_t>> backlinks(objects.size());
    for (std::size_t source = 0; source < targets.size(); ++source) {
        for (std::size_t target : targets[source]) {
            // Sources are walked in ascending order, so checking back() is enough to drop repeats.
            // For example, page 3 linking to 7 twice adds 3 to page 7's backlinks once.
            if (backlinks[target].empty() || backlinks[target].back() != source) backlinks[target].push_back(source);
        }
    }
    // Each page's late part is its own, and the short values read only eager fields and summaries,
    // so pages are done on worker threads.
    for_each_index(sources.size(), [&](std::size_t page) {
        const LateSource& late = sources[page];
        if (!late.markdown) return;
        // Reordered newest first by page_order, replacing the ascending index order from above.
        sort_page_order(records, backlinks[page]);
        jinja::ValueList briefs;
        briefs.reserve(backlinks[page].size());
        for (std::size_t from : backlinks[page]) briefs.push_back(pageval::brief_value(*objects[from]));
        // Takes the packed body out of the source; a null pointer gives an empty body.
        textutil::PackedText content = late.content ? std::move(*late.content) : textutil::PackedText();
        objects[page]->set_late({std::move(content), Value(std::move(late.markdown->description)),
                                 render::toc_value(late.markdown->toc), Value(std::move(briefs)), late.cover});
    });
    return backlinks;
}

void set_neighbours(const pageval::PageList& list, const PageObjects& objects, std::span<const PageRecord> records) {
    std::map<std::string_view, std::vector<std::size_t>> folders;
    for (const PageEntry& row : list) {
        // Old rows and rows without a page index never get neighbours.
        if (row.old || !row.page) continue;
        const PageRecord& record = records[*row.page];
        // Only built, listed, published main versions other than the front page take part.
        if (!objects[*row.page]->late() || !row.listed || !record.main_version || record.url == "/" ||
            !record.front.published) {
            continue;
        }
        // The keys view record.url, so records must stay alive while this map is used.
        folders[url_folder_of(record.url)].push_back(*row.page);
    }
    for (const auto& [folder, pages] : folders) {
        // Each page is the previous of one page and the next of another: one short value serves both.
        std::vector<Value> briefs;
        briefs.reserve(pages.size());
        for (std::size_t page : pages) briefs.push_back(pageval::brief_value(*objects[page]));
        for (std::size_t k = 0; k < pages.size(); ++k) {
            pageval::Neighbours nav;
            // Within a folder the pages keep the list order. For [A, B, C], B gets prev C and next
            // A, A has no next, and C has no prev.
            if (k + 1 < pages.size()) nav.prev = briefs[k + 1];
            if (k > 0) nav.next = briefs[k - 1];
            objects[pages[k]]->set_nav(std::move(nav));
        }
    }
}

}  // namespace qel::build
