// Page objects as templates see them: lookups and their order of precedence, key listings, the
// related() method, variants, short page values, eager fields, the page list, pages() globs,
// backlinks and neighbours.
#include "pageval.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "build_pages.h"
#include "jinja/environment.h"

namespace qel {
namespace {

using jinja::Value;
using pageval::PageObj;

// Describes one page for record_of. Only the fields given are set; lang defaults to "en" and the
// page is a main version.
struct PageSpec {
    std::string url = {};
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> published = std::nullopt;
    std::vector<std::string> tags = {};
    std::string lang = "en";
    bool main_version = true;
    std::optional<bool> draft = std::nullopt;
    std::optional<bool> listed = std::nullopt;
};

// std::get throws std::bad_variant_access when the text parses to anything other than a DateValue.
DateValue date_of(std::string_view text) { return std::get<DateValue>(date::parse_date_time(text)); }

// url must start and end with '/'. A page that is not a main version gets the parent folder as its
// link base: for "/x/fi/", rfind from index 4 finds the '/' at 2, which gives "/x/". The folder is
// the url without its leading slash.
PageRecord record_of(const PageSpec& spec) {
    PageRecord record;
    record.url = spec.url;
    record.link_base = spec.url;
    if (!spec.main_version) record.link_base = spec.url.substr(0, spec.url.rfind('/', spec.url.size() - 2) + 1);
    record.folder = spec.url.substr(1);
    record.source = record.folder + "index.md";
    record.lang = record.summary_lang = spec.lang;
    record.main_version = spec.main_version;
    record.front.title = spec.title;
    if (spec.published) record.front.published = date_of(*spec.published);
    if (!spec.tags.empty()) record.front.tags = spec.tags;
    record.front.draft = spec.draft;
    record.front.listed = spec.listed;
    return record;
}

std::vector<PageRecord> records_of(std::initializer_list<PageSpec> specs) {
    std::vector<PageRecord> records;
    for (const PageSpec& spec : specs) records.push_back(record_of(spec));
    return records;
}

// The site title is what the front page "/" shows when it has no title of its own.
Config site_config() {
    Config config;
    config.title = "Harbor";
    return config;
}

Value object_value(const std::shared_ptr<jinja::Object>& object) { return Value(object); }

// Renders a template with `page` bound to the value; an error gives its message prefixed by "!".
std::string render(std::string_view source, const Value& page) {
    jinja::Environment env;
    env.set_undefined_mode(jinja::UndefinedMode::SemiStrict);
    if (auto added = env.add_template("t", std::string(source)); !added) return "!" + added.error().message();
    jinja::ValueMap context;
    context.set("page", page);
    auto out = env.render("t", Value(std::move(context)));
    return out ? *out : "!" + out.error().innermost().message();
}

std::shared_ptr<PageObj> plain_page(pageval::FieldMap fields = {{"title", "Tugboat"}, {"url", "/tug/"}}) {
    return std::make_shared<PageObj>(std::move(fields));
}

TEST(PageObj, LaterPartsReadNoneUntilSetThenTheirValue) {
    auto page = plain_page();
    const Value page_value = object_value(page);
    // Before they are set, content, summary, prev and cover read as none, while a name the page
    // lacks is undefined.
    EXPECT_EQ(render("{{ page.title }}|{{ page.content is none }}{{ page.summary is none }}{{ page.prev is none }}"
                     "{{ page.cover is none }}|{{ page.missing is defined }}",
                     page_value),
              "Tugboat|TrueTrueTrueTrue|False");
    // Each setter returns true only for the call that sets it.
    EXPECT_TRUE(page->set_summary(Value::safe("<p>S</p>")));
    EXPECT_TRUE(page->set_late({textutil::PackedText("<p>C</p>"), Value("D"), Value(jinja::ValueList{}), Value(jinja::ValueList{}),
                                Value::none()}));
    EXPECT_TRUE(page->set_nav({Value("P"), Value::none()}));
    EXPECT_EQ(render("{{ page.content }}{{ page.summary }}{{ page.description }}{{ page.prev }}{{ page.next is none }}",
                     page_value),
              "<p>C</p><p>S</p>DPTrue");
    // A second setting keeps the first value.
    EXPECT_FALSE(page->set_summary(Value("other")));
    EXPECT_FALSE(page->set_late({textutil::PackedText("other")}));
    EXPECT_EQ(render("{{ page.summary }}{{ page.content }}", page_value), "<p>S</p><p>C</p>");
}

// Eight threads are held until start is set, then all race to set the summary, each with 1000
// copies of its own letter. Exactly one wins, and no reader may ever see a summary that is neither
// none nor all 1000 characters.
TEST(PageObj, OneOfSeveralThreadsSetsAPartAndEveryReaderSeesNoneOrItWhole) {
    auto page = plain_page();
    std::atomic<bool> start{false};
    std::atomic<int> winners{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!start) std::this_thread::yield();
            if (page->set_summary(Value::safe(std::string(1000, static_cast<char>('a' + t))))) ++winners;
            for (int i = 0; i < 200; ++i) {
                Value summary = *page->attribute("summary");
                if (!summary.is_none() && summary.as_string().size() != 1000) ++torn;
            }
        });
    }
    start = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(page->summary()->as_string().size(), 1000u);
}

