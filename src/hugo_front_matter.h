#pragma once
// Where a Hugo content file's front matter is and how it is written, as Hugo 0.111 reads it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hugo.h"

namespace qel::hugo {

// How the front matter is written: between "---" or "+++" lines, as a JSON object, or as Org
// "#+KEY: value" lines.
enum class FenceKind { yaml, toml, json, org };

struct FrontMatterSplit {
    std::string front_matter;
    std::optional<FenceKind> fence;
    std::string body;
    std::size_t body_line = 0;
    std::optional<std::string> problem;
};

// Front matter where Hugo finds it: after white space, line breaks, byte-order marks and lines
// that open an HTML comment.
FrontMatterSplit split_front_matter(std::string_view text);
// Makes the numbers of a tree read from JSON floats, as Go's JSON reader gives every number, which
// Hugo's conversions then read as no flag.
void json_numbers(HugoValue& value);
// The front matter tree, or the reader's message.
std::variant<HugoValue, std::string> parse_front_matter(const FrontMatterSplit& split);
// For each key whose value the new page takes (title, slug, url, tags, aliases, cover, type) and
// which is written in spellings Hugo takes at random that disagree: "Title and TITLE disagree,
// and Hugo takes either; qel took Title".
std::vector<std::string> disagreeing_spellings(const HugoValue& front_matter);

}  // namespace qel::hugo
