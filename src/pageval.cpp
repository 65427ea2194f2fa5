/*
 * Builds the values that templates see for pages and answers their lookups. A PageObj resolves a
 * name through separate slots: late fields (content, description, toc, backlinks, cover), the
 * summary, the prev/next neighbours, and otherwise a Fields table whose sorted name list can be
 * shared by many pages. A Variant puts overrides over a base page. set_related_index gives every
 * page one shared RelatedIndex, which related() ranks with related_pages. select_pages filters a
 * PageList by its flags and by a glob that pages_pattern resolves against a link base.
 */
#include "pageval.h"

#include <algorithm>
#include <array>
#include <limits>

#include "date.h"
#include "glob.h"
#include "jinja/environment.h"

namespace qel::pageval {
namespace {

using jinja::Value;

// The names that keys() and length() add to every page's own field names, although attribute()
// serves them from slots outside Fields.
constexpr std::array<std::string_view, 8> SPECIAL_NAMES{"content", "summary", "description", "toc",
                                                        "backlinks", "cover",   "prev",        "next"};

// The names of a short page value, in name order.
constexpr std::array<std::string_view, 11> BRIEF_NAMES{"cover",   "lang",  "published", "published_iso",
                                                       "summary", "summary_lang", "tags", "title",
                                                       "updated", "updated_iso",  "url"};

// Any name other than the first four gives cover, so it may only be called with a name that
// is_late_name accepts.
Value late_entry(const LateFields& late, std::string_view name) {
    if (name == "content") return Value::safe(late.content.unpack());
    if (name == "description") return late.description;
    if (name == "toc") return late.toc;
    if (name == "backlinks") return late.backlinks;
    return late.cover;
}

bool is_late_name(std::string_view name) {
    return name == "content" || name == "description" || name == "toc" || name == "backlinks" || name == "cover";
}

// The names are sorted as strings before they become values; duplicates are kept.
std::vector<Value> sorted_names(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return {names.begin(), names.end()};
}

// Both none and undefined count as an argument not passed.
bool given(const Value& value) { return !value.is_none() && !value.is_undefined(); }

// related(n=5): at most one positional count, or the keyword n, which wins.
jinja::Result<std::uint64_t> related_count(const jinja::Arguments& args) {
    // Positional and keyword arguments are bound separately, each to the one slot n. The loop
    // reads the positional one first, so the keyword overwrites it: related(3, n=7) gives 7, and
    // related() keeps 5.
    auto positional = jinja::bind_arguments({args.positional, {}}, {"n"}, 0);
    if (!positional) return positional.take_error();
    auto keyword = jinja::bind_arguments({{}, args.keyword}, {"n"}, 0);
    if (!keyword) return keyword.take_error();
    std::uint64_t count = 5;
    for (const Value& value : {(*positional)[0], (*keyword)[0]}) {
        if (!given(value)) continue;
        auto converted = jinja::to_unsigned(value);
        if (!converted) return converted.take_error();
        count = *converted;
    }
    return count;
}

// The names as template values, made once: every page's short value holds the same keys.
const std::array<Value, BRIEF_NAMES.size()>& brief_keys() {
    // A function-local static, so the keys are built once on first use, and C++ makes that first
    // use thread-safe.
    static const std::array<Value, BRIEF_NAMES.size()> keys = [] {
        std::array<Value, BRIEF_NAMES.size()> made;
        std::transform(BRIEF_NAMES.begin(), BRIEF_NAMES.end(), made.begin(), [](std::string_view name) { return Value(name); });
        return made;
    }();
    return keys;
}

// The keys follow BRIEF_NAMES order. The page's summary slot beats a summary field. The given
// cover is used only when the page has no cover field. A name with no value is left out of the map
// rather than set to none.
Value brief_map(const PageObj& page, const Value* cover) {
    jinja::ValueMap map;
    map.reserve(BRIEF_NAMES.size());
    for (std::size_t i = 0; i < BRIEF_NAMES.size(); ++i) {
        std::string_view name = BRIEF_NAMES[i];
        const Value* value = page.field(name);
        if (name == "summary" && page.summary()) value = page.summary();
        if (!value && name == "cover") value = cover;
        if (value) map.set(brief_keys()[i], *value);
    }
    return Value(std::move(map));
}

struct Candidate {
    std::size_t position;
    std::size_t shared;
    std::int64_t distance;
};

// Each of other's tags found in own counts, repeats included: own {a, b} and other {a, a, c} give
// 2.
std::size_t shared_tags(const std::vector<std::string>& own, const std::vector<std::string>& other) {
    std::size_t shared = 0;
    for (const std::string& tag : other) {
        if (std::find(own.begin(), own.end(), tag) != own.end()) ++shared;
    }
    return shared;
}

// ".." drops the last kept segment, or does nothing at the start; empty and "." segments are
// skipped. For "a/./b/../c//d" the result is a, c, d.
std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> kept;
    while (true) {
        std::size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) return kept;
        path.remove_prefix(slash + 1);
    }
}

