// qel config run through the built program: listing, one setting, and changes to qel.toml.
#include <gtest/gtest.h>

#include "command_project.h"
#include "config.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;

// The fixture's qel.toml has two commented top-level keys with blank lines between them and a
// [checks] table last. Whole-file comparisons against it show whether comments, spacing and table
// placement survive an edit byte for byte.
constexpr const char* SETTINGS = "# The site\ntitle = \"Harbor\"\n\n# Fewer hints later\nhints = \"all\"\n\n[checks]\ndotfile = \"off\"\n";

// Each test starts from SETTINGS written as qel.toml in the project folder that CommandProject
// provides. qel(...) runs the built program there, and read and write reach files under that
// folder.
class ConfigCommand : public test_support::CommandProject {
protected:
    void SetUp() override {
        // The base SetUp runs first because it prepares the site folder that write then puts
        // qel.toml into.
        CommandProject::SetUp();
        write("qel.toml", SETTINGS);
    }
};

TEST_F(ConfigCommand, ChangesExactlyOneLine) {
    Outcome run = qel({"config", "hints", "pro"});
    EXPECT_EQ(run.out, "qel.toml: hints = \"pro\"\n");
    EXPECT_EQ(run.status, 0);
    // Only the value on the hints line differs from SETTINGS; both comment lines, the blank lines
    // and the [checks] table stay exactly as they were.
    EXPECT_EQ(read("qel.toml"),
              "# The site\ntitle = \"Harbor\"\n\n# Fewer hints later\nhints = \"pro\"\n\n[checks]\ndotfile = \"off\"\n");
}

// A run killed while it writes (here by the file size limit) leaves its temporary file; the next
// run that writes beside it removes it, once it is older than that run, and nothing else of a
// like name.
TEST_F(ConfigCommand, LeftoverOfAKilledRunIsRemovedByTheNext) {
    const fs::path users_file = site_ / ".draft.20240101.qel-tmp";
    // Names ending in .qel-tmp that do not start with the settings file's own ".qel.toml." prefix
    // belong to the user. A file and a folder are both used, so the sweep must pass over either
    // kind by name alone.
    const fs::path users_folder = site_ / ".notes.abcdefgh.qel-tmp";
    std::ofstream(users_file) << "draft";
    fs::create_directory(users_folder);
    // Both are backdated an hour, so they are older than the next run. If they survive, it is
    // because of their names and not their age.
    for (const fs::path& path : {users_file, users_folder}) {
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    }
    // The "ulimit -f 0;" prefix sets the file size limit to zero in the shell that starts the
    // program. The first byte written to the temporary file goes past the limit and the process is
    // killed before it can finish, so the status is nonzero and the temporary stays behind.
    Outcome killed = test_support::run_program({"config", "hints", "pro"}, site_, captures_.path(), {}, "ulimit -f 0;");
    EXPECT_NE(killed.status, 0);
    std::vector<fs::path> leftovers;
    // Collects every entry whose name starts with ".qel.toml.", the prefix a temporary written
    // beside qel.toml gets. Exactly one such leftover must exist, and it must end in .qel-tmp.
    for (const fs::directory_entry& entry : fs::directory_iterator(site_)) {
        if (entry.path().filename().string().starts_with(".qel.toml.")) leftovers.push_back(entry.path());
    }
    ASSERT_EQ(leftovers.size(), 1U);
    EXPECT_TRUE(leftovers[0].filename().string().ends_with(".qel-tmp")) << leftovers[0];
    // Without this backdating the leftover would not be older than the next run, and the test
    // could not show it being removed.
    fs::last_write_time(leftovers[0], fs::last_write_time(leftovers[0]) - std::chrono::hours(1));
    // The second run both writes the setting and sweeps. The leftover is gone and the new value is
    // in place, while the user's "draft" file and folder are untouched.
    EXPECT_EQ(qel({"config", "hints", "pro"}).status, 0);
    EXPECT_FALSE(fs::exists(leftovers[0]));
    EXPECT_NE(read("qel.toml").find("hints = \"pro\""), std::string::npos);
    EXPECT_EQ(read(".draft.20240101.qel-tmp"), "draft");
    EXPECT_TRUE(fs::is_directory(users_folder));
}

