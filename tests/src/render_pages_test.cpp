// pages(), paginate() and skip() inside renders, and the program's functions and filters as the
// site's template environment registers them.
#include "render_pages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "build.h"
#include "build_pages.h"
#include "render.h"
#include "site_fixture.h"
#include "temp_folder.h"

namespace qel::render {
namespace {

namespace fs = std::filesystem;
using jinja::Value;

// Prefixes the innermost engine message with "!", so a test can compare an error and normal output
// as one string. An output that begins with "!" means the render failed.
std::string failed(const jinja::Error& error) {
    std::string text = "!";
    text += error.innermost().message();
    return text;
}

// Each call builds a fresh environment, so no registration or template carries over between calls.
// SemiStrict mode makes an undefined name an error. The template is added as "t" and rendered with
// an empty map, so only the three registered functions are reachable. A syntax error returns at
// the add step, before any render.
std::string render(std::string_view source, PageListing listing = {}) {
    jinja::Environment env;
    env.set_undefined_mode(jinja::UndefinedMode::SemiStrict);
    env.add_function("pages", pages_fn(std::move(listing)));
    env.add_function("paginate", paginate_fn);
    env.add_function("skip", skip_fn);
    if (auto added = env.add_template("t", std::string(source)); !added) return failed(added.error());
    auto out = env.render("t", Value(jinja::ValueMap{}));
    return out ? *out : failed(out.error());
}

// Builds a template expression for the list 1..count, e.g. count 3 gives "range(1, 4)|list", which
// is [1,2,3]. When count is 0 the expression is range(1, 1), an empty list.
std::string numbers(std::size_t count) {
    std::string list = "range(1, " + std::to_string(count + 1) + ")|list";
    return list;
}

// Prints the fields of a paginate result separated by "|": items, number, total, prev_url,
// next_url and all page URLs. None prints as "None" here because these renders use the bare
// environment.
constexpr std::string_view SHOW =
    "{{ p.items|join(',') }}|{{ p.number }}|{{ p.total }}|{{ p.prev_url }}|{{ p.next_url }}|{{ p.urls|join(',') }}";

// paginate takes only the list and the size, and reads the page number and base URL from the
// pagination state. That is why the state has to be set before the render.
std::string paginated(std::size_t count, std::uint64_t size, std::uint64_t page) {
    set_pagination_state("/blog/", page);
    return render("{% set p = paginate(" + numbers(count) + ", " + std::to_string(size) + ") %}" + std::string(SHOW));
}

TEST(Paginate, SlicesAndUrls) {
    // 25 items of size 10 make ceil(25/10) = 3 pages. Page 1 keeps items 1–10 and has no previous
    // page. The first page's URL is the base itself, and later pages use base + "page/N/".
    EXPECT_EQ(paginated(25, 10, 1), "1,2,3,4,5,6,7,8,9,10|1|3|None|/blog/page/2/|/blog/,/blog/page/2/,/blog/page/3/");
    // paginate also writes the page count it found back into the shared pagination state.
    EXPECT_EQ(pagination_state().page_count, 3u);
    EXPECT_EQ(paginated(25, 10, 3), "21,22,23,24,25|3|3|/blog/page/2/|None|/blog/,/blog/page/2/,/blog/page/3/");
    EXPECT_EQ(paginated(20, 10, 1), "1,2,3,4,5,6,7,8,9,10|1|2|None|/blog/page/2/|/blog/,/blog/page/2/");
    // An empty list still counts as one page, with empty items and no neighbours.
    EXPECT_EQ(paginated(0, 10, 1), "|1|1|None|None|/blog/");
    // A page past the end gives empty items but keeps its number, 4. Its prev_url points at page
    // 3, while total stays 1. The size near the top of the signed 64-bit range checks that no page
    // arithmetic overflows.
    EXPECT_EQ(paginated(3, 9223372036854775807u, 4), "|4|1|/blog/page/3/|None|/blog/");
    // Page 0 is treated as page 1.
    EXPECT_EQ(paginated(3, 10, 0), "1,2,3|1|1|None|None|/blog/");
}

TEST(Paginate, OutputPathsOfThePages) {
    std::vector<std::string> paths;
    // Maps each pagination URL to its output file. Page 1 lands in the base folder itself and page
    // N in page/N/.
    for (std::uint64_t page = 1; page <= 3; ++page) paths.push_back(*build::page_output_path("/", pagination_url("/blog/", page)));
    EXPECT_EQ(paths, (std::vector<std::string>{"blog/index.html", "blog/page/2/index.html", "blog/page/3/index.html"}));
}

TEST(Paginate, TwoListsTheLongerDecides) {
    set_pagination_state("/blog/", 3);
    std::string source = "{% set p = paginate(" + numbers(15) + ", 10) %}" + std::string(SHOW) +
                         "{% set q = paginate(" + numbers(45) + ", 10) %} {{ q.items|join(',') }}";
    // The first call sees only its own 15 items: 2 pages, and on page 3 its items are empty. The
    // second call, with 45 items, gives 5 pages, and page 3 holds items 21–30.
    EXPECT_EQ(render(source), "|3|2|/blog/page/2/|None|/blog/,/blog/page/2/ 21,22,23,24,25,26,27,28,29,30");
    // The state keeps the larger count, 5, so the longer list decides how many pages are written.
    EXPECT_EQ(pagination_state().page_count, 5u);
}

TEST(Paginate, Errors) {
    set_pagination_state("/blog/", 1);
    EXPECT_EQ(render("{{ paginate([1], 0) }}"), "!paginate() needs a page size above 0");
    EXPECT_EQ(render("{{ paginate([1], 1, 2) }}"), "!expected at most 2 argument(s), got 3");
    EXPECT_EQ(render("{{ paginate([1]) }}"), "!missing argument 'size'");
    EXPECT_EQ(render("{{ paginate(5, 1) }}"), "!int is not iterable");
    EXPECT_EQ(render("{{ paginate(missing, 1) }}"), "!`missing` is undefined");
    // Text is iterable by character, so 'abc' with size 2 gives "a" and "b" on page 1.
    EXPECT_EQ(render("{{ paginate('abc', 2).items|join(',') }}"), "a,b");
}

TEST(Skip, KeepsTheLastReasonAndFailsTheRender) {
    EXPECT_EQ(take_skip_reason(), std::nullopt);
    // skip() ends the render with an error whose message is "skipped: " plus the reason. It also
    // stores the reason for later.
    EXPECT_EQ(render("a{{ skip('first') }}"), "!skipped: first");
    EXPECT_EQ(render("b{{ skip(2) }}"), "!skipped: 2");
    // A second skip overwrote the first reason. A non-text reason is stored as its text form, "2".
    EXPECT_EQ(take_skip_reason(), "2");
    // take_skip_reason hands the reason over and clears it, so a second call finds nothing.
    EXPECT_EQ(take_skip_reason(), std::nullopt);
    EXPECT_EQ(render("{{ skip() }}"), "!missing argument 'reason'");
    // A skip call that fails on its arguments stores no reason.
    EXPECT_EQ(take_skip_reason(), std::nullopt);
}

// Three English main-version pages, /blog/ and its two children, with /blog/b/ marked as a draft.
// They pass through the same object, row and sort steps as a build. The returned listing hides
// drafts.
PageListing small_site() {
    std::vector<PageRecord> records(3);
    const char* urls[] = {"/blog/", "/blog/a/", "/blog/b/"};
    for (std::size_t i = 0; i < 3; ++i) {
        records[i].url = records[i].link_base = urls[i];
        records[i].lang = "en";
        records[i].main_version = true;
    }
    records[2].front.draft = true;
    auto objects = build::page_objects(records, Config{}, false);
    auto list = build::page_rows(records, objects);
    build::sort_page_entries(list);
    return {std::make_shared<const pageval::PageList>(std::move(list)), false};
}

TEST(Pages, ListsRelativeToThePageAndRecordsWhatItListed) {
    begin_page_render("/blog/");
    // Globs are relative to the rendering page's link base /blog/, so '*' and 'a' each match only
    // /blog/a/. The draft /blog/b/ and the page itself are left out.
    EXPECT_EQ(render("{% for p in pages('*') %}{{ p.url }};{% endfor %}{{ pages('*')|length }}{{ pages('a')|length }}",
                     small_site()),
              "/blog/a/;11");
    // Every pages() call records which listing rows it returned. The three calls above together
    // recorded just one row.
    EXPECT_EQ(listed_page_indices(take_dependencies()), (std::set<std::size_t>{1}));
    PageListing drafts = small_site();
    drafts.drafts = true;
    EXPECT_EQ(render("{{ pages('/**')|map(attribute='url')|join(',') }}", drafts), "/blog/a/,/blog/b/,/blog/");
    begin_page_render("/");
    // begin_page_render starts a new page with no recorded dependencies.
    EXPECT_EQ(listed_page_indices(take_dependencies()), (std::set<std::size_t>{}));
    // The default listing is empty, so any glob matches nothing.
    EXPECT_EQ(render("{{ pages('**')|length }}"), "0");
}

TEST(Pages, ArgumentErrors) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{{ pages() }}", "!missing argument 'glob'"},
        {"{{ pages('*', true) }}", "!expected at most 1 argument(s), got 2"},
        {"{{ pages('*', draft=true) }}", "!unexpected keyword argument 'draft'"},
        {"{{ pages(1) }}", "!pages(): the glob must be a text, not int"},
        {"{{ pages(missing) }}", "!`missing` is undefined"},
        {"{{ pages('*', old='yes') }}", "!pages(): old must be true or false, not string"},
        {"{{ pages('*', lang=1) }}", "!pages(): lang must be a text, not int"},
        {"{{ pages('*', unlisted=none, old=false, lang=none)|length }}", "1"},
    };
    // old must be a boolean and lang must be text. Passing none for unlisted, old and lang counts
    // as leaving them out, which still gives the one match.
    begin_page_render("/blog/");
    for (const auto& [source, expected] : cases) EXPECT_EQ(render(source, small_site()), expected) << source;
}

