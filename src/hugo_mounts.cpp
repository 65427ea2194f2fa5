#include "hugo_mounts.h"

#include <algorithm>

#include "text.h"

namespace qel::hugo {

bool has_filtered_content_mount(const HugoValue* module) {
    const HugoValue* mounts = module ? lookup_ci(*module, "mounts") : nullptr;
    const HugoList* list = mounts ? std::get_if<HugoList>(&mounts->node) : nullptr;
    return list && std::ranges::any_of(*list, [](const HugoValue& mount) {
               const std::string* target = nonempty_text(lookup_ci(mount, "target"));
               const bool content = target && text::trim(*target).starts_with("content");
               return content && (lookup_ci(mount, "includefiles") || lookup_ci(mount, "excludefiles"));
           });
}

}  // namespace qel::hugo
