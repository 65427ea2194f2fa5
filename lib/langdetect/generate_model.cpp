// Build-time generator of the language detector's models: learns the n-gram statistics of every
// language, and the words that tell close relatives apart, from the translated manual pages and
// message catalogues of the Debian packages that text-packages.txt lists (only the files of the
// learning part, see there), and writes them as a C++ source file, so the program reads no data
// files at run time. A language with no such text falls back on its libexttextcat fingerprint,
// and without one is known by its scripts alone.
//
// Usage: generate_model PACKAGE_LIST DPKG_INFO_DIR FINGERPRINT_DIR OUTPUT_CPP

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "langdetect/model_data.h"
#include "langdetect/ngrams.h"

namespace {

namespace fs = std::filesystem;
using langdetect::detail::kCostUnit;
using langdetect::detail::kMaxOrder;
using langdetect::detail::kMaxScripts;

// The detector's languages in the order of their codes, and further codes naming the same one.
const std::vector<std::string> kCodes = {
    "af", "ak", "am", "ar", "az", "be", "bg", "bn", "ca", "cs", "cy", "da", "de", "el",
    "en", "eo", "es", "et", "fa", "fi", "fr", "gu", "he", "hi", "hr", "hu", "hy", "id",
    "it", "ja", "jv", "ka", "km", "kn", "ko", "la", "lt", "lv", "mk", "ml", "mr", "my",
    "nb", "ne", "nl", "or", "pa", "pl", "pt", "ro", "ru", "si", "sk", "sl", "sn", "sr",
    "sv", "ta", "te", "th", "tk", "tl", "tr", "uk", "ur", "uz", "vi", "yi", "zh", "zu"};
const std::map<std::string, std::string> kAliases = {{"no", "nb"}};

// Letters of text learnt per language at most, half from manual pages and half from catalogues
// where it has both: enough for stable statistics, little enough to build in seconds.
constexpr double kLetterBudget = 1.2e6;
// N-grams kept per language, by order (1 to kMaxOrder), the most frequent first.
constexpr std::array<std::size_t, kMaxOrder> kKeptPerOrder = {300, 1500, 3000, 3000};
// N-grams seen fewer times than this are left out: chance, not the language.
constexpr std::uint32_t kMinCount = 2;
constexpr int kMaxCostUnits = 255;
// The cost of an n-gram a model lacks, by order: half the probability of its rarest kept n-gram
// of the order, but at most kUnseenCost (about that of the languages learnt from much text) and
// at least kUnseenCostRange nats less. A model learnt from little text lacks more n-grams of its
// language, so its gaps cost a little less, but not so little that it wins on gaps alone.
constexpr std::array<int, kMaxOrder> kUnseenCost = {224, 224, 192, 168};
constexpr double kUnseenCostRange = 1.5;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "generate_model: " << message << "\n";
  std::exit(1);
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The learning part of the documents: the hash of the document's family modulo 10 from 4 on
// (see text-packages.txt).
bool is_for_learning(const std::string& path) {
  std::string family;
  for (const char c : fs::path(path).filename().string()) {
    if (c == '-' || c == '.') break;
    if (!std::isdigit(static_cast<unsigned char>(c))) family += c;
  }
  return fnv1a64(family) % 10 >= 4;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_gzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return "";
  std::string text;
  char buffer[65536];
  int read = 0;
  while ((read = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, read);
  gzclose(file);
  return text;
}

// ---- Documents ---------------------------------------------------------------------------------

enum class Kind { ManualPage, Catalogue };

struct Document {
  Kind kind;
  std::string path;
  std::string locale;  // of its folder; "" for English manual pages
};

struct Package {
  std::string name;
  bool learning_only;  // all its documents are learnt from, none measured
  std::set<std::string> languages;  // the only languages taken from it; empty for all
};

// A word of the list: a package's name, with the languages taken from it in brackets after it
// when it is used for a few ("pidgin-data[mr,hi]").
Package package_of(const std::string& word, bool learning_only) {
  const std::size_t open = word.find('[');
  Package package{word.substr(0, open), learning_only, {}};
  std::istringstream codes(open == std::string::npos ? "" : word.substr(open + 1, word.find(']') - open - 1));
  for (std::string code; std::getline(codes, code, ',');) package.languages.insert(code);
  return package;
}

std::vector<Package> packages(const fs::path& list) {
  std::vector<Package> result;
  bool learning_only = false;
  std::istringstream lines(read_file(list));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    while (words >> word) {
      if (word == "learning-only:")
        learning_only = true;
      else
        result.push_back(package_of(word, learning_only));
    }
  }
  return result;
}

std::vector<std::string> package_files(const fs::path& info, const std::string& package) {
  std::vector<fs::path> listings = {info / (package + ".list")};
  for (const auto& entry : fs::directory_iterator(info)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(package + ":") && name.ends_with(".list")) listings.push_back(entry.path());
  }
  for (const fs::path& listing : listings) {
    if (!fs::exists(listing)) continue;
    std::vector<std::string> files;
    std::istringstream lines(read_file(listing));
    std::string line;
    while (std::getline(lines, line)) files.push_back(line);
    return files;
  }
  fail("package " + package + " is not installed (scripts/setup.sh installs it)");
}

