#pragma once
// A copy of a fixture Hugo site built by the installed hugo, for tests that hold the importer
// against what Hugo itself published.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hints.h"
#include "paths.h"

namespace qel::test_support {

inline constexpr const char* NO_HUGO = "hugo is not installed; scripts/setup.sh installs it";

inline bool hugo_installed() { return hints::program_on_path("hugo"); }

// Builds the Hugo site in `site` into site/public, hugo's output going to `log`; false when hugo fails.
inline bool run_hugo(const std::filesystem::path& site, const std::filesystem::path& log) {
    const std::string command = "hugo --quiet -s " + paths::shell_quote_path(site.string()) + " >" +
                                paths::shell_quote_path(log.string()) + " 2>&1";
    return std::system(command.c_str()) == 0;
}

// Copies tests/hugo-sites/NAME to `site` and builds it.
inline bool build_hugo_copy(const std::string& name, const std::filesystem::path& site, const std::filesystem::path& log) {
    std::filesystem::copy(std::filesystem::path(QEL_SOURCE_DIR) / "tests/hugo-sites" / name, site,
                          std::filesystem::copy_options::recursive);
    return run_hugo(site, log);
}

}  // namespace qel::test_support