// Drafts, old and unlisted rows pass only when the query asks for them. With a language set, any
// row of that language passes whatever its version; without one, only main versions pass.
bool passes_flags(const PageEntry& row, const PagesQuery& query) {
    if (row.draft && !query.drafts) return false;
    if (row.old && !query.old) return false;
    if (!row.listed && !query.unlisted) return false;
    return query.lang ? row.lang == *query.lang : row.main_version;
}

}  // namespace

// One none value for each shared name. position() binary-searches the names, so the list must be
// sorted.
Fields::Fields(std::shared_ptr<const Names> names)
    : names_(std::move(names)), values_(names_->size(), Value::none()) {}

// The names take the map's iteration order, and position() needs that order to be sorted by name.
Fields::Fields(const FieldMap& map) {
    auto names = std::make_shared<Names>();
    names->reserve(map.size());
    values_.reserve(map.size());
    for (const auto& [name, value] : map) {
        names->push_back(name);
        values_.push_back(value);
    }
    names_ = std::move(names);
}

// Without a name list, as in a default Fields, every lookup misses.
std::optional<std::size_t> Fields::position(std::string_view name) const {
    if (!names_) return std::nullopt;
    auto found = std::lower_bound(names_->begin(), names_->end(), name);
    if (found == names_->end() || *found != name) return std::nullopt;
    return static_cast<std::size_t>(found - names_->begin());
}

const Value* Fields::find(std::string_view name) const {
    auto at = position(name);
    return at ? &values_[*at] : nullptr;
}

// Only a name that already exists can be set; an unknown name is not added, and the call returns
// false.
bool Fields::set(std::string_view name, Value value) {
    auto at = position(name);
    if (!at) return false;
    values_[*at] = std::move(value);
    return true;
}

// The static empty list lets callers take a reference even when there are no names.
const Fields::Names& Fields::names() const {
    static const Names none;
    return names_ ? *names_ : none;
}

const Value* PageObj::field(std::string_view name) const { return fields_.find(name); }

std::optional<Value> PageObj::attribute(std::string_view name) const {
    // The special names are checked before the fields, so a front-matter field with one of these
    // names is hidden. A missing slot gives none, so nullopt only ever means an unknown field.
    if (is_late_name(name)) {
        const LateFields* late = late_.get();
        return late ? late_entry(*late, name) : Value::none();
    }
    if (name == "summary") {
        const Value* summary = summary_.get();
        return summary ? *summary : Value::none();
    }
    if (name == "prev" || name == "next") {
        const Neighbours* nav = nav_.get();
        if (!nav) return Value::none();
        return name == "prev" ? nav->prev : nav->next;
    }
    const Value* value = field(name);
    if (!value) return std::nullopt;
    return *value;
}

std::vector<Value> PageObj::keys() const {
    std::vector<std::string> names;
    names.reserve(fields_.size() + SPECIAL_NAMES.size());
    names.insert(names.end(), fields_.names().begin(), fields_.names().end());
    names.insert(names.end(), SPECIAL_NAMES.begin(), SPECIAL_NAMES.end());
    return sorted_names(std::move(names));
}

// The same count as the names that keys() lists.
std::optional<std::size_t> PageObj::length() const { return fields_.size() + SPECIAL_NAMES.size(); }

jinja::Result<Value> PageObj::call_method(jinja::CallContext& ctx, std::string_view name,
                                          const jinja::Arguments& args) const {
    // related is the only method a page has.
    if (name != "related") {
        return jinja::Error(jinja::ErrorKind::UnknownMethod,
                            "page has no method " + std::string(name) + "(); it has related(n=5)");
    }
    auto count = related_count(args);
    if (!count) return count.take_error();
    const RelatedPlace* place = related_.get();
    // A page that set_related_index never reached has no related place and gets an empty list, not
    // an error.
    if (!place) return Value(jinja::ValueList{});
    // Every page of the index is weighed against this one.
    if (auto r = ctx.charge(place->index->items.size()); !r) return r.take_error();
    return Value(related_pages(place->index->items, place->position, *count));
}

// Overrides win over the base. keys() merges both name lists, sorts them by string and removes
// repeats, so an overridden name appears once.
std::optional<Value> Variant::attribute(std::string_view name) const {
    auto found = overrides_.find(name);
    if (found != overrides_.end()) return found->second;
    return base_->attribute(name);
}

std::vector<Value> Variant::keys() const {
    std::vector<Value> names = base_->keys();
    for (const auto& [name, value] : overrides_) names.emplace_back(name);
    std::sort(names.begin(), names.end(), [](const Value& a, const Value& b) { return a.as_string() < b.as_string(); });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const Value& a, const Value& b) { return a.as_string() == b.as_string(); }),
                names.end());
    return names;
}

