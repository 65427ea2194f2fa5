#pragma once
// Page values for templates: the page object with its eager fields and its parts that are set
// once later, the value of a further output of a page, short page values, related pages and the
// rows of the page list that pages() filters.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content.h"
#include "jinja/value.h"
#include "textutil/packed_text.h"

namespace qel::pageval {

// A part that is set at most once: a later attempt keeps the first value. Once set it may be read
// from several threads at once.
template <class T>
class SetOnce {
public:
    // False, dropping the value, when the part was set before.
    bool set(T value) {
        bool expected = false;
        if (!claimed_.compare_exchange_strong(expected, true)) return false;
        value_.emplace(std::move(value));
        ready_.store(true, std::memory_order_release);
        return true;
    }
    const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

private:
    std::atomic<bool> claimed_{false};
    std::atomic<bool> ready_{false};
    std::optional<T> value_;
};

using FieldMap = std::map<std::string, jinja::Value, std::less<>>;

// The eager fields of a page, in name order. Every page of a build has the same field names, so
// the names are held once and shared, and each page holds only its values.
class Fields {
public:
    using Names = std::vector<std::string>;

    Fields() = default;
    // Every name none until set; `names` must be sorted and unique.
    explicit Fields(std::shared_ptr<const Names> names);
    explicit Fields(const FieldMap& map);

    const jinja::Value* find(std::string_view name) const;
    // Replaces the value of a name the fields have; false for any other name.
    bool set(std::string_view name, jinja::Value value);
    std::size_t size() const { return values_.size(); }
    const Names& names() const;
    const std::vector<jinja::Value>& values() const { return values_; }

private:
    std::optional<std::size_t> position(std::string_view name) const;

    std::shared_ptr<const Names> names_;
    std::vector<jinja::Value> values_;
};

// The values that exist once every page is converted and every image encoded.
struct LateFields {
    // The body HTML, kept packed: a page's own template reads it once, and lists of other pages
    // read it seldom, so it is unpacked where it is read.
    textutil::PackedText content{};
    jinja::Value description = jinja::Value::none();
    jinja::Value toc = jinja::Value::none();
    jinja::Value backlinks = jinja::Value::none();
    jinja::Value cover = jinja::Value::none();
};

// What related() compares of one page.
struct RelatedItem {
    std::vector<std::string> tags;
    // Days since 1970-01-01 of the publication date; none when the page has none.
    std::optional<std::int64_t> day;
    std::string title;
    jinja::Value brief;
    // Built in this run, listed, a main version and not a draft.
    bool eligible = false;
};

// One item per page, at its page index.
struct RelatedIndex {
    std::vector<RelatedItem> items;
};

struct Neighbours {
    jinja::Value prev = jinja::Value::none();
    jinja::Value next = jinja::Value::none();
};

struct RelatedPlace {
    std::shared_ptr<const RelatedIndex> index;
    std::size_t position = 0;
};

// The template object `page` of one page. Names the fields hold are shadowed by the eight names
// read from the later parts: content, description, toc, backlinks, cover, summary, prev, next.
class PageObj final : public jinja::Object {
public:
    explicit PageObj(Fields fields) : fields_(std::move(fields)) {}
    explicit PageObj(const FieldMap& fields) : fields_(fields) {}

    const Fields& fields() const { return fields_; }
    const jinja::Value* field(std::string_view name) const;
    const LateFields* late() const { return late_.get(); }
    const jinja::Value* summary() const { return summary_.get(); }
    // The page's short value once the build has made it; every list of other pages shares it.
    const jinja::Value* brief() const { return brief_.get(); }

    // Each keeps the first value when called again.
    bool set_late(LateFields late) { return late_.set(std::move(late)); }
    bool set_related(std::shared_ptr<const RelatedIndex> index, std::size_t position) {
        return related_.set({std::move(index), position});
    }
    bool set_nav(Neighbours nav) { return nav_.set(std::move(nav)); }
    bool set_summary(jinja::Value summary) { return summary_.set(std::move(summary)); }
    bool set_brief(jinja::Value brief) { return brief_.set(std::move(brief)); }

    jinja::ObjectShape shape() const override { return jinja::ObjectShape::Map; }
    std::string type_name() const override { return "qel::pageval::PageObj"; }
    std::optional<jinja::Value> attribute(std::string_view name) const override;
    std::vector<jinja::Value> keys() const override;
    std::optional<std::size_t> length() const override;
    jinja::Result<jinja::Value> call_method(jinja::CallContext& ctx, std::string_view name,
                                            const jinja::Arguments& args) const override;

private:
    Fields fields_;
    SetOnce<LateFields> late_;
    SetOnce<RelatedPlace> related_;
    SetOnce<Neighbours> nav_;
    SetOnce<jinja::Value> summary_;
    SetOnce<jinja::Value> brief_;
};

// A further output of a page: its overrides first, then the page.
class Variant final : public jinja::Object {
public:
    Variant(std::shared_ptr<const PageObj> base, FieldMap overrides)
        : base_(std::move(base)), overrides_(std::move(overrides)) {}

    const PageObj& base() const { return *base_; }

    jinja::ObjectShape shape() const override { return jinja::ObjectShape::Map; }
    std::string type_name() const override { return "qel::pageval::Variant"; }
    std::optional<jinja::Value> attribute(std::string_view name) const override;
    std::vector<jinja::Value> keys() const override;
    jinja::Result<jinja::Value> call_method(jinja::CallContext& ctx, std::string_view name,
                                            const jinja::Arguments& args) const override;

private:
    std::shared_ptr<const PageObj> base_;
    FieldMap overrides_;
};

// The short value that lists of other pages hold: title, url, dates, tags, languages, summary and
// cover, as far as the page has them. The one the page was given, when it has one.
jinja::Value brief_value(const PageObj& page);
// The same with the cover given, for values made before the page's late part is set.
jinja::Value brief_value(const PageObj& page, const jinja::Value& cover);

// The brief values of up to `n` pages that share tags with the page at `position`: most shared
// tags first, then the nearest publication day, then title, then page order.
jinja::ValueList related_pages(std::span<const RelatedItem> items, std::size_t position, std::uint64_t n);

// The related-pages index of every page record; each page object gets the index and its
// position. Pages whose late part is set count as built in this run.
void set_related_index(std::span<const std::shared_ptr<PageObj>> objects, std::span<const PageRecord> records);

// One row of the page list: a page of this site, or a page of the old site.
struct PageEntry {
    std::optional<std::size_t> page;
    std::string path;
    std::string lang;
    std::string title;
    std::optional<std::string> published_iso;
    jinja::Value value;
    bool listed = true;
    bool draft = false;
    bool main_version = true;
    bool old = false;
};

using PageList = std::vector<PageEntry>;

// What a pages() call asks for.
struct PagesQuery {
    // Already resolved against the page being rendered (pages_pattern).
    std::string pattern = {};
    bool unlisted = false;
    bool old = false;
    std::optional<std::string> lang = std::nullopt;
    // The build's drafts option.
    bool drafts = false;
};

// A glob of pages() as a pattern over row paths: "/..." from the site root, anything else from
// the link base; empty and "." segments dropped, ".." removing the segment before it.
std::string pages_pattern(std::string_view glob, std::string_view link_base);
// The values of the rows the query takes, in list order; their page indices join `listed`.
jinja::ValueList select_pages(const PageList& list, const PagesQuery& query, std::set<std::size_t>& listed);

}  // namespace qel::pageval
