// The example site of a popular blog theme from the shared test data, with YAML settings and
// front matter, drafts and three languages, built by the installed hugo and imported as a user
// would: the settings and every page's title, date, tags and draft state are what Hugo read, no
// draft is published, and every old address Hugo served from a content file works or the report
// names its page.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>

#include "frontmatter.h"
#include "htmlscan.h"
#include "hugo_built_site.h"
#include "hugo_import.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

const fs::path PAPERMOD = fs::path(QEL_TESTDATA_DIR) / "hugo-sites" / "papermod";

// Hugo's own view of every page it read, drafts included: one line per page with a file, its
// fields apart by tabs.
constexpr std::string_view PROBE_TEMPLATE =
    "{{ range .Site.AllPages }}{{ if .File }}{{ .File.Path }}\t{{ .Kind }}\t{{ .Title }}\t{{ .Date.Format \"2006-01-02\" }}\t"
    "{{ delimit (.Params.tags | default slice) \"\\t\" }}\t{{ .Draft }}\n{{ end }}{{ end }}";

// What Hugo read of one page.
struct HugoView {
    std::string kind;
    std::string title;
    std::string date;
    std::vector<std::string> tags;
    bool draft = false;
};

std::vector<std::string> split(std::string_view line, char separator) {
    std::vector<std::string> fields;
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t end = std::min(line.find(separator, start), line.size());
        fields.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The probe's lines by source path.
std::map<std::string, HugoView> read_probe(const std::string& text) {
    std::map<std::string, HugoView> views;
    for (const std::string& line : split(text, '\n')) {
        const std::vector<std::string> fields = split(htmlscan::decode_entities(line), '\t');
        if (fields.size() < 6) continue;
        HugoView& view = views[fields[0]];
        view = {fields[1], fields[2], fields[3], {fields.begin() + 4, fields.end() - 1}, fields.back() == "true"};
        std::erase(view.tags, "");
    }
    return views;
}

class PaperModSiteImport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::is_directory(PAPERMOD)) return;
        if (!test_support::hugo_installed()) {
            skip_reason_ = test_support::NO_HUGO;
            return;
        }
        temp_ = new test_support::TempFolder();
        fs::create_directories(captures());
        test_support::copy_test_site(PAPERMOD, hugo());
        // Its tweet and vimeo shortcodes fetch from the network, which a test doesn't reach.
        ::setenv("HUGO_IGNOREERRORS", "error-remote-getjson", 1);
        built_ = test_support::run_hugo(hugo(), temp_->path() / "hugo.log");
        if (built_) {
            const auto before = test_support::tree_contents(hugo());
            imported_ = test_support::run_program({"import", "hugo", "papermod", "papermod-qel", "--hints", "off"}, temp_->path(),
                                                  captures());
            unchanged_ = test_support::tree_contents(hugo()) == before;
            temp_->write("probe-layouts/index.html", PROBE_TEMPLATE);
            probed_ = test_support::run_hugo(hugo(), temp_->path() / "probe.log", "-D --layoutDir ../probe-layouts -d ../probe");
        }
        ::unsetenv("HUGO_IGNOREERRORS");
    }
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }
    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        ASSERT_TRUE(fs::is_directory(PAPERMOD)) << "no " << PAPERMOD.string();
        ASSERT_TRUE(built_) << test_support::read_all(temp_->path() / "hugo.log");
        ASSERT_TRUE(probed_) << test_support::read_all(temp_->path() / "probe.log");
    }

    static fs::path hugo() { return temp_->path() / "papermod"; }
    static fs::path project() { return temp_->path() / "papermod-qel"; }
    static fs::path captures() { return temp_->path() / "captures"; }

    static std::vector<HugoPage> hugo_pages() { return test_support::hugo_site_pages(hugo()); }

    static std::map<std::string, HugoView> hugo_views() {
        return read_probe(test_support::read_all(temp_->path() / "probe" / "index.html"));
    }

    // The front matter of a page as the new project reads it.
    static FrontMatter our_front_matter(const HugoPage& page) {
        const fs::path file = hugo::language_index_name(project() / "content", page);
        const std::string text = test_support::read_all(file);
        const FrontSplit split = frontmatter::split_front_matter(text);
        const auto* found = std::get_if<FrontFound>(&split);
        if (!found) return {};
        Diagnostics diagnostics;
        diagnostics.quiet = true;
        const auto parsed = frontmatter::parse_front_matter(file.string(), text, found->front, found->front_start, {}, diagnostics);
        return parsed ? parsed->own : FrontMatter{};
    }

    static bool we_publish(std::string_view address) {
        return fs::is_regular_file(project() / "public" / hugo::url_to_output_path(address));
    }
    static bool hugo_published(std::string_view address) {
        return fs::is_regular_file(hugo() / "public" / hugo::url_to_output_path(address));
    }

    static inline std::string skip_reason_;
    static inline test_support::TempFolder* temp_ = nullptr;
    static inline bool built_ = false;
    static inline bool probed_ = false;
    static inline bool unchanged_ = false;
    static inline test_support::Outcome imported_;
};

