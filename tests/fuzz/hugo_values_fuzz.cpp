// libFuzzer target: the readers of values from an imported Hugo site take any text. A date reads
// in Hugo's forms or not at all, and whatever it reads can be shown and placed in time; an
// ignoreFiles pattern is carried over to ICU or refused, and a carried-over one compiles and
// matches a path or gives up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "goregex.h"
#include "hugo.h"

namespace {

void read_as_date(const qel::HugoValue& value) {
    if (const auto time = qel::hugo::hugo_time(value)) {
        (void)qel::hugo::shown_date(*time);
        (void)qel::hugo::time_instant(*time, "");
        (void)qel::hugo::time_instant(*time, "Pacific/Kiritimati");
    }
    (void)qel::hugo::unreadable_time(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto kind : {qel::yamlx::ScalarKind::text, qel::yamlx::ScalarKind::integer, qel::yamlx::ScalarKind::timestamp}) {
        qel::HugoValue value{text};
        value.kind = kind;
        read_as_date(value);
    }
    (void)qel::hugo::filename_date(text);
    if (qel::goregex::icu_syntax(text)) {
        const auto regex = qel::goregex::Regex::compile(text);
        if (regex) (void)regex->search("/site/content/posts/2020-01-02-a.md");
    }
    return 0;
}
