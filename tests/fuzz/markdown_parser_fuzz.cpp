// libFuzzer target: any input parses, every range lies inside the input, and the events render.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "markdown/html.h"
#include "markdown/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    md::Events events = md::parse(text);
    for (const md::Event& e : events) {
        if (e.start > e.end || e.end > size) std::abort();
    }
    md::to_html(events);
    return 0;
}
