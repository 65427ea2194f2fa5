// The checks on the finished pages over a site of 10,000 rendered pages: links, anchors and
// drafts, then structure, ids, images, link texts and titles. Reports pages per second.
// Then the checks of one page of a single long line full of structure faults, each placed at its
// line and column, against placing each finding by counting from its line's start as before.
// Then pages whose Markdown gives one line of many faults: the findings of the page's body as the
// build keeps them, and the checks of the page and of a list that shows the body, each finding
// placed in the body; the time per finding stays the same from 4,000 to 100,000 of them, also for
// links never closed, whose contents all run to the end of the page. Last, the same lines
// rendered from Markdown, each structure fault placed at its line and column in the page file.
// And the link texts of pages of many links whose contents overlap: the time per link stays the
// same from 4,000 to 100,000 links.

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <string>

#include "build.h"
#include "diag.h"
#include "htmlscan.h"
#include "link_texts.h"
#include "markdown.h"
#include "page_checks.h"

namespace {

using namespace qel;

constexpr std::size_t PAGES = 10'000;

// A typical rendered page: head, navigation, an article with headings, links, images and code.
std::string page_html(std::size_t index) {
    std::string html = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Page {0}</title>\n"
        "<link rel=\"stylesheet\" href=\"/style.css\">\n<script>var page = {0}; if (a < b) {{}}</script>\n</head>\n"
        "<body>\n<nav><ul><li><a href=\"/\">Home</a><li><a href=\"/blog/\">Blog</a><li><a href=\"/about/\">About</a></ul></nav>\n"
        "<main><article>\n<h1 id=\"top\">Page {0}</h1>\n",
        index);
    for (int section = 0; section < 8; ++section) {
        html += fmt::format(
            "<h2 id=\"s{0}\">Section {0}<a class=\"anchor\" href=\"#s{0}\" aria-label=\"Link\"></a></h2>\n"
            "<p>Some text with <a href=\"/p{1}/\">a link</a>, <a href=\"/p{1}/#s{0}\">an anchor</a> and "
            "<a href=\"https://example.org/\">an outside link</a>. &amp; more words &mdash; here.</p>\n"
            "<picture><source srcset=\"/p{1}/a-480.avif 480w, /p{1}/a-800.avif 800w\" type=\"image/avif\">"
            "<img src=\"/p{1}/a-800.jpg\" alt=\"A photo\" width=\"800\" height=\"600\"></picture>\n"
            "<pre><code>int main() {{ return a < b; }}</code></pre>\n",
            section, (index + section + 1) % PAGES);
    }
    return html + "</article></main>\n<footer><p>Footer <a href=\"#top\">Top</a></p></footer>\n</body>\n</html>\n";
}

void BM_PageChecks(benchmark::State& state) {
    Config config;
    config.root = "project";
    BuildOptions options;
    Diagnostics diags;
    diags.quiet = true;
    SiteBuild site(config, options, diags);
    for (std::size_t i = 0; i < PAGES; ++i) {
        const std::string folder = fmt::format("p{}/", i);
        site.result.claims.sources.emplace(folder + "index.html", "content/" + folder + "index.md");
        site.result.claims.sources.emplace(folder + "a-800.jpg", "content/" + folder + "a.jpg");
        site.result.claims.sources.emplace(folder + "a-480.avif", "content/" + folder + "a.jpg");
        site.result.claims.sources.emplace(folder + "a-800.avif", "content/" + folder + "a.jpg");
        site.rendered.push_back(
            RenderedPage{folder + "index.html", "/" + folder, page_html(i), std::filesystem::path("content/" + folder + "index.md"), {}, "page.html"});
    }
    for (auto _ : state) {
        build::check_finished_pages(site);
        benchmark::DoNotOptimize(site.result.stats.internal_links);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PAGES));
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * PAGES), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PageChecks)->Unit(benchmark::kMillisecond);

