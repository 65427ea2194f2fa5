// The site build's template environment.

#include "build.h"

namespace qel::build {

void build_template_environment(SiteBuild& site) {
    // Loads the site's templates with the page list and the drafts flag; every loading diagnostic
    // moves into the build's list, and site.templates then takes whatever the load returned.
    render::LoadedTemplates loaded = render::Templates::new_(site.config, {site.page_list, site.options.drafts}, site.config.root,
                                                               site.project_dotfiles);
    for (Diagnostic& diagnostic : loaded.diagnostics) diag::push_diagnostic(site.diags, std::move(diagnostic));
    site.templates = std::move(loaded.templates);
}

}  // namespace qel::build
