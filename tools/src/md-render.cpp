// md-render: renders one page file's Markdown body and prints what rendering gives, as JSON.
//
//   md-render PAGE [--base /folder/] [--summary-lang LANG] [--guess-code-lang]
//
// The page's front matter is skipped; links resolve against --base (default "/").
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "codes.h"
#include "frontmatter.h"
#include "markdown.h"

namespace {

using nlohmann::json;
using qel::markdown::MarkdownOutput;

// Holds one run's settings: the page path, the link base (which stays "/" unless --base is given),
// and the rendering options that the flags fill in.
struct Arguments {
    std::string page;
    std::string base = "/";
    qel::markdown::MarkdownOptions options;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--base" && i + 1 < argc) {
            args.base = argv[++i];
        } else if (arg == "--summary-lang" && i + 1 < argc) {
            args.options.summary_lang = argv[++i];
        } else if (arg == "--guess-code-lang") {
            args.options.guess_code_lang = true;
        } else if (args.page.empty() && !arg.starts_with("--")) {
            args.page = arg;
        } else {
            return std::nullopt;
        }
    }
    if (args.page.empty()) return std::nullopt;
    return args;
}

// Recurses through the children of each entry, so the JSON nests exactly as deeply as the table of
// contents does.
json toc_json(const std::vector<qel::markdown::TocEntry>& entries) {
    json list = json::array();
    for (const auto& entry : entries) {
        list.push_back({{"id", entry.id}, {"text", entry.text}, {"level", entry.level}, {"children", toc_json(entry.children)}});
    }
    return list;
}

// An absent value becomes JSON null, so the key is still written.
json optional_json(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

// Every key is written for every image, with absent optional fields as null, so readers never need
// to test whether a key exists.
json image_json(const qel::markdown::ImageRef& image) {
    return {{"src", image.src},
            {"alt", image.alt},
            {"title", image.title},
            {"classes", image.classes},
            {"id", optional_json(image.id)},
            {"focus", optional_json(image.focus)},
            {"max_width", image.max_width},
            {"max_kind", image.max_kind},
            {"max_height", image.max_height},
            {"link", optional_json(image.link)},
            {"line", image.line},
            {"figure", image.figure}};
}

// The level a diagnostic shows with when no project overrides it.
std::uint8_t shown_level(const qel::Diagnostic& diagnostic) {
    // LEVEL_DEFAULT means the diagnostic carries no level of its own, so the code's registered
    // default is used instead.
    if (diagnostic.level != qel::LEVEL_DEFAULT) return diagnostic.level;
    return qel::codes::code_info(diagnostic.code)->default_level;
}

// "level" holds the raw stored level, which may be LEVEL_DEFAULT, while "text" is rendered with
// the level actually shown.
json diagnostic_json(const qel::Diagnostic& diagnostic) {
    json out = {{"code", diagnostic.code},
                {"message", diagnostic.message},
                {"level", diagnostic.level},
                {"text", qel::codes::render_diagnostic(diagnostic, shown_level(diagnostic))}};
    // Unlike the optional image fields, line and column are left out entirely when unknown, rather
    // than written as null.
    if (diagnostic.line) out["line"] = *diagnostic.line;
    if (diagnostic.column) out["column"] = *diagnostic.column;
    return out;
}

// Every key is present even when it is empty. The four arrays are filled in below, in the order of
// the output's vectors and of the diagnostics.
json output_json(const MarkdownOutput& output, const std::vector<qel::Diagnostic>& diagnostics) {
    json out = {{"html", output.html},
                {"summary", output.summary},
                {"description", output.description},
                {"toc", toc_json(output.toc)},
                {"links", json::array()},
                {"code_blocks", json::array()},
                {"images", json::array()},
                {"ids", output.ids},
                {"has_more", output.has_more},
                {"diagnostics", json::array()}};
    for (const auto& link : output.links) out["links"].push_back({{"url", link.url}, {"line", link.line}});
    for (const auto& note : output.code_blocks) {
        out["code_blocks"].push_back({{"line", note.line}, {"language", note.language}});
    }
    for (const auto& image : output.images) out["images"].push_back(image_json(image));
    for (const auto& diagnostic : diagnostics) out["diagnostics"].push_back(diagnostic_json(diagnostic));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit statuses: 2 for a bad command line, 1 for an unreadable page or unclosed front matter,
    // and otherwise 0.
    const std::optional<Arguments> args = parse_arguments(argc, argv);
    if (!args) {
        std::cerr << "usage: md-render PAGE [--base /folder/] [--summary-lang LANG] [--guess-code-lang]\n";
        return 2;
    }
    std::ifstream file(args->page, std::ios::binary);
    if (!file) {
        std::cerr << "md-render: can't read " << args->page << "\n";
        return 1;
    }
    std::ostringstream buffer;
    buffer << file.rdbuf();
    const std::string text = buffer.str();

    // A page without front matter is neither unclosed nor found, and its whole text is rendered as
    // the body.
    const qel::FrontSplit split = qel::frontmatter::split_front_matter(text);
    if (std::holds_alternative<qel::FrontUnclosed>(split)) {
        std::cerr << "md-render: the front matter of " << args->page << " is not closed\n";
        return 1;
    }
    const auto* found = std::get_if<qel::FrontFound>(&split);
    const std::string_view body = found ? found->body : std::string_view(text);
    // The source keeps the whole file text together with the offset where the body starts (0
    // without front matter), presumably so that reported lines can count from the top of the file.
    const qel::markdown::MarkdownSource source{args->page, text, found ? found->body_start : 0};

    std::vector<qel::Diagnostic> diagnostics;
    // The diagnostics vector is passed by reference for the renderer to fill, alongside the
    // output.
    const MarkdownOutput output = qel::markdown::render_markdown(body, args->base, source, args->options, diagnostics);
    // Page text need not be valid UTF-8; such bytes show as U+FFFD rather than stopping the tool.
    std::cout << output_json(output, diagnostics).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    // The status is 0 even when diagnostics were reported; they appear only in the JSON.
    return 0;
}
