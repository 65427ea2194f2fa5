// libFuzzer target: the HTML scanner's functions take any text, and every tag and URL they find
// lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "htmlscan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    for (const qel::htmlscan::HtmlTag& tag : qel::htmlscan::tokenize(html)) {
        if (tag.pos > size) std::abort();
        qel::htmlscan::element_content(html, tag.pos, tag.name);
    }
    for (const qel::htmlscan::HtmlUrl& url : qel::htmlscan::collect_urls(html)) {
        if (url.pos > size) std::abort();
        qel::htmlscan::srcset_items(url.url);
    }
    qel::htmlscan::collapsed_text(html);
    qel::htmlscan::decode_entities(html);
    qel::htmlscan::title_text(html);
    return 0;
}
