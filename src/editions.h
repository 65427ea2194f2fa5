#pragma once
// Page editions: a dated copy of a page folder with a banner from the archive skeleton, the
// skeleton's front matter merged in, old addresses disabled and relative links repaired.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "date.h"
#include "diag.h"

namespace toml {
class Table;
}  // namespace toml

namespace qel {

struct EditionRequest {
    std::filesystem::path page_folder;
    std::filesystem::path edition_folder;
    std::string label;
    // The year, or the year, a space and the label.
    std::string edition_text;
    std::int32_t year = 0;
};

struct LinkChange {
    std::filesystem::path file;
    std::string old_link;
    std::string new_link;
};

// A page of the edition that is a draft, as the page it copies is.
struct EditionDraft {
    std::filesystem::path file;
    // The page's front matter could not be read, so whether it is a draft can't be told: the
    // edition's page is kept back all the same.
    bool unsure = false;
};

struct EditionResult {
    std::vector<Diagnostic> warnings;
    std::vector<std::filesystem::path> created_files;
    std::vector<LinkChange> link_changes;
    std::vector<EditionDraft> drafts;
};

struct RewrittenLinks {
    std::string text;
    // (old link, new link) in document order.
    std::vector<std::pair<std::string, std::string>> changes;
};

}  // namespace qel

namespace qel::editions {

// Makes the edition in a temporary folder beside it and renames that into place when complete; on
// failure nothing of it is left. What the content scan refuses under `config` is left out with a
// warning; a page whose folder or every page source it refuses is not archived. Every page of the
// edition that copies a draft (by its own front matter or by a folder's [recursive] table) says
// `draft = true` in its own front matter, since the edition's folder is out of those tables' reach.
std::variant<EditionResult, Diagnostic> archive_page(const std::filesystem::path& project, const EditionRequest& request,
                                                     const CivilDate& today, const Config& config);
// Relative Markdown links and images of a text that came from the folder URL `from`, written to
// work from the folder URL `to`; links into `from` itself are kept.
RewrittenLinks rewrite_relative_links(std::string_view text, std::string_view from, std::string_view to);
// Merges `source` into `target` in place: header tables key by key, everything else replaced or
// appended whole.
void walk_toml_items(toml::Table& target, const toml::Table& source);
// The front matter text with its first "aliases" entry turned into comments, every line of it.
std::string disable_aliases(std::string_view front);

}  // namespace qel::editions
