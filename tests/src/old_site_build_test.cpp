// A site with saved pages of its old site in oldpublic/: they are published beside the new pages,
// templates list them by date with pages(old=true), and an unchanged rebuild reads none of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "project_fixture.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::BuiltSite;
using test_support::ProjectFixture;

const std::string WORDS = "<p>Twenty words of ordinary text make this saved page long enough to be listed among "
                          "the pages of the new site, and a few more.</p>\n";

std::string saved_post(const std::string& title, const std::string& text = WORDS) {
    return "<!DOCTYPE html>\n<html><head><title>" + title + " | Old blog</title></head>\n<body>\n<h1>" + title +
           "</h1>\n" + text + "</body></html>\n";
}

class OldSiteBuild : public testing::Test {
protected:
    OldSiteBuild() {
        project.write("templates/page.html",
                      "<html><body>{{ page.content }}<!-- list -->\n"
                      "{% for p in pages('/**', old=true) %}{{ p.title }} {{ p.published_iso }} {{ p.url }}\n"
                      "{% endfor %}</body></html>\n");
        project.page("", "title = \"Home\"\npublished = \"2020-06-01\"");
        project.write("oldpublic/2014/03/02/first/index.html", saved_post("First post"));
        project.write("oldpublic/2019/05/01/second/index.html", saved_post("Second post"));
        project.write("oldpublic/about.html", saved_post("About me"));
        project.write("oldpublic/short.html", saved_post("Too short", "<p>Hello.</p>\n"));
        project.write("oldpublic/style.css", "body { color: black; }\n");
    }

    std::string listing() const {
        const std::string front = project.read("public/index.html");
        const std::string marker = "<!-- list -->\n";
        return front.substr(front.find(marker) + marker.size());
    }

    ProjectFixture project;
};

TEST_F(OldSiteBuild, OldPagesArePublishedAndListedByDate) {
    BuiltSite built = project.build();
    EXPECT_TRUE(built.errors.empty()) << built.errors[0];
    EXPECT_EQ(listing(),
              "Home 2020-06-01 /\n"
              "Second post 2019-05-01 /2019/05/01/second/\n"
              "First post 2014-03-02 /2014/03/02/first/\n"
              "About me  /about.html\n"
              "</body></html>\n");
    EXPECT_EQ(built.result.stats.oldpublic_files, 5u);
    EXPECT_EQ(project.read("public/about.html"), project.read("oldpublic/about.html"));
    EXPECT_EQ(project.read("public/style.css"), "body { color: black; }\n");
    EXPECT_EQ(built.result.excluded_old_pages.at("short.html"), "fewer than 20 words, [oldpublic] min-words");
}

TEST_F(OldSiteBuild, UnchangedRebuildReadsNoOldPage) {
    project.build();
    const std::string index = project.read(".qel/cache/oldpublic.tsv");
    ASSERT_TRUE(index.starts_with("# qel ")) << index;

    // Same size and time: the cached reading stands, so the new title can't be seen.
    const fs::path first = project.root() / "oldpublic/2014/03/02/first/index.html";
    const fs::file_time_type time = fs::last_write_time(first);
    project.write("oldpublic/2014/03/02/first/index.html", saved_post("Fixed post"));
    fs::last_write_time(first, time);
    BuiltSite second = project.build();
    EXPECT_TRUE(second.errors.empty()) << second.errors[0];
    EXPECT_EQ(project.read(".qel/cache/oldpublic.tsv"), index);
    EXPECT_NE(listing().find("First post 2014-03-02"), std::string::npos) << listing();

    // A new time makes it be read again.
    fs::last_write_time(first, time + std::chrono::seconds(1));
    project.build();
    EXPECT_NE(listing().find("Fixed post 2014-03-02"), std::string::npos) << listing();
}

}  // namespace
}  // namespace qel