TEST(PageObj, SpecialNamesWinOverFieldsAndAreListedTwice) {
    // A field named summary is shadowed by the special summary once that is set.
    auto page = plain_page({{"summary", "key value"}, {"title", "T"}});
    page->set_summary(Value::safe("<p>HTML</p>"));
    EXPECT_EQ(render("{{ page.summary }}", object_value(page)), "<p>HTML</p>");
    std::vector<std::string> names;
    for (const Value& key : page->keys()) names.push_back(key.as_string());
    // Keys are the eight special names and the field names, sorted, so summary appears once for
    // each. An empty page still has eight keys and is true.
    EXPECT_EQ(names, (std::vector<std::string>{"backlinks", "content", "cover", "description", "next", "prev",
                                               "summary", "summary", "title", "toc"}));
    EXPECT_EQ(page->length(), 10u);
    EXPECT_EQ(render("{{ page|length }} {{ 'yes' if page else 'no' }}", object_value(plain_page({}))), "8 yes");
}

TEST(PageObj, RelatedArguments) {
    // Seven pages share one tag, so the first page has six candidates and the default n of 5
    // limits how many are shown.
    auto records = records_of({{.url = "/a/", .tags = {"t"}}, {.url = "/b/", .tags = {"t"}}, {.url = "/c/", .tags = {"t"}},
                               {.url = "/d/", .tags = {"t"}}, {.url = "/e/", .tags = {"t"}}, {.url = "/f/", .tags = {"t"}},
                               {.url = "/g/", .tags = {"t"}}});
    auto objects = build::page_objects(records, site_config(), false);
    // Every page gets its late parts set, since a page without them is never related.
    for (auto& object : objects) object->set_late({});
    pageval::set_related_index(objects, records);
    const Value page = object_value(objects[0]);
    struct Case {
        std::string_view call;
        std::string_view expected;
    };
    // none means the default; true counts as 1 and 2.0 as 2; a count beyond the candidates gives
    // all 6. When n is given both by position and by keyword, the keyword wins.
    const Case cases[] = {
        {"page.related()|length", "5"},
        {"page.related(5)|length", "5"},
        {"page.related(n=5)|length", "5"},
        {"page.related(none)|length", "5"},
        {"page.related(2, n=3)|length", "3"},
        {"page.related(3, n=2)|length", "2"},
        {"page.related(0)|length", "0"},
        {"page.related(100)|length", "6"},
        {"page.related(true)|length", "1"},
        {"page.related(2.0)|length", "2"},
        {"page.related(-1)", "!cannot convert -1 (int) to a count"},
        {"page.related('x')", "!cannot convert 'x' (string) to a count"},
        {"page.related(1, 2)", "!expected at most 1 argument(s), got 2"},
        {"page.related(m=1)", "!unexpected keyword argument 'm'"},
        {"page.foo()", "!page has no method foo(); it has related(n=5)"},
    };
    for (const Case& c : cases) EXPECT_EQ(render("{{ " + std::string(c.call) + " }}", page), c.expected) << c.call;
    EXPECT_EQ(render("{{ page.related()|map(attribute='url')|join(',') }}", page), "/b/,/c/,/d/,/e/,/f/");
    // A page that was never given a related index has no related pages.
    EXPECT_EQ(render("{{ page.related()|length }}", object_value(plain_page())), "0");
}

