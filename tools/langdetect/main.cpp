// langdetect: prints the language of standard input among the languages named on the command
// line, with its confidence (and "mixed" when the text reads as several of them), or "none".
//
// Usage: langdetect CODE... < text
//        langdetect --all < text        (every language the detector knows)

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "langdetect/langdetect.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: langdetect CODE... < text\n";
    return 2;
  }
  std::vector<langdetect::Language> allowed;
  const bool all = std::string_view(argv[1]) == "--all";
  if (all) allowed = langdetect::known_languages();
  for (int i = 1; i < argc && !all; ++i) {
    const auto language = langdetect::language_for_code(argv[i]);
    if (!language) {
      std::cerr << "langdetect: unknown language code '" << argv[i] << "'\n";
      return 2;
    }
    allowed.push_back(*language);
  }
  const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
  const auto detection = langdetect::detect(text, allowed);
  if (!detection) {
    std::cout << "none\n";
    return 0;
  }
  std::printf("%s %.3f%s\n", std::string(langdetect::language_code(detection->language)).c_str(),
              detection->confidence, detection->mixed ? " mixed" : "");
  return 0;
}
