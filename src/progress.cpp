/*
 * Keeps small per-key files for progress facts: a flag is the file existing, a log is
 * newline-ended lines appended to it, and pairs are logged lines split at a tab. Writes open the
 * key's file through open_key_file, relative to the folder state_folder opens, without following a
 * link and only if it is a regular file. Reads go through paths::read_regular_file with links
 * refused and a size cap. Every failure is swallowed: writers return nothing and readers return
 * empty. ContentHasher folds bytes into one 64-bit state, so content_hash and chunked add calls
 * agree.
 */
#include "progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "descriptor.h"
#include "paths.h"
#include "safewrite.h"
#include "state_folder.h"
#include "text.h"

namespace qel::progress {
namespace {

namespace fs = std::filesystem;

// Far more than years of entries; a larger file is not the program's own.
constexpr std::uint64_t MAX_STORE_FILE_BYTES = 16 * 1024 * 1024;

// The key's file for writing, opened without following links and only when it is a regular file.
Descriptor open_key_file(const fs::path& root, std::string_view key, int mode_flags) {
    Descriptor store = state_folder::open_folder(root, {"progress"});
    if (!store.valid()) return Descriptor(-1);
    std::string name(key);
    // O_NONBLOCK keeps the open from waiting when the name is a FIFO with no reader; the fstat
    // check below then turns away anything that is not a regular file.
    Descriptor file(::openat(store.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | mode_flags, 0666));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Descriptor(-1);
    return file;
}

// Reads build this path directly, while writes reach the same file through open_key_file.
fs::path key_path(const fs::path& root, std::string_view key) { return root / ".qel" / "progress" / key; }

}  // namespace

bool has_flag(const fs::path& root, std::string_view key) {
    std::error_code error;
    // An error while checking counts as not set.
    return fs::exists(key_path(root, key), error) && !error;
}

void set_flag(const fs::path& root, std::string_view key) {
    Descriptor file = open_key_file(root, key, 0);
    // Truncating, not just creating, means a key earlier used as a log becomes an empty flag file;
    // a failed ftruncate is ignored.
    if (file.valid()) (void)::ftruncate(file.get(), 0);
}

void append_line(const fs::path& root, std::string_view key, std::string_view entry) {
    Descriptor file = open_key_file(root, key, O_APPEND);
    if (!file.valid()) return;
    (void)safewrite::write_all(file.get(), std::string(entry) + "\n");
}

std::vector<std::string> read_lines(const fs::path& root, std::string_view key) {
    auto bytes = paths::read_regular_file(key_path(root, key), MAX_STORE_FILE_BYTES, paths::Links::Refuse);
    std::vector<std::string> lines;
    const std::string* content = std::get_if<std::string>(&bytes);
    // When valid_utf8 returns text that differs from the content, the whole file reads as empty,
    // not as a partial list.
    if (content == nullptr || text::valid_utf8(*content) != *content) return lines;
    std::string_view rest = *content;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Only a line ended by a newline loses a trailing '\r': "a\r\nb\r" gives "a" and "b\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

std::vector<std::pair<std::string, std::string>> read_pairs(const fs::path& root, std::string_view key) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& line : read_lines(root, key)) {
        // Lines without a tab are skipped.
        if (auto pair = split_pair_lines(line)) pairs.push_back(std::move(*pair));
    }
    return pairs;
}

std::optional<std::pair<std::string, std::string>> split_pair_lines(std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    // "a\tb\tc" splits into "a" and "b\tc".
    return std::pair{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
}

std::string content_hash(std::string_view bytes) {
    ContentHasher hasher;
    hasher.add(bytes);
    return hasher.hash();
}

// Each byte is XORed into state_ before the multiply; the product wraps modulo 2^64, so no byte
// order or block split changes the result.
void ContentHasher::add(std::string_view bytes) {
    for (char byte : bytes) {
        state_ ^= static_cast<unsigned char>(byte);
        state_ *= 0x100000001b3ULL;
    }
}

// Zero-padded to 16 lower-case digits, so hashing no bytes gives the starting state_ in that form.
std::string ContentHasher::hash() const { return ::fmt::format("{:016x}", state_); }

}  // namespace qel::progress
