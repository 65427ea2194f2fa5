// What the import copies out of the Hugo site: only the files of the old public/ and its links
// that stay inside it, only the regular file it checked (another program may swap one for a link
// meanwhile), and every file whatever its name, or a line that says why not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"
#include "paths.h"
#include "test_names.h"
#include "test_seam.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class CopySources : public HugoTree {
protected:
    // A plain site with one page, built into public/ by hand.
    void write_built_site() const {
        write_plain_site();
        write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
        write("public/index.html", "<p>Home</p>");
        write("public/posts/a/index.html", "<p>Text.</p>");
    }

    std::string import_old_copy() {
        ImportOptions options;
        options.oldpublic = true;
        return import_site(options);
    }

    // Fails the test for every file of the new project that holds `text`.
    void expect_nothing_holds(std::string_view text) const { expect_no_file_holds(project(), text); }
};

std::string skipped_line(std::string_view line) { return ::fmt::format("                  {}\n", line); }

// Links in public/ are followed only while they lead inside it: one to a secret of the site, one
// to the site's repository settings and one to the whole site are each named and not copied; one
// to another folder of public/ is.
TEST_F(CopySources, LinksOfTheOldPublicFolderStayInsideIt) {
    write_built_site();
    write(".env", "API_KEY=secret-env\n");
    write(".git/config", "url = https://token-secret@example.org/site.git\n");
    write("notes/keys.toml", "apiKey = \"secret-params\"\n");
    const fs::path old = temp_.path() / "site/public";
    fs::create_symlink("../.env", old / "robots-extra.txt");
    fs::create_symlink("../.git/config", old / "humans.txt");
    fs::create_symlink("..", old / "up");
    fs::create_symlink("posts/a", old / "latest");
    const std::string report = import_old_copy();
    for (const char* line : {"public/humans.txt: a link out of public/", "public/robots-extra.txt: a link out of public/",
                             "public/up: a link out of public/"}) {
        EXPECT_NE(report.find(skipped_line(line)), std::string::npos) << line << "\n" << report;
    }
    for (const char* secret : {"secret-env", "token-secret", "secret-params"}) expect_nothing_holds(secret);
    EXPECT_FALSE(fs::exists(project() / "oldpublic/up"));
    EXPECT_EQ(test_support::read_all(project() / "oldpublic/latest/index.html"), "<p>Text.</p>");
    EXPECT_EQ(test_support::read_all(project() / "public/latest/index.html"), "<p>Text.</p>");
}

// A file the import checked is swapped for a link to a secret outside before it is copied, or a
// folder on its way for a link to a folder outside that holds such a file: the copy opens what it
// checked without following links, so it refuses to copy, and the import stops saying so.
struct SwappedSource {
    std::string name;
    // More settings of the site.
    std::string settings;
    // The file to copy, below the site, and the one on the way swapped for a link.
    std::string file;
    std::string swapped;
    bool old_copy = false;
};

class SwappedCopySource : public CopySources, public ::testing::WithParamInterface<SwappedSource> {};

TEST_P(SwappedCopySource, IsNotCopied) {
    const SwappedSource& swap = GetParam();
    write_plain_site(swap.settings);
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    write(swap.file, "checked\n");
    // The secret takes the place of the file, or lies where the folder's link leads.
    test_support::TempFolder elsewhere;
    const bool file_swapped = swap.swapped == swap.file;
    const fs::path secret = file_swapped ? fs::path("secret.txt") : fs::path("outside") / fs::path(swap.file).lexically_relative(swap.swapped);
    const fs::path swapped_for = file_swapped ? elsewhere.write(secret, "TOKEN=secret\n") : elsewhere.path() / "outside";
    if (!file_swapped) elsewhere.write(secret, "TOKEN=secret\n");
    const fs::path site = fs::canonical(temp_.path() / "site");
    const fs::path swapped = site / swap.swapped;
    bool acted = false;
    test_seam::Installed racer([&](std::string_view point, const fs::path& source) {
        if (point != "copy source checked" || source.lexically_relative(site) != swap.file || acted) return;
        fs::rename(swapped, temp_.path() / "moved");
        fs::create_symlink(swapped_for, swapped);
        acted = true;
    });
    ImportOptions options;
    options.oldpublic = swap.old_copy;
    auto outcome = hugo::import_hugo(temp_.path() / "site", project().string(), options, HintLevel::Off, CivilDate{2026, 1, 1});
    ASSERT_TRUE(acted);
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(outcome));
    EXPECT_NE(std::get<Diagnostic>(outcome).message.find(" changed during the import: "), std::string::npos)
        << std::get<Diagnostic>(outcome).message;
    expect_nothing_holds("TOKEN=secret");
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedCopySource,
    ::testing::Values(SwappedSource{"OldPublicFile", "", "public/posts/a/index.html", "public/posts/a/index.html", true},
                      SwappedSource{"OldPublicFolder", "", "public/posts/a/index.html", "public/posts", true},
                      SwappedSource{"StaticFile", "", "static/robots.txt", "static/robots.txt"},
                      SwappedSource{"MountedFile", "[[module.mounts]]\nsource = \"extra\"\ntarget = \"static/extra\"\n",
                                    "extra/kept.txt", "extra/kept.txt"},
                      SwappedSource{"MountedFolder", "[[module.mounts]]\nsource = \"extra\"\ntarget = \"static/extra\"\n",
                                    "extra/deep/kept.txt", "extra/deep"}),
    test_support::named_by([](const SwappedSource& swap) { return swap.name; }));

// Names the file system holds never stop the import: a name of 250 bytes is copied from static/
// and from public/, and a name that isn't UTF-8 is named with its bytes escaped and left out.
TEST_F(CopySources, EveryNameLetsTheImportGoOn) {
    write_built_site();
    const std::string long_name = std::string(246, 'n') + ".txt";
    write(fs::path("static") / long_name, "static long\n");
    write(fs::path("public") / ("old-" + long_name.substr(4)), "old long\n");
    write("static/b\xff" "d.txt", "static bytes\n");
    write("public/c\xff" "d.txt", "old bytes\n");
    const std::string report = import_old_copy();
    EXPECT_EQ(test_support::read_all(project() / "content" / long_name), "static long\n");
    EXPECT_EQ(test_support::read_all(project() / "public" / long_name), "static long\n");
    EXPECT_EQ(test_support::read_all(project() / "oldpublic" / ("old-" + long_name.substr(4))), "old long\n");
    EXPECT_EQ(test_support::read_all(project() / "public" / ("old-" + long_name.substr(4))), "old long\n");
    for (const char* line : {"static/b\\xFFd.txt: a name that isn't UTF-8, which qel can't publish as it is",
                             "public/c\\xFFd.txt: a name that isn't UTF-8, which qel can't publish as it is"}) {
        EXPECT_NE(report.find(skipped_line(line)), std::string::npos) << line << "\n" << report;
    }
    expect_nothing_holds("static bytes");
    expect_nothing_holds("old bytes");
    EXPECT_NE(report.find("\nOld addresses: 2 of 3 work (every file in "), std::string::npos) << report;
    EXPECT_NE(report.find("  The old site is in oldpublic/, so 3 of 3 work now."), std::string::npos) << report;
}

// A public/ that is a link is read for the old addresses where it leads inside the Hugo site, and
// not at all where it leads out of it; either way the report says so, and the old copy copies
// nothing of it, as a link can lead to the site's settings as well as to a built site.
TEST_F(CopySources, OldPublicFolderThatIsALinkIsNeverCopied) {
    write_plain_site();
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    write("built/index.html", "<p>Home</p>");
    write("built/posts/a/index.html", "<p>Text.</p>");
    write("built/old.txt", "old\n");
    test_support::TempFolder elsewhere;
    elsewhere.write("www/index.html", "<p>Home</p>");
    elsewhere.write("www/old.txt", "old\n");
    const std::string not_copied = "--oldpublic: nothing copied, as the Hugo site's public/ is a link and qel copies only a folder itself: "
                                   "what it copies it publishes. Put the built site in public/ and import again\n";

    fs::create_directory_symlink("built", temp_.path() / "site/public");
    std::string report = import_old_copy();
    EXPECT_FALSE(fs::exists(project() / "oldpublic"));
    EXPECT_NE(report.find(not_copied), std::string::npos) << report;
    EXPECT_NE(report.find("\nOld addresses: 2 of 3 work (every file in "), std::string::npos) << report;
    EXPECT_EQ(report.find("oldpublic/"), std::string::npos) << report;

    fs::remove_all(project());
    fs::remove(temp_.path() / "site/public");
    fs::create_directory_symlink(elsewhere.path() / "www", temp_.path() / "site/public");
    report = import_old_copy();
    EXPECT_FALSE(fs::exists(project() / "oldpublic"));
    EXPECT_NE(report.find(not_copied), std::string::npos) << report;
    EXPECT_NE(report.find(skipped_line("public/: a link out of the Hugo site, which qel doesn't read: the old addresses are worked out "
                                       "from the content")),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(worked out from the content; "), std::string::npos) << report;
    EXPECT_EQ(report.find("oldpublic/"), std::string::npos) << report;
}

}  // namespace
}  // namespace qel