TEST(Variant, OverridesFirstThenThePage) {
    auto base = plain_page({{"title", "Tugboat"}, {"url", "/tug/"}});
    // Fields of the variant win over those of the base, and everything else is read from the base.
    auto variant = std::make_shared<pageval::Variant>(base, pageval::FieldMap{{"url", "/tug/page/2/"}, {"content", "X"}});
    EXPECT_EQ(render("{{ page.url }} {{ page.title }} {{ page.content }} {{ page.related()|length }}", object_value(variant)),
              "/tug/page/2/ Tugboat X 0");
    std::vector<std::string> names;
    for (const Value& key : variant->keys()) names.push_back(key.as_string());
    // An overridden key is listed once, so the variant keeps the base's 10 keys: eight special
    // names plus title and url.
    EXPECT_EQ(std::count(names.begin(), names.end(), "url"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "content"), 1);
    EXPECT_EQ(variant->length(), 10u);
    EXPECT_EQ(variant->type_name(), "qel::pageval::Variant");
    EXPECT_EQ(base->type_name(), "qel::pageval::PageObj");
}

struct RelatedCase {
    std::string name;
    std::vector<PageSpec> pages;
    std::string expected;
};

class Related : public ::testing::TestWithParam<RelatedCase> {};

TEST_P(Related, Order) {
    const RelatedCase& c = GetParam();
    std::vector<PageRecord> records;
    for (const PageSpec& spec : c.pages) records.push_back(record_of(spec));
    // Drafts are let into the objects here, yet the OnlyEligiblePages case shows that related()
    // still leaves them out.
    auto objects = build::page_objects(records, site_config(), true);
    for (auto& object : objects) object->set_late({});
    pageval::set_related_index(objects, records);
    EXPECT_EQ(render("{{ page.related()|map(attribute='url')|join(',') }}", object_value(objects[0])), c.expected);
}

// Order: more shared tags first. Then, for a dated page, candidates nearer in days come first and
// undated ones last; for an undated page, candidates go by title and then by table order. Tags
// compare case by case exactly, and a tag repeated on a candidate counts each time. Drafts,
// unlisted pages and versions that are not main are left out, while /404/ is kept. A page without
// tags has no related pages.
INSTANTIATE_TEST_SUITE_P(
    Pages, Related,
    ::testing::Values(
        RelatedCase{"MoreSharedTagsFirst",
                    {{.url = "/a/", .tags = {"a", "b", "c"}}, {.url = "/c/", .tags = {"a"}}, {.url = "/b/", .tags = {"a", "b"}}},
                    "/b/,/c/"},
        RelatedCase{"NearerDayThenUndated",
                    {{.url = "/a/", .published = "2026-10-12", .tags = {"a"}},
                     {.url = "/u/", .tags = {"a"}},
                     {.url = "/far/", .published = "2026-01-01", .tags = {"a"}},
                     {.url = "/near/", .published = "2026-10-20", .tags = {"a"}}},
                    "/near/,/far/,/u/"},
        RelatedCase{"UndatedPageByTitleThenTableOrder",
                    {{.url = "/a/", .tags = {"a"}},
                     {.url = "/z/", .title = "B", .published = "2026-10-20", .tags = {"a"}},
                     {.url = "/y/", .title = "A", .published = "2020-01-01", .tags = {"a"}},
                     {.url = "/x/", .title = "A", .tags = {"a"}}},
                    "/y/,/x/,/z/"},
        RelatedCase{"TagsCompareExactlyAndRepeatsCount",
                    {{.url = "/a/", .tags = {"Linux", "x"}},
                     {.url = "/lower/", .tags = {"linux"}},
                     {.url = "/one/", .tags = {"x"}},
                     {.url = "/twice/", .tags = {"x", "x"}}},
                    "/twice/,/one/"},
        RelatedCase{"OnlyEligiblePages",
                    {{.url = "/a/", .tags = {"a"}, .draft = true},
                     {.url = "/draft/", .tags = {"a"}, .draft = true},
                     {.url = "/hidden/", .tags = {"a"}, .listed = false},
                     {.url = "/b/fi/", .tags = {"a"}, .lang = "fi", .main_version = false},
                     {.url = "/404/", .tags = {"a"}}},
                    "/404/"},
        RelatedCase{"NoTagsNoPages", {{.url = "/a/"}, {.url = "/b/", .tags = {"a"}}}, ""}),
    [](const auto& info) { return info.param.name; });

