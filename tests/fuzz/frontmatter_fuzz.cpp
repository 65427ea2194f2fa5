// libFuzzer target: front matter reads without crashing, and tidying is safe: a block the editor
// can parse always tidies (the tidier's own check that the result reads back the same never
// refuses it), and tidying the tidied text changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "diag.h"
#include "fmt.h"
#include "frontmatter.h"
#include "text.h"
#include "toml/toml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Page files that are not UTF-8 are refused before their front matter is read.
    if (qel::text::valid_utf8(text) != text) return 0;
    const auto split = qel::frontmatter::split_front_matter(text);
    const auto* found = std::get_if<qel::FrontFound>(&split);
    if (found == nullptr) return 0;
    qel::Diagnostics diags;
    diags.quiet = true;
    std::map<std::string, qel::KeyDecl> keys{{"rating", {}}};
    qel::frontmatter::parse_front_matter("index.md", text, found->front, found->front_start, keys, diags);
    if (!toml::parse(found->front)) return 0;
    std::optional<std::string> once = qel::fmt::fmt_file(text);
    if (!once) std::abort();
    if (qel::fmt::fmt_file(*once) != once) std::abort();
    return 0;
}
