// The built-in folders hold exactly the files of the source tree, byte for byte.

#include "embedded.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::embedded {
namespace {

namespace fs = std::filesystem;

// Maps each regular file under folder, by its path relative to folder with / separators, to its
// bytes.
std::map<std::string, std::string> files_on_disk(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[entry.path().lexically_relative(folder).generic_string()] = text.str();
    }
    return files;
}

TEST(Embedded, StartersMatchTheSourceTree) {
    auto& built_in = files("starters");
    EXPECT_FALSE(built_in.empty());
    // QEL_SOURCE_DIR comes from the build, so any file added, dropped or changed in starters makes
    // the two maps differ.
    EXPECT_EQ(built_in, files_on_disk(fs::path(QEL_SOURCE_DIR) / "starters"));
}

TEST(Embedded, SameFolderGivesTheSameUnpackedFiles) {
    // Both calls give back the same map object, so a folder's files are unpacked once per run.
    EXPECT_EQ(&files("starters"), &files("starters"));
}

TEST(Embedded, UnknownFolderHasNoFiles) {
    // An unknown folder or an empty name gives an empty map.
    EXPECT_TRUE(files("no-such-folder").empty());
    EXPECT_TRUE(files("").empty());
}

}  // namespace
}  // namespace qel::embedded