TEST(Related, PagesNotBuiltAreNeverRelated) {
    auto records = records_of({{.url = "/a/", .tags = {"a"}}, {.url = "/built/", .tags = {"a"}}, {.url = "/not/", .tags = {"a"}}});
    auto objects = build::page_objects(records, site_config(), false);
    // Only /built/ gets its late parts, so /not/ is left out despite its shared tag.
    objects[1]->set_late({});
    pageval::set_related_index(objects, records);
    EXPECT_EQ(render("{{ page.related()|map(attribute='url')|join(',') }}", object_value(objects[0])), "/built/");
}

TEST(BriefValue, HoldsThePagesValuesNotThePage) {
    auto records = records_of({{.url = "/a/", .title = "A", .published = "2026-10-12T14:30", .tags = {"x"}}});
    auto objects = build::page_objects(records, site_config(), false);
    Value before = pageval::brief_value(*objects[0]);
    // Before the late parts are set there are nine keys and no summary or cover. Dates show with a
    // week number and weekday, and the ISO form is kept beside them.
    EXPECT_EQ(jinja::to_display(before),
              "{'lang': 'en', 'published': '2026-10-12 w42 Mon 14:30', 'published_iso': '2026-10-12T14:30', "
              "'summary_lang': 'en', 'tags': ['x'], 'title': 'A', 'updated': None, 'updated_iso': None, 'url': '/a/'}");
    objects[0]->set_summary(Value::safe("<p>s</p>"));
    objects[0]->set_late({.cover = Value("img")});
    Value after = pageval::brief_value(*objects[0]);
    // Setting summary and cover adds exactly those two keys.
    EXPECT_EQ(after.as_map().size(), 11u);
    EXPECT_EQ(jinja::to_display(*after.as_map().find(std::string_view("cover"))), "img");
    EXPECT_EQ(jinja::to_display(*after.as_map().find(std::string_view("summary"))), "<p>s</p>");
}

TEST(EagerFields, DefaultsAndValues) {
    std::vector<PageRecord> records = records_of({{.url = "/"}, {.url = "/my-boat/"}, {.url = "/empty/", .title = ""}});
    records[1].front.extra["colour"] = Value("red");
    records[1].front.aliases = std::vector<std::string>{"/old/"};
    records[1].front.archived = CivilDate{2026, 10, 12};
    Config config = site_config();
    // A declared site key "allow-comments" becomes the field allow_comments, with its default of
    // true; the third page sets it to false.
    config.keys["allow-comments"] = KeyDecl{KeyKind::Bool, Value(true)};
    records[2].front.site_keys["allow-comments"] = Value(false);
    auto objects = build::page_objects(records, config, false);
    const char* fields =
        "{{ page.title }}|{{ page.source }}|{{ page.published is none }}{{ 'published' in page }}|{{ page.tags }}"
        "|{{ page.aliases }}|{{ page.extra }}|{{ page.is_front }}{{ page.old }}{{ page.draft }}{{ page.listed }}"
        "{{ page.in_feed }}|{{ page.archived }}|{{ page.allow_comments }}|{{ page.template is none }}";
    // The front page takes the site title, and its published is none even though the key exists.
    // The second page's title comes from its link base, and an empty title stays empty.
    EXPECT_EQ(render(fields, object_value(objects[0])),
              "Harbor|content/index.md|TrueTrue|[]|[]|{}|TrueFalseFalseTrueTrue|None|True|True");
    EXPECT_EQ(render(fields, object_value(objects[1])),
              "My boat|content/my-boat/index.md|TrueTrue|[]|['/old/']|{'colour': 'red'}|FalseFalseFalseTrueTrue"
              "|2026-10-12 w42 Mon|True|True");
    EXPECT_EQ(render("[{{ page.title }}] {{ page.allow_comments }}", object_value(objects[2])), "[] False");
    // Every page object carries 22 eager fields.
    EXPECT_EQ(objects[0]->fields().size(), 22u);
}

