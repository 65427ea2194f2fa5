/*
 * Unpacks the folders listed in packed_folders on demand. files looks a folder up by name, and
 * unpack inflates its zlib data to exactly raw_size bytes, reads the count line and the "OFFSET
 * SIZE PATH" index lines, then slices each file's contents out of the bytes after the index.
 * Results are cached in a function-local map guarded by a mutex, so each folder is unpacked at
 * most once and the returned reference stays valid until the program ends. Any inconsistency in
 * the packed data aborts the program through damaged instead of returning a partial folder.
 */
#include "embedded.h"

#include <zlib.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace qel::embedded {

namespace {

using FileMap = std::map<std::string, std::string>;

// %.*s is needed because a string_view need not end in a NUL; the function aborts instead of
// returning, so no caller ever sees a half-read folder.
[[noreturn]] void damaged(std::string_view folder, const char* what) {
    std::fprintf(stderr, "the built-in folder %.*s is damaged: %s\n", static_cast<int>(folder.size()),
                 folder.data(), what);
    std::abort();
}

std::string decompress(const PackedFolder& packed) {
    std::string raw(packed.raw_size, '\0');
    // uncompress takes the buffer's capacity in size and writes back how many bytes it produced;
    // any count other than raw_size means the stored size and the data disagree.
    uLongf size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, packed.data, packed.size) != Z_OK ||
        size != raw.size())
        damaged(packed.name, "can't decompress");
    return raw;
}

// Reads the decimal number at the start of the text and the one character that ends it.
std::size_t read_number(std::string_view& text, char end_mark, std::string_view folder) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects text with no leading digits, a number that runs to the end of the text, or a number
    // followed by anything but end_mark; "12 a" with end_mark ' ' yields 12 and leaves "a".
    if (error != std::errc() || end == text.data() + text.size() || *end != end_mark) damaged(folder, "bad index");
    text.remove_prefix(end - text.data() + 1);
    return value;
}

// A line with the number of files, a line "OFFSET SIZE PATH" per file, then the contents.
FileMap unpack(const PackedFolder& packed) {
    auto raw = decompress(packed);
    std::string_view rest(raw);
    auto count = read_number(rest, '\n', packed.name);
    std::vector<std::array<std::size_t, 2>> ranges;
    std::vector<std::string_view> paths;
    for (std::size_t i = 0; i < count; ++i) {
        auto offset = read_number(rest, ' ', packed.name);
        auto size = read_number(rest, ' ', packed.name);
        auto line_end = rest.find('\n');
        if (line_end == std::string_view::npos) damaged(packed.name, "bad index");
        ranges.push_back({offset, size});
        paths.push_back(rest.substr(0, line_end));
        rest.remove_prefix(line_end + 1);
    }
    FileMap files;
    for (std::size_t i = 0; i < count; ++i) {
        auto [offset, size] = ranges[i];
        // Offsets count from the start of the contents after the index. The test is written as
        // size > rest.size() - offset so the sum cannot overflow: offset 10 and size 5 in 12 bytes
        // of contents fail because 5 > 2.
        if (offset > rest.size() || size > rest.size() - offset) damaged(packed.name, "index past the end");
        // With a duplicate path, emplace keeps the first entry's contents.
        files.emplace(std::string(paths[i]), std::string(rest.substr(offset, size)));
    }
    return files;
}

const PackedFolder* find_packed(std::string_view folder) {
    // The generated table ends at a row whose name is null.
    for (auto* packed = packed_folders; packed->name; ++packed)
        if (folder == packed->name) return packed;
    return nullptr;
}

}  // namespace

const std::map<std::string, std::string>& files(std::string_view folder) {
    static std::mutex mutex;
    static std::map<std::string, FileMap, std::less<>> unpacked;
    std::lock_guard lock(mutex);
    // Looking up with a string_view needs no temporary string because the map uses std::less<>.
    if (auto found = unpacked.find(folder); found != unpacked.end()) return found->second;
    auto* packed = find_packed(folder);
    // An unknown folder is cached as an empty map, so later calls for it return that map without
    // searching the table again.
    return unpacked.emplace(std::string(folder), packed ? unpack(*packed) : FileMap{}).first->second;
}

}  // namespace qel::embedded
