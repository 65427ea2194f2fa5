#pragma once
// The themes of a Hugo site as Hugo 0.111 collects them: the site's module.imports and then its
// theme, each followed into the theme's own settings (the first of its hugo.toml, config.toml and
// the like, with its config/ folder merged over it; theme.toml only describes it) for the themes
// it imports in turn, depth first. The first time a path is named counts, whatever its case, and
// an import that is disabled disables what it imports too. A theme's mounts are those its import
// gives, else those its settings give, else one for each component folder it holds.

#include "hugo.h"

namespace qel::hugo {

// Sets the site's themes and their mounts from the site's merged settings.
void collect_themes(HugoFolder& hugo, const HugoValue& settings);

}  // namespace qel::hugo