TEST(EagerFields, TranslationsLeaveOutDraftsUnlessBuilt) {
    auto records = records_of({{.url = "/x/"},
                               {.url = "/x/fi/", .title = "Suomi", .lang = "fi", .main_version = false},
                               {.url = "/x/sv/", .lang = "sv", .main_version = false, .draft = true}});
    const char* list = "{% for t in page.translations %}{{ t.lang }} {{ t.url }} {{ t.title }};{% endfor %}";
    auto built = build::page_objects(records, site_config(), false);
    // Without drafts, the main page lists only the Finnish version. The untitled main page shows
    // "X", its default title from "/x/".
    EXPECT_EQ(render(list, object_value(built[0])), "fi /x/fi/ Suomi;");
    EXPECT_EQ(render(list, object_value(built[1])), "en /x/ X;");
    // A draft's own translations are made the same way.
    EXPECT_EQ(render(list, object_value(built[2])), "en /x/ X;fi /x/fi/ Suomi;");
    // With drafts built, the draft version joins the main page's translations.
    auto with_drafts = build::page_objects(records, site_config(), true);
    EXPECT_EQ(render(list, object_value(with_drafts[0])), "fi /x/fi/ Suomi;sv /x/sv/ X;");
}

TEST(DefaultTitle, FromTheLinkBase) {
    // "/" gives the site title. Otherwise the last segment is used, with hyphens turned into
    // spaces and the first letter capitalised, and empty segments are skipped.
    EXPECT_EQ(build::default_page_title("/", "Site"), "Site");
    EXPECT_EQ(build::default_page_title("/boats/tugboat/", "Site"), "Tugboat");
    EXPECT_EQ(build::default_page_title("/my-boat//", "Site"), "My boat");
}

// The page list of a small site, sorted, for pages() and neighbours.
struct Site {
    std::vector<PageRecord> records;
    build::PageObjects objects;
    pageval::PageList list;

    explicit Site(std::vector<PageRecord> pages) : records(std::move(pages)) {
        objects = build::page_objects(records, site_config(), false);
        list = build::page_rows(records, objects);
    }
    void add_old(std::string_view url, std::string_view title, std::optional<CivilDate> published,
                 std::set<std::string> alias_outputs = {}, std::optional<std::string> reason = std::nullopt) {
        OldPageRow row;
        row.reason = reason;
        row.url = url;
        row.title = title;
        row.published = published;
        const OldPageRow rows[] = {row};
        // Each old row is added as English, with the given alias outputs.
        build::add_old_rows(list, rows, "en", alias_outputs);
    }
    std::string listed(std::string_view glob, std::string_view at, pageval::PagesQuery query = {}) {
        build::sort_page_entries(list);
        query.pattern = pageval::pages_pattern(glob, at);
        // select_pages fills this set with the indices of the pages it returns, as PagesFilter
        // checks.
        std::set<std::size_t> seen;
        std::string urls;
        for (const Value& v : pageval::select_pages(list, query, seen)) {
            if (!urls.empty()) urls += ',';
            urls += jinja::to_display(*jinja::get_attribute(v, "url"));
        }
        return urls;
    }
};

TEST(PageList, SortOrder) {
    Site site(records_of({{.url = "/u2/", .title = "B"},
                          {.url = "/d1/", .published = "2026-10-11"},
                          {.url = "/u1/", .title = "A"},
                          {.url = "/d3/", .published = "2026-10-12T14:30"},
                          {.url = "/d2/", .published = "2026-10-12"},
                          {.url = "/u0/", .title = "A"}}));
    site.add_old("/old/", "Old", CivilDate{2026, 10, 12});
    // Dated rows come newest first, and a time of day places /d3/ before /d2/ on the same day. The
    // old row, of /d2/'s day, follows it. Undated pages come last by title; of the two titled "A",
    // /u0/ comes before /u1/ although it stands later in the table.
    EXPECT_EQ(site.listed("/**", "/", {.old = true}), "/d3/,/d2/,/old/,/d1/,/u0/,/u1/,/u2/");
}