// The language of a locale's files; "" for other languages and for English in the Shavian
// alphabet, which no page is written in.
std::string language_of_locale(const std::string& locale) {
  if (locale.ends_with("@shaw")) return "";
  std::string code = locale.substr(0, locale.find_first_of("_@"));
  if (const auto alias = kAliases.find(code); alias != kAliases.end()) code = alias->second;
  return std::ranges::find(kCodes, code) == kCodes.end() ? "" : code;
}

// The document a package's file is, and its language; "" for files that are not documents.
std::string document_language(const std::string& path, Document& document) {
  std::vector<std::string> parts;
  std::istringstream pieces(path);
  std::string piece;
  while (std::getline(pieces, piece, '/')) parts.push_back(piece);
  document.path = path;
  if (path.starts_with("/usr/share/man/") && path.ends_with(".gz") && parts.size() > 5) {
    document.kind = Kind::ManualPage;
    if (parts[4].starts_with("man")) return "en";
    document.locale = parts[4];
    return parts.size() > 6 ? language_of_locale(parts[4]) : "";
  }
  if (path.starts_with("/usr/share/locale/") && path.ends_with(".mo") && parts.size() > 6 &&
      parts[5] == "LC_MESSAGES") {
    document.kind = Kind::Catalogue;
    document.locale = parts[4];
    return language_of_locale(parts[4]);
  }
  return "";
}

// English function words that are rare in other languages' text: paragraphs and messages full
// of them were left untranslated, and are not the language their document is labelled with.
bool is_english(std::string_view text) {
  static const std::set<std::string, std::less<>> english = {
      "the",  "and",  "that", "this",   "with",  "if",   "not",   "from",  "which", "when",
      "will", "you",  "your", "have",   "any",   "each", "must",  "should", "these", "than",
      "then", "into", "only", "other",  "such",  "but",  "there", "their", "been",  "would",
      "does"};
  std::size_t words = 0;
  std::size_t hits = 0;
  std::string word;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const char c = at < text.size() ? text[at] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c)) || (c & 0x80) != 0) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (word.empty()) continue;
    ++words;
    hits += english.contains(word) ? 1 : 0;
    word.clear();
  }
  return hits >= 2 && 10 * hits >= words;
}

// ---- Text of a manual page ---------------------------------------------------------------------

// The text of a roff escape's argument: one character, (xx, or [...].
std::size_t skip_escape_name(std::string_view line, std::size_t at) {
  if (at >= line.size()) return at;
  if (line[at] == '(') return std::min(line.size(), at + 3);
  if (line[at] == '[') {
    const std::size_t close = line.find(']', at);
    return close == std::string_view::npos ? line.size() : close + 1;
  }
  return at + 1;
}

// A line of roff text without its escapes (fonts, sizes, special characters, registers).
std::string plain_roff_text(std::string_view line) {
  std::string text;
  for (std::size_t at = 0; at < line.size();) {
    const char c = line[at];
    if (c != '\\' || at + 1 == line.size()) {
      text += c;
      ++at;
      continue;
    }
    const char escape = line[at + 1];
    at += 2;
    switch (escape) {
      case '"':
        return text;  // a comment
      case 'f':
      case '*':
      case 'n':
      case 'F':
      case 'g':
      case 'k':
      case 'm':
      case 'M':
      case 'Y':
        at = skip_escape_name(line, at);
        break;
      case '(':
        at = std::min(line.size(), at + 2);
        text += ' ';
        break;
      case '[':
        at = skip_escape_name(line, at - 1);
        text += ' ';
        break;
      case 's':
        while (at < line.size() && (line[at] == '+' || line[at] == '-' || std::isdigit(
                                                                                 static_cast<unsigned char>(line[at]))))
          ++at;
        break;
      case 'h':
      case 'v':
      case 'w':
      case 'l':
      case 'L':
      case 'o':
      case 'D':
      case 'X':
      case 'b':
      case 'x': {
        // A quoted argument.
        if (at < line.size()) {
          const char quote = line[at];
          const std::size_t close = line.find(quote, at + 1);
          at = close == std::string_view::npos ? line.size() : close + 1;
        }
        break;
      }
      case '-':
        text += '-';
        break;
      case 'e':
      case '\\':
        text += '\\';
        break;
      case ' ':
      case '~':
      case '0':
        text += ' ';
        break;
      default:
        break;  // \& \: \% \c \/ \, \^ \| \u \d and the like: nothing to show
    }
  }
  return text;
}

// The arguments of a macro line, quotes removed.
std::string macro_arguments(std::string_view rest) {
  std::string text;
  for (const char c : rest)
    if (c != '"') text += c;
  return text;
}

// The text of a manual page from its third section on (after name and synopsis), without code
// examples and, unless it is English, without paragraphs left in English; roff requests and
// escapes are dropped, the text of font macros kept.
std::string manual_page_text(const std::string& path, bool keep_english) {
  const std::string source = read_gzip(path);
  if (source.starts_with(".so ")) return "";
  static const std::set<std::string> text_macros = {"B",  "I",  "BI", "IB", "BR", "RB", "IR",
                                                    "RI", "SM", "SB", "IP", "TP", "SS"};
  static const std::set<std::string> paragraph_macros = {"SH", "SS", "PP", "P",  "LP",
                                                         "TP", "IP", "HP", "Pp", "Sh"};
  std::string text;
  std::string paragraph;
  const auto end_paragraph = [&] {
    if (keep_english || !is_english(paragraph)) text += paragraph;
    paragraph.clear();
  };
  int sections = 0;
  bool in_example = false;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      end_paragraph();
      continue;
    }
    if (line[0] == '.' || line[0] == '\'') {
      const std::size_t name_end = line.find_first_of(" \t", 1);
      const std::string name = line.substr(1, name_end == std::string::npos ? name_end : name_end - 1);
      if (paragraph_macros.contains(name)) end_paragraph();
      if (name == "SH") ++sections;
      if (name == "nf" || name == "EX") in_example = true;
      if (name == "fi" || name == "EE") in_example = false;
      if (sections >= 3 && !in_example && text_macros.contains(name) &&
          name_end != std::string::npos)
        paragraph += plain_roff_text(macro_arguments(std::string_view(line).substr(name_end))) + '\n';
      continue;
    }
    if (sections >= 3 && !in_example) paragraph += plain_roff_text(line) + '\n';
  }
  end_paragraph();
  return text;
}

// ---- Text of a message catalogue ----------------------------------------------------------------

std::uint32_t read_u32(const std::string& data, std::size_t at, bool swapped) {
  if (at + 4 > data.size()) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i]));
    value |= swapped ? byte << (8 * (3 - i)) : byte << (8 * i);
  }
  return value;
}

// A message without printf conversions, markup, entities, placeholders and accelerator marks.
std::string clean_message(std::string_view message) {
  std::string text;
  for (std::size_t at = 0; at < message.size(); ++at) {
    const char c = message[at];
    const auto skip_to = [&](char close) {
      const std::size_t end = message.find(close, at + 1);
      at = end == std::string_view::npos ? message.size() : end;
    };
    if (c == '%') {
      std::size_t end = at + 1;
      if (end < message.size() && message[end] == '(') end = message.find(')', end);
      while (end < message.size() && !std::isalpha(static_cast<unsigned char>(message[end]))) ++end;
      while (end < message.size() && std::string_view("hlLqjzt").find(message[end]) != std::string_view::npos) ++end;
      at = end;
      text += ' ';
    } else if (c == '<') {
      skip_to('>');
      text += ' ';
    } else if (c == '{') {
      skip_to('}');
      text += ' ';
    } else if (c == '&' && message.find(';', at) != std::string_view::npos &&
               message.find(';', at) < at + 8) {
      skip_to(';');
      text += ' ';
    } else if (c != '_' && c != '&') {
      text += c;
    }
  }
  return text;
}

// The translated messages of a catalogue in UTF-8, one per line; messages left untranslated, or
// in English, are skipped (kept for English, whose catalogues translate English into English).
std::string catalogue_text(const std::string& path, bool keep_untranslated) {
  const std::string data = read_file(path);
  if (data.size() < 28) return "";
  const bool swapped = read_u32(data, 0, false) != 0x950412de;
  const std::uint32_t count = read_u32(data, 8, swapped);
  const std::uint32_t originals = read_u32(data, 12, swapped);
  const std::uint32_t translations = read_u32(data, 16, swapped);
  std::string text;
  bool utf8 = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto string_at = [&](std::uint32_t table) -> std::string_view {
      const std::uint32_t length = read_u32(data, table + 8 * i, swapped);
      const std::uint32_t offset = read_u32(data, table + 8 * i + 4, swapped);
      if (offset > data.size() || length > data.size() - offset) return {};
      const std::string_view all(data.data() + offset, length);
      return all.substr(0, all.find('\0'));  // the first plural form
    };
    std::string_view original = string_at(originals);
    original = original.substr(original.find('\x04') == std::string_view::npos ? 0 : original.find('\x04') + 1);
    const std::string_view translated = string_at(translations);
    if (original.empty()) {  // the header
      std::string header(translated);
      std::ranges::transform(header, header.begin(), [](unsigned char c) { return std::tolower(c); });
      utf8 = header.find("charset=utf-8") != std::string::npos || header.find("charset=utf8") != std::string::npos;
      continue;
    }
    if (translated == original && !keep_untranslated) continue;
    const std::string message = clean_message(translated);
    if (keep_untranslated || !is_english(message)) text += message + '\n';
  }
  return utf8 ? text : "";
}

// ---- Learning one language ----------------------------------------------------------------------

struct WordCounts {
  std::unordered_map<std::string, std::uint32_t> counts;
  // Word -> the number of documents it was seen in.
  std::unordered_map<std::string, std::uint32_t> documents;
  double total = 0;
  std::uint32_t count(const std::string& word) const {
    const auto found = counts.find(word);
    return found == counts.end() ? 0 : found->second;
  }
};

struct NgramStats {
  // Per order, n-gram -> count.
  std::array<std::unordered_map<std::string, std::uint32_t>, kMaxOrder> counts;
  std::array<double, kMaxOrder> totals{};
  std::map<int, double> script_weights;
  double letters = 0;
  // Words and how often each was seen, counted only when words_counted is set.
  bool words_counted = false;
  WordCounts words;
  std::set<std::string> document_words;  // of the document being added
  void add(const std::string& text) {
    const langdetect::detail::PreparedText prepared = langdetect::detail::prepare(text);
    langdetect::detail::for_each_ngram(prepared, 0, prepared.size(),
                                       [&](std::string_view ngram, std::size_t order, std::size_t) {
                                         ++counts[order - 1][std::string(ngram)];
                                         ++totals[order - 1];
                                       });
    if (words_counted)
      langdetect::detail::for_each_word(prepared, 0, prepared.size(), [&](std::string_view word) {
        ++words.counts[std::string(word)];
        ++words.total;
        document_words.emplace(word);
      });
    for (const auto& count : prepared.scripts) script_weights[count.script] += count.weight;
    letters += prepared.total_weight();
  }
  void end_document() {
    for (const std::string& word : document_words) ++words.documents[word];
    document_words.clear();
  }
};

struct KeptNgram {
  std::string ngram;
  int cost;  // in kCostUnit
};

struct LanguageResult {
  std::string code;
  std::vector<int> scripts;
  bool has_ngrams = false;
  std::array<int, kMaxOrder> unseen_cost{};
  std::vector<KeptNgram> ngrams;
  WordCounts words;  // of a language that a spelling rule names, else empty
};

int cost_units(double probability) {
  return std::min(kMaxCostUnits, static_cast<int>(std::lround(-std::log(probability) / kCostUnit)));
}

// The script of an n-gram's first letter, or -1.
int first_script(std::string_view ngram) {
  const langdetect::detail::PreparedText prepared = langdetect::detail::prepare(ngram);
  return prepared.scripts.empty() ? -1 : prepared.scripts.front().script;
}

// The most frequent n-grams of each order with their costs. The n-grams of the language's own
// scripts are counted apart from those of other scripts (commands and names in Latin letters in
// Macedonian manual pages), so that foreign words in its learning text do not make its own
// n-grams look rarer than those of a relative learnt from cleaner text. A language written in
// alternative scripts (Serbian in Cyrillic or Latin letters) has the n-grams of each counted
// apart, as if it were two languages, so that the smaller one is not outweighed by the larger.
void keep_ngrams(const NgramStats& stats, const std::vector<std::vector<int>>& alternatives,
                 LanguageResult& result) {
  const auto alternative_of = [&](std::string_view ngram) -> std::size_t {
    const int script = first_script(ngram);
    for (std::size_t i = 0; i < alternatives.size(); ++i)
      if (std::ranges::find(alternatives[i], script) != alternatives[i].end()) return i;
    return alternatives.size();  // the rest, counted with all
  };
  for (std::size_t order = 0; order < kMaxOrder; ++order) {
    std::vector<std::vector<std::pair<std::string, std::uint32_t>>> sorted(alternatives.size() + 1);
    std::vector<double> totals(alternatives.size() + 1, 0.0);
    for (const auto& [ngram, count] : stats.counts[order]) {
      const std::size_t alternative = alternative_of(ngram);
      sorted[alternative].emplace_back(ngram, count);
      totals[alternative] += count;
    }
    totals.back() = stats.totals[order];
    std::uint32_t rarest = kMinCount;
    for (std::size_t alternative = 0; alternative < sorted.size(); ++alternative) {
      auto& ngrams = sorted[alternative];
      std::ranges::sort(ngrams, [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
      });
      std::size_t kept = 0;
      for (const auto& [ngram, count] : ngrams) {
        if (kept == kKeptPerOrder[order] || count < kMinCount) break;
        result.ngrams.push_back({ngram, cost_units(count / totals[alternative])});
        rarest = count;
        ++kept;
      }
    }
    // Half the probability of the rarest kept n-gram; within kUnseenCostRange of kUnseenCost.
    const double own = -std::log(0.5 * rarest / std::max(stats.totals[order], 1.0)) / kCostUnit;
    result.unseen_cost[order] = static_cast<int>(
        std::clamp(own, kUnseenCost[order] - kUnseenCostRange / kCostUnit, static_cast<double>(kUnseenCost[order])));
  }
  result.has_ngrams = !result.ngrams.empty();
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

// The scripts CLDR's likely subtags give a locale (a variant names its own: sr@latin), with the
// writing systems that combine scripts taken apart.
std::vector<int> locale_scripts(const std::string& locale) {
  if (locale.empty()) return {};
  if (locale.ends_with("@latin")) return {USCRIPT_LATIN};
  if (locale.ends_with("@cyrillic")) return {USCRIPT_CYRILLIC};
  const std::string script = likely_subtag(locale.substr(0, locale.find('@')), true);
  if (script == "Jpan") return {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA};
  if (script == "Kore") return {USCRIPT_HANGUL, USCRIPT_HAN};
  if (script == "Hans" || script == "Hant") return {USCRIPT_HAN};
  const int code = u_getPropertyValueEnum(UCHAR_SCRIPT, script.c_str());
  return code == UCHAR_INVALID_CODE ? std::vector<int>{} : std::vector<int>{code};
}

// The scripts of the language and of the locales its documents come from (Latin for Serbian).
std::vector<int> language_scripts(const std::string& code, const std::vector<Document>& documents) {
  std::set<int> scripts;
  for (const int script : locale_scripts(code)) scripts.insert(script);
  for (const Document& document : documents)
    for (const int script : locale_scripts(document.locale)) scripts.insert(script);
  return {scripts.begin(), scripts.end()};
}

// The different sets of scripts the language's documents are written in (Cyrillic and Latin for
// Serbian; one set for most languages).
std::vector<std::vector<int>> script_alternatives(const std::vector<Document>& documents) {
  std::set<std::vector<int>> alternatives;
  for (const Document& document : documents)
    if (std::vector<int> scripts = locale_scripts(document.locale); !scripts.empty())
      alternatives.insert(std::move(scripts));
  return {alternatives.begin(), alternatives.end()};
}

// For a language known by its scripts alone, every script whose most likely language it is
// (Javanese: Latin and Javanese) besides its own.
void add_likely_scripts(const std::string& code, std::vector<int>& scripts) {
  for (int script = 0; script <= u_getIntPropertyMaxValue(UCHAR_SCRIPT); ++script) {
    const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
    if (name != nullptr && likely_subtag(std::string("und_") + name, false) == code &&
        std::ranges::find(scripts, script) == scripts.end())
      scripts.push_back(script);
  }
}

// A libexttextcat n-gram ('_' marking an edge) as the detector writes it, with its order.
std::string fingerprint_ngram(const std::string& ngram, std::size_t& order) {
  std::string folded;
  order = 0;
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(ngram.size());
  while (offset < length) {
    UChar32 c;
    U8_NEXT(ngram.data(), offset, length, c);
    if (c < 0) return "";
    c = c == '_' ? langdetect::detail::kEdge : u_tolower(c);
    char bytes[U8_MAX_LENGTH];
    std::int32_t size = 0;
    U8_APPEND_UNSAFE(bytes, size, c);
    folded.append(bytes, static_cast<std::size_t>(size));
    ++order;
  }
  return folded;
}

// A libexttextcat fingerprint as counts: its n-grams in rank order, the counts falling with the
// rank as word frequencies do.
void add_fingerprint(const fs::path& path, NgramStats& stats) {
  std::istringstream lines(read_file(path));
  std::string line;
  std::size_t rank = 0;
  while (std::getline(lines, line)) {
    std::size_t order = 0;
    const std::string ngram = fingerprint_ngram(line.substr(0, line.find_first_of(" \t\r")), order);
    if (order == 0 || order > kMaxOrder || ngram == " ") continue;
    const auto count = static_cast<std::uint32_t>(100000 / (++rank + 10));
    stats.counts[order - 1][ngram] += count;
    stats.totals[order - 1] += count;
    for (const auto& script : langdetect::detail::prepare(ngram).scripts)
      stats.script_weights[script.script] += script.weight * count;
    stats.letters += count * static_cast<double>(order);
  }
}

// Serbian in Latin letters is its Cyrillic text letter for letter (Gaj's alphabet), so the
// Cyrillic text teaches both alternatives.
std::string serbian_latin(const std::string& text) {
  static const std::map<UChar32, std::string> latin = {
      {0x430, "a"}, {0x431, "b"}, {0x432, "v"}, {0x433, "g"}, {0x434, "d"}, {0x452, "đ"},
      {0x435, "e"}, {0x436, "ž"}, {0x437, "z"}, {0x438, "i"}, {0x458, "j"}, {0x43a, "k"},
      {0x43b, "l"}, {0x459, "lj"}, {0x43c, "m"}, {0x43d, "n"}, {0x45a, "nj"}, {0x43e, "o"},
      {0x43f, "p"}, {0x440, "r"}, {0x441, "s"}, {0x442, "t"}, {0x45b, "ć"}, {0x443, "u"},
      {0x444, "f"}, {0x445, "h"}, {0x446, "c"}, {0x447, "č"}, {0x45f, "dž"}, {0x448, "š"}};
  std::string result;
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c;
    U8_NEXT(text.data(), offset, length, c);
    const auto found = latin.find(u_tolower(c));
    if (found != latin.end())
      result += found->second;
    else
      result.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
  }
  return result;
}

// ---- Words that tell close relatives apart -------------------------------------------------------

