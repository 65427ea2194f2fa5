// libFuzzer target: reading all of a page's links at once finds text for exactly the links that
// reading each link's content on its own does. The first byte says how many times (1 to 64) the
// rest is repeated, so that small inputs make long contents too: never-closed links, nested ones,
// long runs of white space or of references, end tags inside attributes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "htmlscan.h"
#include "link_texts.h"
#include "text.h"

namespace {

using qel::htmlscan::HtmlTag;

bool has_trimmed_text(std::string_view text) { return !qel::text::trim(text).empty(); }

// The link-text rule for one link, read on its own.
bool link_has_text(std::string_view html, const HtmlTag& link) {
    if (has_trimmed_text(link.first_attr("aria-label").value_or("")) || has_trimmed_text(link.first_attr("title").value_or("")))
        return true;
    const std::string_view content = qel::htmlscan::element_content(html, link.pos, "a");
    if (has_trimmed_text(qel::htmlscan::decode_entities(qel::text::trim(qel::htmlscan::collapsed_text(content))))) return true;
    for (const HtmlTag& tag : qel::htmlscan::tokenize(content)) {
        if (tag.name == "img" && has_trimmed_text(tag.first_attr("alt").value_or(""))) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view piece(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string html;
    for (int i = 0; i <= data[0] % 64; ++i) html += piece;
    const std::vector<HtmlTag> tags = qel::htmlscan::tokenize(html);
    std::vector<const HtmlTag*> links;
    for (const HtmlTag& tag : tags) {
        if (tag.name == "a") links.push_back(&tag);
    }
    const std::vector<bool> has_text = qel::checks::links_with_text(html, links);
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (has_text[i] != link_has_text(html, *links[i])) std::abort();
    }
    return 0;
}
