// libFuzzer target: Hugo's dates. Any text reads as a date in one of Hugo's forms or not at all,
// and a date that was read is written into the new front matter as the time Hugo read, in a form
// that reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "date.h"
#include "hugo.h"

namespace {

void check_shown(const qel::HugoTime& time) {
    const auto shown = qel::hugo::shown_date(time);
    if (!shown) return;
    const auto reread = qel::date::parse_date_time(qel::date::display_text(*shown));
    const auto* value = std::get_if<qel::DateValue>(&reread);
    if (!value || *value != *shown) std::abort();
    const qel::TimeOfDay time_of_day = shown->time.value_or(qel::TimeOfDay{});
    const std::int64_t wall = qel::date::days_from_civil(shown->date) * 86400 + time_of_day.hour * 3600 + time_of_day.minute * 60 +
                              time_of_day.second.value_or(0);
    // A date shown with its zone is the same instant; one shown without (midnight shows the day
    // alone) is the clock in the time's own zone, or in UTC where that zone can't be written.
    const std::int64_t instant = time.clock - time.offset.value_or(0);
    if (shown->offset ? wall - *shown->offset * 60 != instant : wall != time.clock && wall != instant) std::abort();
}

void read_as_date(const qel::HugoValue& value) {
    if (const auto time = qel::hugo::hugo_time(value)) {
        check_shown(*time);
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
    if (const auto found = qel::hugo::filename_date(text)) check_shown(found->first);
    return 0;
}