// Close relatives whose words differ by a regular sound change. A word of the language's text
// that, spelt the relative's way, is a word of the relative's text tells the two apart, and so
// does its other spelling, when each is rare in the other's text: unlike a word that one
// program's translators happen to prefer, it is how the language is written.
struct SpellingRule {
  std::string language;
  std::string relative;
  // Pieces of the language's words and what the relative writes for them.
  std::vector<std::pair<std::string, std::string>> spellings;
};

// Croatian writes the old vowel yat as "ije", "je" or "i" where Serbian, in its common ekavian
// form, writes "e": vrijeme and vreme, mjesto and mesto, dio and deo. And it makes verbs of
// borrowed words with -irati where Serbian mostly uses -isati or -ovati: definirano and
// definisano, šifriran and šifrovan, organizira and organizuje.
const std::vector<SpellingRule> kSpellingRules = {
    {"hr",
     "sr",
     {{"ije", "e"}, {"je", "e"}, {"io", "eo"}, {"ira", "isa"}, {"ira", "ova"}, {"ira", "uje"}}}};

// A word counts as the language's when its text has it at least this often, and as rare in
// another's text when it is at most this share as frequent there. Words of fewer letters than
// kMinWordLetters are often abbreviations or other languages' words.
constexpr std::uint32_t kMinWordCount = 2;
constexpr std::int32_t kMinWordLetters = 3;
constexpr double kRareWordShare = 0.05;

bool has_spelling_rule(const std::string& code) {
  return std::ranges::any_of(kSpellingRules, [&](const SpellingRule& rule) {
    return rule.language == code || rule.relative == code;
  });
}

struct TellingWordOut {
  std::string word;
  int language;
  int relative;
  int cost;  // in kCostUnit
  bool spelt;  // found by a spelling rule
  auto operator<=>(const TellingWordOut&) const = default;
};

// How much less likely the relative writes the word than the language does, in kCostUnit: the
// log of the ratio of its frequencies in their texts, each seen half a time more.
int telling_cost(const std::string& word, const WordCounts& own, const WordCounts& other) {
  const double own_share = (own.count(word) + 0.5) / own.total;
  const double other_share = (other.count(word) + 0.5) / other.total;
  const double ratio = own_share / other_share;
  return std::clamp(static_cast<int>(std::lround(std::log(ratio) / kCostUnit)), 0, kMaxCostUnits);
}

// Whether `word`, seen `count` times in `own`, is at most kRareWordShare as frequent in `other`.
bool is_rare_in(const std::string& word, std::uint32_t count, const WordCounts& own,
                const WordCounts& other) {
  return other.count(word) * own.total <= kRareWordShare * count * other.total;
}

std::int32_t letter_count(const std::string& word) {
  std::int32_t letters = 0;
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(word.size()); ++letters)
    U8_FWD_1(word.data(), at, static_cast<std::int32_t>(word.size()));
  return letters;
}

int language_index(const std::string& code) {
  return static_cast<int>(std::ranges::find(kCodes, code) - kCodes.begin());
}

// Words of everyday software text that the relatives name otherwise: Croatian "izbornik",
// "postavke", "spremi" for Serbian "meni", "podešavanja", "sačuvaj". A word of the language's
// text counts when it is seen there often enough and in more than one document (so not only in
// one program's translation), is rare in the relative's text, is written in a script the
// relative's text uses as well, and is no word of English software text (names, keys, commands).
constexpr std::uint32_t kMinVocabularyCount = 5;
constexpr std::uint32_t kMinVocabularyDocuments = 2;

void add_vocabulary_words(const std::vector<LanguageResult>& languages, int language, int relative,
                          std::set<TellingWordOut>& found) {
  const WordCounts& own = languages[language].words;
  const WordCounts& other = languages[relative].words;
  const std::vector<int>& shared_scripts = languages[relative].scripts;
  const WordCounts& english = languages[language_index("en")].words;
  for (const auto& entry : own.counts) {
    const std::string& word = entry.first;
    const std::uint32_t count = entry.second;
    if (count < kMinVocabularyCount || letter_count(word) < kMinWordLetters ||
        own.documents.at(word) < kMinVocabularyDocuments ||
        !is_rare_in(word, count, own, other) ||
        std::ranges::find(shared_scripts, first_script(word)) == shared_scripts.end() ||
        english.count(word) >= kMinWordCount)
      continue;
    const auto same_word = [&](const TellingWordOut& known) {
      return known.word == word && known.language == language && known.relative == relative;
    };
    if (!std::ranges::any_of(found, same_word))
      found.insert({word, language, relative, telling_cost(word, own, other), false});
  }
}

