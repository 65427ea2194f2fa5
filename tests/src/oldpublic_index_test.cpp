/*
 * Tests how the old site in oldpublic/ is listed and then scanned into page rows, and how the scan
 * uses and rewrites its cache in .qel/cache/oldpublic.tsv. The fixture writes files below a
 * temporary project's oldpublic folder. listing() walks it with build::list_oldpublic, and scan()
 * passes a fresh listing to oldpublic::scan_oldpublic, so every scan sees the files as they are on
 * disk at that moment. A cached row is reused only while the file's size and nanosecond
 * modification time are unchanged and the whole cache passes its checks. Other tests cover
 * symbolic links, settings reasons and copy detection.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "build_listing.h"
#include "oldpublic.h"
#include "paths.h"
#include "memory_limit.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A page of `words` words with a title and an optional published date.
std::string page(const std::string& title, int words, const std::string& published = "") {
    // The title goes in a title element and the optional date in a meta name="date" tag; each
    // counted word is appended to the body as " word".
    std::string html = "<html><head><title>" + title + "</title>";
    if (!published.empty()) html += R"(<meta name="date" content=")" + published + R"(">)";
    html += "</head><body>";
    for (int i = 0; i < words; ++i) html += " word";
    return html + "</body></html>";
}

class OldSite : public testing::Test {
protected:
    OldSite() {
        config.root = project.path();
        fs::create_directories(project.path() / "oldpublic");
    }

    void write(const std::string& path, const std::string& text) {
        const fs::path file = project.path() / "oldpublic" / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    std::vector<ListedFile> listing() {
        diags.quiet = true;
        const ProjectDotfiles dotfiles(fs::canonical(project.path()), {});
        return build::list_oldpublic(project.path(), {}, dotfiles, diags);
    }

    // Lists again on every call, so a file written, removed or retimed since the last scan is
    // seen.
    std::vector<OldPageRow> scan() { return oldpublic::scan_oldpublic(config, listing(), diags); }

    std::string cache_text() {
        // std::get throws std::bad_variant_access if read_file returned its other alternative,
        // which ends the test instead of comparing against empty text.
        auto bytes = paths::read_file(project.path() / ".qel" / "cache" / "oldpublic.tsv");
        return std::get<std::string>(bytes);
    }

    // The cache after a scan of a.html titled "Original", with the title changed to "Recorded":
    // the title a scan then gives tells whether it took the page from the cache.
    std::string recorded_cache() {
        write("a.html", page("Original", 30));
        scan();
        std::string text = cache_text();
        // "Original" is 8 bytes long, so the title is swapped in place for "Recorded", which is
        // also 8 bytes; no other field of the row moves.
        text.replace(text.find("Original"), 8, "Recorded");
        return text;
    }

    void set_mtime(const std::string& path, int seconds) {
        // The time is set relative to now, not to the time the file was written, so it differs
        // from the cached key.
        fs::last_write_time(project.path() / "oldpublic" / path,
                            fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    }

    test_support::TempFolder project;
    Config config;
    Diagnostics diags;
};

// Gives "" for a row with no reason and "(no row)" when no row has the path, so a missing row can
// never pass for an accepted page.
std::string reason_of(const std::vector<OldPageRow>& rows, const std::string& path) {
    for (const OldPageRow& row : rows) {
        if (row.path == path) return row.reason.value_or("");
    }
    return "(no row)";
}

// Each folder's names are sorted by bytes and walked depth first: "blog" sorts before
// "blog-x.html" because it is a prefix of it, so blog/a.HTM and blog/index.html come first. The
// scan keeps only pages, so style.css gets no row. The upper-case .HTM still counts as a page, and
// an index.html becomes its folder's URL.
TEST_F(OldSite, ListsFilesDepthFirstInByteOrderAndIndexesOnlyPages) {
    write("index.html", page("Home", 30));
    write("blog/index.html", page("Blog", 30));
    write("blog/a.HTM", page("A", 30));
    write("blog-x.html", page("X", 30));
    write("blogindex.html", page("Y", 30));
    write("style.css", "p{}");
    std::vector<std::string> paths;
    for (const ListedFile& file : listing()) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"blog/a.HTM", "blog/index.html", "blog-x.html", "blogindex.html",
                                               "index.html", "style.css"}));
    std::vector<std::string> urls;
    for (const OldPageRow& row : scan()) urls.push_back(row.url);
    EXPECT_EQ(urls, (std::vector<std::string>{"/blog/a.HTM", "/blog/", "/blog-x.html", "/blogindex.html", "/"}));
}

TEST_F(OldSite, CacheFileLayout) {
    // The tab inside the title must not split the row, and the expected line shows it stored as a
    // space.
    write("a.html", page("Tab\there", 25, "2014-03-02"));
    write("b.html", "<title>Redirect</title><meta http-equiv=refresh content=0>");
    scan();
    const std::string text = cache_text();
    ASSERT_TRUE(text.starts_with("# qel 0.1.43 old pages\n"));
    // The header is 23 bytes, so substr(23) starts at the first row.
    EXPECT_EQ(std::string(oldpublic::CACHE_HEADER).size(), 23U);
    std::vector<std::string> lines;
    std::istringstream in(text.substr(23));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2U);
    struct stat info {};
    ::stat((project.path() / "oldpublic" / "a.html").c_str(), &info);
    // The key is the size, then the modification time in nanoseconds: seconds times 1000000000
    // plus the nanosecond part.
    const std::string key = std::to_string(info.st_size) + "\t" +
                            std::to_string(static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec);
    // The row's fields are the path, size, time, title, published date, an empty field, the word
    // count (25) and an empty reason.
    EXPECT_EQ(lines[0], "a.html\t" + key + "\tTab here\t2014-03-02\t\t25\t");
    // A reason read from the page, here redirect, is stored in the row, unlike the settings
    // reasons in SettingsReasons.
    EXPECT_TRUE(lines[1].ends_with("\tRedirect\t\t\t1\tredirect")) << lines[1];
}

TEST_F(OldSite, UnchangedPagesAreTakenFromTheCache) {
    const std::string text = recorded_cache();
    // The cache is written back with the changed title, so "Recorded" proves the row came from the
    // cache and "Original" proves the page was read again.
    std::ofstream(project.path() / ".qel" / "cache" / "oldpublic.tsv", std::ios::binary) << text;
    EXPECT_EQ(scan().at(0).title, "Recorded");
    set_mtime("a.html", 100);
    EXPECT_EQ(scan().at(0).title, "Original");
}

TEST_F(OldSite, CacheWithAnotherHeaderOrBadLinesIsNotUsed) {
    const std::string text = recorded_cache();
    const fs::path cache = project.path() / ".qel" / "cache" / "oldpublic.tsv";
    // Only the header text is changed; the rows are kept, yet the whole cache is dropped.
    std::ofstream(cache, std::ios::binary) << "# qel 0.1.36 old pages\n" << text.substr(23);
    EXPECT_EQ(scan().at(0).title, "Original");
    // The last row gets one field too many, which is enough to drop the cache.
    std::ofstream(cache, std::ios::binary) << text.substr(0, text.size() - 1) << "\textra\n";
    EXPECT_EQ(scan().at(0).title, "Original");
}

// Only a cache that is UTF-8 text throughout is used, also where its lines name no old file, and
// long lines that are passed over are checked across the blocks they are read in.
TEST_F(OldSite, CacheIsUsedOnlyWhenAllOfItIsText) {
    const std::string text = recorded_cache();
    // Its first euro sign is cut by the end of the first 64 KiB block.
    const std::string passed = "gone.html\t1\t2\t";
    // The sizes add up to 65535 bytes: text, then passed, then the x's. The first euro sign
    // therefore starts at byte 65535, so its first byte ends the first 65536-byte block and its
    // other two bytes begin the next.
    const std::string long_line =
        passed + std::string(65535 - text.size() - passed.size(), 'x') + "\u20ac\u20ac" + std::string(70000, 'x');
    // 300000 bytes spans several 64 KiB blocks in a single line with no tabs at all.
    const std::string long_name(300000, 'x');
    // Each case pairs an added line with a broken copy of it. The valid line keeps "Recorded",
    // even though it names no old file or is too long to be a row. The broken line, with a lone or
    // cut-short multibyte sequence or a 0xFF byte, makes the scan read a.html again.
    const std::pair<std::string, std::string> cases[] = {
        {"\u00e4lt.html\t1\t2\tOld\t\t\t30\t\n", "Recorded"},
        {"\xC3lt.html\t1\t2\tOld\t\t\t30\t\n", "Original"},
        {long_line + "\n", "Recorded"},
        {long_line + "\xE2\x82\n", "Original"},
        {long_name + "\u00e4\n", "Recorded"},
        {long_name + "\xE2\x82", "Original"},
        {"a.html\t1\t2\tBad \xFF\t\t\t30\t\n", "Original"},
    };
    const fs::path cache = project.path() / ".qel" / "cache" / "oldpublic.tsv";
    for (const auto& [added, title] : cases) {
        // The ofstream truncates, so each case starts from the recorded cache plus one added line.
        std::ofstream(cache, std::ios::binary) << text << added;
        EXPECT_EQ(scan().at(0).title, title) << added.substr(0, 40);
    }
}

// A cache far larger than the old site is read a line at a time: here, one that can't be held at
// all beside a site of one page is still used.
TEST_F(OldSite, CacheLargerThanMemoryIsStillUsed) {
    const std::string text = recorded_cache();
    const fs::path cache = project.path() / ".qel" / "cache" / "oldpublic.tsv";
    // The unfinished gone.html row is padded with zero bytes by resize_file, up to 256 MiB, making
    // one huge line.
    std::ofstream(cache, std::ios::binary) << text << "gone.html\t1\t2\t";
    constexpr std::uintmax_t CACHE_BYTES = 256 * 1024 * 1024;
    fs::resize_file(cache, CACHE_BYTES);  // a line of zero bytes, which are UTF-8 text too
    const std::vector<ListedFile> files = listing();
    // The limit of 96 MiB is far below the 256 MiB cache. The listing is made before the limit is
    // set, and the limit is lifted right after the scan, so only scan_oldpublic runs under it.
    std::optional<test_support::MemoryLimit> tight(96 * 1024 * 1024);
    ASSERT_TRUE(tight->set());
    const std::vector<OldPageRow> rows = oldpublic::scan_oldpublic(config, files, diags);
    tight.reset();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].title, "Recorded");
}

// The listing found a page; by the time it is read, a link to a secret stands there.
TEST_F(OldSite, PageSwappedForALinkIsNotRead) {
    write("a.html", page("Public", 30));
    std::ofstream(project.path() / ".env") << page("TOKEN=secret", 30);
    // The listing still records a regular file. The swap for a link to the project's .env happens
    // after it, so the scan itself must notice the change and give no row. The .env text must not
    // end up in the cache either.
    const std::vector<ListedFile> files = listing();
    fs::remove(project.path() / "oldpublic" / "a.html");
    fs::create_symlink("../.env", project.path() / "oldpublic" / "a.html");
    EXPECT_TRUE(oldpublic::scan_oldpublic(config, files, diags).empty());
    EXPECT_EQ(cache_text().find("TOKEN"), std::string::npos);
}

TEST_F(OldSite, DeletedPageLeavesTheCache) {
    write("a.html", page("A", 30));
    write("b.html", page("B", 30));
    scan();
    fs::remove(project.path() / "oldpublic" / "a.html");
    // The rewritten cache holds only the files of the latest listing, so the row of the removed
    // a.html is gone.
    scan();
    EXPECT_EQ(cache_text().find("a.html"), std::string::npos);
    EXPECT_NE(cache_text().find("b.html"), std::string::npos);
}

TEST_F(OldSite, SettingsReasons) {
    write("short.html", page("Short", 19));
    write("exact.html", page("Exact", 20));
    write("blog/index.html", page("Blog", 30));
    write("blog/feed/index.html", page("Feed page", 30));
    write("news/index.html", page("News", 30));
    write("news/index.xml", "<rss/>");
    write("drafts/x.html", page("Draft", 30));
    write("keep/redirect.html", "<title>Kept</title><meta http-equiv=refresh content=0>" + std::string(200, ' '));
    write("keep/short.html", page("Kept short", 3));
    config.oldpublic_exclude = {"drafts/**", "keep/*"};
    config.oldpublic_include = {"keep/redirect.html"};
    const auto rows = scan();
    EXPECT_EQ(reason_of(rows, "short.html"), "fewer than 20 words, [oldpublic] min-words");
    EXPECT_EQ(reason_of(rows, "exact.html"), "");
    EXPECT_EQ(reason_of(rows, "blog/index.html"), "list page, it has a feed");
    EXPECT_EQ(reason_of(rows, "blog/feed/index.html"), "");
    EXPECT_EQ(reason_of(rows, "news/index.html"), "list page, it has a feed");
    EXPECT_EQ(reason_of(rows, "drafts/x.html"), "[oldpublic] exclude");
    EXPECT_EQ(reason_of(rows, "keep/redirect.html"), "");
    // An exclude pattern never replaces a reason found before it.
    EXPECT_EQ(reason_of(rows, "keep/short.html"), "fewer than 20 words, [oldpublic] min-words");

    // A minimum of zero turns the word check off.
    config.oldpublic_min_words = 0;
    EXPECT_EQ(reason_of(scan(), "short.html"), "");
    // Settings reasons are not kept in the cache.
    EXPECT_EQ(cache_text().find("min-words"), std::string::npos);
}

// Pages with the same title and date are copies, and the shorter address wins: /post.html over
// /2014/03/02/post/. The 300-word undated page also counts as a copy of the dated one with its
// title. Pages with empty titles are never copies of each other.
TEST_F(OldSite, Copies) {
    write("2014/03/02/post/index.html", page("Post", 30, "2014-03-02"));
    write("post.html", page("Post", 30, "2014-03-02"));
    write("longer-name.html", page("Undated", 300));
    write("u.html", page("Undated", 300, "2015-01-01"));
    write("x1.html", page("", 30));
    write("x2.html", page("", 30));
    const auto rows = scan();
    EXPECT_EQ(reason_of(rows, "2014/03/02/post/index.html"), "copy of /post.html");
    EXPECT_EQ(reason_of(rows, "post.html"), "");
    EXPECT_EQ(reason_of(rows, "longer-name.html"), "copy of /u.html");
    EXPECT_EQ(reason_of(rows, "u.html"), "");
    EXPECT_EQ(reason_of(rows, "x1.html"), "");
    EXPECT_EQ(reason_of(rows, "x2.html"), "");
}

TEST_F(OldSite, CopyPairsTakeTheFirstKeyWithAnotherWinner) {
    auto row = [](std::string url, std::string title, std::uint64_t words) {
        OldPageRow made;
        made.url = std::move(url);
        made.title = std::move(title);
        made.words = words;
        return made;
    };
    // Rows 0 and 2 share the identity /f1. Row 1 has an empty title, so it gets no title key.
    std::vector<OldPageRow> rows{row("/bb", "T", 5), row("/a", "", 1), row("/aa", "T", 5)};
    rows[0].published = CivilDate{2014, 3, 2};
    const std::vector<std::string> identities{"/f1", "/f2", "/f1"};
    // /bb is the same file as /aa, which wins by byte order; /a has no title key.
    EXPECT_EQ(oldpublic::copy_pairs(rows, identities), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}}));
    rows[2].reason = "redirect";
    // Once the would-be winner has a reason of its own, no pair is made, so no row is marked as a
    // copy of an excluded page.
    EXPECT_TRUE(oldpublic::copy_pairs(rows, identities).empty());
}

TEST_F(OldSite, LinksInsideTheProjectAreFollowed) {
    fs::create_directories(project.path() / "oldsite");
    std::ofstream(project.path() / "oldsite" / "about.html") << page("About", 30);
    fs::create_symlink(project.path() / "oldsite" / "about.html", project.path() / "oldpublic" / "about.html");
    write("real.html", page("About", 30));
    // A link whose target is inside the project is followed. The listed path and file are those of
    // the link under oldpublic, while the size is the target's.
    const auto files = listing();
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(files[0].path, "about.html");
    EXPECT_EQ(files[0].file, project.path() / "oldpublic" / "about.html");
    EXPECT_EQ(files[0].size, fs::file_size(project.path() / "oldsite" / "about.html"));
    EXPECT_EQ(diags.error_count, 0U);
}

TEST_F(OldSite, LinkAndTargetInsideTheOldSiteAreCopies) {
    write("a/page.html", page("Same", 30, "2014-01-01"));
    fs::create_symlink("a/page.html", project.path() / "oldpublic" / "z.html");
    write("b.html", page("Other", 30, "2014-01-01"));
    const auto rows = scan();
    // The shorter address wins.
    EXPECT_EQ(reason_of(rows, "a/page.html"), "copy of /z.html");
    EXPECT_EQ(reason_of(rows, "z.html"), "");
}

TEST_F(OldSite, LinksOutOfTheProjectOrNowhereAreReported) {
    test_support::TempFolder outside;
    std::ofstream(outside.path() / "secret.html") << "key";
    fs::create_symlink(outside.path() / "secret.html", project.path() / "oldpublic" / "out.html");
    fs::create_symlink(project.path() / "missing", project.path() / "oldpublic" / "dangling.html");
    // Neither link is listed, and each gives its own error.
    EXPECT_TRUE(listing().empty());
    EXPECT_EQ(diags.error_count, 2U);
    ASSERT_EQ(diags.errors.size(), 2U);
    EXPECT_NE(diags.errors[0].find("error[qel2005 unreadable]: symbolic link points outside the project or nowhere; "
                                   "it is not published\n  Copy the file into the project instead. See: qel help security"),
              std::string::npos)
        << diags.errors[0];
}

TEST_F(OldSite, LinksToTheProjectsDotfilesAreReported) {
    std::ofstream(project.path() / ".env") << "TOKEN=secret";
    fs::create_directories(project.path() / ".git");
    fs::create_symlink("../.env", project.path() / "oldpublic" / "env.txt");
    fs::create_directory_symlink("../.git", project.path() / "oldpublic" / "git");
    write(".well-known/security.txt", "Contact: me");
    fs::create_symlink(".well-known/security.txt", project.path() / "oldpublic" / "security.txt");
    std::vector<std::string> listed;
    for (const ListedFile& file : listing()) listed.push_back(file.path);
    // The dotfile .well-known lies inside oldpublic, not in the project root, so it and the link
    // to it are listed. '.' sorts before 's', which puts it first.
    EXPECT_EQ(listed, (std::vector<std::string>{".well-known/security.txt", "security.txt"}));
    ASSERT_EQ(diags.errors.size(), 2U);
    EXPECT_NE(diags.errors[0].find("error[qel2005 unreadable]: symbolic link points to '.env', a dotfile of the project"),
              std::string::npos)
        << diags.errors[0];
    EXPECT_NE(diags.errors[1].find("symbolic link points to '.git', a dotfile"), std::string::npos) << diags.errors[1];
}

TEST_F(OldSite, OldpublicLinkedOutOfTheProjectListsNothing) {
    test_support::TempFolder outside;
    std::ofstream(outside.path() / "secret.html") << "key";
    fs::remove(project.path() / "oldpublic");
    fs::create_directory_symlink(outside.path(), project.path() / "oldpublic");
    // A linked-out oldpublic folder is refused as a whole, with a single error.
    EXPECT_TRUE(listing().empty());
    EXPECT_EQ(diags.error_count, 1U);
}

// Walk trace: a/up leads to oldpublic, a/tob leads to b, and b/toa leads back to a, which is still
// being walked. The links are skipped whenever their target is already on the path from the root.
// Under b, the folder a is new again, so b/toa/page.html is listed. The link root reaches
// qel.toml, but not oldpublic below it.
TEST_F(OldSite, LinkCyclesEnd) {
    write("a/page.html", "x");
    fs::create_directory_symlink(project.path() / "oldpublic", project.path() / "oldpublic" / "a" / "up");
    fs::create_directory_symlink(project.path() / "oldpublic" / "b", project.path() / "oldpublic" / "a" / "tob");
    fs::create_directories(project.path() / "oldpublic" / "b");
    fs::create_directory_symlink(project.path() / "oldpublic" / "a", project.path() / "oldpublic" / "b" / "toa");
    fs::create_directory_symlink(project.path(), project.path() / "oldpublic" / "root");
    std::ofstream(project.path() / "qel.toml") << "";
    std::vector<std::string> paths;
    for (const ListedFile& file : listing()) paths.push_back(file.path);
    // A folder is never walked again below itself, whichever way the walk came to it.
    EXPECT_EQ(paths, (std::vector<std::string>{"a/page.html", "b/toa/page.html", "root/qel.toml"}));
    EXPECT_EQ(diags.error_count, 0U);
}

TEST_F(OldSite, PipesAreNotListed) {
    // The named pipe is left out, and listing it does not block; only a.html is listed.
    write("a.html", "x");
    ::mkfifo((project.path() / "oldpublic" / "pipe.html").c_str(), 0600);
    EXPECT_EQ(listing().size(), 1U);
}

}  // namespace
}  // namespace qel
