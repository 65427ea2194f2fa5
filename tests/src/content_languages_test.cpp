// Page languages: the detection setup, the word and confidence thresholds (with a fake detector),
// what the author writes winning over guesses, and real Finnish, Swedish and English pages.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <set>

#include "content.h"
#include "language_texts.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Dereferences the optional from language_for_code without a check, so only codes the detector
// knows may be passed; the tests use it to build the Language values they expect.
langdetect::Language language(std::string_view code) { return *langdetect::language_for_code(code); }

// Every word is followed by a space, so ("sana", 2) gives "sana sana " and count words give count
// tokens with a trailing space, the exact form the detector is later expected to receive.
std::string repeated_words(std::string_view word, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += ::fmt::format("{} ", word);
    return text;
}

// The root does not exist, which is enough here because detection setup reads only lang and
// autodetect_lang from the config.
Config config_with(std::string lang, std::vector<std::string> autodetect) {
    Config config = config::default_config("/nonexistent");
    config.lang = std::move(lang);
    config.autodetect_lang = std::move(autodetect);
    return config;
}

// Codes come back in setup order; an empty optional gives an empty list, which the case table
// reads as detection being off.
std::vector<std::string> setup_codes(const std::optional<DetectionSetup>& setup) {
    std::vector<std::string> codes;
    if (setup) {
        for (const auto& [code, detected] : setup->codes) codes.push_back(code);
    }
    return codes;
}

// The cases show the rules: the site language joins the list first when it names a usable,
// distinct language; en-US beside en-GB and nb beside no add nothing; unknown codes such as xx and
// zz are dropped; a site language written EN is not added either; and a list left with one
// language, or none, turns detection off.
TEST(DetectionSetup, CodesFromAutodetectAndTheSiteLanguage) {
    struct Case {
        std::string lang;
        std::vector<std::string> autodetect;
        std::vector<std::string> codes;  // empty: detection off
    };
    const Case cases[] = {
        {"en", {"fi", "sv"}, {"en", "fi", "sv"}},
        {"en", {"fi"}, {"en", "fi"}},
        {"en", {"en"}, {}},
        {"en", {}, {}},
        {"en-US", {"en-GB", "fi"}, {"en-GB", "fi"}},
        {"nb", {"no", "fi"}, {"no", "fi"}},
        {"xx", {"fi", "sv"}, {"fi", "sv"}},
        {"xx", {"fi"}, {}},
        {"EN", {"fi", "zz", "pt-BR"}, {"fi", "pt-BR"}},
    };
    for (const Case& c : cases) {
        std::optional<DetectionSetup> setup = content::detection_setup(config_with(c.lang, c.autodetect));
        EXPECT_EQ(setup_codes(setup), c.codes) << c.lang;
        if (setup) {
            // allowed must line up with codes index by index, each entry being the detector
            // language of the code at the same position.
            ASSERT_EQ(setup->allowed.size(), setup->codes.size());
            for (std::size_t i = 0; i < setup->codes.size(); ++i) EXPECT_EQ(setup->allowed[i], setup->codes[i].second);
        }
    }
}

TEST(DetectionSetup, EveryTableCodeNamesADetectorLanguage) {
    std::set<std::uint8_t> named;
    for (const LanguageCode& row : config::languages()) {
        std::optional<langdetect::Language> detected = langdetect::language_for_code(row.code);
        ASSERT_TRUE(detected) << row.code;
        named.insert(static_cast<std::uint8_t>(*detected));
    }
    // The table has 71 rows but names 70 distinct detector languages, because nb and no resolve to
    // one language, as the last check shows.
    EXPECT_EQ(config::languages().size(), 71u);
    EXPECT_EQ(named.size(), 70u);
    EXPECT_EQ(language("nb"), language("no"));
}

// Answers a fixed language and confidence, and remembers what it was asked.
struct FakeDetector {
    // The fake answers fi at 0.95 unless a test changes these fields between calls.
    langdetect::Language answer = language("fi");
    double confidence = 0.95;
    // Each text passed to the detector is recorded, so a test can check both whether detection ran
    // and exactly what text it was given.
    std::vector<std::string> texts;

    DetectionSetup setup() {
        DetectionSetup setup;
        // fi and fi-x both map to fi, so allowed holds three entries with one repeated; the lambda
        // checks for three, so the full list reaches the detector without duplicates being
        // removed.
        setup.codes = {{"en", language("en")}, {"fi", language("fi")}, {"fi-x", language("fi")}};
        setup.allowed = {language("en"), language("fi"), language("fi")};
        // The lambda captures this, so the FakeDetector must outlive every setup it returns;
        // PageLanguageGuess keeps it as a member for that reason.
        setup.detector = [this](std::string_view text, std::span<const langdetect::Language> allowed) {
            texts.emplace_back(text);
            EXPECT_EQ(allowed.size(), 3u);
            return std::optional<langdetect::Detection>(langdetect::Detection{answer, confidence});
        };
        return setup;
    }
};

