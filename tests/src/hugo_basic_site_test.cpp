// A small real Hugo blog from the shared test data, built by the installed hugo and imported as a
// user would: the import leaves the Hugo tree alone, every page Hugo published becomes a page
// with its text and its heading ids, and every old address the new site lacks has a known reason.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <regex>
#include <set>

#include "htmlscan.h"
#include "hugo_built_site.h"
#include "hugo_import.h"
#include "links.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const fs::path BASIC = fs::path(QEL_TESTDATA_DIR) / "hugo-sites" / "basic";
// The copy names its theme without holding it, so Hugo builds it with this plain theme, which
// puts each page's text alone in <article>.
const fs::path THEMES = fs::path(QEL_SOURCE_DIR) / "tests" / "hugo-sites" / "themes";

class BasicSiteImport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::is_directory(BASIC)) return;
        if (!test_support::hugo_installed()) {
            skip_reason_ = test_support::NO_HUGO;
            return;
        }
        temp_ = new test_support::TempFolder();
        fs::create_directories(captures());
        test_support::copy_test_site(BASIC, hugo());
        const std::string theme = "--theme plain --themesDir " + paths::shell_quote_path(THEMES.string());
        built_ = test_support::run_hugo(hugo(), temp_->path() / "hugo.log", theme);
        if (!built_) return;
        const auto before = test_support::tree_contents(hugo());
        imported_ = test_support::run_program({"import", "hugo", "basic", "basic-qel", "--hints", "off"}, temp_->path(), captures());
        unchanged_ = test_support::tree_contents(hugo()) == before;
    }
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }
    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        ASSERT_TRUE(fs::is_directory(BASIC)) << "no " << BASIC.string();
        ASSERT_TRUE(built_) << test_support::read_all(temp_->path() / "hugo.log");
    }

    static fs::path hugo() { return temp_->path() / "basic"; }
    static fs::path project() { return temp_->path() / "basic-qel"; }
    static fs::path captures() { return temp_->path() / "captures"; }

    // The pages of the Hugo site with their old and new addresses.
    static std::vector<HugoPage> hugo_pages() { return test_support::hugo_site_pages(hugo()); }

    static bool hugo_published(const HugoPage& page) {
        return fs::is_regular_file(hugo() / "public" / hugo::url_to_output_path(page.old_url));
    }
    static std::string their_page(const HugoPage& page) {
        return test_support::read_all(hugo() / "public" / hugo::url_to_output_path(page.old_url));
    }
    static std::string our_page(const HugoPage& page) {
        return test_support::read_all(project() / "public" / hugo::url_to_output_path(hugo::new_address(page)));
    }

    static inline std::string skip_reason_;
    static inline test_support::TempFolder* temp_ = nullptr;
    static inline bool built_ = false;
    static inline bool unchanged_ = false;
    static inline test_support::Outcome imported_;
};

TEST_F(BasicSiteImport, SucceedsAndLeavesTheHugoTreeAlone) {
    EXPECT_EQ(imported_.status, 0) << imported_.out << imported_.err;
    EXPECT_TRUE(imported_.out.starts_with(test_support::read_all(project() / "hugo-import.txt"))) << imported_.out;
    EXPECT_NE(imported_.out.find("\nBuild: 0 errors, "), std::string::npos) << imported_.out;
    EXPECT_TRUE(unchanged_);
}

TEST_F(BasicSiteImport, EveryMarkdownPageHugoPublishedIsAPage) {
    std::size_t published = 0;
    for (const HugoPage& page : hugo_pages()) {
        const bool ours = fs::is_regular_file(project() / "public" / hugo::url_to_output_path(hugo::new_address(page)));
        EXPECT_EQ(ours, hugo_published(page)) << page.source_path;
        published += hugo_published(page) ? 1 : 0;
    }
    EXPECT_GE(published, 9u) << "the blog's posts, its about and archive pages, the front page and the post list";
}

// Text as typed: Hugo's typographer makes quotes, dashes and ellipses typographic, and a
// non-breaking space is a space.
std::string as_typed(std::string text) {
    static const std::pair<std::string_view, std::string_view> typed[] = {
        {"\u201c", "\""}, {"\u201d", "\""}, {"\u2018", "'"},  {"\u2019", "'"},  {"\u2014", "---"},
        {"\u2013", "--"}, {"\u2026", "..."}, {"\u00ab", "<<"}, {"\u00bb", ">>"}, {"\u00a0", " "}};
    for (const auto& [from, to] : typed) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    return htmlscan::collapsed_text(text);
}

