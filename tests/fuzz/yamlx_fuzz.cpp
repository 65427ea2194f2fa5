// libFuzzer target: the YAML reader reads any text or refuses it with a message, and every scalar it
// gives can be read as the value it stands for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "yamlx.h"

namespace {

void read_scalars(const qel::yamlx::YamlValue& value) {
    if (const auto* list = std::get_if<qel::yamlx::YamlList>(&value.node)) {
        for (const auto& item : *list) read_scalars(item);
    } else if (const auto* map = std::get_if<qel::yamlx::YamlMap>(&value.node)) {
        for (const auto& [key, item] : *map) read_scalars(item);
    } else {
        const bool number = value.kind == qel::yamlx::ScalarKind::integer || value.kind == qel::yamlx::ScalarKind::floating;
        if (number && !qel::yamlx::float_value(value)) std::abort();
        if (value.kind == qel::yamlx::ScalarKind::boolean && !qel::yamlx::boolean_value(value)) std::abort();
        (void)qel::yamlx::resolved_text(value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = qel::yamlx::parse_document(text);
    if (const auto* error = std::get_if<qel::yamlx::YamlError>(&parsed)) {
        if (!error->message.starts_with("line ")) std::abort();
    } else {
        read_scalars(std::get<qel::yamlx::YamlValue>(parsed));
    }
    return 0;
}
