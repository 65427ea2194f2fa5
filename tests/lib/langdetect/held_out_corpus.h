#pragma once
// The held-out part of the language corpus (tools/lang-corpus/make-corpus.py): page-sized texts
// whose documents the detector never learnt from and was never tuned on. Made once and kept in
// the build folder until the recipe or the package list changes.

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace langdetect_corpus {

struct Text {
  std::string language;
  int words;
  std::string source;  // "man:PATH" or "mo:PATH"
  std::string text;
};

inline std::filesystem::path corpus_file() {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(QEL_SOURCE_DIR) / "tools/lang-corpus/make-corpus.py";
  const fs::path packages = fs::path(QEL_SOURCE_DIR) / "lib/langdetect/text-packages.txt";
  const fs::path corpus = fs::path(QEL_BINARY_DIR) / "lang-corpus-held-out.tsv";
  // Tests in several processes may want it at once: one makes it, the others wait.
  const int lock = ::open((corpus.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  std::error_code error;
  const auto made = fs::last_write_time(corpus, error);
  const bool fresh = !error && fs::file_size(corpus, error) > 0 &&
                     made > fs::last_write_time(script, error) &&
                     made > fs::last_write_time(packages, error);
  if (!fresh) {
    const fs::path temporary = corpus.string() + ".tmp";
    const std::string command = "python3 '" + script.string() + "' --parts test > '" +
                                temporary.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0)
      fs::rename(temporary, corpus, error);
    else
      fs::remove(temporary, error);
  }
  if (lock >= 0) ::close(lock);
  return corpus;
}

inline std::vector<Text> held_out_texts() {
  std::vector<Text> texts;
  std::ifstream in(corpus_file());
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields.size() == 4 && fields[0] == "test")
      texts.push_back({fields[1], std::atoi(fields[2].c_str()), fields[3], line.substr(start)});
  }
  return texts;
}

}  // namespace langdetect_corpus
