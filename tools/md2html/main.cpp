// md2html: Markdown on standard input, the writer's HTML on standard output.
#include <iostream>
#include <iterator>
#include <string>

#include "markdown/html.h"
#include "markdown/parser.h"

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::cout << md::to_html(md::parse(input));
    return std::cout.good() ? 0 : 1;
}
