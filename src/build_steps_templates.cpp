// The site build's template environment.
// Not built yet: each phase here does nothing, so a build runs without it.

#include "build.h"

namespace qel::build {

void build_template_environment(SiteBuild&) {}

}  // namespace qel::build