struct GlobCase {
    std::string name;
    std::string glob;
    std::string at;
    std::string expected;
};

class PagesGlob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(PagesGlob, Lists) {
    Site site(records_of({{.url = "/"},
                          {.url = "/blog/"},
                          {.url = "/blog/a/"},
                          {.url = "/blog/a/b/"},
                          {.url = "/blog/post/"},
                          {.url = "/x/y/"}}));
    const GlobCase& c = GetParam();
    EXPECT_EQ(site.listed(c.glob, c.at), c.expected);
}

// "*" lists the direct children of the folder, and "**" lists every depth below it, but neither
// lists the folder itself. At the front page, "*" also lists "/" itself. The order follows the
// titles, with "/" titled Harbor. ".." goes up from the page's own folder, an empty glob means the
// page itself, and dots beyond the root stop at the root.
INSTANTIATE_TEST_SUITE_P(
    Pages, PagesGlob,
    ::testing::Values(GlobCase{"StarAtBlog", "*", "/blog/", "/blog/a/,/blog/post/"},
                      GlobCase{"TwoStarsAtBlog", "**", "/blog/", "/blog/a/,/blog/a/b/,/blog/post/"},
                      GlobCase{"RootTwoStars", "/**", "/blog/post/", "/blog/a/,/blog/a/b/,/blog/,/,/blog/post/,/x/y/"},
                      GlobCase{"StarAtFront", "*", "/", "/blog/,/"},
                      GlobCase{"ParentAtPost", "..", "/blog/post/", "/blog/"},
                      GlobCase{"ParentThenTwoStars", "../x/**", "/blog/post/", ""},
                      GlobCase{"EmptyAtBlog", "", "/blog/", "/blog/"},
                      GlobCase{"EmptyAtFront", "", "/", "/"},
                      GlobCase{"DotsBeyondTheRoot", "../../../x/*", "/blog/", "/x/y/"}),
    [](const auto& info) { return info.param.name; });

// Each "**" may take any number of segments: a pattern of many of them is matched pair of
// segments by pair, not by trying every way to share the path out among them.
TEST(PagesGlob, ManyTwoStarsAgainstADeepPath) {
    std::string deep = "/";
    for (int i = 0; i < 24; ++i) deep += "a/";
    Site site(records_of({{.url = "/"}, {.url = deep}}));
    std::string stars;
    for (int i = 0; i < 24; ++i) stars += "**/";
    // With each "**" free to take any number of segments, a naive search would try very many
    // splits of the 24 segments. The pattern must still fail on "b" and match on "a", and the
    // closing "**" may take no segment at all.
    EXPECT_EQ(site.listed("/" + stars + "b", "/"), "");
    EXPECT_EQ(site.listed("/" + stars + "a", "/"), deep);
    EXPECT_EQ(site.listed("/" + stars + "a/**", "/"), deep);
}

TEST(PagesGlob, PatternResolution) {
    EXPECT_EQ(pageval::pages_pattern("*", "/blog/"), "blog/*");
    EXPECT_EQ(pageval::pages_pattern("../x/**", "/blog/post/"), "blog/x/**");
    EXPECT_EQ(pageval::pages_pattern("/**", "/blog/"), "**");
    EXPECT_EQ(pageval::pages_pattern("./a//b/", "/"), "a/b");
}

