#include "textutil/packed_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using textutil::PackedText;

std::string page_html(int words) {
    std::string html = "<!DOCTYPE html>\n<html><head><title>T</title></head><body>\n";
    for (int n = 0; n < words; ++n) html += "<p>word " + std::to_string(n % 97) + " and <a href=\"/p/\">a link</a></p>\n";
    return html + "</body></html>\n";
}

std::string noise(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

struct Case {
    const char* name;
    std::string text;
};

class PackedTextCase : public testing::TestWithParam<Case> {};

TEST_P(PackedTextCase, GivesBackTheSameBytes) {
    const std::string& text = GetParam().text;
    PackedText packed(text);
    EXPECT_EQ(packed.size(), text.size());
    EXPECT_EQ(packed.empty(), text.empty());
    EXPECT_EQ(packed.unpack(), text);
    // Never bigger than the text: what does not shrink is kept as it is.
    EXPECT_LE(packed.packed_size(), text.size());
}

INSTANTIATE_TEST_SUITE_P(Texts, PackedTextCase,
                         testing::Values(Case{"Empty", ""}, Case{"OneByte", "a"}, Case{"NulBytes", std::string(3, '\0')},
                                         Case{"Html", page_html(200)}, Case{"Noise", noise(5000)},
                                         Case{"Large", page_html(200000)}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(PackedText, HtmlShrinksToLessThanAThird) {
    const std::string html = page_html(100);
    EXPECT_LT(PackedText(html).packed_size() * 3, html.size());
}

TEST(PackedText, DefaultIsTheEmptyText) {
    PackedText packed;
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(packed.unpack(), "");
}

// Each thread packs with its own context; texts packed on one thread unpack on another.
TEST(PackedText, ThreadsPackAndUnpackAtOnce) {
    std::vector<PackedText> packed(8);
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n) threads.emplace_back([&packed, n] { packed[n] = PackedText(page_html(50 + n)); });
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    std::vector<std::string> unpacked(8);
    for (int n = 0; n < 8; ++n) threads.emplace_back([&, n] { unpacked[n] = packed[7 - n].unpack(); });
    for (std::thread& thread : threads) thread.join();
    for (int n = 0; n < 8; ++n) EXPECT_EQ(unpacked[n], page_html(50 + 7 - n)) << n;
}

// The pages of one site share their template: packed against the first, the others shrink much
// further, and every text still comes back whole.
TEST(TextPacker, LaterTextsShrinkAgainstTheFirst) {
    textutil::TextPacker packer;
    std::vector<std::string> texts;
    for (int n = 0; n < 4; ++n) texts.push_back(page_html(60) + "<p>page " + std::to_string(n) + "</p>");
    std::vector<PackedText> packed;
    for (const std::string& text : texts) packed.push_back(packer.pack(text));
    for (std::size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(packed[n].unpack(), texts[n]) << n;
    EXPECT_LT(packed[3].packed_size() * 4, PackedText(texts[3]).packed_size());
    EXPECT_EQ(packer.pack("").unpack(), "");
    EXPECT_EQ(packer.pack("short").unpack(), "short");
    EXPECT_EQ(packer.pack(noise(3000)).unpack(), noise(3000));
}

// Whichever thread comes first gives the sample; the others wait for it and pack against it.
TEST(TextPacker, ThreadsShareOneSample) {
    textutil::TextPacker packer;
    std::vector<PackedText> packed(8);
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n) threads.emplace_back([&, n] { packed[n] = packer.pack(page_html(40 + n)); });
    for (std::thread& thread : threads) thread.join();
    for (int n = 0; n < 8; ++n) EXPECT_EQ(packed[n].unpack(), page_html(40 + n)) << n;
}

}  // namespace
