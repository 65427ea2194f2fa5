#pragma once
// The anonymous report of `qel stats`.

#include <string>

#include "build.h"

namespace qel::utils {

// Counts of pages, files and images, three settings, and the findings by level and code; all
// lower case, with no path, address or title.
std::string stats_report(const ContentScan& scan, const Config& config, const BuildResult& result,
                         const Diagnostics& diags);

}  // namespace qel::utils
