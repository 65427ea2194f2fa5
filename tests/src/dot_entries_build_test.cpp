// `qel build` and the dot-entries of public/: what it published leaves once nothing publishes it,
// however that came about; what it never wrote, such as a deploy checkout's .git, always stays.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "dot_record.h"
#include "program_run.h"
#include "temp_folder.h"
#include "test_names.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

constexpr std::string_view SETTINGS = "title = \"Test\"\ndotfiles = [\".well-known\", \".htaccess\"]\n";
constexpr std::string_view PAGE = "+++\ntitle = \"Page\"\n+++\nHello.\n";
constexpr std::string_view DRAFT = "+++\ntitle = \"Page\"\ndraft = true\n+++\nHello.\n";

class DotEntriesBuild : public testing::Test {
protected:
    void SetUp() override {
        project_.write_minimal_site();
        write("qel.toml", SETTINGS);
        write("content/index.md", PAGE);
        write("content/a/index.md", PAGE);
        // public/ as a gh-pages checkout, and a worktree's .git file.
        write("public/.git/HEAD", "ref: refs/heads/gh-pages\n");
        write("public/blog/.git", "gitdir: ../../.git/worktrees/blog\n");
    }

    void write(const fs::path& relative, std::string_view text) { project_.write(relative, text); }
    std::string read(const fs::path& relative) { return test_support::read_all(project_.path() / relative); }
    bool exists(const fs::path& relative) { return fs::exists(fs::symlink_status(project_.path() / relative)); }

