// Reads TOML on standard input and prints the toml-test protocol's tagged JSON; exit status 1
// with the error on standard error when the input is not valid TOML.
#include <iostream>
#include <iterator>
#include <string>

#include "tagged_json.h"

int main() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  toml::ParseResult result = toml::parse(text);
  if (!result) {
    std::cerr << "error at byte " << result.error.offset << ": " << result.error.message << "\n";
    return 1;
  }
  std::cout << toml::tagged_json(result.document->root()).dump(2) << "\n";
  return 0;
}
