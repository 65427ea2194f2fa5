// The harbour fixture built by Hugo and imported through the program: the new project builds
// cleanly, agrees with its report, keeps every id Hugo's pages had and every static file's
// address, and the report matches tests/golden/hugo-import (QEL_UPDATE_GOLDEN=1 writes it).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "hugo_import.h"
#include "hugo_built_site.h"
#include "links.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The path is absolute in the source tree under QEL_SOURCE_DIR, so updating the golden text writes
// into the sources and not into the temporary folder.
const fs::path GOLDEN = fs::path(QEL_SOURCE_DIR) / "tests/golden/hugo-import/harbour.txt";

// The harbour fixture is built with Hugo and imported once for the whole suite, and every test
// reads the shared results through the static members. Without Hugo nothing is built and each test
// skips in SetUp.
class HarbourImport : public ::testing::Test {
protected:
    // This runs once before the suite. It copies and builds the fixture at hugo(), logging to
    // hugo.log, and imports only if that build succeeded. The captures folder exists before any
    // program run writes to it.
    static void SetUpTestSuite() {
        if (!test_support::hugo_installed()) return;
        temp_ = new test_support::TempFolder();
        fs::create_directories(captures());
        built_ = test_support::build_hugo_copy("harbour", hugo(), temp_->path() / "hugo.log");
        if (built_) imported_ = run({"import", "hugo", "harbour", "new-site", "--hints", "off"}, temp_->path());
    }
    // temp_ is null when Hugo is missing, and deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }
    // A failed build fails each test with Hugo's log, instead of letting the tests run against a
    // project that was never imported.
    void SetUp() override {
        if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
        ASSERT_TRUE(built_) << test_support::read_all(temp_->path() / "hugo.log");
    }

    static fs::path hugo() { return temp_->path() / "harbour"; }
    static fs::path project() { return temp_->path() / "new-site"; }
    static fs::path captures() { return temp_->path() / "captures"; }
    // Every run writes its captures to the one suite-wide folder.
    static test_support::Outcome run(const std::vector<std::string>& words, const fs::path& folder) {
        return test_support::run_program(words, folder, captures());
    }

    static test_support::TempFolder* temp_;
    static bool built_;
    // This stays default-constructed when the build failed, but SetUp stops the tests before they
    // read it.
    static test_support::Outcome imported_;
};

test_support::TempFolder* HarbourImport::temp_ = nullptr;
bool HarbourImport::built_ = false;
test_support::Outcome HarbourImport::imported_;