TEST(DetectPageLanguage, NeedsTwentyProseWords) {
    FakeDetector fake;
    DetectionSetup setup = fake.setup();
    // The address, the number and the dashes are not prose words, so this text counts 19 and stays
    // below the minimum.
    std::string nineteen = repeated_words("sana", 19) + "https://example.com 2026 -- ";
    EXPECT_EQ(content::detect_page_language(setup, nineteen), std::nullopt);
    EXPECT_TRUE(fake.texts.empty());
    EXPECT_EQ(content::detect_page_language(setup, nineteen + "sana"), "fi");
    // The detector receives only the twenty prose words, with the address, number and dashes
    // stripped out.
    EXPECT_EQ(fake.texts, std::vector<std::string>{repeated_words("sana", 20)});
}

TEST(DetectPageLanguage, CountsTwoHanOrKanaCharactersAsAWord) {
    FakeDetector fake;
    DetectionSetup setup = fake.setup();
    // Chinese and Japanese put no spaces between words: 39 characters are 19 words, 40 are 20.
    std::string han = repeated_words("字", 39);
    // Removing the spaces makes the characters run together as real Chinese text does, so the
    // count comes from characters and not from spaces.
    han.erase(std::remove(han.begin(), han.end(), ' '), han.end());
    EXPECT_EQ(content::detection_word_count(han), 19u);
    EXPECT_EQ(content::detect_page_language(setup, han), std::nullopt);
    EXPECT_EQ(content::detect_page_language(setup, han + "字"), "fi");
    // Nine kana characters give four words: two characters to a word, rounded down.
    EXPECT_EQ(content::detection_word_count("ひらがなとカタカナ"), 4u);
    // A word with one Han character, or with Latin letters beside two, is still one word.
    EXPECT_EQ(content::detection_word_count("字 Linux用户 word"), 3u);
    // Korean is written with spaces, so it is counted by its spaces like any spaced language.
    EXPECT_EQ(content::detection_word_count("한국어 문장"), 2u);
}

TEST(DetectPageLanguage, SaysWhenTheDetectorFoundTheTextMixed) {
    FakeDetector fake;
    DetectionSetup setup = fake.setup();
    fake.confidence = 0.5;
    std::string text = repeated_words("sana", 30);
    // With no mixed flag in the detection, a low confidence alone does not mark the text mixed.
    EXPECT_FALSE(content::guess_text_language(setup, text).mixed);
    setup.detector = [](std::string_view, std::span<const langdetect::Language>) {
        return std::optional<langdetect::Detection>(langdetect::Detection{language("fi"), 0.5, true});
    };
    LanguageGuess guess = content::guess_text_language(setup, text);
    EXPECT_EQ(guess.code, std::nullopt);
    EXPECT_TRUE(guess.mixed);
}

// The threshold is strict: exactly 0.9 gives no answer, and a language outside the allowed list
// gives none even at high confidence.
TEST(DetectPageLanguage, TrustsOnlyConfidenceAboveNinetyPercent) {
    FakeDetector fake;
    DetectionSetup setup = fake.setup();
    std::string text = repeated_words("sana", 30);
    fake.confidence = 0.9;
    EXPECT_EQ(content::detect_page_language(setup, text), std::nullopt);
    fake.confidence = 0.9000001;
    EXPECT_EQ(content::detect_page_language(setup, text), "fi");
    fake.answer = language("sv");
    EXPECT_EQ(content::detect_page_language(setup, text), std::nullopt);
}

TEST(DetectPageLanguage, GivesTheDetectorAtMostThirtyThousandBytes) {
    FakeDetector fake;
    DetectionSetup setup = fake.setup();
    // 2999 words of nine letters and their spaces take 29990 bytes. A word of ten letters still
    // fits (30000 bytes of words and separating spaces); one of eleven does not, and a later short
    // word that would fit is not tried.
    std::string fitting = repeated_words("kirjoitus", 2999);
    EXPECT_EQ(content::detect_page_language(setup, fitting + "kirjoittaa a"), "fi");
    EXPECT_EQ(content::detect_page_language(setup, fitting + "kirjoitusta a"), "fi");
    // Each call reaches the detector exactly once, so the two recorded texts belong to the two
    // pages in order.
    ASSERT_EQ(fake.texts.size(), 2u);
    EXPECT_TRUE(fake.texts[0] == fitting + "kirjoittaa ");
    EXPECT_TRUE(fake.texts[1] == fitting);
}

class PageLanguageGuess : public ::testing::Test {
protected:
    // The site language is fixed at en; with_setup false passes an empty setup, which turns
    // detection off, and file_language plays the language taken from the file name.
    PageLanguages page(const FrontMatter& front, std::string_view body, bool with_setup = true,
                       std::optional<std::string_view> file_language = std::nullopt) {
        std::optional<DetectionSetup> setup;
        if (with_setup) setup = fake_.setup();
        return content::page_languages(setup, "en", front, file_language, body);
    }

    FakeDetector fake_;
};

