// libFuzzer target: Go's patterns on ICU. The first line is an ignoreFiles pattern, the rest a
// path: the pattern is carried over or refused, and a carried-over one matches the path or gives
// up. The path itself, quoted with \Q...\E, is a pattern that matches it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "goregex.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = std::min(input.find('\n'), input.size());
    const std::string_view pattern = input.substr(0, line_end);
    const std::string_view path = input.substr(std::min(line_end + 1, input.size()));
    if (auto regex = qel::goregex::Regex::compile(pattern)) (void)regex->search(path);
    if (qel::text::is_valid_utf8(path) && path.find("\\E") == std::string_view::npos) {
        auto quoted = qel::goregex::Regex::compile("\\Q" + std::string(path) + "\\E");
        if (!quoted || quoted->search(path) == false) std::abort();
    }
    return 0;
}
