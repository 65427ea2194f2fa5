#pragma once
// Readable names for parameterised tests, made from a case's own text: its number, then its
// letters and digits with one underscore for each run of other characters.

#include <cctype>
#include <string>
#include <string_view>

namespace qel::test_support {

inline std::string readable_name(std::size_t index, std::string_view text) {
    constexpr std::size_t longest = 48;
    std::string name = std::to_string(index) + "_";
    for (char c : text) {
        if (name.size() >= longest) break;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (name.back() != '_') {
            name += '_';
        }
    }
    if (name.back() == '_') name.pop_back();
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: names each case by the text `field` gives.
template <class Field>
auto named_by(Field field) {
    return [field](const auto& info) { return readable_name(info.index, field(info.param)); };
}

}  // namespace qel::test_support
