// The site build's image conversion and image outputs.
// Not built yet: each phase here does nothing, so a build runs without it.

#include "build.h"

namespace qel::build {

void convert_images(SiteBuild&) {}

void publish_image_outputs(SiteBuild&) {}

}  // namespace qel::build
