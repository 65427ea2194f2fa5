// Build-time generator: turns the installed n-gram fingerprints of libexttextcat-data into a
// compact C++ table (n-grams in rank order, one per line, counts dropped) together with the
// scripts each language is written in, so the detector needs no data files at run time.
//
// Usage: generate_profiles FINGERPRINT_DIR OUTPUT_CPP

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The detector's languages: code, fingerprint files (a language written in two scripts has one
// per script), and further codes that name the same language. A language without fingerprints
// is recognised by its script alone.
struct LanguageSource {
  std::string code;
  std::vector<std::string> fingerprints;
  std::vector<std::string> aliases;
};

const std::vector<LanguageSource>& language_sources() {
  static const std::vector<LanguageSource> sources = {
      {"af", {"af"}, {}},
      {"ak", {"ak"}, {}},
      {"am", {"am"}, {}},
      {"ar", {"ar"}, {}},
      {"az", {"az", "az-Cyrl"}, {}},
      {"be", {"be"}, {}},
      {"bg", {"bg"}, {}},
      {"bn", {"bn"}, {}},
      {"ca", {"ca"}, {}},
      {"cs", {"cs"}, {}},
      {"cy", {"cy"}, {}},
      {"da", {"da"}, {}},
      {"de", {"de"}, {}},
      {"el", {"el"}, {}},
      {"en", {"en"}, {}},
      {"eo", {"eo"}, {}},
      {"es", {"es"}, {}},
      {"et", {"et"}, {}},
      {"fa", {"fa"}, {}},
      {"fi", {"fi"}, {}},
      {"fr", {"fr"}, {}},
      {"gu", {"gu"}, {}},
      {"he", {"he"}, {}},
      {"hi", {"hi"}, {}},
      {"hr", {"hr"}, {}},
      {"hu", {"hu"}, {}},
      {"hy", {"hy"}, {}},
      {"id", {"id"}, {}},
      {"it", {"it"}, {}},
      {"ja", {"ja"}, {}},
      {"jv", {}, {}},  // no fingerprint installed
      {"ka", {"ka"}, {}},
      {"km", {"km"}, {}},
      {"kn", {"kn"}, {}},
      {"ko", {"ko"}, {}},
      {"la", {"la"}, {}},
      {"lt", {"lt"}, {}},
      {"lv", {"lv"}, {}},
      {"mk", {"mk"}, {}},
      {"ml", {"ml"}, {}},
      {"mr", {"mr"}, {}},
      {"my", {"my"}, {}},
      {"nb", {"nb"}, {"no"}},
      {"ne", {"ne"}, {}},
      {"nl", {"nl"}, {}},
      {"or", {}, {}},  // no fingerprint installed
      {"pa", {"pa"}, {}},
      {"pl", {"pl"}, {}},
      {"pt", {"pt"}, {}},
      {"ro", {"ro"}, {}},
      {"ru", {"ru"}, {}},
      {"si", {"si"}, {}},
      {"sk", {"sk"}, {}},
      {"sl", {"sl"}, {}},
      {"sn", {}, {}},  // no fingerprint installed
      {"sr", {"sr-Cyrl", "sr-Latn"}, {}},
      {"sv", {"sv"}, {}},
      {"ta", {"ta"}, {}},
      {"te", {}, {}},  // no fingerprint installed
      {"th", {"th"}, {}},
      {"tk", {"tk"}, {}},
      {"tl", {"tl"}, {}},
      {"tr", {"tr"}, {}},
      {"uk", {"uk"}, {}},
      {"ur", {"ur"}, {}},
      {"uz", {"uz", "uz-Cyrl"}, {}},
      {"vi", {"vi"}, {}},
      {"yi", {"yi"}, {}},
      {"zh", {"zh-Hans", "zh-Hant"}, {}},
      {"zu", {"zu"}, {}},
  };
  return sources;
}

// The fingerprint reader of libexttextcat skips n-grams longer than this many bytes.
constexpr std::size_t kMaxNgramBytes = 20;
// A script counts as one of a language's scripts from this share of its fingerprint's letters.
constexpr double kMinScriptShare = 0.05;
// Room in the generated table: scripts per fingerprint (FingerprintData::scripts) and
// fingerprints per language (LanguageData::fingerprints).
constexpr std::size_t kMaxScripts = 4;
constexpr std::size_t kMaxFingerprints = 2;

using ScriptWeights = std::map<int, double>;  // ICU script code -> share of letters

struct Fingerprint {
  std::vector<std::string> ngrams;  // in rank order, most frequent first
};

bool read_fingerprint(const std::string& path, Fingerprint& fingerprint) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t end = line.find_first_of(" \t\r");
    std::string ngram = line.substr(0, end);
    if (ngram.empty() || ngram.size() > kMaxNgramBytes) continue;
    fingerprint.ngrams.push_back(std::move(ngram));
  }
  return !fingerprint.ngrams.empty();
}

// Weighs each letter's script by the rank of the n-gram it stands in, so the most frequent
// n-grams decide which scripts a language uses.
void add_script_weights(const Fingerprint& fingerprint, ScriptWeights& weights) {
  const double count = static_cast<double>(fingerprint.ngrams.size());
  for (std::size_t rank = 0; rank < fingerprint.ngrams.size(); ++rank) {
    const std::string& ngram = fingerprint.ngrams[rank];
    const double weight = count - static_cast<double>(rank);
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(ngram.size());
    while (offset < length) {
      UChar32 c;
      U8_NEXT(ngram.data(), offset, length, c);
      if (c < 0) continue;
      UErrorCode status = U_ZERO_ERROR;
      const UScriptCode script = uscript_getScript(c, &status);
      if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
          script == USCRIPT_UNKNOWN)
        continue;
      weights[script] += weight;
    }
  }
}

// The scripts that make up at least kMinScriptShare of the letters, with their shares of those.
ScriptWeights main_scripts(const ScriptWeights& weights) {
  double total = 0;
  for (const auto& [script, weight] : weights) total += weight;
  ScriptWeights main;
  double main_total = 0;
  for (const auto& [script, weight] : weights) {
    if (weight < kMinScriptShare * total) continue;
    main[script] = weight;
    main_total += weight;
  }
  for (auto& [script, weight] : main) weight /= main_total;
  return main;
}

// The language or script subtag of a locale after adding CLDR's likely subtags ("" on failure).
std::string likely_subtag(const std::string& locale, bool script) {
  char full[ULOC_FULLNAME_CAPACITY];
  char subtag[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  uloc_addLikelySubtags(locale.c_str(), full, sizeof full, &status);
  if (script)
    uloc_getScript(full, subtag, sizeof subtag, &status);
  else
    uloc_getLanguage(full, subtag, sizeof subtag, &status);
  return U_FAILURE(status) ? "" : subtag;
}

// For a language without fingerprints, each on its own: the script CLDR's likely subtags give
// it, and every script whose most likely language it is (Javanese: Latin and Javanese).
std::vector<ScriptWeights> likely_scripts(const std::string& code) {
  std::vector<ScriptWeights> scripts;
  const int own = u_getPropertyValueEnum(UCHAR_SCRIPT, likely_subtag(code, true).c_str());
  if (own != UCHAR_INVALID_CODE) scripts.push_back({{own, 1.0}});
  for (int script = 0; script <= u_getIntPropertyMaxValue(UCHAR_SCRIPT); ++script) {
    const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
    if (script == own || name == nullptr) continue;
    if (likely_subtag(std::string("und_") + name, false) == code)
      scripts.push_back({{script, 1.0}});
  }
  return scripts;
}

std::string cpp_string(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n\"\n    \"";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

std::string join_lines(const std::vector<std::string>& ngrams) {
  std::string joined;
  for (const std::string& ngram : ngrams) joined += ngram + '\n';
  return joined;
}

bool write_fingerprint(std::ostream& out, const std::string& code, const std::string& ngrams,
                       const ScriptWeights& scripts) {
  if (scripts.empty() || scripts.size() > kMaxScripts) {
    std::cerr << "generate_profiles: no or too many scripts for " << code << "\n";
    return false;
  }
  out << "\n   {" << cpp_string(ngrams) << ",\n    {";
  for (const auto& [script, weight] : scripts)
    out << "{" << script << ", " << std::fixed << std::setprecision(4) << weight << "}, ";
  out << "}},";
  return true;
}

bool generate(const std::string& fingerprint_dir, std::ostream& out) {
  out << "// Generated from the fingerprints of libexttextcat-data; do not edit.\n"
         "#include \"langdetect/profile_data.h\"\n\n"
         "namespace langdetect::detail {\n\n"
         "const LanguageData kLanguageData[] = {\n";
  for (const LanguageSource& source : language_sources()) {
    if (source.fingerprints.size() > kMaxFingerprints) {
      std::cerr << "generate_profiles: too many fingerprints for " << source.code << "\n";
      return false;
    }
    out << "  {\"" << source.code << "\", {";
    if (source.fingerprints.empty()) {
      const std::vector<ScriptWeights> scripts = likely_scripts(source.code);
      if (scripts.empty() || scripts.size() > kMaxFingerprints) {
        std::cerr << "generate_profiles: no or too many scripts for " << source.code << "\n";
        return false;
      }
      for (const ScriptWeights& script : scripts)
        if (!write_fingerprint(out, source.code, "", script)) return false;
    }
    for (const std::string& name : source.fingerprints) {
      Fingerprint fingerprint;
      const std::string path = fingerprint_dir + "/" + name + ".lm";
      if (!read_fingerprint(path, fingerprint)) {
        std::cerr << "generate_profiles: can't read fingerprint " << path << "\n";
        return false;
      }
      ScriptWeights weights;
      add_script_weights(fingerprint, weights);
      if (!write_fingerprint(out, source.code, join_lines(fingerprint.ngrams),
                             main_scripts(weights)))
        return false;
    }
    out << "}},\n";
  }
  out << "};\n\nconst std::size_t kLanguageCount = std::size(kLanguageData);\n\n"
         "const CodeName kCodeNames[] = {\n";
  int index = 0;
  for (const LanguageSource& source : language_sources()) {
    out << "  {\"" << source.code << "\", " << index << "},\n";
    for (const std::string& alias : source.aliases)
      out << "  {\"" << alias << "\", " << index << "},\n";
    ++index;
  }
  out << "};\n\nconst std::size_t kCodeNameCount = std::size(kCodeNames);\n\n"
         "}  // namespace langdetect::detail\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_profiles FINGERPRINT_DIR OUTPUT_CPP\n";
    return 2;
  }
  std::ostringstream text;
  if (!generate(argv[1], text)) return 1;
  // Written whole through a temporary file so an interrupted build never leaves half a table.
  const std::string output = argv[2];
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text.str();
    if (!out.flush()) {
      std::cerr << "generate_profiles: can't write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::cerr << "generate_profiles: can't rename " << temporary << " to " << output << "\n";
    return 1;
  }
  return 0;
}
