#include "render_pages.h"

namespace qel::render {

jinja::Value toc_value(std::span<const markdown::TocEntry> toc) {
    jinja::ValueList entries;
    entries.reserve(toc.size());
    for (const markdown::TocEntry& entry : toc) {
        jinja::ValueMap map;
        // Maps of page values are ordered by key.
        map.set("children", toc_value(entry.children));
        map.set("id", entry.id);
        map.set("level", static_cast<std::int64_t>(entry.level));
        map.set("title", entry.text);
        entries.emplace_back(std::move(map));
    }
    return jinja::Value(std::move(entries));
}

}  // namespace qel::render