TEST_F(PageLanguageGuess, GuessesAPageWithoutAGivenLanguage) {
    std::string body = repeated_words("sana", 25);
    PageLanguages languages = page({}, body);
    EXPECT_EQ(languages.lang, "fi");
    EXPECT_TRUE(languages.lang_detected);
    // The summary, guessed as the page's own language, is not marked as guessed.
    EXPECT_EQ(languages.summary_lang, "fi");
    EXPECT_FALSE(languages.summary_lang_detected);
}

TEST_F(PageLanguageGuess, WhatTheAuthorWroteWins) {
    std::string body = repeated_words("sana", 25);
    FrontMatter front;
    front.lang = "sv";
    PageLanguages from_front = page(front, body);
    EXPECT_EQ(from_front.lang, "sv");
    EXPECT_FALSE(from_front.lang_detected);
    // The summary is still guessed.
    EXPECT_EQ(from_front.summary_lang, "fi");
    EXPECT_TRUE(from_front.summary_lang_detected);

    // A language given by the file name wins over the guess just as front matter does, while the
    // summary is still guessed.
    PageLanguages from_name = page({}, body, true, "pt-BR");
    EXPECT_EQ(from_name.lang, "pt-BR");
    EXPECT_FALSE(from_name.lang_detected);
    EXPECT_EQ(from_name.summary_lang, "fi");

    // Clearing the record makes the emptiness check below cover only the last page, where both
    // languages are given and nothing is left to guess.
    fake_.texts.clear();
    front.summary_lang = "de";
    PageLanguages both = page(front, body);
    EXPECT_EQ(both.summary_lang, "de");
    EXPECT_FALSE(both.summary_lang_detected);
    EXPECT_TRUE(fake_.texts.empty());
}

TEST_F(PageLanguageGuess, WithoutDetectionTheSiteLanguage) {
    PageLanguages languages = page({}, repeated_words("sana", 25), false);
    EXPECT_EQ(languages.lang, "en");
    EXPECT_EQ(languages.summary_lang, "en");
    EXPECT_FALSE(languages.lang_detected);
    EXPECT_FALSE(languages.summary_lang_detected);
    EXPECT_TRUE(fake_.texts.empty());
}

TEST_F(PageLanguageGuess, TooShortOrUnsureGivesTheSiteLanguage) {
    // Code blocks are no prose.
    std::string body = repeated_words("sana", 19) + "\n\n```\n" + repeated_words("koodi", 30) + "\n```\n";
    PageLanguages short_page = page({}, body);
    EXPECT_EQ(short_page.lang, "en");
    EXPECT_FALSE(short_page.lang_detected);
    EXPECT_TRUE(fake_.texts.empty());
    // At 0.5 the answer is below the 0.9 threshold, so the page falls back to the site language
    // and is not marked guessed.
    fake_.confidence = 0.5;
    PageLanguages unsure = page({}, repeated_words("sana", 25));
    EXPECT_EQ(unsure.lang, "en");
    EXPECT_FALSE(unsure.lang_detected);
}

TEST_F(PageLanguageGuess, ShortTextsAroundAMoreMarkerAreJudgedTogether) {
    // Each part has 12 words, too few alone; joined they make 24, and the detector gets one text
    // with the marker and blank lines dropped.
    std::string body = repeated_words("sana", 12) + "\n\n<!--more-->\n\n" + repeated_words("teksti", 12);
    PageLanguages languages = page({}, body);
    EXPECT_EQ(languages.lang, "fi");
    EXPECT_TRUE(languages.lang_detected);
    ASSERT_EQ(fake_.texts.size(), 1u);
    EXPECT_EQ(fake_.texts[0], repeated_words("sana", 12) + repeated_words("teksti", 12));
}

// Ordinary prose with the real detector, through the content scan.
class RealPages : public ::testing::Test {
protected:
    void write(const std::string& source, std::string_view text) {
        fs::path path = temp_.path() / "content" / source;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The site is en with fi and sv to detect, so English prose is guessed too, since en is one of
    // the detection codes.
    std::vector<std::string> languages() {
        Config config = config_with("en", {"fi", "sv"});
        config.root = temp_.path();
        Diagnostics diags;
        diags.quiet = true;
        std::vector<std::string> found;
        for (const PageRecord& page : content::scan_content(config, diags).pages) {
            found.push_back(page.source + " " + page.lang + (page.lang_detected ? " guessed" : ""));
        }
        return found;
    }
    test_support::TempFolder temp_;
};

TEST_F(RealPages, GuessesFinnishSwedishAndEnglishProse) {
    write("english/index.md", test_support::ENGLISH);
    write("finnish/index.md", ::fmt::format("+++\ntitle = \"Mökki\"\n+++\n{}", test_support::FINNISH));
    write("short/index.md", test_support::SHORT_FINNISH);
    write("swedish/index.md", test_support::SWEDISH);
    // The short Finnish page is too short to guess and keeps the site language en, without the
    // guessed mark.
    const std::vector<std::string> expected = {"english/index.md en guessed", "finnish/index.md fi guessed",
                                               "short/index.md en", "swedish/index.md sv guessed"};
    EXPECT_EQ(languages(), expected);
    // A second scan of the same tree must give the same answers.
    EXPECT_EQ(languages(), expected);
}

}  // namespace
}  // namespace qel