TEST_F(HarbourImport, BuildsCleanlyAndMatchesTheGoldenReport) {
    EXPECT_EQ(imported_.status, 0) << imported_.out;
    const std::string report = test_support::read_all(project() / "hugo-import.txt");
    // The printed output must begin with the report file's text, so the report is exactly what the
    // import prints first.
    EXPECT_TRUE(imported_.out.starts_with(report));
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
    // With QEL_UPDATE_GOLDEN set to any value, the report overwrites the golden file and this run
    // skips the comparison. Binary mode leaves the newlines untranslated.
    if (std::getenv("QEL_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(GOLDEN, std::ios::binary) << report;
        return;
    }
    EXPECT_EQ(report, test_support::read_all(GOLDEN)) << "golden text " << GOLDEN;
}

TEST_F(HarbourImport, CheckAgreesWithTheReport) {
    // check runs inside the new project. Its output must mention neither errors nor warnings, in
    // line with the report's closing build line.
    const test_support::Outcome check = run({"check", "--hints", "off"}, project());
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find("error"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("warning"), std::string::npos) << check.out;
}

// Each old address the new site lacks, with why; --oldpublic serves them all.
const std::map<std::string, std::string> kMissingWithReason = {
    {"/2021/03/hi-there/x.jpg", "a bundle's image moves with its page and is published converted"},
    {"/2023/01/day-trip/notes.txt", "a bundle's file moves with its page"},
    {"/categories/", "Hugo's default taxonomy; no page has categories"},
    {"/categories/index.xml", "feed of that taxonomy"},
    {"/en/sitemap.xml", "Hugo's sitemap per language"},
    {"/fi/categories/", "Hugo's taxonomy in Finnish"},
    {"/fi/categories/index.xml", "feed of that taxonomy"},
    {"/fi/index.xml", "feed of a language version; qel's feed is one per list page"},
    {"/fi/posts/", "a section list Hugo made for a language without a Markdown page"},
    {"/fi/posts/index.xml", "feed of that list"},
    {"/fi/sitemap.xml", "Hugo's sitemap per language"},
    {"/fi/tags/", "Hugo's taxonomy in Finnish; no Finnish page has tags"},
    {"/fi/tags/index.xml", "feed of that taxonomy"},
    {"/notes/", "a section list Hugo made without a Markdown page"},
    {"/notes/index.xml", "feed of that list"},
    {"/tags/harbour/index.xml", "feed of a tag page"},
    {"/tags/index.xml", "feed of the tags page"},
};

TEST_F(HarbourImport, OnlyAddressesWithAKnownReasonAreMissing) {
    ImportReport report;
    // This lists the addresses in Hugo's built public folder and whether they came from there.
    // Without that the count below would mean nothing.
    std::tie(report.old_addresses, report.addresses_from_public) = hugo::scan_old_public(hugo(), {});
    ASSERT_TRUE(report.addresses_from_public);
    std::set<std::string> missing;
    // missing_addresses gives indices into old_addresses, which are turned back into addresses
    // here.
    for (std::size_t index : hugo::missing_addresses(report.old_addresses, project() / "public")) {
        missing.insert(report.old_addresses[index]);
    }
    std::set<std::string> explained;
    for (const auto& [address, reason] : kMissingWithReason) explained.insert(address);
    // The sets must be equal, so a newly missing address fails, and so does an explained one that
    // now works.
    EXPECT_EQ(missing, explained);
    // The summary counts working addresses as the total minus the missing ones. With the 17
    // explained addresses missing out of 100, it reads "Old addresses: 83 of 100 work".
    const std::string summary = ::fmt::format("Old addresses: {} of {} work", report.old_addresses.size() - missing.size(),
                                              report.old_addresses.size());
    EXPECT_NE(imported_.out.find(summary), std::string::npos) << imported_.out;
}

std::set<std::string> ids_in(const std::string& html) {
    const std::vector<std::string> ids = test_support::element_ids(html);
    // The ids go into a set, so duplicates and order don't matter.
    return {ids.begin(), ids.end()};
}

// The page a browser ends on for an address of the new site, following redirect pages.
std::string landing_page(const fs::path& output, std::string address) {
    // This matches a zero-delay meta refresh and captures its URL up to the closing quote.
    static const std::regex refresh(R"(http-equiv="refresh" content="0; url=([^"]*)\")");
    // At most four redirects are followed. A longer chain or a loop gives an empty page, which
    // holds no ids.
    for (int hops = 0; hops < 4; ++hops) {
        const std::string html = test_support::read_all(output / hugo::url_to_output_path(address));
        std::smatch target;
        if (!std::regex_search(html, target, refresh)) return html;
        // The target resolves against the current address's folder, everything up to its last '/'.
        address = links::resolve_link(address.substr(0, address.rfind('/') + 1), target[1].str());
    }
    return {};
}

TEST_F(HarbourImport, EveryIdOfHugosPagesIsAnAnchorOfOurs) {
    const auto [addresses, from_public] = hugo::scan_old_public(hugo(), {});
    std::size_t checked = 0;
    for (const std::string& address : addresses) {
        // Only pages are compared, meaning addresses ending in '/' or .html. Feeds and other files
        // are passed over.
        if (!address.ends_with('/') && !address.ends_with(".html")) continue;
        const std::set<std::string> theirs = ids_in(test_support::read_all(hugo() / "public" / hugo::url_to_output_path(address)));
        // Hugo pages without ids add nothing to check.
        if (theirs.empty()) continue;
        const std::set<std::string> ours = ids_in(landing_page(project() / "public", address));
        for (const std::string& id : theirs) {
            EXPECT_TRUE(ours.contains(id)) << address << "#" << id;
            ++checked;
        }
    }
    // This guards against the loop checking nothing, for example if no address was a page with
    // ids.
    EXPECT_GE(checked, 4u) << "the fixture's headings and comment block carry ids";
}

TEST_F(HarbourImport, StaticFilesKeepTheirAddresses) {
    std::vector<std::string> files;
    // This collects the files under static/ as paths relative to it. Each must reappear byte for
    // byte at the same path in the new public folder.
    hugo::walk_folder(hugo() / "static", hugo() / "static", files, hugo());
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        EXPECT_EQ(test_support::read_all(project() / "public" / file), test_support::read_all(hugo() / "static" / file)) << file;
    }
}

TEST_F(HarbourImport, EveryMarkdownPageHugoPublishedIsAPage) {
    auto read = hugo::read_hugo_config(hugo());
    ASSERT_TRUE(std::holds_alternative<hugo::HugoFolder>(read));
    ImportReport report;
    hugo::ContentFiles files = hugo::read_content_pages(std::get<hugo::HugoFolder>(read), report);
    hugo::hugo_permalink(files.pages, std::get<hugo::HugoFolder>(read).site, report);
    std::set<std::string> published;
    for (const HugoPage& page : files.pages) {
        // A page counts as published only if Hugo wrote a file at its old address. Whatever Hugo
        // did, the page must have a file at its new address.
        if (fs::is_regular_file(hugo() / "public" / hugo::url_to_output_path(page.old_url))) published.insert(page.old_url);
        EXPECT_TRUE(fs::is_regular_file(project() / "public" / hugo::url_to_output_path(hugo::new_address(page))))
            << page.source_path;
    }
    // The set collapses duplicates, so equal sizes mean every page read was published, each at an
    // address of its own.
    EXPECT_EQ(published.size(), files.pages.size()) << "each page at an address of its own on the old site";
    std::size_t pages = 0;
    std::size_t lists = 0;
    // sscanf must fill both counts from the output's opening words. Pages plus list pages must
    // then equal the pages Hugo published.
    ASSERT_EQ(std::sscanf(imported_.out.c_str(), "Imported %zu pages and %zu list pages", &pages, &lists), 2);
    EXPECT_EQ(pages + lists, published.size());
}

TEST_F(HarbourImport, OldPublicServesEveryOldAddressAndASecondImportIsRefused) {
    // Importing into new-site a second time must fail with status 1 and qel7003 in the error
    // output.
    const test_support::Outcome again = run({"import", "hugo", "harbour", "new-site", "--hints", "off"}, temp_->path());
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("qel7003"), std::string::npos) << again.err;

    // The import goes into a fresh folder, kept, with --oldpublic, which places Hugo's site in
    // kept/oldpublic/.
    const test_support::Outcome kept = run({"import", "hugo", "harbour", "kept", "--oldpublic", "--hints", "off"}, temp_->path());
    EXPECT_EQ(kept.status, 0) << kept.out;
    const std::string& text = kept.out;
    const std::size_t old = text.find("Old addresses: ");
    // This takes N from "Old addresses: X of N work" and expects the note that all N work now.
    const std::string total = text.substr(text.find(" of ", old) + 4, text.find(" work", old) - text.find(" of ", old) - 4);
    EXPECT_NE(text.find("  The old site is in oldpublic/, so " + total + " of " + total + " work now."), std::string::npos) << text;
    const std::string settings = test_support::read_all(temp_->path() / "kept" / "qel.toml");
    // qel.toml must gain an [oldpublic] table whose replaced list names the old files the new
    // pages replace, index.html among them.
    EXPECT_NE(settings.find("\n# The old Hugo site. New pages replace these files on purpose.\n[oldpublic]\nreplaced = [\n  \""),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("\n  \"index.html\",\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(temp_->path() / "kept" / "oldpublic" / "index.html"));
}

}  // namespace
}  // namespace qel
