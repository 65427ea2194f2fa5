#pragma once
// Page front matter: finding the +++ block of a text, and TOML values as template values.

#include <cstddef>
#include <string_view>
#include <variant>

#include "jinja/value.h"

namespace toml {
class Item;
class Table;
class Value;
}  // namespace toml

namespace qel {

// The text does not begin with a "+++" line; all of it is body.
struct FrontAbsent {};
// The text begins with a "+++" line that no later line closes.
struct FrontUnclosed {};
// A closed block; offsets count from the text's first byte, a byte-order mark included.
struct FrontFound {
    std::string_view front;
    std::string_view body;
    std::size_t front_start = 0;
    std::size_t body_start = 0;
};
using FrontSplit = std::variant<FrontAbsent, FrontUnclosed, FrontFound>;

}  // namespace qel

namespace qel::frontmatter {

FrontSplit split_front_matter(std::string_view text);

// Tables become maps ordered by key; dates become text in TOML's notation; empty items none.
jinja::Value toml_item_to_template_value(const toml::Item& item);
jinja::Value toml_value_to_template_value(const toml::Value& value);
jinja::ValueMap toml_table_to_template_map(const toml::Table& table);

}  // namespace qel::frontmatter
