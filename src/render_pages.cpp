#include "render_pages.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "filters.h"
#include "render.h"

namespace qel::render {
namespace {

using jinja::Error;
using jinja::ErrorKind;
using jinja::Result;
using jinja::Value;

Error argument_error(std::string text) { return Error(ErrorKind::InvalidOperation, std::move(text)); }

// A flag argument: false when not given; a truth value otherwise.
Result<bool> flag_argument(const Value& value, std::string_view name) {
    if (value.is_undefined() || value.is_none()) return false;
    if (!value.is_bool()) return argument_error(::fmt::format("pages(): {} must be true or false, not {}", name, jinja::type_name(value)));
    return value.as_bool();
}

Result<pageval::PagesQuery> pages_query(const jinja::Arguments& args, bool drafts) {
    // The glob is the one positional argument; the flags are keywords only.
    if (args.positional.size() > 1) {
        return Error(ErrorKind::TooManyArguments,
                     ::fmt::format("expected at most 1 argument(s), got {}", args.positional.size()));
    }
    auto bound = jinja::bind_arguments(args, {"glob", "unlisted", "old", "lang"}, 1);
    if (!bound) return bound.take_error();
    const Value& glob = (*bound)[0];
    if (glob.is_undefined()) return jinja::undefined_error(glob);
    if (!glob.is_string()) return argument_error("pages(): the glob must be a text, not " + jinja::type_name(glob));
    pageval::PagesQuery query;
    query.drafts = drafts;
    auto unlisted = flag_argument((*bound)[1], "unlisted");
    if (!unlisted) return unlisted.take_error();
    auto old = flag_argument((*bound)[2], "old");
    if (!old) return old.take_error();
    query.unlisted = *unlisted;
    query.old = *old;
    const Value& lang = (*bound)[3];
    if (lang.is_string()) {
        query.lang = lang.as_string();
    } else if (!lang.is_undefined() && !lang.is_none()) {
        return argument_error("pages(): lang must be a text, not " + jinja::type_name(lang));
    }
    query.pattern = pageval::pages_pattern(glob.as_string(), current_page_dir().link_base);
    return query;
}

// What one pages() call gave: the page values, shared by every render that makes the call, and
// the pages they are.
struct Selection {
    Value pages;
    ListedSelection listed;
};

using SelectionKey = std::tuple<std::string, bool, bool, std::optional<std::string>>;

// The selections of one build by their arguments: a list that every page's template asks for is
// made once, not once per page.
class SelectionCache {
public:
    Selection select(const pageval::PageList& rows, const pageval::PagesQuery& query) {
        SelectionKey key{query.pattern, query.unlisted, query.old, query.lang};
        {
            std::lock_guard lock(mutex_);
            if (auto found = selections_.find(key); found != selections_.end()) return found->second;
        }
        std::set<std::size_t> listed;
        jinja::ValueList pages = pageval::select_pages(rows, query, listed);
        Selection made{Value(std::move(pages)), std::make_shared<const std::vector<std::size_t>>(listed.begin(), listed.end())};
        std::lock_guard lock(mutex_);
        // A thread that made the same selection meanwhile wins: every render sees one.
        return selections_.try_emplace(std::move(key), std::move(made)).first->second;
    }

private:
    std::mutex mutex_;
    std::map<SelectionKey, Selection> selections_;
};

void record_selection(const ListedSelection& selection) {
    std::vector<ListedSelection>& listed = current_page_dir().listed;
    if (std::find(listed.begin(), listed.end(), selection) == listed.end()) listed.push_back(selection);
}

// The URLs of pages 1 to `total`: the same for every page of an output, so this thread keeps the
// last list it made.
Value pagination_urls(const std::string& base, std::uint64_t total) {
    thread_local std::string last_base;
    thread_local std::uint64_t last_total = 0;
    thread_local Value last_urls;
    if (last_total != total || last_base != base || last_urls.is_undefined()) {
        jinja::ValueList urls;
        urls.reserve(total);
        for (std::uint64_t page = 1; page <= total; ++page) urls.emplace_back(pagination_url(base, page));
        last_base = base;
        last_total = total;
        last_urls = Value(std::move(urls));
    }
    return last_urls;
}

}  // namespace

jinja::Function pages_fn(PageListing listing) {
    auto cache = std::make_shared<SelectionCache>();
    return [listing = std::move(listing), cache](jinja::CallContext& ctx,
                                                 const jinja::Arguments& args) -> Result<Value> {
        auto query = pages_query(args, listing.drafts);
        if (!query) return query.take_error();
        if (!listing.rows) return Value(jinja::ValueList{});
        // Every row's path is matched with the pattern, whether or not an earlier call did it.
        if (auto r = ctx.charge(listing.rows->size() * (1 + query->pattern.size())); !r) return r.take_error();
        Selection selection = cache->select(*listing.rows, *query);
        record_selection(selection.listed);
        return selection.pages;
    };
}

std::string pagination_url(std::string_view base_url, std::uint64_t page) {
    if (page < 2) return std::string(base_url);
    return ::fmt::format("{}page/{}/", base_url, page);
}

Result<Value> paginate_fn(jinja::CallContext&, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"items", "size"}, 2);
    if (!bound) return bound.take_error();
    const Value& list = (*bound)[0];
    auto size = jinja::to_unsigned((*bound)[1]);
    if (!size) return size.take_error();
    if (*size == 0) return Error(ErrorKind::InvalidOperation, "paginate() needs a page size above 0");
    if (list.is_undefined()) return jinja::undefined_error(list);
    // A list is sliced where it is; only other values are iterated into a list of their own.
    std::optional<jinja::ValueList> iterated;
    if (!list.is_list()) {
        iterated = jinja::iterate(list);
        if (!iterated) return Error(ErrorKind::InvalidOperation, jinja::type_name(list) + " is not iterable");
    }
    const jinja::ValueList* items = iterated ? &*iterated : &list.as_list();
    const std::uint64_t n = items->size();
    const std::uint64_t total = std::max<std::uint64_t>(1, n / *size + (n % *size != 0));
    PaginationCell& state = pagination_state();
    state.page_count = std::max(state.page_count, total);
    const std::string base = state.base_url;
    const std::uint64_t k = std::max<std::uint64_t>(state.page, 1);
    // Compared before multiplying, so a huge size cannot wrap around.
    const std::uint64_t start = k - 1 > n / *size ? n : std::min((k - 1) * *size, n);
    const std::uint64_t end = start + std::min(*size, n - start);
    jinja::ValueMap result;
    // In key order.
    result.set("items", jinja::ValueList(items->begin() + static_cast<std::ptrdiff_t>(start),
                                         items->begin() + static_cast<std::ptrdiff_t>(end)));
    result.set("next_url", k < total ? Value(pagination_url(base, k + 1)) : Value::none());
    result.set("number", k);
    result.set("prev_url", k > 1 ? Value(pagination_url(base, k - 1)) : Value::none());
    result.set("total", total);
    result.set("urls", pagination_urls(base, total));
    return Value(std::move(result));
}

Result<Value> skip_fn(jinja::CallContext& ctx, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"reason"}, 1);
    if (!bound) return bound.take_error();
    auto reason = filters::text_argument(ctx, (*bound)[0]);
    if (!reason) return reason.take_error();
    skip_reason() = *reason;
    return Error(ErrorKind::InvalidOperation, ::fmt::format("skipped: {}", *reason));
}

Value toc_value(std::span<const markdown::TocEntry> toc) {
    if (toc.empty()) return jinja::empty_list();
    // Made once: every heading of every page holds the same keys, ordered as maps of page values are.
    static const std::array<Value, 4> keys{Value("children"), Value("id"), Value("level"), Value("title")};
    jinja::ValueList entries;
    entries.reserve(toc.size());
    for (const markdown::TocEntry& entry : toc) {
        jinja::ValueMap map;
        map.reserve(keys.size());
        map.set(keys[0], toc_value(entry.children));
        map.set(keys[1], entry.id);
        map.set(keys[2], static_cast<std::int64_t>(entry.level));
        map.set(keys[3], entry.text);
        entries.emplace_back(std::move(map));
    }
    return Value(std::move(entries));
}

}  // namespace qel::render
