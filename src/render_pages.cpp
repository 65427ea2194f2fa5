#include "render_pages.h"

#include <fmt/core.h>

#include <algorithm>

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

}  // namespace

jinja::Function pages_fn(PageListing listing) {
    return [listing = std::move(listing)](jinja::CallContext&, const jinja::Arguments& args) -> Result<Value> {
        auto query = pages_query(args, listing.drafts);
        if (!query) return query.take_error();
        if (!listing.rows) return Value(jinja::ValueList{});
        return Value(pageval::select_pages(*listing.rows, *query, current_page_dir().listed));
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
    auto items = jinja::iterate(list);
    if (!items) return Error(ErrorKind::InvalidOperation, jinja::type_name(list) + " is not iterable");
    const std::uint64_t n = items->size();
    const std::uint64_t total = std::max<std::uint64_t>(1, n / *size + (n % *size != 0));
    PaginationCell& state = pagination_state();
    state.page_count = std::max(state.page_count, total);
    const std::string base = state.base_url;
    const std::uint64_t k = std::max<std::uint64_t>(state.page, 1);
    // Compared before multiplying, so a huge size cannot wrap around.
    const std::uint64_t start = k - 1 > n / *size ? n : std::min((k - 1) * *size, n);
    const std::uint64_t end = start + std::min(*size, n - start);
    jinja::ValueList urls;
    for (std::uint64_t page = 1; page <= total; ++page) urls.emplace_back(pagination_url(base, page));
    jinja::ValueMap result;
    // In key order.
    result.set("items", jinja::ValueList(items->begin() + static_cast<std::ptrdiff_t>(start),
                                         items->begin() + static_cast<std::ptrdiff_t>(end)));
    result.set("next_url", k < total ? Value(pagination_url(base, k + 1)) : Value::none());
    result.set("number", k);
    result.set("prev_url", k > 1 ? Value(pagination_url(base, k - 1)) : Value::none());
    result.set("total", total);
    result.set("urls", std::move(urls));
    return Value(std::move(result));
}

Result<Value> skip_fn(jinja::CallContext&, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"reason"}, 1);
    if (!bound) return bound.take_error();
    auto reason = filters::text_argument((*bound)[0]);
    if (!reason) return reason.take_error();
    skip_reason() = *reason;
    return Error(ErrorKind::InvalidOperation, ::fmt::format("skipped: {}", *reason));
}

Value toc_value(std::span<const markdown::TocEntry> toc) {
    jinja::ValueList entries;
    entries.reserve(toc.size());
    for (const markdown::TocEntry& entry : toc) {
        jinja::ValueMap map;
        // Maps of page values are ordered by key.
        map.set("children", toc_value(entry.children));
        map.set("id", entry.id);
        map.set("level", static_cast<std::int64_t>(entry.level));
        map.set("title", entry.text);
        entries.emplace_back(std::move(map));
    }
    return Value(std::move(entries));
}

}  // namespace qel::render
