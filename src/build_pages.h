#pragma once
// The build's page values: page objects with their eager fields, the sorted page list, the page
// order of backlinks, and the late step that gives built pages their content, backlinks and
// neighbours.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "content.h"
#include "date.h"
#include "jinja/value.h"
#include "markdown.h"
#include "oldpublic.h"
#include "pageval.h"

namespace qel::build {

using PageObjects = std::vector<std::shared_ptr<pageval::PageObj>>;

// The title of a page without one: made from the last part of its link base; the site title for
// the front page.
std::string default_page_title(std::string_view link_base, std::string_view site_title);
jinja::Value string_list_value(const std::optional<std::vector<std::string>>& list);

// Page indices by link base, in page-table order; drafts only when they are built.
using LanguageGroups = std::map<std::string, std::vector<std::size_t>, std::less<>>;
LanguageGroups language_groups(std::span<const PageRecord> records, bool drafts);
// One map (lang, url, title) per other version of the page's folder.
jinja::ValueList other_language_entries(std::span<const PageRecord> records, const LanguageGroups& groups,
                                        std::size_t index, std::string_view site_title);

// One page object per record, in page-table order, drafts included, with every eager field.
PageObjects page_objects(std::span<const PageRecord> records, const Config& config, bool drafts);
// The page objects at the indices, in the given order, shared.
jinja::Value page_list_value(const PageObjects& objects, std::span<const std::size_t> indices);

// One row per page record, in page-table order.
pageval::PageList page_rows(std::span<const PageRecord> records, const PageObjects& objects);
// The row of an old-site page, unless a new page or an alias output now holds its address.
// `page_paths` holds the paths of the page rows.
std::optional<pageval::PageEntry> old_page_entry(const OldPageRow& row, std::string_view site_lang,
                                                 const std::set<std::string, std::less<>>& page_paths,
                                                 const std::set<std::string>& alias_outputs);
// Appends a row for every old page without an exclusion reason that old_page_entry keeps.
void add_old_rows(pageval::PageList& list, std::span<const OldPageRow> rows, std::string_view site_lang,
                  const std::set<std::string>& alias_outputs);
// Dated rows first, newer ISO text first, then title, then path.
bool dated_record_order(const pageval::PageEntry& a, const pageval::PageEntry& b);
void sort_page_entries(pageval::PageList& list);

// Newest publication date and time first (offsets ignored), undated last, then page index.
bool page_order(std::span<const PageRecord> records, std::size_t a, std::size_t b);
void sort_page_order(std::span<const PageRecord> records, std::vector<std::size_t>& indices);

// What the late step knows of one page: its converted body (none when the page was not built in
// this run), whose description moves into the page's description, its cover's image value, and
// its body HTML, packed, which moves into the page's content.
struct LateSource {
    markdown::MarkdownOutput* markdown = nullptr;
    jinja::Value cover = jinja::Value::none();
    textutil::PackedText* content = nullptr;
};

// Gives every built page its short value, made with its cover, then sets its late part. Each page's
// backlinks are the short values of the built pages linking to it (through `addresses`, every page
// address and alias to its page index), in page order. Returns the linking pages of every page.
std::vector<std::vector<std::size_t>> set_late_fields(const PageObjects& objects, std::span<const PageRecord> records,
                                                      std::span<const LateSource> sources,
                                                      const std::map<std::string, std::size_t>& addresses);

// Sets prev and next of the built, listed, dated main versions (the front page apart): the pages
// published before and after them in the same folder, in page-list order.
void set_neighbours(const pageval::PageList& list, const PageObjects& objects, std::span<const PageRecord> records);

}  // namespace qel::build
