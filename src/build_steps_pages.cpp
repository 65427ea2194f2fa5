// The site build's phases of page objects and the page list.

#include "build.h"
#include "build_pages.h"

namespace qel::build {

void make_page_objects(SiteBuild& site) {
    site.result.page_objects = page_objects(site.result.scan.pages, site.config, site.options.drafts);
}

void lay_out_page_list(SiteBuild& site) {
    pageval::PageList list = page_rows(site.result.scan.pages, site.result.page_objects);
    add_old_rows(list, site.old_rows, site.config.lang, site.alias_outputs);
    sort_page_entries(list);
    site.page_list = std::make_shared<const pageval::PageList>(std::move(list));
}

}  // namespace qel::build
