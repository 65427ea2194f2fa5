// The site build's page preparation, render jobs and render loop.
// Not built yet: each phase here does nothing, so a build runs without it.

#include "build.h"

namespace qel::build {

void prepare_pages(SiteBuild&) {}

void lay_out_render_jobs(SiteBuild&) {}

void render_outputs(SiteBuild&) {}

}  // namespace qel::build