std::string day_of(const std::optional<DateValue>& date) {
    if (!date) return "0001-01-01";
    return ::fmt::format("{:04}-{:02}-{:02}", date->date.year, date->date.month, date->date.day);
}

// One test, as the import of this site takes a while: the settings and every page are what Hugo
// read, no draft is published, and every old address of a content file (each page's own, and
// those its aliases redirected) works or the report names its page.
TEST_F(PaperModSiteImport, PagesAndOldAddressesAreAsHugoHadThem) {
    EXPECT_TRUE(imported_.out.starts_with(test_support::read_all(project() / "hugo-import.txt"))) << imported_.out << imported_.err;
    EXPECT_TRUE(unchanged_);
    EXPECT_NE(test_support::read_all(project() / "qel.toml").find("\nbase-url = \"https://adityatelange.github.io/hugo-PaperMod/\"\n"),
              std::string::npos);
    const std::map<std::string, HugoView> views = hugo_views();
    std::set<std::string> imported;
    std::size_t drafts = 0;
    std::size_t served = 0;
    for (const HugoPage& page : hugo_pages()) {
        const auto view = views.find(page.source_path);
        ASSERT_NE(view, views.end()) << page.source_path << " is no page to Hugo";
        imported.insert(page.source_path);
        const FrontMatter ours = our_front_matter(page);
        EXPECT_EQ(ours.title.value_or(""), view->second.title) << page.source_path;
        // A list page has the date of its newest page to Hugo.
        if (view->second.kind == "page") {
            EXPECT_EQ(day_of(ours.published), view->second.date) << page.source_path;
        }
        EXPECT_EQ(ours.tags.value_or(std::vector<std::string>{}), view->second.tags) << page.source_path;
        EXPECT_EQ(ours.draft.value_or(false), view->second.draft) << page.source_path;
        std::vector<std::string> addresses = page.page_aliases;
        addresses.push_back(page.old_url);
        drafts += view->second.draft ? 1 : 0;
        for (const std::string& address : addresses) {
            if (view->second.draft) {
                EXPECT_FALSE(we_publish(address) || we_publish(hugo::new_address(page))) << page.source_path << " at " << address;
                continue;
            }
            if (!hugo_published(address)) continue;
            ++served;
            if (we_publish(address)) continue;
            EXPECT_NE(imported_.out.find(::fmt::format("\n    {}\n", address)), std::string::npos) << address << " is not missing";
            EXPECT_NE(imported_.out.find(page.source_path), std::string::npos) << address << " has no reason";
        }
    }
    EXPECT_EQ(imported.size(), views.size()) << "every page Hugo read";
    EXPECT_EQ(drafts, 3u);
    EXPECT_GE(served, 20u) << "the pages and their aliases in three languages";
}

}  // namespace
}  // namespace qel
