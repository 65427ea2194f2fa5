#include <gtest/gtest.h>

#include "highlight/grammar.h"
#include "highlight/html.h"

namespace {

std::string highlight(const textmate::Grammar& grammar, std::string_view code) {
    textmate::HtmlWriter writer(grammar, "hl-");
    while (!code.empty()) {
        auto cut = code.find('\n');
        auto line = code.substr(0, cut == std::string_view::npos ? code.size() : cut + 1);
        EXPECT_TRUE(writer.write_line(line)) << writer.error();
        code.remove_prefix(line.size());
    }
    return writer.finish();
}

TEST(Highlight, Python) {
    auto* python = textmate::builtin_grammars().find_by_token("py");
    ASSERT_TRUE(python);
    std::cout << highlight(*python, "def f():\n    return 'x' + 1\n") << "\n";
}

}  // namespace