// 0: "<b><i>x</b></i>" 100,000 times in a page body (1.5 MB, two findings each);
// 1: 200,000 "<div>" never closed (1 MB).
std::string one_line_page(std::int64_t input) {
    std::string body;
    if (input == 0) {
        for (int i = 0; i < 100'000; ++i) body += "<b><i>x</b></i>";
    } else {
        for (int i = 0; i < 200'000; ++i) body += "<div>";
    }
    return "<!DOCTYPE html><html lang=\"en\"><head><title>Long line</title></head><body><p>" + body + "</body></html>\n";
}

void BM_OneLongLineChecks(benchmark::State& state) {
    const std::string html = one_line_page(state.range(0));
    const std::filesystem::path source = "content/index.md";
    const std::optional<std::string> template_name = "page.html";
    for (auto _ : state) {
        std::vector<Diagnostic> findings = checks::page_findings("index.html", html, source, template_name);
        benchmark::DoNotOptimize(findings.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_OneLongLinePlacedFromLineStart(benchmark::State& state) {
    const std::string html = one_line_page(state.range(0));
    const std::vector<checks::StructureFinding> findings = checks::structure_findings(html);
    for (auto _ : state) {
        std::uint64_t columns = 0;
        for (const checks::StructureFinding& found : findings) columns += diag::line_column(html, found.pos).second;
        benchmark::DoNotOptimize(columns);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

BENCHMARK(BM_OneLongLineChecks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneLongLinePlacedFromLineStart)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// One line of `count` faults: 0, "<b><i>x</b></i>" (two findings each); 1, images without alt
// text; 2, links never closed (no text, and not closed before the paragraph's end).
std::string faulty_line(std::int64_t kind, std::int64_t count) {
    const std::string_view fault = kind == 0   ? "<b><i>x</b></i>"
                                   : kind == 1 ? "<img src=\"/a.svg\" width=\"1\" height=\"1\">"
                                               : "<a href=\"/x/\">";
    std::string line;
    for (std::int64_t i = 0; i < count; ++i) line += fault;
    return line;
}

std::string faulty_body(std::int64_t kind, std::int64_t count) { return std::string("<p>").append(faulty_line(kind, count)).append("</p>\n"); }

void BM_FindingsInShownText(benchmark::State& state) {
    const std::string body = faulty_body(state.range(0), state.range(1));
    const std::filesystem::path source = "content/index.md";
    const std::optional<std::string> template_name = "page.html";
    const std::string page = "<!DOCTYPE html><html lang=\"en\"><head><title>Faults</title></head><body><main>" + body + "</main></body></html>\n";
    const std::string list = "<!DOCTYPE html><html lang=\"en\"><head><title>All</title></head><body><ul><li>" + body + "</ul></body></html>\n";
    const std::vector<htmlscan::HtmlTag> page_tags = htmlscan::tokenize(page);
    const std::vector<htmlscan::HtmlTag> list_tags = htmlscan::tokenize(list);
    std::size_t placed_count = 0;
    for (auto _ : state) {
        checks::ShownTexts shown;
        shown.add(checks::shown_findings(body, source, state.range(0) != 1));
        std::vector<Diagnostic> placed;
        std::vector<Diagnostic> own = checks::page_findings("index.html", page, page_tags, source, template_name, &shown, &placed);
        std::vector<Diagnostic> listed = checks::page_findings("all/index.html", list, list_tags, "content/all/index.md", template_name, &shown, &placed);
        placed_count = placed.size();
        benchmark::DoNotOptimize(own.data());
        benchmark::DoNotOptimize(listed.data());
    }
    state.counters["placed"] = static_cast<double>(placed_count);
    state.counters["per_finding"] = benchmark::Counter(static_cast<double>(state.iterations() * placed_count),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FindingsInShownText)
    ->ArgsProduct({{0, 1, 2}, {4'000, 16'000, 100'000}})
    ->ArgNames({"kind", "count"})
    ->Unit(benchmark::kMillisecond);

void BM_FaultsPlacedInMarkdown(benchmark::State& state) {
    const std::string file = std::string("+++\ntitle = \"Faults\"\n+++\n").append(faulty_line(state.range(0), state.range(1))).append("\n");
    const markdown::MarkdownSource source{"content/index.md", file, file.find("+++\n", 4) + 4};
    const std::string_view body = std::string_view(file).substr(source.body_start);
    std::size_t placed = 0;
    for (auto _ : state) {
        std::vector<Diagnostic> diagnostics;
        const markdown::MarkdownOutput output = markdown::render_markdown(body, "/", source, {}, diagnostics);
        placed = output.html_faults.size();
        benchmark::DoNotOptimize(output.html.data());
    }
    state.counters["placed"] = static_cast<double>(placed);
    state.counters["per_finding"] = benchmark::Counter(static_cast<double>(state.iterations() * placed),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FaultsPlacedInMarkdown)
    ->ArgsProduct({{0, 2}, {4'000, 16'000, 50'000, 100'000}})
    ->ArgNames({"kind", "count"})
    ->Unit(benchmark::kMillisecond);

// 0, links never closed; 1, links nested in one another, each closed; 2, links never closed, each
// followed by a no-break space; 3, links never closed whose content starts inside their href, at
// a '>' followed by a comment that is never closed.
void BM_LinkTexts(benchmark::State& state) {
    const std::string_view link = state.range(0) == 0   ? "<a href=\"/x/\">"
                                  : state.range(0) == 1 ? "<a href=\"/x/\">"
                                  : state.range(0) == 2 ? "<a href=\"/x/\">&nbsp;"
                                                        : "<a href='/x/><!--'>";
    std::string html = "<p>";
    for (std::int64_t i = 0; i < state.range(1); ++i) html += link;
    for (std::int64_t i = 0; state.range(0) == 1 && i < state.range(1); ++i) html += "</a>";
    const std::vector<htmlscan::HtmlTag> tags = htmlscan::tokenize(html);
    std::vector<const htmlscan::HtmlTag*> links;
    for (const htmlscan::HtmlTag& tag : tags) links.push_back(&tag);
    links.erase(links.begin());
    for (auto _ : state) {
        const std::vector<bool> has_text = checks::links_with_text(html, links);
        benchmark::DoNotOptimize(has_text.size());
    }
    state.counters["per_link"] = benchmark::Counter(static_cast<double>(state.iterations() * links.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LinkTexts)
    ->ArgsProduct({{0, 1, 2, 3}, {4'000, 16'000, 100'000}})
    ->ArgNames({"kind", "count"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
