// Rendering speed: a 1 MB mixed document (the CommonMark spec text repeated) through our parser
// and writer, and through the cmark-gfm program on the same file for comparison; then inputs
// built to provoke quadratic behaviour, at two sizes, whose throughput should stay level.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#ifdef QEL_HAVE_MD4C
#include <md4c-html.h>
#endif

#include "markdown/html.h"
#include "markdown/parser.h"

namespace {

constexpr std::size_t kDocumentSize = 1 << 20;

// A file that cannot be opened leaves the stream empty and yields an empty string, which
// mixed_document() takes as the sign to try the next place.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream s;
    s << file.rdbuf();
    return s.str();
}

const std::string& mixed_document() {
    // The document is built once, on first use, and shared by every benchmark that renders it.
    static const std::string document = [] {
        std::string spec = read_file(std::filesystem::path(QEL_NODE_MODULES_DIR) / "commonmark-spec" / "spec.txt");
        if (spec.empty()) spec = read_file(std::filesystem::path(QEL_TESTDATA_DIR) / "commonmark" / "spec.txt");
        // Whole copies of the spec are appended until the text reaches 1 MiB; the emptiness check
        // keeps this from looping forever when neither file was found.
        std::string text;
        while (!spec.empty() && text.size() < kDocumentSize) text += spec;
        return text;
    }();
    return document;
}

