// libFuzzer target: any text either fails with an offset inside it or reads into a document
// that prints back byte for byte, and reordering a table's keys keeps the document readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toml/toml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    toml::ParseResult parsed = toml::parse(text);
    if (!parsed) {
        if (parsed.error.offset > size) std::abort();
        return 0;
    }
    if (parsed.document->to_string() != text) std::abort();
    parsed.document->root().sort_entries([](const toml::Entry& a, const toml::Entry& b) { return a.key() > b.key(); });
    if (!toml::parse(parsed.document->to_string())) std::abort();
    return 0;
}
