// Listing and relating pages on big sites: pages('**') and related() on tables of 1,000 to
// 10,000 pages, each page in one of 50 folders with 3 of 40 tags and a publication date.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "build_pages.h"

namespace {

using namespace qel;

// Keeps the records, the page objects and the sorted list together, because the benchmarks use all
// three.
struct BigSite {
    std::vector<PageRecord> records;
    build::PageObjects objects;
    pageval::PageList list;
};

BigSite big_site(std::size_t pages) {
    BigSite site;
    for (std::size_t i = 0; i < pages; ++i) {
        PageRecord record;
        // Page i goes into folder i % 50. For example, i = 123 gives "/f23/p123/" and the source
        // "f23/p123/index.md".
        record.url = ::fmt::format("/f{}/p{}/", i % 50, i);
        record.link_base = record.url;
        record.source = record.url.substr(1) + "index.md";
        record.lang = record.summary_lang = "en";
        record.main_version = true;
        // Dates run over 900 consecutive days from day 20000 and then repeat.
        record.front.published = DateValue{date::civil_from_days(static_cast<std::int64_t>(20000 + i % 900)), std::nullopt, std::nullopt};
        // The three tags can coincide. For example, i = 0 gets t0 three times.
        record.front.tags = std::vector<std::string>{::fmt::format("t{}", i % 40), ::fmt::format("t{}", i % 7),
                                                     ::fmt::format("t{}", (i * 13) % 40)};
        site.records.push_back(std::move(record));
    }
    Config config;
    config.title = "Site";
    // Objects are built first, then each gets empty late data, then the related index is set. Only
    // after that are the list rows built from records and objects and then sorted.
    site.objects = build::page_objects(site.records, config, false);
    for (auto& object : site.objects) object->set_late({});
    pageval::set_related_index(site.objects, site.records);
    site.list = build::page_rows(site.records, site.objects);
    build::sort_page_entries(site.list);
    return site;
}

void all_pages(benchmark::State& state) {
    BigSite site = big_site(static_cast<std::size_t>(state.range(0)));
    pageval::PagesQuery query{.pattern = pageval::pages_pattern("**", "/f1/p1/")};
    for (auto _ : state) {
        // A fresh set each iteration, so every selection starts with nothing listed.
        std::set<std::size_t> listed;
        benchmark::DoNotOptimize(pageval::select_pages(site.list, query, listed));
    }
    state.SetComplexityN(state.range(0));
}

// related() asks nothing of the render that calls it.
class NoRender : public jinja::CallContext {
public:
    // Returns a reference, so it needs a member that outlives the call. name_ stays empty.
    const std::string& template_name() const override { return name_; }
    std::vector<std::string> visible_names() const override { return {}; }
    jinja::Value lookup(std::string_view) const override { return {}; }
    jinja::UndefinedMode undefined_mode() const override { return jinja::UndefinedMode::SemiStrict; }

private:
    std::string name_;
};

void related(benchmark::State& state) {
    BigSite site = big_site(static_cast<std::size_t>(state.range(0)));
    NoRender render;
    jinja::Arguments none;
    std::size_t page = 0;
    for (auto _ : state) {
        // Cycles through every page. With 1000 pages, iteration 1000 is back at object 0.
        const pageval::PageObj& object = *site.objects[page++ % site.objects.size()];
        benchmark::DoNotOptimize(object.call_method(render, "related", none));
    }
    state.SetComplexityN(state.range(0));
}

// RangeMultiplier(10) over 1000..10000 runs exactly 1000 and 10000 pages.
BENCHMARK(all_pages)->RangeMultiplier(10)->Range(1000, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(related)->RangeMultiplier(10)->Range(1000, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace
