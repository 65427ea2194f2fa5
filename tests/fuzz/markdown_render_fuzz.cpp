// libFuzzer target: the program's Markdown renderer (every pass, code blocks, charts and
// sequence diagrams included) takes any UTF-8 page body.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "markdown.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    if (qel::text::valid_utf8(body) != body) return 0;
    qel::markdown::MarkdownSource source{"content/page/index.md", body, 0};
    qel::markdown::MarkdownOptions options;
    options.guess_code_lang = size % 2 == 0;
    std::vector<qel::Diagnostic> diagnostics;
    qel::markdown::render_markdown(body, "/page/", source, options, diagnostics);
    return 0;
}
