#pragma once
// Hugo's module mounts: the folders a site's content, static files and assets come from.

#include "hugo.h"

namespace qel::hugo {

// The mounts of the content folder that pick files by name, which the import doesn't follow.
bool has_filtered_content_mount(const HugoValue* module);

}  // namespace qel::hugo
