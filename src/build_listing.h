#pragma once
// Listing every file of a folder tree, such as oldpublic/, following symbolic links only while
// they stay inside the project.

#include <filesystem>
#include <string>
#include <vector>

#include "diag.h"
#include "oldpublic.h"

namespace qel::build {

struct ListingContext {
    // The boundary that links may not leave.
    std::filesystem::path canonical_root;
    std::vector<ListedFile> files;
    // The canonical folders being walked, outermost first: a link back into one of them is a loop.
    std::vector<std::filesystem::path> walking;
    Diagnostics& diags;
};

// Appends every file below `folder` in name order, depth first; `prefix` is the folder's path
// below the listed top ('/'-separated, empty for the top itself).
void collect_files(ListingContext& context, const std::filesystem::path& folder, const std::string& prefix);

// The listing of oldpublic/ in the project; empty when there is none.
std::vector<ListedFile> list_oldpublic(const std::filesystem::path& root, Diagnostics& diags);

}  // namespace qel::build
