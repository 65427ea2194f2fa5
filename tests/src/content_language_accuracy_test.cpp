// Page languages on real text: the held-out corpus (tests/lib/langdetect/held_out_corpus.h) run
// through the same path as the build (settings, detection setup, the 20-word minimum and the 0.9
// threshold), counted right, wrong and unanswered per length, as bench/peers/run prints them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../lib/langdetect/held_out_corpus.h"
#include "content.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel {
namespace {

// Enough texts that a per cent means something.
constexpr std::size_t MIN_TEXTS = 3000;
constexpr std::array LENGTHS = {20, 40, 80, 150, 300};

// Languages written without spaces between words, apart from Chinese and Japanese.
const std::set<std::string> UNSPACED = {"th", "km", "my"};
const std::set<std::string> CJK = {"zh", "ja", "ko"};
// Written in one script with much shared vocabulary; a bilingual Indian site allows two or three.
const std::vector<std::string> DEVANAGARI = {"hi", "mr", "ne"};

// Serbian in Latin letters is its Cyrillic text letter for letter, so the Cyrillic texts serve as
// Latin ones too (in lower case, which the detector folds to anyway).
std::string serbian_latin(std::string_view cyrillic) {
    static const std::map<char32_t, std::string_view> LATIN = {
        {U'а', "a"}, {U'б', "b"}, {U'в', "v"},  {U'г', "g"}, {U'д', "d"},  {U'ђ', "đ"}, {U'е', "e"},  {U'ж', "ž"},
        {U'з', "z"}, {U'и', "i"}, {U'ј', "j"},  {U'к', "k"}, {U'л', "l"},  {U'љ', "lj"}, {U'м', "m"}, {U'н', "n"},
        {U'њ', "nj"}, {U'о', "o"}, {U'п', "p"}, {U'р', "r"}, {U'с', "s"},  {U'т', "t"}, {U'ћ', "ć"},  {U'у', "u"},
        {U'ф', "f"}, {U'х', "h"}, {U'ц', "c"},  {U'ч', "č"}, {U'џ', "dž"}, {U'ш', "š"}};
    std::string latin;
    for (char32_t c : text::code_points(textutil::to_lower(cyrillic))) {
        if (const auto found = LATIN.find(c); found != LATIN.end()) {
            latin += found->second;
        } else {
            textutil::append_utf8(latin, c);
        }
    }
    return latin;
}

std::vector<std::vector<std::string>> relative_groups() {
    std::vector<std::vector<std::string>> groups;
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tools/lang-corpus/relatives.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> group{std::istream_iterator<std::string>(words), {}};
        if (group.size() > 1) groups.push_back(std::move(group));
    }
    return groups;
}

// The text's language with every close relative of it, or nothing.
std::vector<std::string> with_relatives(const std::string& language,
                                        const std::vector<std::vector<std::string>>& groups) {
    std::set<std::string> allowed;
    for (const auto& group : groups) {
        if (std::find(group.begin(), group.end(), language) != group.end()) allowed.insert(group.begin(), group.end());
    }
    return {allowed.begin(), allowed.end()};
}

struct Counts {
    std::size_t right = 0, wrong = 0, none = 0;
    std::size_t total() const { return right + wrong + none; }
    double right_share() const { return static_cast<double>(right) / static_cast<double>(total()); }
    double wrong_share() const { return static_cast<double>(wrong) / static_cast<double>(total()); }
};

// Kind of case ("spaced", "cjk", "relatives", ...) -> words -> counts.
using Table = std::map<std::string, std::map<int, Counts>>;