TEST(BuildSteps, PageObjectsAndTheSortedPageListWithOldPages) {
    test_support::SiteFixture fixture;
    // Pages are added as /b/ then /a/, so the page objects keep this insertion order while the
    // page list is sorted.
    fixture.add_page("/b/", "B").main_version = true;
    fixture.add_page("/a/", "A").main_version = true;
    SiteBuild& site = fixture.site();
    OldPageRow old;
    old.url = "/old.html";
    old.title = "Old";
    old.published = CivilDate{2020, 1, 1};
    site.old_rows = {old};
    build::make_page_objects(site);
    build::lay_out_page_list(site);
    ASSERT_EQ(site.result.page_objects.size(), 2u);
    // Index 1 is the second page added, "A", which shows page_objects is not re-sorted.
    EXPECT_EQ(site.result.page_objects[1]->field("title")->as_string(), "A");
    begin_page_render("/");
    // Old rows appear only with old=true. The row dated 2020 comes before the two new pages.
    EXPECT_EQ(render("{{ pages('*', old=true)|map(attribute='url')|join(',') }}", {site.page_list, false}),
              "/old.html,/a/,/b/");
}

TEST(Registrations, EveryFunctionAndFilterOfThePages) {
    test_support::TempFolder folder;
    fs::create_directories(folder.path() / "templates");
    // One template that uses every registered function and filter, so a missing registration fails
    // the render.
    std::ofstream(folder.path() / "templates" / "page.html")
        << "{{ pages('*')|length }} {{ paginate([1, 2], 1).total }} {{ 'A b'|slug }} {{ '/x/'|absolute }} "
           "{{ '<a href=\"#t\">'|absolutize('/p/')|safe }} {{ '2026-07-01'|rfc3339 }} {{ '2026-10-12'|date('%V') }} "
           "{{ [page]|newest_date }} {{ page.related()|length }}";
    Config config = config::default_config(folder.path());
    config.base_url = "https://example.org/";
    // Europe/Helsinki is UTC+3 on 2026-07-01, which gives the "+03:00" offset in the rfc3339
    // output. The base URL is what absolute and absolutize prefix.
    config.timezone = "Europe/Helsinki";
    // Templates::new_ registers the program's functions and filters on its own environment. The
    // listing from small_site makes pages('*') count 1 from /blog/.
    LoadedTemplates loaded = Templates::new_(config, small_site(), folder.path());
    begin_page_render("/blog/");
    set_pagination_state("/blog/", 1);
    // A page object with only published_iso: newest_date reads it back as "2026-10-12", and
    // related() finds nothing, so its length is 0.
    auto page = std::make_shared<pageval::PageObj>(pageval::FieldMap{{"published_iso", "2026-10-12"}});
    auto out = render_named_template(loaded.templates, "page.html", page_context(Value(std::shared_ptr<jinja::Object>(page))));
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    EXPECT_EQ(std::get<std::string>(out),
              "1 2 a-b https://example.org/x/ <a href=\"https://example.org/p/#t\"> 2026-07-01T00:00:00+03:00 42 "
              "2026-10-12 0");
}

}  // namespace
}  // namespace qel::render
