// The site build's phases of page objects and the page list.
// Not built yet: each phase here does nothing, so a build runs without it.

#include "build.h"

namespace qel::build {

void make_page_objects(SiteBuild&) {}

void lay_out_page_list(SiteBuild&) {}

void set_late_page_fields(SiteBuild&) {}

}  // namespace qel::build
