// highlight LANGWORD < code: prints the code as highlighted HTML, as code blocks show it.

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "highlight.h"
#include "hugepages.h"

int main(int argc, char** argv) {
    // As in a site build, which highlights with the allocator on huge pages.
    qel::hugepages::restart_process_with_huge_pages(argv);
    if (argc != 2) {
        ::fmt::print(stderr, "usage: highlight LANGWORD < code\n");
        return 2;
    }
    auto* syntax = qel::highlight::syntax_name(argv[1]);
    if (!syntax) {
        ::fmt::print(stderr, "no syntax for '{}'\n", argv[1]);
        return 1;
    }
    std::string code;
    char chunk[1 << 16];
    while (auto read = std::fread(chunk, 1, sizeof chunk, stdin)) code.append(chunk, read);
    auto html = qel::highlight::highlight_code(*syntax, code);
    std::fwrite(html.data(), 1, html.size(), stdout);
    return 0;
}
