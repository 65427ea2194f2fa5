// The site build's old site, alias pages, templated, copied and old files, sitemap and page checks.
// Not built yet: each phase here does nothing, so a build runs without it.

#include "build.h"

namespace qel::build {

void read_old_site(SiteBuild&) {}

void add_alias_pages(SiteBuild&) {}

void add_templated_copied_and_old_files(SiteBuild&) {}

void add_sitemap(SiteBuild&) {}

void check_finished_pages(SiteBuild&) {}

}  // namespace qel::build
