#pragma once
// The progress store: a few facts about the user's progress in .qel/progress, one file per key.
// Advisory: failed writes are ignored and failed reads read as nothing recorded.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::progress {

bool has_flag(const std::filesystem::path& root, std::string_view key);
// Creates the key's file empty, or empties it.
void set_flag(const std::filesystem::path& root, std::string_view key);
void append_line(const std::filesystem::path& root, std::string_view key, std::string_view entry);
// The non-empty lines without their line endings.
std::vector<std::string> read_lines(const std::filesystem::path& root, std::string_view key);
// The lines that hold a tab, split at the first one.
std::vector<std::pair<std::string, std::string>> read_pairs(const std::filesystem::path& root, std::string_view key);
std::optional<std::pair<std::string, std::string>> split_pair_lines(std::string_view line);

// FNV-1a 64 of the bytes as 16 lower-case hexadecimal digits.
std::string content_hash(std::string_view bytes);

// The same hash of bytes given a block at a time.
class ContentHasher {
public:
    void add(std::string_view bytes);
    // What content_hash gives for all the bytes added.
    std::string hash() const;

private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace qel::progress
