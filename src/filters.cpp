/*
 * Template filters for text, links and dates. Each filter binds its arguments with
 * jinja::bind_arguments and turns them into text through text_argument, which charges non-string
 * display work to the render. Problems come back as InvalidOperation errors. The factories capture
 * a site setting, the base URL or the time zone, into the callable they return. Both date filters
 * parse with date::parse_date_time and print through the timefmt::BrokenDown that broken_down
 * builds.
 */
#include "filters.h"

#include <fmt/core.h>

#include "date.h"
#include "links.h"
#include "text.h"
#include "timefmt.h"

namespace qel::filters {
namespace {

using jinja::Error;
using jinja::ErrorKind;
using jinja::Result;
using jinja::Value;

bool given(const Value& value) { return !value.is_none() && !value.is_undefined(); }

Error failure(std::string text) { return Error(ErrorKind::InvalidOperation, std::move(text)); }

// Inserts the page URL into every ` href="#`, so fragment-only links point into that page.
std::string anchor_links_into(std::string_view html, std::string_view page_url) {
    constexpr std::string_view FRAGMENT_LINK = " href=\"#";
    std::string out;
    std::size_t from = 0;
    // Each match keeps everything before the '#', inserts the page URL and resumes at the '#'.
    // With "/p/", a link href="#top" becomes href="/p/#top". Only a space, href, a double quote
    // and '#' match; single-quoted or unspaced attributes stay as written.
    for (std::size_t at = html.find(FRAGMENT_LINK); at != std::string_view::npos; at = html.find(FRAGMENT_LINK, from)) {
        std::size_t hash = at + FRAGMENT_LINK.size() - 1;
        out.append(html.substr(from, hash - from));
        out.append(page_url);
        from = hash;
    }
    out.append(html.substr(from));
    return out;
}

timefmt::BrokenDown broken_down(const DateValue& value) {
    timefmt::BrokenDown time;
    time.date = value.date;
    if (value.time) {
        time.hour = value.time->hour;
        time.minute = value.time->minute;
        time.second = value.time->second.value_or(0);
    }
    // The value offset is in minutes, so -330 becomes -19800 seconds.
    if (value.offset) time.offset = *value.offset * 60;
    return time;
}

std::string written_offset(const DateValue& value, std::uint32_t second) {
    std::int32_t offset = *value.offset;
    std::int32_t magnitude = offset < 0 ? -offset : offset;
    const TimeOfDay time = value.time.value_or(TimeOfDay{});
    // The written offset prints as sign, hours and minutes, so -330 gives "-05:30". With no time
    // of day, the default TimeOfDay is printed.
    return ::fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", value.date.year, value.date.month,
                         value.date.day, time.hour, time.minute, second, offset < 0 ? '-' : '+', magnitude / 60,
                         magnitude % 60);
}

Result<Value> rfc3339(jinja::CallContext& ctx, const std::optional<std::string>& timezone,
                      const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"value"}, 1);
    if (!bound) return bound.take_error();
    auto text = text_argument(ctx, (*bound)[0]);
    if (!text) return text.take_error();
    auto parsed = date::parse_date_time(*text);
    if (auto* error = std::get_if<DateError>(&parsed)) return failure(error->message);
    const DateValue& value = std::get<DateValue>(parsed);
    timefmt::BrokenDown local = broken_down(value);
    // There are three outcomes. A written offset is printed as given. With no configured zone the
    // value is taken as UTC and ends in Z. Otherwise the zone decides the offset.
    if (value.offset) return Value(written_offset(value, local.second));
    if (!timezone) {
        return Value(::fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", local.date.year, local.date.month,
                                   local.date.day, local.hour, local.minute, local.second));
    }
    // Only this zone path lowers a second above 59 to 59 before resolving; the offset and Z forms
    // print the second as parsed.
    local.second = std::min<std::uint32_t>(local.second, 59);
    auto resolved = timefmt::resolve_in_zone(*timezone, local);
    if (auto* error = std::get_if<timefmt::TimeError>(&resolved)) {
        // Only an unknown zone puts the zone's name into the message.
        if (error->unknown_zone) return failure(::fmt::format("time zone '{}': {}", *timezone, error->reason));
        return failure(error->reason);
    }
    auto written = timefmt::format_time("%Y-%m-%dT%H:%M:%S%:z", std::get<timefmt::BrokenDown>(resolved));
    return Value(std::get<std::string>(written));
}

// The text of an item's attribute, when it is one.
std::optional<std::string> date_attribute(const Value& item, std::string_view name) {
    // Scalars and lists give nothing, and a non-string attribute counts as absent.
    if (!item.is_map() && !item.is_object()) return std::nullopt;
    auto value = jinja::get_attribute(item, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->as_string();
}

}  // namespace

