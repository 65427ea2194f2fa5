#pragma once
// The program's text, URL and date filters for templates.

#include <optional>
#include <string>

#include "jinja/environment.h"
#include "jinja/value.h"

namespace qel::filters {

// A text argument: a string's characters, any other value's display text, charged to the
// render's work; an undefined value is the undefined-value error.
jinja::Result<std::string> text_argument(jinja::CallContext& ctx, const jinja::Value& value);

// slug: the text as folder names and tag pages write it; empty for a text no address can be made of.
jinja::Result<jinja::Value> slug_filter(jinja::CallContext& ctx, const jinja::Arguments& args);
// absolute: a site-root path as a full address under the site's base URL.
jinja::Function absolute_filter(std::optional<std::string> base_url);
// absolutize(page_url): every site-root link of an HTML text as a full address; with a page URL,
// fragment-only href links first point into that page.
jinja::Function absolutize_filter(std::optional<std::string> base_url);

// rfc3339: a date text as a timestamp with its UTC offset; a written offset wins over the zone.
jinja::Function rfc3339_filter(std::optional<std::string> timezone);
// date(pattern): a date text as its calendar stamp, or by a strftime pattern.
jinja::Result<jinja::Value> date_filter(jinja::CallContext& ctx, const jinja::Arguments& args);
// newest_date: the greatest updated_iso or published_iso text of the items; none without one.
jinja::Result<jinja::Value> newest_date_filter(jinja::CallContext& ctx, const jinja::Arguments& args);

}  // namespace qel::filters
