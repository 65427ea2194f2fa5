#pragma once
// Content files that Hugo 0.111 reads as one page of one language, of which it takes only one:
// posts/a.md beside posts/a.de.md when de is the default language, index.md beside index.de.md,
// names that differ only in case or extension (a.md and a.markdown).

#include <map>
#include <span>
#include <string>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

struct DuplicatePages {
    // Files Hugo passed over, each with the file it read for their page instead.
    std::map<std::string, std::string> passed_over;
    // Files of one page where qel can't tell which one Hugo read, each with the others.
    std::map<std::string, std::vector<std::string>> undecided;
};

// The duplicates among `page_files` (paths below the content folder). Hugo's rule is followed
// where it is plain: of a file without a language code and one with the default language's, of
// one extension, it reads the one with the code. Any other pair is undecided.
DuplicatePages find_duplicate_pages(std::span<const std::string> page_files, const LanguageContext& languages);

}  // namespace qel::hugo
