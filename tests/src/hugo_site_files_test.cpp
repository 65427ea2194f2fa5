// Whole imports of small Hugo trees without Hugo's public/: the old-address check works out the
// files Hugo wrote beside its pages (taxonomy lists, feeds, sitemaps, the files of bundles and
// sections) as Hugo 0.111 wrote them, and counts none as working that the new site lacks.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct SiteFilesCase {
    const char* name;
    const char* settings;                 // hugo.toml after the title and baseURL
    std::vector<const char*> files;       // below content/: "PATH" or "PATH|TEXT"
    std::vector<const char*> expected;    // lines of the report
    std::vector<const char*> not_written; // addresses Hugo didn't write, which the check must not list
};

class HugoSiteFiles : public HugoTree, public ::testing::WithParamInterface<SiteFilesCase> {
protected:
    void write_site(const SiteFilesCase& c) const {
        write("hugo.toml", ::fmt::format("title = \"T\"\nbaseURL = \"https://example.org/\"\n{}", c.settings));
        write("layouts/_default/single.html", "{{ .Title }}");
        write("layouts/_default/list.html", "{{ .Title }}");
        write("layouts/index.html", "{{ .Title }}");
        for (const std::string file : c.files) {
            const std::size_t bar = file.find('|');
            const std::string path = file.substr(0, bar);
            const std::string text = bar != std::string::npos ? file.substr(bar + 1)
                                     : path.ends_with(".md") ? ::fmt::format("+++\ntitle = \"{}\"\n+++\nText.\n", path)
                                                             : "file " + path;
            write(fs::path("content") / path, text);
        }
    }
};

// The addresses the report lists as missing.
std::set<std::string> listed_missing(const std::string& report) {
    std::set<std::string> listed;
    std::istringstream lines(report.substr(report.find("\nOld addresses: ")));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("    /")) listed.insert(line.substr(4));
    }
    return listed;
}

// Every file Hugo wrote besides its HTML pages, and every taxonomy list, is served by the new site
// or listed missing, and everything listed missing is a file Hugo wrote.
TEST_P(HugoSiteFiles, HugosFilesAreReachedOrListed) {
    const SiteFilesCase& c = GetParam();
    write_site(c);
    const std::string report = import_site();
    for (const char* lines : c.expected) EXPECT_NE(report.find(lines), std::string::npos) << report;
    const std::set<std::string> missing = listed_missing(report);
    for (const char* address : c.not_written) EXPECT_FALSE(missing.contains(address)) << address << "\n" << report;
    const std::optional<fs::path> hugo = hugo_output();
    if (!hugo) return;
    for (const std::string& address : missing) {
        EXPECT_TRUE(fs::is_regular_file(*hugo / hugo::url_to_output_path(address))) << "Hugo wrote no " << address;
    }
    for (const auto& entry : fs::recursive_directory_iterator(*hugo)) {
        const std::string path = entry.path().lexically_relative(*hugo).generic_string();
        const bool taxonomy = path.ends_with("series/index.html") || path.ends_with("categories/index.html");
        if (!entry.is_regular_file() || (path.ends_with(".html") && !taxonomy)) continue;
        const std::string address = "/" + (taxonomy ? path.substr(0, path.size() - 10) : path);
        const bool served = fs::is_regular_file(project() / "public" / path);
        EXPECT_TRUE(served || missing.contains(address)) << address << "\n" << report;
        if (served && !taxonomy && !path.ends_with(".xml")) {
            EXPECT_EQ(published(path), test_support::read_all(entry.path())) << path;
        }
    }
}

const SiteFilesCase kSiteFilesCases[] = {
    {"TaxonomyListsFeedsAndTheSitemap",
     "[taxonomies]\nseries = \"series\"\n",
     {"_index.md", "posts/_index.md", "posts/a.md", "news/b.md"},
     {"  Missing pages: 2\n    /news/\n    /series/\n  Missing other files: 2\n    /news/index.xml\n    /series/index.xml\n"},
     {"/tags/", "/categories/", "/posts/a/index.xml"}},
    {"UglyLanguagesOutputsAndBundleFiles",
     "uglyURLs = true\ndisableKinds = [\"taxonomy\", \"term\"]\n[outputs]\nhome = [\"HTML\"]\n"
     "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n",
     {"posts/_index.md", "posts/b/index.md", "posts/b/index.fi.md", "posts/b/50% off.txt", "posts/b/plan.fi.txt",
      "posts/b/img/A b.txt", "posts/data.txt", "posts/at@home/index.md", "posts/at@home/index.fi.md", "posts/at@home/x.txt"},
     // The Finnish version's files are copied to where Hugo published them, but not where the new
     // site would publish a copy elsewhere (at@home is at-home here).
     {"  Files         5 page files, 0 from static/, 3 copied again to their old addresses\n",
      "  Missing other files: 5\n    /en/sitemap.xml\n    /fi/posts/at@home/x.txt\n    /fi/posts/index.xml\n    /fi/sitemap.xml\n"
      "    /posts/at@home/x.txt\n",
      "\nBuild: 0 errors, 0 warnings.\n"},
     {"/index.xml", "/fi/index.xml", "/series/", "/tags/", "/posts.htmlindex.xml", "/fi/posts/data.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoSiteFiles, ::testing::ValuesIn(kSiteFilesCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
