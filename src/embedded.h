#pragma once
// Folders of the source tree built into the program (starters, help texts...), compressed at
// build time by embed_folders and unpacked on first use.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace qel::embedded {

// The files of a built-in folder: path below it ('/'-separated) -> contents, in byte order of
// path. An unknown folder has none.
const std::map<std::string, std::string>& files(std::string_view folder);

// One packed folder, as the generated source lists them (ended by a row without a name).
struct PackedFolder {
    const char* name;
    const unsigned char* data;
    std::size_t size;
    std::size_t raw_size;
};
extern const PackedFolder packed_folders[];

}  // namespace qel::embedded
