// md2html: Markdown on standard input, the writer's HTML on standard output.
// With -0, standard input holds documents separated by NUL bytes, and each document's HTML is
// written followed by a NUL byte, so that many documents take one run.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "markdown/html.h"
#include "markdown/parser.h"

int main(int argc, char** argv) {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (argc < 2 || std::string_view(argv[1]) != "-0") {
        std::cout << md::to_html(md::parse(input));
        return std::cout.good() ? 0 : 1;
    }
    std::string_view rest = input;
    while (!rest.empty()) {
        std::size_t end = std::min(rest.find('\0'), rest.size());
        std::cout << md::to_html(md::parse(rest.substr(0, end))) << '\0';
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return std::cout.good() ? 0 : 1;
}