Result<std::string> text_argument(jinja::CallContext& ctx, const Value& value) {
    if (value.is_undefined()) return jinja::undefined_error(value);
    // A string comes back without charging; only values that must be rendered to display text are
    // charged.
    if (value.is_string()) return value.as_string();
    // A list may hold one big text many times, and a page shows all its fields.
    if (auto charged = ctx.charge_display(value); !charged) return charged.take_error();
    return jinja::to_display(value);
}

Result<Value> slug_filter(jinja::CallContext& ctx, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"value"}, 1);
    if (!bound) return bound.take_error();
    auto text = text_argument(ctx, (*bound)[0]);
    if (!text) return text.take_error();
    return Value(text::address_segment(*text));
}

jinja::Function absolute_filter(std::optional<std::string> base_url) {
    return [base_url = std::move(base_url)](jinja::CallContext& ctx, const jinja::Arguments& args) -> Result<Value> {
        auto bound = jinja::bind_arguments(args, {"value"}, 1);
        if (!bound) return bound.take_error();
        auto path = text_argument(ctx, (*bound)[0]);
        if (!path) return path.take_error();
        // The path comes back unchanged when there is no base URL, when it is not rooted at "/",
        // or when it is protocol-relative like "//host/x".
        if (!base_url || !path->starts_with('/') || path->starts_with("//")) return Value(std::move(*path));
        return Value(links::write_link(*path, "/", LinkStyle::Absolute, *base_url));
    };
}

jinja::Function absolutize_filter(std::optional<std::string> base_url) {
    return [base_url = std::move(base_url)](jinja::CallContext& ctx, const jinja::Arguments& args) -> Result<Value> {
        auto bound = jinja::bind_arguments(args, {"value", "page_url"}, 1);
        if (!bound) return bound.take_error();
        auto html = text_argument(ctx, (*bound)[0]);
        if (!html) return html.take_error();
        // Fragment links are anchored to the page first, so the rewrite below sees them as page
        // links; with no page_url they stay bare fragments.
        if (given((*bound)[1])) {
            auto page_url = text_argument(ctx, (*bound)[1]);
            if (!page_url) return page_url.take_error();
            *html = anchor_links_into(*html, *page_url);
        }
        return Value(links::rewrite_links(*html, "/", LinkStyle::Absolute, base_url));
    };
}

jinja::Function rfc3339_filter(std::optional<std::string> timezone) {
    return [timezone = std::move(timezone)](jinja::CallContext& ctx, const jinja::Arguments& args) {
        return rfc3339(ctx, timezone, args);
    };
}

Result<Value> date_filter(jinja::CallContext& ctx, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"value", "pattern"}, 1);
    if (!bound) return bound.take_error();
    const Value& value = (*bound)[0];
    // Unlike text_argument, a none or undefined value is no error here: it prints as an empty
    // text.
    if (!given(value)) return Value("");
    auto text = text_argument(ctx, value);
    if (!text) return text.take_error();
    // Surrounding whitespace is trimmed before parsing, which rfc3339 does not do.
    auto parsed = date::parse_date_time(text::trim(*text));
    if (auto* error = std::get_if<DateError>(&parsed)) return failure(::fmt::format("date: {}", error->message));
    const DateValue& date = std::get<DateValue>(parsed);
    // With no pattern the result is date::display_text, the same text fmt writes for published and
    // updated dates.
    if (!given((*bound)[1])) return Value(date::display_text(date));
    auto pattern = text_argument(ctx, (*bound)[1]);
    if (!pattern) return pattern.take_error();
    timefmt::BrokenDown time = broken_down(date);
    // The second is lowered to 59 before pattern formatting, as on the zone path of rfc3339.
    time.second = std::min<std::uint32_t>(time.second, 59);
    auto written = timefmt::format_time(*pattern, time);
    if (auto* error = std::get_if<timefmt::TimeError>(&written)) {
        return failure(::fmt::format("date(\"{}\"): {}", *pattern, error->reason));
    }
    return Value(std::get<std::string>(std::move(written)));
}

Result<Value> newest_date_filter(jinja::CallContext&, const jinja::Arguments& args) {
    auto bound = jinja::bind_arguments(args, {"value"}, 1);
    if (!bound) return bound.take_error();
    const Value& list = (*bound)[0];
    if (list.is_undefined()) return jinja::undefined_error(list);
    auto items = jinja::iterate(list);
    if (!items) return failure(jinja::type_name(list) + " is not iterable");
    std::optional<std::string> newest;
    // Both attributes of every item are considered, and texts compare as strings, not as parsed
    // dates, so a text starting "9" beats one starting "10". Items lacking both attributes are
    // skipped; with no text at all the result is none.
    for (const Value& item : *items) {
        for (std::string_view name : {"updated_iso", "published_iso"}) {
            auto text = date_attribute(item, name);
            if (text && (!newest || *text > *newest)) newest = std::move(text);
        }
    }
    return newest ? Value(std::move(*newest)) : Value::none();
}

}  // namespace qel::filters