std::vector<TellingWordOut> telling_words(const std::vector<LanguageResult>& languages) {
  std::set<TellingWordOut> found;
  for (const SpellingRule& rule : kSpellingRules) {
    const int language = language_index(rule.language);
    const int relative = language_index(rule.relative);
    const WordCounts& own = languages[language].words;
    const WordCounts& other = languages[relative].words;
    for (const auto& [word, count] : own.counts) {
      if (count < kMinWordCount || !is_rare_in(word, count, own, other)) continue;
      for (const auto& [piece, instead] : rule.spellings) {
        for (std::size_t at = word.find(piece); at != std::string::npos; at = word.find(piece, at + 1)) {
          const std::string spelt = word.substr(0, at) + instead + word.substr(at + piece.size());
          const std::uint32_t spelt_count = other.count(spelt);
          if (letter_count(spelt) < kMinWordLetters || spelt_count < kMinWordCount ||
              !is_rare_in(spelt, spelt_count, other, own))
            continue;
          found.insert({word, language, relative, telling_cost(word, own, other), true});
          found.insert({spelt, relative, language, telling_cost(spelt, other, own), true});
        }
      }
    }
  }
  // After the spelt words, which keep their weight when a word is both.
  for (const SpellingRule& rule : kSpellingRules) {
    const int language = language_index(rule.language);
    const int relative = language_index(rule.relative);
    add_vocabulary_words(languages, language, relative, found);
    add_vocabulary_words(languages, relative, language, found);
  }
  return {found.begin(), found.end()};
}

// The Cyrillic original of a Serbian document in Latin letters: the same file in the folder of
// the locale "sr" ("" for other documents).
std::string serbian_cyrillic_twin(const Document& document) {
  if (document.locale != "sr@latin") return "";
  std::string twin = document.path;
  twin.replace(twin.find("/sr@latin/"), 10, "/sr/");
  return twin;
}

LanguageResult learn_language(const std::string& code, std::vector<Document> documents,
                              const fs::path& fingerprints) {
  std::ranges::sort(documents, {}, [](const Document& d) { return fnv1a64(d.path); });
  NgramStats stats;
  // English words are counted too, to keep names, keys and commands out of the telling words.
  stats.words_counted = has_spelling_rule(code) || code == "en";
  double letters[2] = {0, 0};
  const bool both = std::ranges::any_of(documents, [](auto& d) { return d.kind == Kind::ManualPage; }) &&
                    std::ranges::any_of(documents, [](auto& d) { return d.kind == Kind::Catalogue; });
  std::set<std::string> paths;
  for (const Document& document : documents) paths.insert(document.path);
  for (const Document& document : documents) {
    const int kind = static_cast<int>(document.kind);
    if (letters[kind] >= (both ? kLetterBudget / 2 : kLetterBudget)) continue;
    // Serbian documents in Latin letters are mostly their Cyrillic twins transliterated, which
    // teach both scripts already; learnt twice, their programs' words would outweigh the rest.
    if (paths.contains(serbian_cyrillic_twin(document))) continue;
    const std::string text = document.kind == Kind::ManualPage
                                 ? manual_page_text(document.path, code == "en")
                                 : catalogue_text(document.path, code == "en");
    const double before = stats.letters;
    stats.add(text);
    letters[kind] += stats.letters - before;
    if (code == "sr" && document.locale == "sr") stats.add(serbian_latin(text));
    stats.end_document();
  }
  if (stats.letters == 0 && fs::exists(fingerprints / (code + ".lm")))
    add_fingerprint(fingerprints / (code + ".lm"), stats);
  LanguageResult result;
  result.code = code;
  result.scripts = language_scripts(code, documents);
  keep_ngrams(stats, script_alternatives(documents), result);
  result.words = std::move(stats.words);
  if (!result.has_ngrams) add_likely_scripts(code, result.scripts);
  if (result.scripts.empty() || result.scripts.size() > kMaxScripts)
    fail("no or too many scripts for " + code);
  std::cerr << "generate_model: " << code << ": " << static_cast<long>(stats.letters)
            << " letters, " << result.ngrams.size() << " n-grams\n";
  return result;
}

// ---- Writing the table --------------------------------------------------------------------------

class CppBytes {
 public:
  explicit CppBytes(std::ostream& out) : out_(out) {}
  void add(unsigned char byte) {
    if (column_ == 0) out_ << "\n    \"";
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\' && byte != '?') {
      out_ << static_cast<char>(byte);
      ++column_;
    } else {
      static const char digits[] = "01234567";
      out_ << '\\' << digits[byte >> 6] << digits[(byte >> 3) & 7] << digits[byte & 7];
      column_ += 4;
    }
    if (column_ >= 96) {
      out_ << '"';
      column_ = 0;
    }
  }
  void finish() {
    if (column_ > 0) out_ << '"';
    column_ = 0;
  }

 private:
  std::ostream& out_;
  int column_ = 0;
};

void write_telling_words(const std::vector<TellingWordOut>& words, std::ostream& out) {
  out << "const TellingWord kTellingWords[] = {\n";
  for (const TellingWordOut& word : words) {
    out << "  {\"";
    for (const char c : word.word) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80)
        out << c;  // a letter
      else
        out << '\\' << static_cast<char>('0' + (byte >> 6)) << static_cast<char>('0' + ((byte >> 3) & 7))
            << static_cast<char>('0' + (byte & 7));
    }
    out << "\", " << word.language << ", " << word.relative << ", " << word.cost << ", "
        << (word.spelt ? "true" : "false") << "},\n";
  }
  out << "};\nconst std::size_t kTellingWordCount = std::size(kTellingWords);\n\n";
}

