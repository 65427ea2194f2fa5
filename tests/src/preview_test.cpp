// The preview's pure parts: option values, request paths, content types, the reload script, the
// change fingerprint of the project tree and the choice of the first page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "preview.h"
#include "progress.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

TEST(PreviewPort, Table) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> port;
    };
    // A leading "+" and leading zeros are accepted. A sign alone, "-", "++", trailing letters and
    // anything above 65535, however long, give no port.
    for (const Case& c : {Case{"8888", 8888}, Case{"+80", 80}, Case{"0", 0}, Case{"65535", 65535}, Case{"0009000", 9000},
                          Case{"-1", std::nullopt}, Case{"70000", std::nullopt}, Case{"65536", std::nullopt},
                          Case{"", std::nullopt}, Case{"x", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt},
                          Case{"80x", std::nullopt}, Case{"++80", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
        EXPECT_EQ(preview::parse_port(c.text), c.port) << c.text;
    }
}

TEST(PreviewBindAddress, Table) {
    struct Case {
        std::string text;
        bool valid;
        bool loopback;
        std::string shown;
    };
    // Only numeric IPv4 or IPv6 literals are accepted: no names, brackets, ports, zones,
    // leading-zero octets, short forms or spaces. Any 127.x.x.x and ::1 count as loopback, the
    // IPv4-mapped form does not, and IPv6 is shown compressed.
    for (const Case& c : {Case{"127.0.0.1", true, true, "127.0.0.1"}, Case{"127.1.2.3", true, true, "127.1.2.3"},
                          Case{"::1", true, true, "::1"}, Case{"0:0:0:0:0:0:0:1", true, true, "::1"},
                          Case{"0.0.0.0", true, false, "0.0.0.0"}, Case{"::", true, false, "::"},
                          Case{"::ffff:127.0.0.1", true, false, "::ffff:127.0.0.1"},
                          Case{"192.168.1.20", true, false, "192.168.1.20"}, Case{"localhost", false, false, ""},
                          Case{"[::1]", false, false, ""}, Case{"127.0.0.1:80", false, false, ""},
                          Case{"fe80::1%eth0", false, false, ""}, Case{"01.2.3.4", false, false, ""},
                          Case{"1.2.3", false, false, ""}, Case{"256.1.1.1", false, false, ""}, Case{"", false, false, ""},
                          Case{"1.2.3.4 ", false, false, ""}}) {
        auto bind = preview::parse_bind_address(c.text);
        ASSERT_EQ(bind.has_value(), c.valid) << c.text;
        if (!bind) continue;
        EXPECT_EQ(bind->loopback, c.loopback) << c.text;
        EXPECT_EQ(bind->text, c.shown) << c.text;
    }
}

TEST(PreviewPercentDecode, Table) {
    struct Case {
        std::string path;
        std::optional<std::string> decoded;
    };
    // "+" is kept as is, and "%2e%2e" really becomes "..", so dot checks must run after decoding.
    // Non-hex or cut-off escapes fail, and so do bytes that don't form UTF-8, such as a lone %FF
    // or %C3.
    for (const Case& c : {Case{"/a%20b/", "/a b/"}, Case{"/%2e%2e/secret", "/../secret"}, Case{"/a+b", "/a+b"},
                          Case{"/%C3%A9", "/\u00e9"}, Case{"/%3cx%3E", "/<x>"}, Case{"/%ZZ", std::nullopt},
                          Case{"/a%", std::nullopt}, Case{"/a%4", std::nullopt}, Case{"/%+5", std::nullopt},
                          Case{"/%FF", std::nullopt}, Case{"/%C3", std::nullopt}}) {
        EXPECT_EQ(preview::percent_decode(c.path), c.decoded) << c.path;
    }
}

TEST(PreviewHiddenSegment, Table) {
    // Any segment that starts with a dot is hidden, .well-known included, even without a leading
    // slash. Dots inside a name and empty segments are not.
    for (std::string_view hidden : {"/../secret", "/.git/config", "/a/./b", "/.well-known/x", "/a/..", ".x"}) {
        EXPECT_TRUE(preview::has_hidden_segment(hidden)) << hidden;
    }
    for (std::string_view shown : {"/", "/a/b.c/", "//a", "/a.b", "/a/b..c", ""}) {
        EXPECT_FALSE(preview::has_hidden_segment(shown)) << shown;
    }
}

TEST(PreviewContentType, Table) {
    struct Case {
        std::string name;
        std::string type;
    };
    // The type comes from the last extension, in any letter case. A name with no extension, a name
    // that starts with a dot, an unknown extension such as "gz", or a non-ASCII one gives
    // application/octet-stream.
    for (const Case& c : {Case{"index.html", "text/html; charset=utf-8"}, Case{"a.HTM", "text/html; charset=utf-8"},
                          Case{"PHOTO.JPG", "image/jpeg"}, Case{"s.css", "text/css; charset=utf-8"},
                          Case{"app.mjs", "text/javascript; charset=utf-8"}, Case{"f.woff2", "font/woff2"},
                          Case{"x.rs", "text/plain; charset=utf-8"}, Case{"feed.xml", "application/xml; charset=utf-8"},
                          Case{"a.tar.gz", "application/octet-stream"}, Case{".htaccess", "application/octet-stream"},
                          Case{"README", "application/octet-stream"}, Case{"a.\xff", "application/octet-stream"},
                          Case{"a.b.svg", "image/svg+xml"}, Case{"clip.MP3", "audio/mpeg"}}) {
        EXPECT_EQ(preview::content_type(fs::path("/site") / c.name), c.type) << c.name;
    }
}

TEST(PreviewReloadScript, GoesBeforeTheLastBodyEndBytesKept) {
    const std::string script(preview::RELOAD_SCRIPT);
    // These sizes are fixed because the server tests read exactly EVENTS_HEAD.size() bytes off a
    // stream.
    EXPECT_EQ(script.size(), 89u);
    EXPECT_EQ(preview::EVENTS_HEAD.size(), 101u);
    EXPECT_EQ(preview::inject_reload_script("<body>a</body>b</body>c"), "<body>a</body>b" + script + "\n</body>c");
    EXPECT_EQ(preview::inject_reload_script("<p>no end"), "<p>no end" + script + "\n");
    // The tag search is case-sensitive: "</BODY>" is not found, so the script goes at the end, as
    // with no tag.
    EXPECT_EQ(preview::inject_reload_script("<BODY></BODY>"), "<BODY></BODY>" + script + "\n");
    // Latin-1 pages keep their bytes.
    EXPECT_EQ(preview::inject_reload_script("caf\xe9</body>"), "caf\xe9" + script + "\n</body>");
}

TEST(PreviewHost, OnlyThisComputerByName) {
    for (std::string_view host : {"localhost", "localhost:8888", "LocalHost:1", "127.0.0.1", "127.0.0.1:9000", "[::1]",
                                  "[::1]:8888", "localhost:"}) {
        EXPECT_TRUE(preview::is_local_host(host)) << host;
    }
    for (std::string_view host : {"evil.example", "evil.example:8888", "localhost.evil.example", "127.0.0.2", "[::2]",
                                  "", "localhost:x", "[::1", "localhost:+1", "127.0.0.1.nip.io"}) {
        EXPECT_FALSE(preview::is_local_host(host)) << host;
    }
}

TEST(PreviewRedirect, LocationStartsWithOneSlash) {
    EXPECT_EQ(preview::redirect_location("/about"), "/about/");
    // Leading slashes collapse to one and a slash is added at the end. A backslash is encoded as
    // %5C so the Location can't begin with a slash and a backslash.
    EXPECT_EQ(preview::redirect_location("//evil.example/x"), "/evil.example/x/");
    EXPECT_EQ(preview::redirect_location("about"), "/about/");
    EXPECT_EQ(preview::redirect_location("/\\evil.example"), "/%5Cevil.example/");
}

TEST(PreviewLimits, Defaults) {
    preview::ServerLimits limits;
    EXPECT_EQ(limits.idle, std::chrono::seconds(10));
    EXPECT_EQ(limits.request, std::chrono::seconds(30));
    EXPECT_EQ(limits.keepalive, std::chrono::seconds(15));
    EXPECT_EQ(limits.max_line, 8192u);
    EXPECT_EQ(limits.max_header_lines, 100u);
    EXPECT_EQ(limits.max_connections, 256u);
}

// ---- The change fingerprint ----

class Fingerprint : public testing::Test {
protected:
    // Every test starts with a single qel.toml whose time is fixed at 1,000,000,000 s and 5 ns, so
    // the fingerprint is the same on each run.
    Fingerprint() { set_time(folder_.write("qel.toml", "x"), 1'000'000'000, 5); }

    static void set_time(const fs::path& path, time_t seconds, long nanoseconds = 0) {
        timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        // AT_SYMLINK_NOFOLLOW sets the time of a link itself rather than of its target.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    std::uint64_t now() const { return preview::project_fingerprint(folder_.path()); }

    TempFolder folder_;
};

TEST_F(Fingerprint, OnlySettingsGiveTheFnvOfPathSizeAndTime) {
    std::uint64_t expected = preview::FNV_OFFSET_BASIS;
    // The 64-bit FNV-1a step: XOR in the value, then multiply by the FNV prime, wrapping mod 2^64.
    auto mix = [&expected](std::uint64_t value) { expected = (expected ^ value) * 0x100000001b3u; };
    // Each byte of the full path is mixed, then the size of 1 byte, then the time in nanoseconds:
    // 1,000,000,000 s × 10^9 + 5 = 1,000,000,000,000,000,005.
    for (unsigned char byte : (folder_.path() / "qel.toml").string()) mix(byte);
    mix(1);
    mix(1'000'000'000'000'000'005u);
    EXPECT_EQ(now(), expected);
}

TEST_F(Fingerprint, TouchRenameAndNewFilesChangeIt) {
    fs::path page = folder_.write("content/a.md", "text");
    set_time(page, 2'000'000'000);
    // The folder's time is fixed too, so the first two readings can only differ if something in
    // the hash depends on the call itself.
    set_time(folder_.path() / "content", 2'000'000'000);
    const std::uint64_t before = now();
    EXPECT_EQ(now(), before);
    set_time(page, 2'000'000'000, 1);
    const std::uint64_t touched = now();
    EXPECT_NE(touched, before);
    fs::rename(page, folder_.path() / "content/b.md");
    // The folder's time is reset after the rename, so only the changed path bytes can move the
    // value.
    set_time(folder_.path() / "content", 2'000'000'000);
    const std::uint64_t renamed = now();
    EXPECT_NE(renamed, touched);
    // A "public" folder below the top level still counts; only the top-level one is left out.
    folder_.write("content/public/x.css", "");
    EXPECT_NE(now(), renamed);
}

TEST_F(Fingerprint, TopLevelStateOutputAndGitAreLeftOut) {
    for (std::string_view name : {".qel", ".git", "public"}) fs::create_directories(folder_.path() / name);
    const std::uint64_t before = now();
    // Writing inside these folders changes their own times too, so an unchanged value shows the
    // folders themselves are skipped, not just their contents.
    folder_.write(".qel/cache/preview/index.html", "x");
    folder_.write(".git/HEAD", "x");
    folder_.write("public/index.html", "x");
    EXPECT_EQ(now(), before);
}

TEST_F(Fingerprint, LinkedFolderCountsOnlyItself) {
    TempFolder elsewhere;
    fs::create_directory_symlink(elsewhere.path(), folder_.path() / "linked");
    const std::uint64_t before = now();
    // The link counts, but its target's contents are not followed.
    elsewhere.write("inside.md", "x");
    EXPECT_EQ(now(), before);
}

TEST_F(Fingerprint, TimesBefore1970CountAsZero) {
    fs::path page = folder_.write("a.md", "x");
    // Times before 1970 are clamped to zero, so -86400 hashes like 0, while 1 differs.
    set_time(page, -86400);
    const std::uint64_t early = now();
    set_time(page, 0);
    EXPECT_EQ(now(), early);
    set_time(page, 1);
    EXPECT_NE(now(), early);
}

TEST_F(Fingerprint, UnreadableFolderCountsOnlyItself) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads every folder";
    fs::path closed = folder_.path() / "closed";
    fs::path inner = folder_.write("closed/a.md", "x");
    set_time(closed, 2'000'000'000);
    fs::permissions(closed, fs::perms::none);
    const std::uint64_t before = now();
    // The file's time is changed while the folder is open, then the folder is closed again. An
    // unchanged value shows closed folders aren't read. Permissions are restored at the end so the
    // folder can be removed.
    fs::permissions(closed, fs::perms::owner_all);
    set_time(inner, 1);
    fs::permissions(closed, fs::perms::none);
    EXPECT_EQ(now(), before);
    fs::permissions(closed, fs::perms::owner_all);
    EXPECT_NE(now(), before);
}

// ---- The first page to show ----

class FirstPage : public testing::Test {
protected:
    PageRecord& page(const std::string& url, std::chrono::seconds age, bool main_version = true) {
        // "/b/" becomes the source "b/index.md" and "/" becomes "index.md". The file's time is set
        // to `age` before now.
        std::string source = url.substr(1) + "index.md";
        fs::path file = folder_.write("content/" + source, "x");
        auto when = std::chrono::system_clock::now() - age;
        timespec time{std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count(), 0};
        timespec times[2] = {time, time};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
        PageRecord& record = pages_.emplace_back();
        record.url = url;
        record.source = source;
        record.file = file;
        record.main_version = main_version;
        return record;
    }
    std::string chosen() const { return main::recently_saved_page(folder_.path(), pages_); }

    TempFolder folder_;
    std::vector<PageRecord> pages_;
};

TEST_F(FirstPage, NothingRecentIsTheFrontPage) {
    // Both pages are older than an hour.
    page("/", std::chrono::hours(2));
    page("/old/", std::chrono::seconds(3700));
    EXPECT_EQ(chosen(), "/");
}

TEST_F(FirstPage, TheLatestOfAFewRecentPages) {
    page("/a/", std::chrono::minutes(30));
    page("/b/", std::chrono::minutes(5));
    page("/c/", std::chrono::minutes(50));
    // The newest page is not a main version and is passed over, so the latest main page, /b/, is
    // chosen.
    page("/b/fi/", std::chrono::seconds(1), false);
    EXPECT_EQ(chosen(), "/b/");
}

TEST_F(FirstPage, SixRecentPagesOrOnlyStarterPagesGiveTheFrontPage) {
    // Six pages saved in the last minute give the front page. With five, a page is chosen. Once
    // all five are listed as starter pages in the progress file, the front page comes back.
    for (std::string name : {"a", "b", "c", "d", "e", "f"}) page("/" + name + "/", std::chrono::minutes(1));
    EXPECT_EQ(chosen(), "/");
    pages_.pop_back();
    EXPECT_NE(chosen(), "/");
    for (const PageRecord& record : pages_) progress::append_line(folder_.path(), "starter-pages", record.source);
    EXPECT_EQ(chosen(), "/");
}

TEST_F(FirstPage, UnreadablePageFileIsSkipped) {
    page("/a/", std::chrono::minutes(2));
    // The newer record points to a file that doesn't exist and is skipped, leaving /a/.
    page("/b/", std::chrono::minutes(1)).file = folder_.path() / "gone.md";
    EXPECT_EQ(chosen(), "/a/");
}

}  // namespace
}  // namespace qel
