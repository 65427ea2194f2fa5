// libFuzzer target: the YAML subset reader reads any text or refuses it with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "yamlx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = qel::yamlx::parse_document(text);
    if (const auto* error = std::get_if<qel::yamlx::YamlError>(&parsed); error && error->message.empty()) std::abort();
    return 0;
}