jinja::Result<Value> Variant::call_method(jinja::CallContext& ctx, std::string_view name,
                                          const jinja::Arguments& args) const {
    // Methods go straight to the base, so related() ranks the base page regardless of overrides.
    return base_->call_method(ctx, name, args);
}

Value brief_value(const PageObj& page) {
    // A cached brief wins; otherwise it is built with the late cover when late fields exist.
    if (const Value* brief = page.brief()) return *brief;
    const LateFields* late = page.late();
    return brief_map(page, late ? &late->cover : nullptr);
}

Value brief_value(const PageObj& page, const Value& cover) { return brief_map(page, &cover); }

// position must index items. A page with no tags, or n of 0, has no related pages.
jinja::ValueList related_pages(std::span<const RelatedItem> items, std::size_t position, std::uint64_t n) {
    const RelatedItem& own = items[position];
    if (own.tags.empty() || n == 0) return {};
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const RelatedItem& item = items[i];
        // The page itself, ineligible pages, pages without tags and pages sharing no tag are never
        // candidates.
        if (i == position || !item.eligible || item.tags.empty()) continue;
        std::size_t shared = shared_tags(own.tags, item.tags);
        if (shared == 0) continue;
        // The distance is in days. If either page has no publish day, the maximum is used, so such
        // pages sort after every dated page with the same number of shared tags.
        std::int64_t distance = own.day && item.day ? std::abs(*own.day - *item.day)
                                                    : std::numeric_limits<std::int64_t>::max();
        candidates.push_back({i, shared, distance});
    }
    // Page order as the last key makes the partial sort give what a stable sort would.
    auto before = [&](const Candidate& a, const Candidate& b) {
        // More shared tags come first, then the nearer day: 2 shared beats 1; at 2 shared each, 3
        // days apart beats 10.
        if (a.shared != b.shared) return a.shared > b.shared;
        if (a.distance != b.distance) return a.distance < b.distance;
        int titles = items[a.position].title.compare(items[b.position].title);
        if (titles != 0) return titles < 0;
        return a.position < b.position;
    };
    // n may exceed the number of candidates, so the minimum is taken in 64 bits before the cast.
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, candidates.size()));
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count), candidates.end(),
                      before);
    jinja::ValueList result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back(items[candidates[i].position].brief);
    return result;
}

// objects and records are read in parallel by index. Eligibility and the brief are read as they
// stand when this runs: a page needs late fields, and it must not be unlisted (unset counts as
// listed), must be a main version and must not be a draft (unset counts as not a draft).
void set_related_index(std::span<const std::shared_ptr<PageObj>> objects, std::span<const PageRecord> records) {
    auto index = std::make_shared<RelatedIndex>();
    index->items.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FrontMatter& front = records[i].front;
        const PageObj& page = *objects[i];
        const Value* title = page.field("title");
        RelatedItem item;
        item.tags = front.tags.value_or(std::vector<std::string>{});
        if (front.published) item.day = date::days_from_civil(front.published->date);
        item.title = title && title->is_string() ? title->as_string() : std::string();
        item.brief = brief_value(page);
        item.eligible = page.late() && front.listed != false && records[i].main_version && front.draft != true;
        index->items.push_back(std::move(item));
    }
    std::shared_ptr<const RelatedIndex> shared = index;
    // Every page holds the same index together with its own position in it.
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i]->set_related(shared, i);
}

std::string pages_pattern(std::string_view glob, std::string_view link_base) {
    std::string joined;
    if (glob.starts_with('/')) {
        joined = glob.substr(1);
    } else {
        std::size_t first = link_base.find_first_not_of('/');
        std::string_view base = first == std::string_view::npos ? std::string_view() : link_base.substr(first);
        // When base is empty or all slashes, find_last_not_of gives npos, and adding 1 wraps to 0,
        // which leaves base empty.
        base = base.substr(0, base.find_last_not_of('/') + 1);
        joined = base.empty() ? std::string(glob) : std::string(base) + "/" + std::string(glob);
    }
    std::string pattern;
    for (std::string_view segment : path_segments(joined)) {
        if (!pattern.empty()) pattern += '/';
        pattern += segment;
    }
    return pattern;
}

jinja::ValueList select_pages(const PageList& list, const PagesQuery& query, std::set<std::size_t>& listed) {
    // The pattern is split once and the row buffer reused: big sites list thousands of rows.
    std::vector<std::string_view> pattern;
    std::vector<std::string_view> path;
    glob::split_segments(query.pattern, pattern);
    jinja::ValueList result;
    // Rows are kept in list order. listed is only added to, never cleared, so it gathers pages
    // across calls; a row with no page index is still returned.
    for (const PageEntry& row : list) {
        if (!passes_flags(row, query)) continue;
        glob::split_segments(row.path, path);
        if (!glob::glob_match_segments(pattern, path)) continue;
        result.push_back(row.value);
        if (row.page) listed.insert(*row.page);
    }
    return result;
}

}  // namespace qel::pageval