// The visible text of each block of an HTML fragment (paragraphs, items, headings, cells, code),
// without style sheets, scripts, heading anchors and footnote back links.
std::vector<std::string> text_blocks(const std::string& html) {
    static const std::regex hidden(R"re(<(style|script)\b[^>]*>[\s\S]*?</\1>|<a\b[^>]*class="(anchor|top|footnote-backref)"[^>]*>[^<]*</a>)re");
    static const std::regex block_tag(
        R"(</?(p|li|h[1-6]|td|th|pre|blockquote|div|ul|ol|table|tr|dl|dt|dd|hr|figure|figcaption|section|nav|aside|article)\b[^>]*>)",
        std::regex::icase);
    const std::string split = std::regex_replace(std::regex_replace(html, hidden, ""), block_tag, "\x1f");
    std::vector<std::string> blocks;
    for (std::size_t start = 0; start <= split.size();) {
        const std::size_t end = std::min(split.find('\x1f', start), split.size());
        std::string text = as_typed(htmlscan::collapsed_text(std::string_view(split).substr(start, end - start)));
        if (!text.empty()) blocks.push_back(std::move(text));
        start = end + 1;
    }
    return blocks;
}

std::string element_of(const std::string& html, std::string_view name) {
    const std::size_t open = html.find(::fmt::format("<{}", name));
    return open == std::string::npos ? std::string{} : std::string(htmlscan::element_content(html, open, name));
}

// Each block of Hugo's text is found in ours, where blocks may be cut differently: the summary
// divider ends a paragraph in Hugo's output, and a table row indented four spaces is a row to
// Hugo's Markdown but ends the table in GFM's (and ours).
TEST_F(BasicSiteImport, TheTextOfEveryPageCarriedOver) {
    std::size_t compared = 0;
    for (const HugoPage& page : hugo_pages()) {
        if (!hugo_published(page)) continue;
        const std::vector<std::string> ours = text_blocks(element_of(our_page(page), "main"));
        const std::string our_text = ::fmt::format(" {} ", ::fmt::join(ours, " "));
        for (const std::string& block : text_blocks(element_of(their_page(page), "article"))) {
            EXPECT_NE(our_text.find(::fmt::format(" {} ", block)), std::string::npos) << page.source_path << ": " << block;
            ++compared;
        }
    }
    EXPECT_GE(compared, 100u);
}

std::set<std::string> heading_ids(const std::string& html) {
    static const std::regex heading(R"(<h[1-6][^>]*\sid="([^"]*)\")");
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), heading); it != std::sregex_iterator(); ++it) ids.insert((*it)[1]);
    return ids;
}

TEST_F(BasicSiteImport, EveryHugoHeadingIdIsAnIdOfOurs) {
    std::size_t checked = 0;
    for (const HugoPage& page : hugo_pages()) {
        if (!hugo_published(page)) continue;
        const std::vector<std::string> our_ids = test_support::element_ids(our_page(page));
        const std::set<std::string> ours(our_ids.begin(), our_ids.end());
        for (const std::string& id : heading_ids(their_page(page))) {
            EXPECT_TRUE(ours.contains(id)) << page.source_path << "#" << id;
            ++checked;
        }
    }
    EXPECT_GE(checked, 20u);
}

// Each old address the new site lacks, with why.
const std::map<std::string, std::string> kMissingWithReason = {
    {"/categories/", "Hugo's taxonomy of categories: the new site has tags only"},
    {"/categories/index.xml", "feed of that taxonomy"},
    {"/categories/syntax/", "a category page"},
    {"/categories/syntax/index.xml", "its feed"},
    {"/categories/themes/", "a category page"},
    {"/categories/themes/index.xml", "its feed"},
    {"/series/", "Hugo's taxonomy of series"},
    {"/series/index.xml", "feed of that taxonomy"},
    {"/series/themes-guide/", "a series page"},
    {"/series/themes-guide/index.xml", "its feed"},
    {"/tags/index.xml", "feed of the tags page: qel's feeds are one per list page"},
    {"/tags/css/index.xml", "feed of a tag page"},
    {"/tags/emoji/index.xml", "feed of a tag page"},
    {"/tags/html/index.xml", "feed of a tag page"},
    {"/tags/index/index.xml", "feed of a tag page"},
    {"/tags/markdown/index.xml", "feed of a tag page"},
    {"/tags/privacy/index.xml", "feed of a tag page"},
    {"/tags/shortcodes/index.xml", "feed of a tag page"},
    {"/tags/text/index.xml", "feed of a tag page"},
};

TEST_F(BasicSiteImport, OnlyAddressesWithAKnownReasonAreMissing) {
    const auto [addresses, from_public] = hugo::scan_old_public(hugo(), {});
    ASSERT_TRUE(from_public);
    std::set<std::string> missing;
    for (std::size_t index : hugo::missing_addresses(addresses, project() / "public")) missing.insert(addresses[index]);
    std::set<std::string> explained;
    for (const auto& [address, reason] : kMissingWithReason) explained.insert(address);
    EXPECT_EQ(missing, explained);
    const std::string summary = ::fmt::format("\nOld addresses: {} of {} work", addresses.size() - missing.size(), addresses.size());
    EXPECT_NE(imported_.out.find(summary), std::string::npos) << imported_.out;
}

}  // namespace
}  // namespace qel