class LanguageAccuracy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto texts = langdetect_corpus::held_out_texts();
        if (texts.size() < MIN_TEXTS) return;
        const auto groups = relative_groups();
        table_ = new Table;
        for (const auto& text : texts) {
            const std::string kind = CJK.contains(text.language)        ? "cjk"
                                     : UNSPACED.contains(text.language) ? "unspaced"
                                     : text.language == "en"            ? "english"
                                                                        : "spaced";
            count(*table_, kind, text, {text.language, text.language == "en" ? "de" : "en"});
            const std::vector<std::string> relatives = with_relatives(text.language, groups);
            if (!relatives.empty()) count(*table_, "relatives", text, relatives);
            if (std::ranges::find(DEVANAGARI, text.language) != DEVANAGARI.end()) {
                count(*table_, "devanagari", text, DEVANAGARI);
            }
            if (text.language == "hr" || text.language == "sr") {
                langdetect_corpus::Text latin = text;
                if (text.language == "sr") latin.text = serbian_latin(text.text);
                count(*table_, "serbian-latin-croatian", latin, relatives);
            }
        }
    }
    static void TearDownTestSuite() {
        delete table_;
        table_ = nullptr;
    }

    // Detects the text as the build does on a site whose autodetect-lang lists `allowed`.
    static void count(Table& table, const std::string& kind, const langdetect_corpus::Text& text,
                      std::vector<std::string> allowed) {
        Config config = config::default_config("/nonexistent");
        config.lang = allowed.front();
        config.autodetect_lang = allowed;
        std::optional<DetectionSetup> setup = content::detection_setup(config);
        ASSERT_TRUE(setup);
        std::optional<std::string> guess = content::detect_page_language(*setup, text.text);
        Counts& counts = table[kind][text.words];
        (!guess ? counts.none : *guess == text.language ? counts.right : counts.wrong)++;
    }

    void SetUp() override {
        if (!table_) GTEST_SKIP() << "the corpus's Debian packages are not installed (scripts/setup.sh)";
    }

    static std::string row(const std::string& kind) {
        std::string text = kind + " (right/wrong/none %):";
        for (const auto& [words, counts] : (*table_)[kind]) {
            text += ::fmt::format(" {}: {:.1f}/{:.1f}/{:.1f} of {};", words, 100 * counts.right_share(),
                                  100 * counts.wrong_share(),
                                  100.0 * static_cast<double>(counts.none) / static_cast<double>(counts.total()),
                                  counts.total());
        }
        return text;
    }

    // Right on at least `least_right` of the texts from `from_words` words on, and wrong on at
    // most `most_wrong` at every length.
    static void expect_shares(const std::string& kind, int from_words, double least_right, double most_wrong) {
        for (int words : LENGTHS) {
            const Counts& counts = (*table_)[kind][words];
            if (words >= from_words) {
                EXPECT_GE(counts.right_share(), least_right) << row(kind);
            }
            EXPECT_LE(counts.wrong_share(), most_wrong) << row(kind);
        }
    }

    static Table* table_;
};

Table* LanguageAccuracy::table_ = nullptr;

TEST_F(LanguageAccuracy, ShortPagesWithSpacesAreAnsweredAndRarelyWrong) {
    for (int words : LENGTHS) {
        const Counts& counts = (*table_)["spaced"][words];
        EXPECT_GE(counts.right_share(), words == 20 ? 0.90 : 0.97) << row("spaced");
        EXPECT_LE(counts.wrong_share(), 0.01) << row("spaced");
    }
}

TEST_F(LanguageAccuracy, CloseRelativesAreToldApartFromEightyWords) { expect_shares("relatives", 80, 0.95, 0.01); }

TEST_F(LanguageAccuracy, MarathiHindiAndNepaliAmongEachOtherAreRarelyWrong) {
    expect_shares("devanagari", 80, 0.95, 0.01);
}

// Serbian in Latin letters and Croatian differ mostly in how the old vowel yat is written and in
// the words they use for the same things (izbornik and meni).
TEST_F(LanguageAccuracy, SerbianInLatinLettersAndCroatianWithTheirRelativesAreRarelyWrong) {
    expect_shares("serbian-latin-croatian", 80, 0.95, 0.01);
}

TEST_F(LanguageAccuracy, ChineseJapaneseAndKoreanFromFortyWords) { expect_shares("cjk", 40, 0.95, 0.02); }

}  // namespace
}  // namespace qel
