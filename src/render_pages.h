#pragma once
// The template functions that list and page through pages (pages, paginate), skip(), and the
// table-of-contents value of a page.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "jinja/environment.h"
#include "jinja/value.h"
#include "markdown.h"
#include "pageval.h"

namespace qel::render {

// What pages() lists: the build's sorted page list, shared, and whether drafts are built.
struct PageListing {
    std::shared_ptr<const pageval::PageList> rows;
    bool drafts = false;
};

// pages(glob, unlisted=false, old=false, lang=none): the values of the rows the glob and flags
// take, relative globs read against the page being rendered; the pages listed join the render's
// dependencies.
jinja::Function pages_fn(PageListing listing);
// paginate(list, size): this page's slice of the list with the numbers and URLs of every page;
// raises the render's page count to what the list needs.
jinja::Result<jinja::Value> paginate_fn(jinja::CallContext& ctx, const jinja::Arguments& args);
// The address of page k of an output whose first page is at `base_url`.
std::string pagination_url(std::string_view base_url, std::uint64_t page);
// skip(reason): keeps the reason for the caller of the render and fails the render.
jinja::Result<jinja::Value> skip_fn(jinja::CallContext& ctx, const jinja::Arguments& args);

// One map (level, id, title, children) per top-level entry.
jinja::Value toc_value(std::span<const markdown::TocEntry> toc);

}  // namespace qel::render
