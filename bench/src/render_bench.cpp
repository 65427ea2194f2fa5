// Rendering page bodies: 1,000 typical pages per iteration (headings, paragraphs with links and
// addresses, lists, a task list, a table, images with attributes, footnotes and code blocks),
// and long hostile bodies whose cost must grow linearly with their size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "images.h"
#include "images_markup.h"
#include "markdown.h"
#include "markdown_images.h"

namespace {

using namespace qel;

// fmt substitutes n for every {0}. For example, n = 7 gives "# Tugboat 7" and "engine-7.jpg".
// Doubled braces print single ones, so the attribute blocks reach the renderer as "{.wide max=800
// focus=40%,60%}" and "{#history old-id=past}".
std::string typical_page(int n) {
    return ::fmt::format(
        "# Tugboat {0}\n\n"
        "The *tugboat* number {0} was rebuilt in [the yard](../yard/) in 2024; see www.example.org/log/{0}\n"
        "or write to harbour{0}@example.fi for the plans[^plan].\n\n"
        "<!--more-->\n\n"
        "## Engine\n\n"
        "The engine room holds **two** diesel engines and a `gearbox`.\n\n"
        "![The engine room](engine-{0}.jpg \"Engines\"){{.wide max=800 focus=40%,60%}}\n\n"
        "- [x] hull painted\n- [ ] engine tested\n- [ ] [crew](/crew/) hired\n\n"
        "### Measurements\n\n"
        "| Part | Weight |\n|------|-------:|\n| hull | 40 t |\n| engine | {0} t |\n\n"
        "```python\nfor part in parts:\n    print(part.weight)\n```\n\n"
        "```\n$ ls -la\ntotal 0\n```\n\n"
        "## History {{#history old-id=past}}\n\n"
        "> Built in 1958 at the [old yard](https://example.com/yard#1958), she towed\n"
        "> ships in the harbour for <!-- sixty --> decades.\n\n"
        "1. First owner\n2. Second owner, with ![a photo](owner.png) inline\n\n"
        "---\n\n"
        "[^plan]: The plans are in the [archive](/archive/plans/).\n",
        n);
}

std::vector<std::string> typical_pages() {
    std::vector<std::string> pages;
    for (int i = 0; i < 1000; ++i) pages.push_back(typical_page(i));
    return pages;
}

// The pages are generated and measured before timing starts, so only rendering is timed.
void BM_render_1000_typical_pages(benchmark::State& state) {
    const std::vector<std::string> pages = typical_pages();
    markdown::MarkdownOptions options;
    // Turns on language guessing, which the unlabelled code block in each page exercises.
    options.guess_code_lang = true;
    std::size_t bytes = 0;
    for (const std::string& page : pages) bytes += page.size();
    for (auto _ : state) {
        for (const std::string& page : pages) {
            // Every page uses the same source path and offset 0.
            const markdown::MarkdownSource source{"content/boats/index.md", page, 0};
            // A fresh vector per page, so diagnostics don't pile up across the 1000 renders.
            std::vector<Diagnostic> diagnostics;
            benchmark::DoNotOptimize(markdown::render_markdown(page, "/boats/tugboat/", source, options, diagnostics));
        }
    }
    // Each iteration renders 1000 pages, so items per second is pages per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);  // pages per second
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_render_1000_typical_pages)->Unit(benchmark::kMillisecond);

// Same rule as above: whole copies until size is reached, and piece must be non-empty.
std::string repeated(std::string_view piece, std::size_t size) {
    std::string text;
    while (text.size() < size) text += piece;
    return text;
}

// Each hostile body is one piece repeated up to the benchmark's size.
const std::pair<const char*, std::string_view> HOSTILE[] = {
    {"addresses", "(www.a(www.b(http://c "},
    {"address_prefixes", "(www."},
    {"address_hosts", "_www.._"},
    {"address_punctuation", "(www.a!"},
    {"address_run", "www.a.b)))&x;www."},
    {"at_signs", "a@b.c@d@"},
    {"mail_addresses", "a@b.cd "},
    {"placeholders_in_html", "<b>\xEE\x80\x80\xEE\x80\x80x"},
    {"images", "![a](b){.c max=1x2 d} "},
    {"comments", "<div><!-- a\n\n"},
    {"headings", "## Engine\n"},
};

// The body is built once per run. Each iteration times rendering and then filling the image
// placeholders, with default markdown options.
void BM_hostile(benchmark::State& state, std::string_view piece) {
    const std::string body = repeated(piece, static_cast<std::size_t>(state.range(0)));
    const markdown::MarkdownSource source{"content/x/index.md", body, 0};
    // No image plans, a default Config and default sizes, so the placeholders are filled without
    // any planned image.
    const std::map<std::string, images::ImagePlan> plans;
    const Config settings;
    const images::ImageSizes sizes;
    const images::MarkupContext context{plans, settings, sizes};
    for (auto _ : state) {
        std::vector<Diagnostic> diagnostics;
        const markdown::MarkdownOutput output = markdown::render_markdown(body, "/x/", source, {}, diagnostics);
        benchmark::DoNotOptimize(markdown::fill_image_placeholders(output.html, output.images, context));
    }
    // Counts the requested size, not the body's real length, which can be up to one piece minus a
    // byte larger.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The lambda runs at static initialisation and registers one BM_hostile per piece.
// RegisterBenchmark passes piece on as BM_hostile's second argument.
const bool registered = [] {
    for (const auto& [name, piece] : HOSTILE) {
        // Sizes 16384 and 131072 differ by a factor of 8, so a linear cost shows as about 8 times
        // the time. No complexity fit is requested.
        benchmark::RegisterBenchmark((std::string("BM_hostile/") + name).c_str(), BM_hostile, piece)
            ->Arg(1 << 14)
            ->Arg(1 << 17);
    }
    return true;
}();

}  // namespace