TEST(PagesFilter, DraftsUnlistedLanguagesAndOldRows) {
    Site site(records_of({{.url = "/draft/", .draft = true},
                          {.url = "/hidden/", .listed = false},
                          {.url = "/404/"},
                          {.url = "/x/"},
                          {.url = "/x/fi/", .lang = "fi", .main_version = false},
                          {.url = "/suomi/", .lang = "fi"}}));
    site.add_old("/x/", "taken by a page", std::nullopt);
    site.add_old("/old alias/page.html", "", std::nullopt, {"old alias"});
    site.add_old("/alias/", "", std::nullopt, {"alias/index.html"});
    site.add_old("/old page.html", "", std::nullopt);
    site.add_old("/copy.html", "", std::nullopt, {}, "a copy of /old page.html");
    // By default drafts, unlisted pages, /404/ and versions that are not main stay out; main pages
    // of every language are listed.
    EXPECT_EQ(site.listed("/**", "/"), "/suomi/,/x/");
    EXPECT_EQ(site.listed("/**", "/", {.drafts = true}), "/draft/,/suomi/,/x/");
    EXPECT_EQ(site.listed("/**", "/", {.unlisted = true}), "/404/,/hidden/,/suomi/,/x/");
    // Asking for a language also brings in that language's versions that are not main, such as
    // /x/fi/.
    EXPECT_EQ(site.listed("/**", "/", {.lang = "fi"}), "/suomi/,/x/fi/");
    EXPECT_EQ(site.listed("/**", "/", {.lang = "en"}), "/x/");
    // Of the five old rows only "/old page.html" is listed, percent-encoded. The row at /x/ shares
    // a page's address, and the rows given alias outputs or a reason stay out too.
    EXPECT_EQ(site.listed("/**", "/", {.old = true, .lang = "en"}), "/old%20page.html,/x/");
    EXPECT_EQ(site.listed("/**", "/", {.old = true}), "/old%20page.html,/suomi/,/x/");
    std::set<std::size_t> seen;
    pageval::select_pages(site.list, {.pattern = "**", .old = true}, seen);
    // seen holds the record indices of the pages returned, 3 for /x/ and 5 for /suomi/; the old
    // row adds none.
    EXPECT_EQ(seen, (std::set<std::size_t>{3, 5}));
}

TEST(PageList, OldPageMap) {
    Site site({});
    site.add_old("/a b/\"x\".html", "", CivilDate{2026, 10, 12});
    ASSERT_EQ(site.list.size(), 1u);
    EXPECT_EQ(site.list[0].path, "a b/\"x\".html");
    // The path drops the leading slash and stays raw, while the url is percent-encoded (space as
    // %20, quote as %22). An empty title shows the address as written.
    EXPECT_EQ(jinja::to_display(site.list[0].value),
              "{'old': True, 'published': '2026-10-12 w42 Mon', 'published_iso': '2026-10-12', 'summary': None, "
              "'tags': [], 'title': '/a b/\"x\".html', 'updated': None, 'updated_iso': None, 'url': "
              "'/a%20b/%22x%22.html'}");
}

TEST(PageOrder, NewestWrittenTimeFirstOffsetIgnored) {
    auto records = records_of({{.url = "/none1/"},
                               {.url = "/day/", .published = "2026-10-12"},
                               {.url = "/minute/", .published = "2026-10-12T14:30+05:00"},
                               {.url = "/second/", .published = "2026-10-12T14:30:10Z"},
                               {.url = "/none0/"},
                               {.url = "/late/", .published = "2026-10-12T14:31-08:00"},
                               {.url = "/second2/", .published = "2026-10-12T14:30:20"}});
    std::vector<std::size_t> order{0, 1, 2, 3, 4, 5, 6};
    build::sort_page_order(records, order);
    // The written time orders the pages and the offsets are ignored: the 14:31 page first, then
    // 14:30:20, 14:30:10, 14:30, then the day-only page. The undated pages follow in table order,
    // /none1/ before /none0/.
    EXPECT_EQ(order, (std::vector<std::size_t>{5, 6, 3, 2, 1, 0, 4}));
}

TEST(LateFields, BacklinksContentAndToc) {
    auto records = records_of({{.url = "/b/", .title = "B"},
                               {.url = "/a/", .title = "A", .published = "2026-01-01"},
                               {.url = "/c/", .title = "C", .published = "2026-05-01"},
                               {.url = "/draft/"}});
    auto objects = build::page_objects(records, site_config(), false);
    std::vector<markdown::MarkdownOutput> outputs(3);
    textutil::PackedText content_b("<p>B</p>");
    outputs[0].description = "B text";
    outputs[0].toc = {{"one", "One", {{"two", "Two", {}, 3}}, 2}};
    outputs[0].links = {{"/a/#x", 1}, {"/b/", 2}, {"#top", 3}};
    outputs[1].links = {{"/old-b", 1}, {"/missing/", 2}};
    outputs[2].links = {{"/old-b/?q=1", 1}, {"/a/", 2}};
    // The fourth source is empty: the draft gets no late parts.
    std::vector<build::LateSource> sources{{&outputs[0], Value("cover-b"), &content_b}, {&outputs[1], Value::none()},
                                           {&outputs[2], Value("cover-c")}, {}};
    // /old-b/ is a second address for B, so links to it count as links to B.
    const std::map<std::string, std::size_t> addresses{{"/b/", 0}, {"/old-b/", 0}, {"/a/", 1}, {"/c/", 2}};
    auto linking = build::set_late_fields(objects, records, sources, addresses);
    // Links are matched without their fragment, query or missing trailing slash, while self-links
    // and "#top" are ignored. B is linked by C, then A, and A by C, then B: dated later first,
    // undated last.
    EXPECT_EQ(linking[0], (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(linking[1], (std::vector<std::size_t>{2, 0}));
    const char* backlinks = "{% for b in page.backlinks %}{{ b.title }}:{{ b.cover }};{% endfor %}";
    // The linking page B comes before A in the table and still has its cover.
    EXPECT_EQ(render(backlinks, object_value(objects[1])), "C:cover-c;B:cover-b;");
    EXPECT_EQ(render(backlinks, object_value(objects[0])), "C:cover-c;A:None;");
    EXPECT_EQ(render("{{ page.content }}|{{ page.description }}|{{ page.cover }}|{{ page.toc }}", object_value(objects[0])),
              "<p>B</p>|B text|cover-b|[{'children': [{'children': [], 'id': 'two', 'level': 3, 'title': 'Two'}], "
              "'id': 'one', 'level': 2, 'title': 'One'}]");
    // The draft got no late source, so its content stays none.
    EXPECT_EQ(render("{{ page.content is none }}", object_value(objects[3])), "True");
}

TEST(Neighbours, DatedListedMainVersionsOfOneFolder) {
    auto records = records_of({{.url = "/blog/p1/", .title = "P1", .published = "2026-03-01"},
                               {.url = "/blog/p3/", .title = "P3", .published = "2026-01-01"},
                               {.url = "/blog/p2/", .title = "P2", .published = "2026-02-01"},
                               {.url = "/blog/undated/"},
                               {.url = "/blog/hidden/", .published = "2026-02-15", .listed = false},
                               {.url = "/blog/p2/fi/", .published = "2026-02-10", .lang = "fi", .main_version = false},
                               {.url = "/other/", .title = "O", .published = "2026-02-20"},
                               {.url = "/", .published = "2026-02-25"},
                               {.url = "/404/", .published = "2026-02-21"},
                               {.url = "/blog/notbuilt/", .published = "2026-02-05"}});
    auto objects = build::page_objects(records, site_config(), false);
    // The last record, /blog/notbuilt/, never gets its late parts, so it takes no part in
    // neighbours despite its date.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) objects[i]->set_late({});
    auto list = build::page_rows(records, objects);
    build::sort_page_entries(list);
    build::set_neighbours(list, objects, records);
    const char* nav = "{{ page.prev.title if page.prev else '-' }} {{ page.next.title if page.next else '-' }}";
    // Neighbours are the dated, listed, built main versions in the same folder. prev is the next
    // older page and next the next newer one, so P2 sits between P3 and P1.
    EXPECT_EQ(render(nav, object_value(objects[2])), "P3 P1");
    EXPECT_EQ(render(nav, object_value(objects[0])), "P2 -");
    EXPECT_EQ(render(nav, object_value(objects[1])), "- P2");
    // Undated, unlisted, translated, other-folder, front, 404 and unbuilt pages get no neighbours.
    for (std::size_t i : {3, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(render(nav, object_value(objects[i])), "- -") << i;
}

TEST(PageListValue, SharesThePageObjects) {
    auto records = records_of({{.url = "/a/"}, {.url = "/b/"}});
    auto objects = build::page_objects(records, site_config(), false);
    std::vector<std::size_t> indices{1, 0};
    // The list follows the order of the indices given, and its items point to the same page
    // objects, not to copies.
    Value list = build::page_list_value(objects, indices);
    ASSERT_EQ(list.as_list().size(), 2u);
    EXPECT_EQ(list.as_list()[0].as_object().get(), objects[1].get());
}

}  // namespace
}  // namespace qel
