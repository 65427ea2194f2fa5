// Reading and rewriting finished pages: a typical page, and hostile texts whose cost must grow
// linearly with their size (long attribute runs, unclosed constructs, many tags).
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "htmlscan.h"
#include "links.h"

namespace {

using namespace qel;

// Appends whole copies of piece until size is reached, so the result holds at least size bytes and
// less than size plus one piece. For example, "<b><i>" (6 bytes) at size 16384 gives 2731 copies,
// which is 16386 bytes. piece must be non-empty, or the loop never ends.
std::string repeated(std::string_view piece, std::size_t size) {
    std::string text;
    // One spare piece of capacity covers the last append, which can overshoot size.
    text.reserve(size + piece.size());
    while (text.size() < size) text += piece;
    return text;
}

// Writes the head once, then repeats one body block until size is reached, then closes the
// document. The result exceeds size by up to one block plus the 14 closing bytes.
std::string typical_page(std::size_t size) {
    std::string page =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Boats &amp; tugs</title>"
        "<link rel=\"stylesheet\" href=\"/style.css\"><style>body{background:url('/bg.png')}</style></head><body>";
    while (page.size() < size) {
        page += "<h2 id=\"engine\">Engine <a class=\"anchor\" href=\"#engine\">#</a></h2>"
                "<p>The tugboat&rsquo;s engine was rebuilt in <a href=\"/boats/tugboat/\">the yard</a>; see "
                "<a href=\"https://example.org/x?a=1&amp;b=2\">the log</a>.</p>"
                "<picture><source type=\"image/avif\" srcset=\"/img/a-480.avif 480w, /img/a-800.avif 800w\">"
                "<img src=\"/img/a-800.jpg\" alt=\"The engine room\" width=\"800\" height=\"600\"></picture>"
                "<script>if (a < b && c) { document.write('<div>'); }</script>\n";
    }
    return page + "</body></html>";
}

// Each hostile text is made of one piece repeated up to the benchmark's size.
const std::pair<const char*, std::string_view> HOSTILE[] = {
    {"attribute_run", "<a x y=1 z='2' "},
    {"unclosed_quotes", "<a href=\"/x/ src='/y/ "},
    {"unclosed_comment", "<!-- <p> "},
    {"many_tags", "<b><i>"},
    {"open_angles", "<<a<"},
    {"ampersands", "&&#x&amp"},
    {"equals", " href= src=' x=\""},
    {"style_urls", "<style>url(/a url( "},
    {"raw_text", "<script><title>"},
};

// The text is built before the timed loop, so each iteration times only work.
void run_on(benchmark::State& state, const std::string& text, const std::function<std::size_t(const std::string&)>& work) {
    for (auto _ : state) benchmark::DoNotOptimize(work(text));
    // Throughput counts the real text length, which can be larger than the requested range.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // The linear fit also uses the real length, not state.range(0).
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

// Each wrapper reduces its result to a size, so every work has the same signature and
// DoNotOptimize keeps the call.
std::size_t tokenize_count(const std::string& text) { return htmlscan::tokenize(text).size(); }
std::size_t urls_count(const std::string& text) { return htmlscan::collect_urls(text).size(); }
std::size_t collapsed_size(const std::string& text) { return htmlscan::collapsed_text(text).size(); }
std::size_t rewritten_size(const std::string& text) {
    return links::rewrite_links(text, "/boats/tugboat/", LinkStyle::Relative, std::nullopt).size();
}

// Registers 4 works times 10 texts (the typical page and 9 hostile ones), which makes 40 families.
// Range with its default multiplier of 8 runs each family at 16384, 131072 and 1048576 bytes.
void register_all() {
    const std::pair<const char*, std::size_t (*)(const std::string&)> works[] = {
        {"tokenize", tokenize_count},
        {"collect_urls", urls_count},
        {"collapsed_text", collapsed_size},
        {"rewrite_links", rewritten_size},
    };
    for (const auto& entry : works) {
        // Named copies, since lambdas can't capture structured bindings in every compiler.
        const char* work_name = entry.first;
        auto* work = entry.second;
        benchmark::RegisterBenchmark((std::string(work_name) + "/typical_page").c_str(), [work](benchmark::State& state) {
            run_on(state, typical_page(static_cast<std::size_t>(state.range(0))), work);
        })->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
        for (const auto& hostile : HOSTILE) {
            const auto& piece = hostile.second;
            const std::string name = std::string(work_name) + "/" + hostile.first;
            // piece is a view into HOSTILE, which lives for the whole program, so capturing the
            // view by value is enough.
            benchmark::RegisterBenchmark(name.c_str(), [work, piece](benchmark::State& state) {
                run_on(state, repeated(piece, static_cast<std::size_t>(state.range(0))), work);
            })->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
        }
    }
}

// The comma expression runs register_all during static initialisation, before the benchmark runner
// lists what is registered.
[[maybe_unused]] const bool registered = (register_all(), true);

}  // namespace