    // A build that succeeds; its summary, after the status line.
    std::string build(std::vector<std::string> more = {}) {
        std::vector<std::string> words{"build", "--hints=off"};
        words.insert(words.end(), more.begin(), more.end());
        Outcome run = test_support::run_program(words, project_.path(), captures_.path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return run.out.substr(run.out.find('\n') + 1);
    }

    void expect_deploy_checkout_kept() {
        EXPECT_EQ(read("public/.git/HEAD"), "ref: refs/heads/gh-pages\n");
        EXPECT_EQ(read("public/blog/.git"), "gitdir: ../../.git/worktrees/blog\n");
    }

    test_support::TempFolder project_;
    test_support::TempFolder captures_;
};

enum class Trigger { SourceDeleted, NameUnlisted, PageDrafted };

// A published dot-entry, what stops publishing it, and what the build then says.
struct StopCase {
    const char* name;
    std::string source;  // below content/
    Trigger trigger;
    std::string drafted;  // the page whose folder holds it
    std::vector<std::string> summary_lines;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class PublishedDotEntry : public DotEntriesBuild, public testing::WithParamInterface<StopCase> {};

TEST_P(PublishedDotEntry, LeavesPublicOnceNothingPublishesIt) {
    const StopCase& c = GetParam();
    write("content" / fs::path(c.source), "published\n");
    build();
    ASSERT_EQ(read("public" / fs::path(c.source)), "published\n");
    switch (c.trigger) {
        case Trigger::SourceDeleted: fs::remove(project_.path() / "content" / c.source); break;
        case Trigger::NameUnlisted: write("qel.toml", "title = \"Test\"\ndotfiles = []\n"); break;
        case Trigger::PageDrafted: write("content" / fs::path(c.drafted), DRAFT); break;
    }
    const std::string summary = build();
    for (const std::string& line : c.summary_lines) EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
    EXPECT_FALSE(exists("public" / fs::path(c.source))) << summary;
    // The dot-folder it was in is gone with it, and so is the record of it.
    EXPECT_FALSE(exists("public/.well-known"));
    EXPECT_FALSE(exists(".qel/dot-entries.tsv"));
    expect_deploy_checkout_kept();
    EXPECT_TRUE(build().starts_with("No changes. ("));
}

const std::string ONE_REMOVED = "  Output      0 written, 2 unchanged, 1 removed\n";
const std::string PAGE_REMOVED_TOO = "  Output      0 written, 1 unchanged, 2 removed\n";
const std::string DRAFT_SKIPPED = "  Pages       1, 1 draft skipped (and 1 file in its folder)\n";
const std::string NOT_PUBLISHED = "warning[qel2020 dotfile]: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, PublishedDotEntry,
    testing::Values(
        StopCase{".well-known/security.txt, source deleted", ".well-known/security.txt", Trigger::SourceDeleted, "", {ONE_REMOVED}},
        StopCase{".well-known/security.txt, name unlisted", ".well-known/security.txt", Trigger::NameUnlisted, "",
                 {ONE_REMOVED, NOT_PUBLISHED + "dot-folder '.well-known' is not published"}},
        StopCase{".well-known/security.txt, page drafted", ".well-known/security.txt", Trigger::PageDrafted, "index.md",
                 {DRAFT_SKIPPED, PAGE_REMOVED_TOO}},
        StopCase{".htaccess, source deleted", ".htaccess", Trigger::SourceDeleted, "", {ONE_REMOVED}},
        StopCase{".htaccess, name unlisted", ".htaccess", Trigger::NameUnlisted, "",
                 {ONE_REMOVED, NOT_PUBLISHED + "dotfile '.htaccess' is not published"}},
        StopCase{".htaccess, page drafted", ".htaccess", Trigger::PageDrafted, "index.md", {DRAFT_SKIPPED, PAGE_REMOVED_TOO}},
        StopCase{"a/.htaccess, source deleted", "a/.htaccess", Trigger::SourceDeleted, "", {ONE_REMOVED}},
        StopCase{"a/.htaccess, name unlisted", "a/.htaccess", Trigger::NameUnlisted, "",
                 {ONE_REMOVED, NOT_PUBLISHED + "dotfile '.htaccess' is not published"}},
        StopCase{"a/.htaccess, page drafted", "a/.htaccess", Trigger::PageDrafted, "a/index.md", {DRAFT_SKIPPED, PAGE_REMOVED_TOO}}),
    test_support::named_by([](const StopCase& c) { return std::string(c.name); }));

// A dot-folder qel publishes into may hold files it never wrote, such as the token of a
// certificate's web-root challenge: they stay, while a file qel wrote there goes once nothing
// publishes it.
TEST_F(DotEntriesBuild, TheUsersFilesInAPublishedDotFolderStay) {
    write("content/.well-known/security.txt", "Contact: x\n");
    write("content/.well-known/old.txt", "old\n");
    build();
    write("public/.well-known/acme-challenge/token", "token\n");
    write("public/.well-known/mine.txt", "mine\n");
    fs::remove(project_.path() / "content/.well-known/old.txt");
    const std::string summary = build();
    EXPECT_NE(summary.find("  Output      0 written, 3 unchanged, 1 removed\n"), std::string::npos) << summary;
    EXPECT_FALSE(exists("public/.well-known/old.txt"));
    EXPECT_EQ(read("public/.well-known/security.txt"), "Contact: x\n");
    EXPECT_EQ(read("public/.well-known/acme-challenge/token"), "token\n");
    EXPECT_EQ(read("public/.well-known/mine.txt"), "mine\n");
    expect_deploy_checkout_kept();
}

// What the record can't prove stays: a missing, damaged or linked record proves nothing. The next
// build that publishes the file records it again, so it goes once nothing publishes it.
TEST_F(DotEntriesBuild, WithoutItsRecordADotfileStaysUntilRecordedAgain) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path& record)> apply;
    };
    const std::vector<Damage> damages{
        {"missing", [](const fs::path& record) { fs::remove(record); }},
        {"corrupt", [](const fs::path& record) { std::ofstream(record, std::ios::trunc) << "\x01garbage\n.htaccess\t1\n"; }},
        {"a link", [this](const fs::path& record) {
             fs::rename(record, project_.path() / "moved.tsv");
             fs::create_symlink(project_.path() / "moved.tsv", record);
         }}};
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        write("content/.htaccess", "published\n");
        build();
        damage.apply(project_.path() / ".qel/dot-entries.tsv");
        fs::remove(project_.path() / "content/.htaccess");
        EXPECT_TRUE(build().starts_with("No changes. ("));
        EXPECT_EQ(read("public/.htaccess"), "published\n");
        write("content/.htaccess", "published again\n");
        build();
        EXPECT_FALSE(fs::is_symlink(project_.path() / ".qel/dot-entries.tsv"));
        fs::remove(project_.path() / "content/.htaccess");
        EXPECT_NE(build().find("1 removed"), std::string::npos);
        EXPECT_FALSE(exists("public/.htaccess"));
        expect_deploy_checkout_kept();
    }
}

// A published dotfile changed in public/ since qel wrote it is no longer the file qel wrote: it
// stays, the summary says so once, and qel forgets it.
TEST_F(DotEntriesBuild, AChangedDotfileStaysAndIsNamed) {
    write("content/a/.htaccess", "published\n");
    build();
    write("public/a/.htaccess", "mine now\n");
    fs::remove(project_.path() / "content/a/.htaccess");
    const std::string summary = build();
    EXPECT_NE(summary.find("  Output      0 written, 2 unchanged, 0 removed\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  Kept        public/a/.htaccess: no longer published, but changed since qel wrote it; "
                           "delete it if it should go\n"),
              std::string::npos)
        << summary;
    EXPECT_EQ(read("public/a/.htaccess"), "mine now\n");
    EXPECT_TRUE(build().starts_with("No changes. ("));
    EXPECT_EQ(read("public/a/.htaccess"), "mine now\n");
}