void write_model(const std::vector<LanguageResult>& languages,
                 const std::vector<TellingWordOut>& telling, std::ostream& out) {
  // Every n-gram with its languages.
  std::map<std::string, std::vector<std::pair<int, int>>> postings;
  for (std::size_t language = 0; language < languages.size(); ++language)
    for (const KeptNgram& kept : languages[language].ngrams)
      postings[kept.ngram].emplace_back(static_cast<int>(language), kept.cost);
  std::size_t buckets = 1;
  while (buckets * 2 < postings.size()) buckets *= 2;
  std::vector<std::vector<const std::string*>> by_bucket(buckets);
  for (const auto& entry : postings)
    by_bucket[langdetect::detail::ngram_hash(entry.first) & (buckets - 1)].push_back(&entry.first);

  out << "// Generated by generate_model from translated text in Debian packages; do not edit.\n"
         "#include \"langdetect/model_data.h\"\n\n"
         "namespace langdetect::detail {\n\n"
         "const LanguageModel kLanguageModels[] = {\n";
  for (const LanguageResult& language : languages) {
    out << "  {\"" << language.code << "\", {";
    for (std::size_t i = 0; i < kMaxScripts; ++i)
      out << (i < language.scripts.size() ? language.scripts[i] : -1) << ", ";
    out << "}, " << (language.has_ngrams ? "true" : "false") << ", {";
    for (const int cost : language.unseen_cost) out << cost << ", ";
    out << "}},\n";
  }
  out << "};\nconst std::size_t kLanguageCount = std::size(kLanguageModels);\n\n"
         "const CodeName kCodeNames[] = {\n";
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    out << "  {\"" << kCodes[i] << "\", " << i << "},\n";
    for (const auto& [alias, code] : kAliases)
      if (code == kCodes[i]) out << "  {\"" << alias << "\", " << i << "},\n";
  }
  out << "};\nconst std::size_t kCodeNameCount = std::size(kCodeNames);\n\n";
  write_telling_words(telling, out);

  std::vector<std::uint32_t> starts;
  std::ostringstream records_text;
  CppBytes bytes(records_text);
  std::uint32_t size = 0;
  for (const auto& bucket : by_bucket) {
    starts.push_back(size);
    for (const std::string* ngram : bucket) {
      const auto& languages_of = postings.at(*ngram);
      bytes.add(static_cast<unsigned char>(ngram->size()));
      for (const char c : *ngram) bytes.add(static_cast<unsigned char>(c));
      bytes.add(static_cast<unsigned char>(languages_of.size()));
      for (const auto& [language, cost] : languages_of) {
        bytes.add(static_cast<unsigned char>(language));
        bytes.add(static_cast<unsigned char>(cost));
      }
      size += static_cast<std::uint32_t>(2 + ngram->size() + 2 * languages_of.size());
    }
  }
  starts.push_back(size);
  bytes.finish();
  out << "const std::size_t kBucketCount = " << buckets << ";\n"
      << "const std::uint32_t kBuckets[] = {";
  for (std::size_t i = 0; i < starts.size(); ++i) out << (i % 16 == 0 ? "\n    " : "") << starts[i] << ",";
  out << "\n};\n\nconst unsigned char kRecords[] = " << records_text.str() << ";\n\n"
      << "}  // namespace langdetect::detail\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: generate_model PACKAGE_LIST DPKG_INFO_DIR FINGERPRINT_DIR OUTPUT_CPP\n";
    return 2;
  }
  const fs::path info = argv[2];
  const fs::path fingerprints = argv[3];
  std::map<std::string, std::vector<Document>> documents;
  for (const Package& package : packages(argv[1])) {
    for (const std::string& path : package_files(info, package.name)) {
      Document document;
      const std::string code = document_language(path, document);
      if (!code.empty() && (package.languages.empty() || package.languages.contains(code)) &&
          (package.learning_only || is_for_learning(path)) && fs::is_regular_file(path))
        documents[code].push_back(std::move(document));
    }
  }
  for (const std::string& code : kCodes) documents[code];  // the threads only read the map
  std::vector<LanguageResult> languages(kCodes.size());
  std::size_t next = 0;
  std::mutex next_mutex;
  const auto work = [&] {
    for (;;) {
      std::size_t index;
      {
        const std::lock_guard lock(next_mutex);
        if (next == kCodes.size()) return;
        index = next++;
      }
      languages[index] = learn_language(kCodes[index], documents.at(kCodes[index]), fingerprints);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 1u, 4u); ++i)
    threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();

  std::ostringstream text;
  const std::vector<TellingWordOut> telling = telling_words(languages);
  if (telling.empty()) fail("no words tell close relatives apart");
  std::cerr << "generate_model: " << telling.size() << " words tell close relatives apart\n";
  write_model(languages, telling, text);
  // Written whole through a temporary file so an interrupted build never leaves half a table.
  const std::string output = argv[4];
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text.str();
    if (!out.flush()) fail("can't write " + temporary);
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) fail("can't rename " + temporary);
  return 0;
}
