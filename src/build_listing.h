#pragma once
// Listing every file of a folder tree, such as oldpublic/, following symbolic links only while
// they stay inside the project and away from its unpublished dotfiles.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "content.h"
#include "diag.h"
#include "oldpublic.h"

namespace qel::build {

struct ListingContext {
    // The boundary that links may not leave.
    std::filesystem::path canonical_root;
    // The dotfiles of content/ that are published: links may lead to no other dotfile of the project.
    std::span<const std::string> dotfiles;
    // Nor may a file be another name of one.
    const ProjectDotfiles& project_dotfiles;
    std::vector<ListedFile> files;
    // The canonical folders being walked, outermost first: a link back into one of them is a loop.
    std::vector<std::filesystem::path> walking;
    Diagnostics& diags;
};

// Appends every file below `folder` in name order, depth first; `prefix` is the folder's path
// below the listed top ('/'-separated, empty for the top itself).
void collect_files(ListingContext& context, const std::filesystem::path& folder, const std::string& prefix);

// The listing of oldpublic/ in the project; empty when there is none.
std::vector<ListedFile> list_oldpublic(const std::filesystem::path& root, std::span<const std::string> dotfiles,
                                       const ProjectDotfiles& project_dotfiles, Diagnostics& diags);

}  // namespace qel::build
