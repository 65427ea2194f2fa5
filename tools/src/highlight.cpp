// highlight LANGWORD < code: prints the code as highlighted HTML, as code blocks show it.

#include <fmt/format.h>

#include <iostream>
#include <iterator>
#include <string>

#include "highlight.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        ::fmt::print(stderr, "usage: highlight LANGWORD < code\n");
        return 2;
    }
    auto* syntax = qel::highlight::syntax_name(argv[1]);
    if (!syntax) {
        ::fmt::print(stderr, "no syntax for '{}'\n", argv[1]);
        return 1;
    }
    std::string code(std::istreambuf_iterator<char>(std::cin), {});
    ::fmt::print("{}", qel::highlight::highlight_code(*syntax, code));
    return 0;
}