// A failed build writes and removes nothing, and the record outlives it and qel clean.
TEST_F(DotEntriesBuild, RecordOutlivesAFailedBuildAndClean) {
    write("content/.well-known/security.txt", "Contact: x\n");
    build();
    const std::string record = read(".qel/dot-entries.tsv");
    fs::remove(project_.path() / "content/.well-known/security.txt");
    write("content/a/index.md", "+++\ndraft = 1\n+++\n");
    Outcome failed = test_support::run_program({"build"}, project_.path(), captures_.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(read("public/.well-known/security.txt"), "Contact: x\n");
    EXPECT_EQ(read(".qel/dot-entries.tsv"), record);
    EXPECT_EQ(test_support::run_program({"clean"}, project_.path(), captures_.path()).status, 0);
    write("content/a/index.md", PAGE);
    EXPECT_NE(build().find("1 removed"), std::string::npos);
    EXPECT_FALSE(exists("public/.well-known"));
}

// A record from someone else's clone naming files that don't exist below a deploy checkout made
// with git init: an entry whose file is gone proves nothing, and no folder qel didn't make goes,
// however empty, nor does a folder line in the record that names someone else's folder.
TEST_F(DotEntriesBuild, ARecordOfFilesThatAreGoneRemovesNoFolder) {
    const char* folders[] = {".git/refs/heads", ".git/refs/tags", ".git/objects/info", ".git/objects/pack",
                             ".well-known/acme-challenge"};
    std::string record = "qel dot-entries 1: path, device, inode, size, time in ns, hash of the bytes\n";
    for (const char* folder : folders) {
        fs::create_directories(project_.path() / "public" / folder);
        record += std::string(folder) + "/gone\t1\t2\t3\t4\t0123456789abcdef\n" + folder + "/\t1\t2\n";
    }
    write(".qel/dot-entries.tsv", record + ".git/\t1\t2\n.git/refs/\t1\t2\n");
    build();
    for (const char* folder : folders) EXPECT_TRUE(fs::is_directory(project_.path() / "public" / folder)) << folder;
    expect_deploy_checkout_kept();
}

// Where a folder stood before qel published into it, or inside a .git it didn't make, the folder
// stays when what qel wrote there goes; the file goes, and so does a folder qel made for it.
struct MadeByOthersCase {
    const char* name;
    std::string dotfiles;
    std::string source;   // below content/ and public/
    std::string premade;  // below public/, made before the first build
    std::string stays;
    std::string goes;
};

void PrintTo(const MadeByOthersCase& c, std::ostream* out) { *out << c.name; }

class FolderQelDidntMake : public DotEntriesBuild, public testing::WithParamInterface<MadeByOthersCase> {};

TEST_P(FolderQelDidntMake, StaysWhenTheFileQelWroteThereGoes) {
    const MadeByOthersCase& c = GetParam();
    write("qel.toml", "title = \"Test\"\ndotfiles = [\"" + c.dotfiles + "\"]\n");
    fs::create_directories(project_.path() / "public" / c.premade);
    write("content" / fs::path(c.source), "published\n");
    build();
    ASSERT_EQ(read("public" / fs::path(c.source)), "published\n");
    fs::remove(project_.path() / "content" / c.source);
    EXPECT_NE(build().find("1 removed"), std::string::npos);
    EXPECT_FALSE(exists("public" / fs::path(c.source)));
    EXPECT_TRUE(fs::is_directory(project_.path() / "public" / c.stays));
    if (!c.goes.empty()) EXPECT_FALSE(exists("public" / fs::path(c.goes)));
    expect_deploy_checkout_kept();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderQelDidntMake,
    testing::Values(MadeByOthersCase{"a .well-known the user made", ".well-known", ".well-known/security.txt", ".well-known",
                                     ".well-known", ""},
                    MadeByOthersCase{"a folder the user made in it", ".well-known", ".well-known/a/b/security.txt",
                                     ".well-known/a", ".well-known/a", ".well-known/a/b"},
                    MadeByOthersCase{"a folder qel made in the checkout's .git", ".git", ".git/qel/x.txt", "", ".git/qel", ""}),
    test_support::named_by([](const MadeByOthersCase& c) { return std::string(c.name); }));

// Does what another program does as soon as a process opens `watched`, such as renaming a file
// into place; gives whether it did, within a minute.
class OnOpen {
public:
    OnOpen(const fs::path& watched, std::function<bool()> act) : watch_(::inotify_init1(IN_CLOEXEC)) {
        if (watch_ >= 0 && ::inotify_add_watch(watch_, watched.c_str(), IN_OPEN) >= 0) {
            thread_ = std::thread([this, act = std::move(act)] {
                pollfd ready{watch_, POLLIN, 0};
                acted_ = ::poll(&ready, 1, 60'000) == 1 && act();
            });
        }
    }
    ~OnOpen() {
        if (thread_.joinable()) thread_.join();
        if (watch_ >= 0) ::close(watch_);
    }
    bool acted() {
        if (thread_.joinable()) thread_.join();
        return acted_;
    }

private:
    int watch_;
    std::thread thread_;
    bool acted_ = false;
};

// Another program renames a file into place while the sweep checks the dotfile qel wrote there:
// the sweep removes only the file it checked, so the new file stays. The file is large, so that
// checking its bytes outlasts the other program's reaction to qel opening it.
TEST_F(DotEntriesBuild, AFileRenamedIntoPlaceDuringTheSweepStays) {
    write("content/.well-known/big.bin", std::string(64 << 20, 'x'));
    build();
    fs::remove(project_.path() / "content/.well-known/big.bin");
    write("swapped.bin", "renamed into place\n");
    const fs::path target = project_.path() / "public/.well-known/big.bin";
    OnOpen other_program(target, [&] { return ::rename((project_.path() / "swapped.bin").c_str(), target.c_str()) == 0; });
    const std::string summary = build();
    ASSERT_TRUE(other_program.acted());
    EXPECT_EQ(read("public/.well-known/big.bin"), "renamed into place\n") << summary;
    EXPECT_NE(summary.find("  Kept        public/.well-known/big.bin: no longer published, but changed since qel wrote it"),
              std::string::npos)
        << summary;
    EXPECT_TRUE(build().starts_with("No changes. ("));
    EXPECT_EQ(read("public/.well-known/big.bin"), "renamed into place\n");
}

// Another program swaps a folder inside a recorded dot-entry for a link to a folder outside the
// project while the sweep works in it, and the record is forged to name what is there: the sweep
// goes on in the folder it opened, so nothing outside is removed. The sweep checks a large file
// first, which gives the other program time to act.
TEST_F(DotEntriesBuild, AFolderSwappedForALinkDuringTheSweepLeadsNowhere) {
    const fs::path outside = captures_.path() / "outside";
    fs::create_directories(outside / "deep");
    std::ofstream(outside / "file.txt") << "precious\n";
    const fs::path sub = project_.path() / "public/.x/sub";
    write("public/.x/sub/a.bin", std::string(64 << 20, 'x'));
    write("public/.x/sub/file.txt", "precious\n");
    fs::create_directories(sub / "deep");
    dot_record::Record record;
    for (const char* folder : {".x", ".x/sub"}) record.folders.emplace(folder, *dot_record::folder_at(project_.path() / "public" / folder));
    record.folders.emplace(".x/sub/deep", *dot_record::folder_at(outside / "deep"));
    record.files.emplace(".x/sub/file.txt", *dot_record::look_at(outside / "file.txt", nullptr));
    dot_record::WrittenFile checked_long = *dot_record::look_at(sub / "a.bin", nullptr);
    checked_long.hash = "0123456789abcdef";
    record.files.emplace(".x/sub/a.bin", checked_long);
    ASSERT_FALSE(dot_record::write_record(project_.path(), record));
    OnOpen other_program(sub / "a.bin", [&] {
        return ::rename(sub.c_str(), (sub.parent_path() / "moved").c_str()) == 0 && ::symlink(outside.c_str(), sub.c_str()) == 0;
    });
    build();
    ASSERT_TRUE(other_program.acted());
    EXPECT_TRUE(fs::is_directory(outside / "deep"));
    EXPECT_EQ(test_support::read_all(outside / "file.txt"), "precious\n");
    for (const char* kept : {"a.bin", "deep", "file.txt"}) EXPECT_TRUE(exists(fs::path("public/.x/moved") / kept)) << kept;
}

// What a --drafts build published of a draft's folder leaves with the next build without it.
TEST_F(DotEntriesBuild, DraftsDotfileLeavesWithTheNextBuild) {
    write("content/a/index.md", DRAFT);
    write("content/a/.htaccess", "draft's\n");
    build({"--drafts"});
    ASSERT_EQ(read("public/a/.htaccess"), "draft's\n");
    const std::string summary = build();
    EXPECT_NE(summary.find(DRAFT_SKIPPED), std::string::npos) << summary;
    EXPECT_NE(summary.find("  Output      0 written, 1 unchanged, 2 removed\n"), std::string::npos) << summary;
    EXPECT_FALSE(exists("public/a"));
    expect_deploy_checkout_kept();
}

}  // namespace
}  // namespace qel
