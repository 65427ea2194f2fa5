// A real multilingual Hugo site from the shared test data (English and Brazilian Portuguese, with
// tag and category pages of their own, list pages with url and aliases that several pages want),
// built by the installed hugo and imported as a user would: the new project builds, every page
// Hugo published in either language is a page, its tag pages keep their text, and every old
// address of a content file works, redirecting where Hugo sent it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_built_site.h"
#include "hugo_import.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const fs::path CODER = fs::path(QEL_TESTDATA_DIR) / "hugo-sites" / "coder";

class CoderSiteImport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::is_directory(CODER)) return;
        if (!test_support::hugo_installed()) {
            skip_reason_ = test_support::NO_HUGO;
            return;
        }
        temp_ = new test_support::TempFolder();
        fs::create_directories(captures());
        test_support::copy_test_site(CODER, hugo());
        // Its tweet and vimeo shortcodes fetch from the network, which a test doesn't reach.
        ::setenv("HUGO_IGNOREERRORS", "error-remote-getjson", 1);
        built_ = test_support::run_hugo(hugo(), temp_->path() / "hugo.log");
        ::unsetenv("HUGO_IGNOREERRORS");
        if (!built_) return;
        const auto before = test_support::tree_contents(hugo());
        imported_ = run({"import", "hugo", "coder", "coder-qel", "--hints", "off"});
        unchanged_ = test_support::tree_contents(hugo()) == before;
        with_old_site_ = run({"import", "hugo", "coder", "coder-old", "--oldpublic", "--hints", "off"});
    }
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }
    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        ASSERT_TRUE(fs::is_directory(CODER)) << "no " << CODER.string();
        ASSERT_TRUE(built_) << test_support::read_all(temp_->path() / "hugo.log");
    }

    static test_support::Outcome run(const std::vector<std::string>& words) {
        return test_support::run_program(words, temp_->path(), captures());
    }
    static fs::path hugo() { return temp_->path() / "coder"; }
    static fs::path project() { return temp_->path() / "coder-qel"; }
    static fs::path captures() { return temp_->path() / "captures"; }

    struct SitePages {
        HugoSite site;
        std::vector<HugoPage> pages;
    };

    // The pages of the Hugo site with their old and new addresses and their aliases as Hugo
    // resolved them.
    static SitePages hugo_pages() {
        auto read = hugo::read_hugo_config(hugo());
        if (!std::holds_alternative<hugo::HugoFolder>(read)) return {};
        const hugo::HugoFolder& folder = std::get<hugo::HugoFolder>(read);
        ImportReport report;
        hugo::ContentFiles files = hugo::read_content_pages(folder, report);
        hugo::hugo_permalink(files.pages, folder.site, report);
        return {folder.site, std::move(files.pages)};
    }

    static bool hugo_published(std::string_view address) {
        return fs::is_regular_file(hugo() / "public" / hugo::url_to_output_path(address));
    }
    static std::string their_file(std::string_view address) {
        return test_support::read_all(hugo() / "public" / hugo::url_to_output_path(address));
    }
    static std::string our_file(std::string_view address) {
        return test_support::read_all(project() / "public" / hugo::url_to_output_path(address));
    }

    static inline std::string skip_reason_;
    static inline test_support::TempFolder* temp_ = nullptr;
    static inline bool built_ = false;
    static inline bool unchanged_ = false;
    static inline test_support::Outcome imported_;
    static inline test_support::Outcome with_old_site_;
};

TEST_F(CoderSiteImport, BuildsWithoutErrorsAndLeavesTheHugoTreeAlone) {
    EXPECT_EQ(imported_.status, 0) << imported_.out << imported_.err;
    EXPECT_TRUE(imported_.out.starts_with(test_support::read_all(project() / "hugo-import.txt"))) << imported_.out;
    EXPECT_NE(imported_.out.find("\nBuild: 0 errors, "), std::string::npos) << imported_.out;
    EXPECT_TRUE(unchanged_);
}

TEST_F(CoderSiteImport, EveryPageHugoPublishedInEitherLanguageIsAPage) {
    std::set<std::string> languages;
    std::size_t published = 0;
    for (const HugoPage& page : hugo_pages().pages) {
        if (!hugo_published(page.old_url)) continue;
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(hugo::new_address(page))))
            << page.source_path << " at " << hugo::new_address(page);
        languages.insert(page.file_lang.value_or("en"));
        ++published;
    }
    EXPECT_EQ(languages, (std::set<std::string>{"en", "pt-br"}));
    EXPECT_GE(published, 27u) << "every Markdown file of the site";
}

// The term pages of the site's tags have their title and text, as Hugo showed them above the
// tagged pages, at an address the old one leads to.
TEST_F(CoderSiteImport, TheTextOfItsTagPagesIsPublished) {
    const SitePages site = hugo_pages();
    std::size_t tag_pages = 0;
    for (const HugoPage& page : site.pages) {
        const auto place = hugo::taxonomy_place(page, site.site);
        if (!place || place->taxonomy != hugo::TAGS_FOLDER || !place->term) continue;
        const std::string title = hugo::page_title(page);
        const std::string ours = our_file(hugo::new_address(page));
        EXPECT_NE(their_file(page.old_url).find(title), std::string::npos) << page.source_path;
        EXPECT_NE(ours.find(::fmt::format("<h1>{}</h1>", title)), std::string::npos) << page.source_path << ": " << ours;
        EXPECT_NE(ours.find(htmlscan::collapsed_text(page.page_body)), std::string::npos) << page.source_path;
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(page.old_url))) << page.old_url;
        EXPECT_NE(imported_.out.find(::fmt::format("content/{} \u2192 {}: its text above", page.source_path, hugo::new_address(page))),
                  std::string::npos)
            << imported_.out;
        ++tag_pages;
    }
    EXPECT_EQ(tag_pages, 1u) << "tags/shortcodes/_index.pt-br.md";
}

// The path of the address that a redirect page, Hugo's or ours, names as its canonical one.
std::string canonical_path(const std::string& html) {
    for (const htmlscan::HtmlTag& tag : htmlscan::tokenize(html)) {
        const auto href = tag.first_attr("href");
        if (tag.name != "link" || tag.first_attr("rel") != "canonical" || !href) continue;
        const std::size_t scheme = href->find("://");
        return std::string(scheme == std::string_view::npos ? *href : href->substr(href->find('/', scheme + 3)));
    }
    return {};
}

// Each old address that a page or its aliases gave leads to the page Hugo's file there was or
// redirected to: a page's own address is that page, never another page's alias. Our pages name no
// canonical address; our redirects do.
TEST_F(CoderSiteImport, EveryOldAddressOfAContentFileGoesWhereHugoSentIt) {
    const std::vector<HugoPage> pages = hugo_pages().pages;
    std::size_t redirects = 0;
    for (const HugoPage& page : pages) {
        std::vector<std::string> addresses = page.page_aliases;
        addresses.push_back(page.old_url);
        for (const std::string& address : addresses) {
            if (!hugo_published(address)) continue;
            ASSERT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(address))) << page.source_path << ": " << address;
            const std::string target = canonical_path(their_file(address));
            const auto sent_to = std::ranges::find(pages, target, &HugoPage::old_url);
            ASSERT_NE(sent_to, pages.end()) << address << " shows " << target;
            const std::string ours = canonical_path(our_file(address));
            EXPECT_EQ(ours.empty() ? address : ours, hugo::new_address(*sent_to)) << address;
            redirects += target == address ? 0 : 1;
        }
    }
    EXPECT_GE(redirects, 7u) << "the aliases of the pages";
}

TEST_F(CoderSiteImport, WithTheOldSiteEveryOldAddressWorks) {
    EXPECT_EQ(with_old_site_.status, 0) << with_old_site_.out;
    const auto [addresses, from_public] = hugo::scan_old_public(hugo(), {});
    ASSERT_TRUE(from_public);
    EXPECT_NE(with_old_site_.out.find(::fmt::format("  The old site is in oldpublic/, so {0} of {0} work now.", addresses.size())),
              std::string::npos)
        << with_old_site_.out;
    EXPECT_NE(with_old_site_.out.find("\nBuild: 0 errors, "), std::string::npos) << with_old_site_.out;
}

}  // namespace
}  // namespace qel