TEST_F(ConfigCommand, ChangedValues) {
    // words are the arguments after "config", printed is the expected stdout after "qel.toml: ",
    // and line is the expected file line with its surrounding newlines. An empty printed marks a
    // change that must be refused.
    struct Case {
        std::vector<std::string> words;
        std::string printed;
        std::string line;
    };
    const Case cases[] = {
        {{"avif-quality", "+60"}, "avif-quality = 60", "\navif-quality = 60\n"},
        {{"avif-quality", "-0"}, "", ""},
        {{"autodetect-lang", "[\"en\", \"fi\"]"}, "autodetect-lang = [\"en\", \"fi\"]", "\nautodetect-lang = [\"en\", \"fi\"]\n"},
        {{"autodetect-code-lang", "false"}, "autodetect-code-lang = false", "\nautodetect-code-lang = false\n"},
        {{"title", "Tom's \"boats\""}, "title = \"Tom's \\\"boats\\\"\"", "\ntitle = \"Tom's \\\"boats\\\"\"\n"},
        {{"links", "root"}, "links = \"root\"", "\nlinks = \"root\"\n"},
    };
    for (const Case& c : cases) {
        // The fixture is rewritten each round so every case starts from the same file; otherwise a
        // key added by one case would already be present in the next.
        write("qel.toml", SETTINGS);
        std::vector<std::string> words{"config"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Outcome run = qel(words);
        // Refused case: "-0" for avif-quality must end with status 1 and leave the file
        // byte-identical to SETTINGS.
        if (c.printed.empty()) {
            EXPECT_EQ(run.status, 1) << c.words[1];
            EXPECT_EQ(read("qel.toml"), SETTINGS);
            continue;
        }
        EXPECT_EQ(run.out, "qel.toml: " + c.printed + "\n") << c.words[1];
        EXPECT_EQ(run.status, 0) << run.err;
        // The new key goes among the top-level lines, before the [checks] table.
        std::string text = read("qel.toml");
        // If c.line is missing, find returns npos, which is never less than the header's position,
        // so a missing line fails here as well as a misplaced one.
        EXPECT_LT(text.find(c.line), text.find("[checks]")) << text;
    }
}

// Values are compared exactly: "Pro" is refused for hints although "pro" is accepted. "+", "+-5",
// "8.5" and a 20-digit number that does not fit in 64 bits all get the same whole-number message.
// Three words after config is a usage error.
TEST_F(ConfigCommand, RefusedChangesLeaveTheFileAsItWas) {
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {{"hints", "Pro"}, "error[qel1003 config-value]: 'hints' can't be \"Pro\"; use one of: all, pro, off\n"},
        {{"links", "x"}, "error[qel1003 config-value]: 'links' can't be \"x\"; use one of: relative, root, absolute, file\n"},
        {{"autodetect-lang", "en"}, "error[qel1003 config-value]: 'autodetect-lang' needs a TOML value, e.g. []\n"},
        {{"autodetect-code-lang", "yes"}, "error[qel1003 config-value]: 'autodetect-code-lang' must be true or false\n"},
        {{"jpeg-quality", "+"}, "error[qel1003 config-value]: 'jpeg-quality' must be a whole number\n"},
        {{"jpeg-quality", "+-5"}, "error[qel1003 config-value]: 'jpeg-quality' must be a whole number\n"},
        {{"jpeg-quality", "8.5"}, "error[qel1003 config-value]: 'jpeg-quality' must be a whole number\n"},
        {{"jpeg-quality", "99999999999999999999"}, "error[qel1003 config-value]: 'jpeg-quality' must be a whole number\n"},
        {{"base-ur", "x"},
         "error[qel1002 config-unknown-key]: unknown setting 'base-ur'\n  Did you mean 'base-url'?\n  All settings: qel config\n"},
        {{"zzz", "x"}, "error[qel1002 config-unknown-key]: unknown setting 'zzz'\n  All settings: qel config\n"},
        {{"a", "b", "c"}, "error[qel1006 usage]: use: qel config, or qel config KEY VALUE\n  Help: qel help commands\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"config"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Outcome run = qel(words);
        // Every refusal prints exactly its one message on stderr, nothing on stdout, exits with 1,
        // and leaves qel.toml as SETTINGS.
        EXPECT_EQ(run.err, c.err) << c.words[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(read("qel.toml"), SETTINGS);
    }
}

TEST_F(ConfigCommand, ValueOutOfRangeIsCheckedAsAFreshLoadWould) {
    // "500" parses as a whole number, so only the range check that loading applies can refuse it.
    // Only the code and key name are checked here; the exact wording is pinned in
    // RefusalsPointIntoTheFileTheUserHas.
    Outcome run = qel({"config", "avif-quality", "500"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("[qel1003 config-value]"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("avif-quality"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read("qel.toml"), SETTINGS);
}

// A refused change is reported where the user can look: at the line of the key in the file as
// it stands, without a place when the file has no such key yet, and every other line where it is.
TEST_F(ConfigCommand, RefusalsPointIntoTheFileTheUserHas) {
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> words;
        std::string err;
    };
    const std::string with_quality = "# The site\ntitle = \"Harbor\"\n\n# Images\njpeg-quality = 80\n\n[checks]\ndotfile = \"off\"\n";
    const std::string bad_check = "title = \"Harbor\"\n\n[checks]\nnope = \"off\"\n";
    const Case cases[] = {
        {"a new key", SETTINGS, {"avif-quality", "500"},
         "qel.toml: error[qel1003 config-value]: 'avif-quality' must be 1-100, not 500\n"},
        {"a key in the file", with_quality, {"jpeg-quality", "0"},
         "qel.toml:5:1: error[qel1003 config-value]: 'jpeg-quality' must be 1-100, not 0\n"},
        {"a table in the file", with_quality, {"checks", "{dotfile = \"nah\"}"},
         "qel.toml:7:2: error[qel1003 config-value]: check 'dotfile' must be \"off\", \"warn\" or \"error\"\n"},
        {"a line below the new key", bad_check, {"avif-quality", "60"},
         "qel.toml:4:1: error[qel1003 config-value]: unknown check 'nope'\n"},
    };
    for (const Case& c : cases) {
        // Each case writes its own settings text, because the expected positions depend on that
        // text.
        write("qel.toml", c.settings);
        std::vector<std::string> words{"config"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Outcome run = qel(words);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(read("qel.toml"), c.settings) << c.name;
    }
}

TEST_F(ConfigCommand, BrokenSettingsFileIsNotTouched) {
    // The title string is never closed, so the file does not parse. The error carries the file
    // name but no line or column, and the broken text is left byte for byte.
    const std::string broken = "title = \"Harbor\nhints = \"all\"\n";
    write("qel.toml", broken);
    Outcome run = qel({"config", "hints", "pro"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("qel.toml: error[qel1001 config-syntax]: ")) << run.err;
    EXPECT_EQ(read("qel.toml"), broken);
}

TEST_F(ConfigCommand, CheckedTableStaysATableWithAHeader) {
    // The inline table given as an argument is written out as a [checks] header with one entry per
    // line, after a blank line, while stdout joins the pairs with spaces. "{}" keeps the header
    // with no entries instead of removing it.
    Outcome run = qel({"config", "checks", "{ dotfile = \"warn\", url-name = \"off\" }"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "qel.toml: checks = dotfile = \"warn\" url-name = \"off\"\n");
    EXPECT_TRUE(read("qel.toml").ends_with("\n\n[checks]\ndotfile = \"warn\"\nurl-name = \"off\"\n")) << read("qel.toml");
    EXPECT_EQ(qel({"config", "checks", "{}"}).status, 0);
    EXPECT_TRUE(read("qel.toml").ends_with("hints = \"all\"\n\n[checks]\n")) << read("qel.toml");
}

TEST_F(ConfigCommand, SettingsFileLinkedFromOutsideIsNotWritten) {
    test_support::TempFolder elsewhere;
    fs::path outside = elsewhere.write("qel.toml", SETTINGS);
    fs::remove(site_ / "qel.toml");
    // qel.toml becomes a symbolic link to a file outside the project. The change is refused with a
    // message naming the symbolic link, and the target keeps its bytes.
    fs::create_symlink(outside, site_ / "qel.toml");
    Outcome run = qel({"config", "hints", "pro"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
    EXPECT_EQ(test_support::read_all(outside), SETTINGS);
}

TEST_F(ConfigCommand, ListsAndShowsSettings) {
    Outcome listing = qel({"config"});
    EXPECT_EQ(listing.status, 0);
    // The expected listing is built by hand to match SETTINGS: defaults for the site folder, the
    // title set, and as_written holding each key's raw text, with the checks table shown as its
    // joined entries. This ties stdout to describe_setting, whose format config_test checks.
    Config config = config::default_config(site_);
    config.title = "Harbor";
    config.as_written = {{"title", "\"Harbor\""}, {"hints", "\"all\""}, {"checks", "dotfile = \"off\""}};
    EXPECT_EQ(listing.out, config::describe_setting(config));

    struct Case {
        std::string key;
        std::string line;
    };
    // A written key shows its line with "# from qel.toml"; an unwritten one is commented out with
    // "# default", as timezone shows with its empty default.
    const Case cases[] = {
        {"title", "title = \"Harbor\"    # from qel.toml"},
        {"timezone", "#timezone = \"\"    # default"},
        {"hints", "hints = \"all\"    # from qel.toml"},
    };
    for (const Case& c : cases) EXPECT_EQ(qel({"config", c.key}).out, c.line + "\n");
    Outcome unknown = qel({"config", "base-ur"});
    // Asking to show an unknown key gives no "Did you mean" note, unlike setting the same key in
    // RefusedChangesLeaveTheFileAsItWas.
    EXPECT_EQ(unknown.err, "error[qel1002 config-unknown-key]: unknown setting 'base-ur'\n  All settings: qel config\n");
    EXPECT_EQ(unknown.status, 1);
}

TEST_F(ConfigCommand, DefaultTitleAndSubfolder) {
    write("qel.toml", "lang = \"fi\"\n");
    fs::create_directories(site_ / "content");
    // With no title in the file, the default is the project folder's name, here "site".
    EXPECT_EQ(qel({"config", "title"}).out, "#title = \"site\"    # default: project folder name\n");
    // Run from the content subfolder, the parent's qel.toml is found and named relative to where
    // the run started. With no table present, the new line goes after the last existing one.
    Outcome run = qel({"config", "timezone", "Europe/Helsinki"}, site_ / "content");
    EXPECT_EQ(run.out, "../qel.toml: timezone = \"Europe/Helsinki\"\n");
    EXPECT_EQ(read("qel.toml"), "lang = \"fi\"\ntimezone = \"Europe/Helsinki\"\n");
}

TEST_F(ConfigCommand, SettingsThatDoNotLoad) {
    write("qel.toml", "avif-quality = 0\n");
    // A file whose values fail to load makes even the plain listing fail: nothing on stdout,
    // status 1, and a config-value error.
    Outcome run = qel({"config"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("[qel1003 config-value]"), std::string::npos);
}

}  // namespace
}  // namespace qel