void BM_RenderMixedDocument(benchmark::State& state) {
    const std::string& text = mixed_document();
    // An empty document means no spec file was found, so the benchmark reports an error instead of
    // timing nothing.
    if (text.empty()) return state.SkipWithError("no CommonMark spec text to build the document from");
    for (auto _ : state) benchmark::DoNotOptimize(md::to_html(md::parse(text)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RenderMixedDocument)->Unit(benchmark::kMillisecond);

// HTML handed on in blocks of 64 KB, as a program writing it out does.
void hand_on(std::string& html) {
    // Below 64 KiB the HTML keeps growing; at or above that size it is passed to DoNotOptimize as
    // if it were written out.
    if (html.size() < (1 << 16)) return;
    benchmark::DoNotOptimize(html.data());
    // Everything but the last byte is dropped, so the string never holds much more than one block
    // plus the next piece.
    html.erase(0, html.size() - 1);
}

// The way md2html goes: the HTML written as the events come, piece by piece.
void BM_RenderMixedDocumentInPieces(benchmark::State& state) {
    const std::string& text = mixed_document();
    if (text.empty()) return state.SkipWithError("no CommonMark spec text to build the document from");
    for (auto _ : state) {
        md::HtmlWriter writer;
        std::string html;
        md::parse_in_pieces(text, [&](md::Events& piece) {
            writer.write(piece, html);
            // Each piece is written to html first and only then cleared, and after that the HTML
            // is trimmed by hand_on.
            piece.clear();
            hand_on(html);
        });
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RenderMixedDocumentInPieces)->Unit(benchmark::kMillisecond);

#ifdef QEL_HAVE_MD4C
// md4c in process, with the extensions cmark-gfm is given below.
void BM_Md4cMixedDocument(benchmark::State& state) {
    const std::string& text = mixed_document();
    if (text.empty()) return state.SkipWithError("no CommonMark spec text to build the document from");
    // A lambda without captures converts to the plain function pointer that md_html takes; the
    // string travels through its void* argument.
    auto append = [](const MD_CHAR* piece, MD_SIZE size, void* html) {
        static_cast<std::string*>(html)->append(piece, size);
        hand_on(*static_cast<std::string*>(html));
    };
    for (auto _ : state) {
        std::string html;
        // Tables, strikethrough and task lists are on, and the last argument passes no renderer
        // flags.
        md_html(text.data(), static_cast<MD_SIZE>(text.size()), append, &html,
                MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS, 0);
        benchmark::DoNotOptimize(html);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Md4cMixedDocument)->Unit(benchmark::kMillisecond);
#endif

// The cmark-gfm program with the same extensions, reading the same document from a file; the
// time includes starting the process (see BM_CmarkGfmStartOnly).
void run_cmark_gfm(benchmark::State& state, const std::string& text) {
    // The shell's command -v tells whether cmark-gfm can be found; a non-zero status skips the
    // benchmark.
    if (std::system("command -v cmark-gfm >/dev/null 2>&1") != 0) return state.SkipWithError("cmark-gfm is not installed");
    std::filesystem::path input = std::filesystem::temp_directory_path() / "qel_markdown_bench.md";
    // The document is written to a temporary file once, and every iteration feeds that file to a
    // fresh process.
    std::ofstream(input, std::ios::binary) << text;
    std::string command = "cmark-gfm --unsafe -e table -e strikethrough -e tasklist -e footnotes < '" +
                          input.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("cmark-gfm failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    std::filesystem::remove(input);
}

void BM_CmarkGfmMixedDocument(benchmark::State& state) { run_cmark_gfm(state, mixed_document()); }
// Real time is measured because the work happens in a child process, whose processor time the
// benchmark's own clock does not count.
BENCHMARK(BM_CmarkGfmMixedDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

// An empty input leaves only the cost of starting the process, to be set against the
// mixed-document run.
void BM_CmarkGfmStartOnly(benchmark::State& state) { run_cmark_gfm(state, ""); }
BENCHMARK(BM_CmarkGfmStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole units are appended, so the result is the smallest multiple of the unit length not below
// size; for example, repeat("[a](b ", 10) gives 12 bytes.
std::string repeat(std::string_view unit, std::size_t size) {
    std::string text;
    while (text.size() < size) text += unit;
    return text;
}

// Inputs that naive parsers handle in quadratic time; the argument is the size in bytes.
const std::function<std::string(std::size_t)> kPathological[] = {
    [](std::size_t n) { return repeat("[", n) + "a" + repeat("]", n); },
    [](std::size_t n) { return repeat("[a](b ", n / 6); },
    [](std::size_t n) { return repeat("*a _b ", n / 6); },
    [](std::size_t n) { return repeat("**a ", n / 4) + repeat("*", n / 4); },
    [](std::size_t n) { return repeat("> ", n / 2) + "a\n" + repeat("\n", n / 4); },
    [](std::size_t n) { return repeat("- ", n / 4) + "a\n" + repeat("\n", n / 2); },
    [](std::size_t n) { return repeat("`a``b```c````", n / 13); },
    [](std::size_t n) { return repeat("<!-- <?x <![CDATA[ <!D ", n / 23); },
    [](std::size_t n) { return repeat("[x]: /u\n", n / 8) + repeat("[x] ", n / 8); },
    [](std::size_t n) { return repeat("[a](<b", n / 6) + "\n" + repeat("![a](b (", n / 8); },
    [](std::size_t n) { return repeat("|a", n / 4) + "\n" + repeat("|-", n / 4) + "\n" + repeat("|\n", n / 4); },
    [](std::size_t n) { return repeat("|a", n / 8) + "\n" + repeat("|-", n / 8) + "\n" + repeat("|x\n", n * 3 / 4); },
};
// The names are in the same order as kPathological and indexed by the same kind number, so each
// run is labelled.
const char* const kPathologicalNames[] = {"nested_brackets", "unclosed_links", "emphasis_openers",
                                          "strong_then_stars", "deep_quotes_blank_lines", "deep_lists_blank_lines",
                                          "backtick_runs", "unclosed_html", "many_definitions", "unclosed_destinations",
                                          "wide_table_short_rows", "wide_table_one_cell_rows"};

void BM_Pathological(benchmark::State& state) {
    auto kind = static_cast<std::size_t>(state.range(0));
    // The first argument picks the input kind, and the second is passed to it as n.
    std::string text = kPathological[kind](static_cast<std::size_t>(state.range(1)));
    state.SetLabel(kPathologicalNames[kind]);
    for (auto _ : state) benchmark::DoNotOptimize(md::to_html(md::parse(text)));
    // Throughput uses the built text's real length, which differs from n, so each run's figure is
    // per byte actually parsed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Every kind runs at both sizes, so 12 kinds times 2 sizes make 24 runs.
BENCHMARK(BM_Pathological)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kPathological) - 1, 1), {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
