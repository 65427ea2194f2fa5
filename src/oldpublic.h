#pragma once
// The old site kept in oldpublic/: reading one saved page (title, dates, words and why it stays
// out of page lists) and the index of all of them, kept in .qel/cache/oldpublic.tsv so that
// unchanged pages are not read again.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "content.h"
#include "date.h"

namespace qel {

// One file found under oldpublic/.
struct ListedFile {
    // Below oldpublic/, '/'-separated, invalid UTF-8 in names replaced by U+FFFD.
    std::string path;
    // The full path; for a symbolic link, the link's own path.
    std::filesystem::path file;
    // Of the link's target for a link.
    ModifiedTime mtime;
    std::uint64_t size = 0;
    // The file the listing found there: every later read must find the same.
    paths::FileIdentity found;
};

// One old HTML page.
struct OldPageRow {
    std::string path;
    std::string url;
    std::string title;
    // Why the page stays out of page lists; none for a listed page.
    std::optional<std::string> reason;
    std::optional<CivilDate> published;
    std::optional<CivilDate> modified;
    std::uint64_t words = 0;
};

}  // namespace qel

namespace qel::oldpublic {

inline constexpr std::string_view CACHE_HEADER = "# qel " QEL_VERSION " old pages\n";

// The page's visible text: head, script and style dropped, words joined by one space.
std::string visible_text(std::string_view html);
OldPageRow parse_old_page(std::string_view path, std::string_view page);

// The index of the listed files' HTML pages, in listing order. Reads and rewrites the cache file.
// A page too large to hold is reported into `diags` and left out.
std::vector<OldPageRow> scan_oldpublic(const Config& config, const std::vector<ListedFile>& files, Diagnostics& diags);

// (copy, winner) row indexes: pages that are copies of another page of the index. `identities`
// holds each row's canonical file path.
std::vector<std::pair<std::size_t, std::size_t>> copy_pairs(const std::vector<OldPageRow>& rows,
                                                           const std::vector<std::string>& identities);

}  // namespace qel::oldpublic
