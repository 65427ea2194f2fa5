/*
 * These tests exercise the settings parser and its helpers directly, without running the program.
 * parse() loads a text into the defaults for a fixed folder while capturing stderr, so each test
 * can compare the exact diagnostics printed (file:line:col, severity, code, notes) and the values
 * left in the Config. A parameterized table maps single qel.toml texts to their exact output.
 * Named tests cover values of each kind, defaults kept on failure, base-url rules, load_config's
 * file checks, the checks table, language codes, TOML quoting and the describe_setting listing. A
 * Diagnostics object goes along with every call and counts errors.
 */
#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/core.h>

#include <fstream>
#include <set>
#include <tuple>

#include "temp_folder.h"
#include "test_names.h"
#include "text.h"
#include "toml/toml.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// What parsing a qel.toml text printed, in arrival order, and the Config it left.
struct Loaded {
    Config config;
    // printed is everything parse_config wrote to stderr, in order; errors is the Diagnostics
    // error count read after parsing.
    std::string printed;
    std::uint64_t errors = 0;
    Diagnostics diags;
};

Loaded parse(const std::string& text) {
    // Defaults come from "/home/user/site", so values derived from the folder, such as the default
    // title "site", are the same in every test.
    Loaded loaded{config::default_config("/home/user/site"), "", 0, {}};
    // Capture starts before parsing and ends after it, because diagnostics go to stderr as they
    // arrive; GetCapturedStderr also ends the capture.
    testing::internal::CaptureStderr();
    config::parse_config(loaded.config, "qel.toml", text, loaded.diags);
    loaded.printed = testing::internal::GetCapturedStderr();
    loaded.errors = loaded.diags.error_count;
    return loaded;
}

struct FindingCase {
    std::string text;
    std::string printed;
};

class SettingFindings : public testing::TestWithParam<FindingCase> {};

TEST_P(SettingFindings, PrintsExactly) { EXPECT_EQ(parse(GetParam().text).printed, GetParam().printed); }

// The column points at the value, not the key. For "image-widths = []", the 12-character key plus
// " = " puts "[" at column 16. Unknown keys are warnings at column 1. Both an empty list and [800,
// 12] report "not list", naming the value's type even when the type itself is right. In the last
// case, setting config-unknown-key to "error" in the same file still yields a warning. Each case
// is named after its text.
INSTANTIATE_TEST_SUITE_P(
    Messages, SettingFindings,
    testing::Values(
        FindingCase{"titel = \"x\"\n",
                    "qel.toml:1:1: warning[qel1002 config-unknown-key]: unknown setting 'titel'\n"
                    "  Did you mean 'title'?\n  All settings: qel config\n"},
        FindingCase{"zzzz = 1\n",
                    "qel.toml:1:1: warning[qel1002 config-unknown-key]: unknown setting 'zzzz'\n  All settings: qel config\n"},
        FindingCase{"image-widths = []\n",
                    "qel.toml:1:16: error[qel1003 config-value]: 'image-widths' must be a list of widths in pixels, "
                    "16-10000, not list\n"},
        FindingCase{"image-widths = [800, 12]\n",
                    "qel.toml:1:16: error[qel1003 config-value]: 'image-widths' must be a list of widths in pixels, "
                    "16-10000, not list\n"},
        FindingCase{"fallback-widths = 800\n",
                    "qel.toml:1:19: error[qel1003 config-value]: 'fallback-widths' must be a list of widths in pixels, "
                    "16-10000, not integer\n"},
        FindingCase{"verbatim = [\"a\", 1]\n",
                    "qel.toml:1:12: error[qel1003 config-value]: 'verbatim' must be a list of strings, not list\n"},
        FindingCase{"avif-quality = 0\n", "qel.toml:1:16: error[qel1003 config-value]: 'avif-quality' must be 1-100, not 0\n"},
        FindingCase{"avif-quality = 50.0\n",
                    "qel.toml:1:16: error[qel1003 config-value]: 'avif-quality' must be a whole number, not float\n"},
        FindingCase{"text-width = 201\n", "qel.toml:1:14: error[qel1003 config-value]: 'text-width' must be 10-200, not 201\n"},
        FindingCase{"links = \"short\"\n",
                    "qel.toml:1:9: error[qel1003 config-value]: 'links' can't be \"short\"; use one of: relative, root, "
                    "absolute, file\n"},
        FindingCase{"hints = \"Pro\"\n",
                    "qel.toml:1:9: error[qel1003 config-value]: 'hints' can't be \"Pro\"; use one of: all, pro, off\n"},
        FindingCase{"hints = 1\n", "qel.toml:1:9: error[qel1003 config-value]: 'hints' must be a string, not integer\n"},
        FindingCase{"title = 2026-10-12\n", "qel.toml:1:9: error[qel1003 config-value]: 'title' must be a string, not date\n"},
        FindingCase{"autodetect-code-lang = \"no\"\n",
                    "qel.toml:1:24: error[qel1003 config-value]: 'autodetect-code-lang' must be true or false, not string\n"},
        FindingCase{"oldpublic = 3\n", "qel.toml:1:13: error[qel1003 config-value]: 'oldpublic' must be a table, not integer\n"},
        FindingCase{"checks = [1]\n", "qel.toml:1:10: error[qel1003 config-value]: 'checks' must be a table, not list\n"},
        FindingCase{"links = \"absolute\"\n",
                    "qel.toml:1:9: error[qel1003 config-value]: links = \"absolute\" needs base-url\n"
                    "  Set it: qel config base-url https://example.com/\n"},
        FindingCase{"timezone = \"Mars/Olympus\"\n",
                    "qel.toml:1:12: error[qel1003 config-value]: unknown time zone 'Mars/Olympus'\n"
                    "  Use a name like \"Europe/Helsinki\" or \"America/New_York\".\n"},
        FindingCase{"autodetect-lang = [\"en\", \"en-GB\"]\n",
                    "qel.toml:1:19: error[qel1003 config-value]: 'en' and 'en-GB' can't be told apart; keep one\n"},
        FindingCase{"[oldpublic]\nmin-word = 5\n",
                    "qel.toml:2:1: warning[qel1002 config-unknown-key]: unknown setting 'oldpublic.min-word'\n"
                    "  Did you mean 'min-words'?\n  Known: replaced, exclude, include, min-words\n"},
        FindingCase{"[oldpublic]\nmin-words = -1\n",
                    "qel.toml:2:13: error[qel1003 config-value]: oldpublic.min-words must be a whole number 0-10000\n"},
        FindingCase{"[oldpublic]\nmin-words = 10001\n",
                    "qel.toml:2:13: error[qel1003 config-value]: oldpublic.min-words must be a whole number 0-10000\n"},
        FindingCase{"[oldpublic]\nreplaced = 3\n",
                    "qel.toml:2:12: error[qel1003 config-value]: oldpublic.replaced must be a list of strings\n"},
        FindingCase{"[keys]\nAuthor = \"x\"\nmy_key = 1\n",
                    "qel.toml:2:1: error[qel1003 config-value]: key name 'Author': use lowercase letters, digits and -\n"
                    "qel.toml:3:1: error[qel1003 config-value]: key name 'my_key': use lowercase letters, digits and -\n"},
        FindingCase{"[keys]\nin-feed = true\nis-front = true\n",
                    "qel.toml:2:1: error[qel1003 config-value]: 'in-feed' is one of qel's own keys; choose another name\n"
                    "qel.toml:3:1: error[qel1003 config-value]: 'is-front' is one of qel's own keys; choose another name\n"},
        FindingCase{"[keys]\nratio = 1.5\n",
                    "qel.toml:2:9: error[qel1003 config-value]: keys.ratio must be true or false, a string, a whole number "
                    "or a list of strings, not float\n"},
        FindingCase{"avif-quality = 0\nlinks = \"Root\"\n",
                    "qel.toml:1:16: error[qel1003 config-value]: 'avif-quality' must be 1-100, not 0\n"
                    "qel.toml:2:9: error[qel1003 config-value]: 'links' can't be \"Root\"; use one of: relative, root, "
                    "absolute, file\n"},
        // The file's own checks reach the collector only after it is parsed.
        FindingCase{"titel = 1\n[checks]\nconfig-unknown-key = \"error\"\n",
                    "qel.toml:1:1: warning[qel1002 config-unknown-key]: unknown setting 'titel'\n"
                    "  Did you mean 'title'?\n  All settings: qel config\n"}),
    test_support::named_by([](const FindingCase& c) { return c.text; }));

TEST(Settings, SyntaxErrorIsTheOnlyFinding) {
    // A syntax error stops everything else: exactly one error, no report for avif-quality = 0 even
    // though that value fails elsewhere, and the only newline is the last character, so one line
    // was printed.
    Loaded loaded = parse("avif-quality = 0\ntitle = \n");
    EXPECT_EQ(loaded.errors, 1u);
    EXPECT_NE(loaded.printed.find("error[qel1001 config-syntax]"), std::string::npos);
    EXPECT_EQ(loaded.printed.find("avif-quality"), std::string::npos);
    EXPECT_EQ(loaded.printed.find('\n'), loaded.printed.size() - 1);
}

TEST(Settings, ValuesOfEveryKind) {
    Loaded loaded = parse(
        "title = \"Boats\"\nlang = \"fi\"\nbase-url = \"https://x.org\"\nlinks = \"absolute\"\nhints = \"pro\"\n"
        "timezone = \"Europe/Helsinki\"\nverbatim = \"*.pdf\"\njunk = []\nautodetect-lang = [\"en\", \"fi-x\"]\n"
        "image-widths = [1600, 480, 480, 800]\nwide-width = 400\njpeg-quality = 90\nautodetect-code-lang = false\n"
        "oldpublic = { min-words = 0, include = \"x/*\" }\n[keys]\nlikes = 3\nmood = \"calm\"\nshare = true\n"
        "friends = []\n[checks]\ndotfile = \"off\"\n");
    // Nothing is printed. links = "absolute" passes because base-url is set in the same file.
    EXPECT_EQ(loaded.printed, "");
    const Config& config = loaded.config;
    EXPECT_EQ(config.title, "Boats");
    EXPECT_EQ(config.lang, "fi");
    // base-url gains a trailing slash.
    EXPECT_EQ(config.base_url, "https://x.org/");
    EXPECT_EQ(config.links, LinkStyle::Absolute);
    EXPECT_EQ(config.hints, HintLevel::Pro);
    EXPECT_EQ(config.timezone, "Europe/Helsinki");
    // verbatim written as one string becomes a one-element list.
    EXPECT_EQ(config.verbatim, std::vector<std::string>{"*.pdf"});
    EXPECT_TRUE(config.junk.empty());
    EXPECT_EQ(config.autodetect_lang, (std::vector<std::string>{"en", "fi-x"}));
    // Widths are sorted and deduplicated: [1600, 480, 480, 800] becomes 480, 800, 1600.
    EXPECT_EQ(config.images.image_widths, (std::vector<std::uint32_t>{480, 800, 1600}));
    EXPECT_EQ(config.images.wide_width, 400u);
    EXPECT_EQ(config.images.jpeg_quality, 90);
    EXPECT_FALSE(config.autodetect_code_lang);
    // oldpublic written as an inline table loads the same as a header table would, including
    // min-words = 0.
    EXPECT_EQ(config.oldpublic_min_words, 0u);
    EXPECT_EQ(config.oldpublic_include, std::vector<std::string>{"x/*"});
    ASSERT_EQ(config.keys.size(), 4u);
    // Each custom key's kind follows the type of its default value; an empty list gives a string
    // list.
    EXPECT_EQ(config.keys.at("likes").kind, KeyKind::Integer);
    EXPECT_EQ(config.keys.at("likes").default_value.as_int(), 3);
    EXPECT_EQ(config.keys.at("mood").kind, KeyKind::String);
    EXPECT_EQ(config.keys.at("share").kind, KeyKind::Bool);
    EXPECT_EQ(config.keys.at("friends").kind, KeyKind::StringList);
    EXPECT_TRUE(config.keys.at("friends").default_value.as_list().empty());
    EXPECT_EQ(config.checks, (ChecksMap{{"dotfile", LEVEL_OFF}}));
    // as_written keeps the raw text, with the original order and the duplicate, unlike the sorted
    // image_widths.
    EXPECT_EQ(config.as_written.at("image-widths"), "[1600, 480, 480, 800]");
}

TEST(Settings, FailedValuesKeepTheirDefaultsAndAreRecordedAsWritten) {
    // Each bad value counts once, for 2 errors in all. Both settings keep their defaults (widths
    // 480 to 2400, avif quality 72), and as_written keeps everything after "= " to the end of the
    // line, including the comment.
    Loaded loaded = parse("image-widths = [800, 12]\navif-quality = 0  # too low\n");
    EXPECT_EQ(loaded.errors, 2u);
    EXPECT_EQ(loaded.config.images.image_widths, (std::vector<std::uint32_t>{480, 800, 1200, 1600, 2400}));
    EXPECT_EQ(loaded.config.images.avif_quality, 72);
    EXPECT_EQ(loaded.config.as_written.at("avif-quality"), "0  # too low");
}

TEST(Settings, KeysThatFailAreLeftOut) {
    // "Bad" fails the lowercase naming rule and is dropped, while "good" still loads.
    Loaded loaded = parse("[keys]\ngood = 1\nBad = 2\n");
    EXPECT_EQ(loaded.config.keys.size(), 1u);
    EXPECT_TRUE(loaded.config.keys.contains("good"));
}

// An empty base-url is kept as the root path "/".
TEST(Settings, EmptyBaseUrlIsTheRoot) { EXPECT_EQ(parse("base-url = \"\"\n").config.base_url, "/"); }

// A base-url goes into every page and redirect as it is written: only a web address that pages
// can hold as it is passes.
TEST(Settings, BaseUrlMustBeAWebAddress) {
    // These are the notes printed under a refused base-url. Which one appears depends on the kind
    // of refusal: whole address, port, folder, length, or characters to encode.
    const std::string whole = "  Write the whole address of the site, such as: qel config base-url https://example.com/\n";
    const std::string port = "  Leave the port out for the usual one, such as: qel config base-url https://example.com/\n";
    const std::string folder =
        "  The pages' paths follow it, so it ends with the site's folder, such as https://example.com/blog/.\n";
    const std::string shorter = "  An address in a sitemap must stay under 2048 characters, the pages' paths included.\n";
    const std::string encode = "  Write spaces, control characters and \" ' ( ) < > \\ ^ ` { | } %-encoded, such as %20 for a space.\n";
    auto not_web = [](std::string_view address) { return ::fmt::format("must be an http or https address, not '{}'", address); };
    // The address passes through escape_controls, so the tab case is printed in escaped form
    // rather than as a raw tab.
    auto holds = [](std::string_view what, std::string_view address) {
        return ::fmt::format("can't hold {} as it is: '{}'", what, text::escape_controls(address));
    };
    const std::tuple<std::string, std::string, std::string> refused[] = {
        {"javascript:alert(1)", not_web("javascript:alert(1)"), whole},
        {"ftp://example.com/", not_web("ftp://example.com/"), whole},
        {"example.com", not_web("example.com"), whole},
        {"https://", not_web("https://"), whole},
        {"https:///path/", not_web("https:///path/"), whole},
        {"https://e/\"><script>x</script>", holds("'\"'", "https://e/\"><script>x</script>"), encode},
        {"https://e/a b/", holds("a space", "https://e/a b/"), encode},
        {"https://e/it's/", holds("'''", "https://e/it's/"), encode},
        {"https://e/\tx/", holds("a control character", "https://e/\tx/"), encode},
        {"https://@/", "has no host: 'https://@/'", whole},
        {"https://:8080/", "has no host: 'https://:8080/'", whole},
        {"https://[::1/", "host '[::1' is neither a name nor an IPv6 address in brackets", whole},
        {"https://[::1]x/", "host '[::1]x' is neither a name nor an IPv6 address in brackets", whole},
        {"https://e[x]/", "host 'e[x]' is neither a name nor an IPv6 address in brackets", whole},
        {"https://example.org:99999/", "port must be 1-65535, not '99999'", port},
        {"https://example.org:abc/", "port must be 1-65535, not 'abc'", port},
        {"https://example.org:0/", "port must be 1-65535, not '0'", port},
        {"https://example.org:/", "port must be 1-65535, not ''", port},
        {"https://[::1]:65536/", "port must be 1-65535, not '65536'", port},
        {"https://example.org/?q=1", "can't have a query or a fragment: 'https://example.org/?q=1'", folder},
        {"https://example.org/#x", "can't have a query or a fragment: 'https://example.org/#x'", folder},
        {"https://example.org?q=1", "can't have a query or a fragment: 'https://example.org?q=1'", folder},
        {"https://example.org/" + std::string(1 << 20, 'x'), "is too long: 1048596 characters, more than 2000", shorter},
        {"https://example.org/" + std::string(1981, 'x'), "is too long: 2001 characters, more than 2000", shorter},
    };
    for (const auto& [address, message, note] : refused) {
        // toml_quote keeps quotes and tabs in the address intact as TOML. The value starts at
        // column 12, right after "base-url = ".
        Loaded loaded = parse("base-url = " + config::toml_quote(address) + "\n");
        EXPECT_EQ(loaded.printed, "qel.toml:1:12: error[qel1003 config-value]: 'base-url' " + message + "\n" + note);
        // A refused address leaves base_url unset rather than holding the bad text.
        EXPECT_FALSE(loaded.config.base_url) << address;
    }
    // Accepted addresses include an uppercase scheme, a non-ASCII host, a bracketed IPv6 host with
    // a port, a user part, and the largest port, 65535.
    const std::string accepted[] = {"https://example.com", "http://example.com/blog/", "HTTPS://Example.com/a&b/",
                                    "https://bücher.de/", "https://[::1]:8080/", "http://user@example.com:8080/x/",
                                    "https://example.org:65535", "https://example.org/" + std::string(1980, 'x')};
    for (const std::string& address : accepted) {
        Loaded loaded = parse("base-url = " + config::toml_quote(address) + "\n");
        EXPECT_EQ(loaded.printed, "") << address;
        // The slash is appended only when missing, so an address that already ends in "/" stays as
        // written.
        EXPECT_EQ(loaded.config.base_url, address.ends_with('/') ? address : address + "/");
    }
}

TEST(Settings, DefaultTitleIsTheFolderName) {
    // A trailing slash is ignored. The root "/" and a path ending in ".." fall back to "My
    // website".
    EXPECT_EQ(config::default_config("/home/user/boats").title, "boats");
    EXPECT_EQ(config::default_config("/home/user/boats/").title, "boats");
    EXPECT_EQ(config::default_config("/").title, "My website");
    EXPECT_EQ(config::default_config("/home/..").title, "My website");
}

TEST(Settings, LinkStyleAbsoluteLoadsWithBaseUrl) {
    // base-url comes after links in the text and still satisfies it, so the pairing is checked
    // only once the whole file has been read.
    EXPECT_EQ(parse("links = \"absolute\"\nbase-url = \"https://x.org/\"\n").errors, 0u);
}

TEST(Settings, SettingSpecIsExactAndOrdered) {
    // There are 21 settings, from title to checks. setting_spec is case-sensitive: "Title" gives
    // nullptr.
    ASSERT_EQ(config::settings().size(), 21u);
    EXPECT_EQ(config::settings().front().key, "title");
    EXPECT_EQ(config::settings().back().key, "checks");
    EXPECT_NE(config::setting_spec("avif-quality"), nullptr);
    EXPECT_EQ(config::setting_spec("Title"), nullptr);
}

TEST(LoadConfig, ReadsTheProjectFileAndSetsTheSiteChecks) {
    test_support::TempFolder project;
    Diagnostics diags;
    diags.quiet = true;
    // Without a qel.toml, loading fails with one error. With quiet set, the test reads it from
    // diags.errors.
    EXPECT_FALSE(config::load_config(project.path(), diags));
    ASSERT_EQ(diags.errors.size(), 1u);
    EXPECT_NE(diags.errors[0].find("error[qel1001 config-syntax]: can't read: No such file or directory"), std::string::npos);

    std::ofstream(project.path() / "qel.toml") << "lang = \"fi\"\n[checks]\ndotfile = \"off\"\nusage = \"warn\"\n";
    Diagnostics failing;
    failing.quiet = true;
    EXPECT_FALSE(config::load_config(project.path(), failing));
    // usage cannot be changed, so loading fails, yet site_checks still holds the valid dotfile
    // entry.
    EXPECT_EQ(failing.site_checks, (ChecksMap{{"dotfile", LEVEL_OFF}}));

    // The trailing 0xFF byte is not valid UTF-8, and the file is refused as unreadable.
    std::ofstream(project.path() / "qel.toml") << "lang = \"fi\"\n\xFF";
    Diagnostics unreadable;
    unreadable.quiet = true;
    EXPECT_FALSE(config::load_config(project.path(), unreadable));
    EXPECT_NE(unreadable.errors.at(0).find("can't read: stream did not contain valid UTF-8"), std::string::npos);

    std::ofstream(project.path() / "qel.toml") << "lang = \"fi\"\nnope = 1\n";
    Diagnostics warned;
    warned.quiet = true;
    // An unknown key is only a warning: loading succeeds, and root is the project folder.
    auto loaded = config::load_config(project.path(), warned);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->lang, "fi");
    EXPECT_EQ(loaded->root, project.path());
    EXPECT_EQ(warned.warnings.size(), 1u);
}

// A qel.toml that is a FIFO or a link to a device would hang or exhaust memory if it were read.
TEST(LoadConfig, ReadsOnlyARegularFileOfAtMostFourMegabytes) {
    test_support::TempFolder project;
    const fs::path file = project.path() / "qel.toml";
    // Returns the first recorded error, or an empty string if load_config recorded none.
    auto first_error = [&]() {
        Diagnostics diags;
        diags.quiet = true;
        EXPECT_FALSE(config::load_config(project.path(), diags));
        return diags.errors.empty() ? std::string() : diags.errors[0];
    };
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // A FIFO is refused before any read, with the full path in front of the message.
    EXPECT_EQ(first_error(), file.string() + ": error[qel1001 config-syntax]: can't read: not a regular file");
    fs::remove(file);
    // A link to /dev/zero resolves to a character device and gets the same refusal as the FIFO.
    fs::create_symlink("/dev/zero", file);
    EXPECT_EQ(first_error(), file.string() + ": error[qel1001 config-syntax]: can't read: not a regular file");
    fs::remove(file);
    std::ofstream(file).close();
    // resize_file makes a 5 × 1024 × 1024 byte file, reported as 5 MB against the 4 MB limit.
    fs::resize_file(file, 5 * 1024 * 1024);
    EXPECT_EQ(first_error(), file.string() + ": error[qel1001 config-syntax]: qel.toml is too large (5 MB; the limit is 4 MB)");
}

// The checks table of qel.toml, as the front matter reader shares it.
ChecksMap checks_of(const std::string& entries, std::string* printed) {
    std::string text = "[checks]\n" + entries;
    toml::ParseResult parsed = toml::parse(text);
    Diagnostics diags;
    testing::internal::CaptureStderr();
    ChecksMap checks =
        config::parse_checks_table(TomlSource{"qel.toml", text, 0}, *parsed.document->root().get("checks")->table(), diags);
    *printed = testing::internal::GetCapturedStderr();
    return checks;
}

TEST(ChecksTable, LevelsAndRefusals) {
    std::string printed;
    EXPECT_EQ(checks_of("dotfile = \"off\"\nurl-name = \"error\"\nbroken-link = \"warn\"\nbroken-anchor = \"off\"\n"
                        "usage = \"error\"\n",
                        &printed),
              (ChecksMap{{"broken-anchor", 0}, {"broken-link", 1}, {"dotfile", 0}, {"url-name", 2}, {"usage", 2}}));
    EXPECT_EQ(printed, "");
    // Any refused entry leaves the whole result empty, not just that entry. Columns follow the
    // value: 'dotfile = "Off"' puts the value at 11, and 'usage = "warn"' at 9. The misspelled
    // "dotfiles" gets a suggestion; "zzzz" gets none.
    EXPECT_TRUE(checks_of("dotfile = \"Off\"\nimg-alt = false\nusage = \"warn\"\ndotfiles = \"off\"\nzzzz = \"off\"\n", &printed)
                    .empty());
    EXPECT_EQ(printed,
              "qel.toml:2:11: error[qel1003 config-value]: check 'dotfile' must be \"off\", \"warn\" or \"error\"\n"
              "qel.toml:3:11: error[qel1003 config-value]: check 'img-alt' must be \"off\", \"warn\" or \"error\"\n"
              "qel.toml:4:9: error[qel1003 config-value]: check 'usage' (qel1006) can't be changed\n"
              "qel.toml:5:1: error[qel1003 config-value]: unknown check 'dotfiles'\n  Did you mean 'dotfile'?\n"
              "qel.toml:6:1: error[qel1003 config-value]: unknown check 'zzzz'\n");
    // An empty table gives an empty map and prints nothing.
    EXPECT_TRUE(checks_of("", &printed).empty());
}

TEST(LanguageCodes, AcceptedAndRefused) {
    using Codes = std::vector<std::string>;
    // An empty result means the list is acceptable; that holds for an empty list, distinct codes,
    // and "fi-x".
    EXPECT_FALSE(config::check_language_codes(Codes{}));
    EXPECT_FALSE(config::check_language_codes(Codes{"en", "fi"}));
    EXPECT_FALSE(config::check_language_codes(Codes{"fi-x"}));
    // A code and its regional form, or "nb" and "no", are refused as one language, with no note.
    auto same = config::check_language_codes(Codes{"en", "en-GB"});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->message, "'en' and 'en-GB' can't be told apart; keep one");
    EXPECT_FALSE(same->note);
    EXPECT_EQ(config::check_language_codes(Codes{"nb", "no"})->message, "'nb' and 'no' can't be told apart; keep one");
    // Codes are case-sensitive, so "EN" is as unknown as "xx"; both get a note listing every known
    // code.
    for (const char* unknown : {"EN", "xx"}) {
        auto problem = config::check_language_codes(Codes{unknown});
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->message, ::fmt::format("qel can't detect language '{}'", unknown));
        EXPECT_EQ(problem->note,
                  "Known: af ak am ar az be bg bn ca cs cy da de el en eo es et fa fi fr gu he hi hr hu hy id it ja jv "
                  "ka km kn ko la lt lv mk ml mr my nb ne nl no or pa pl pt ro ru si sk sl sn sr sv ta te th tk tl tr "
                  "uk ur uz vi yi zh zu");
    }
}

TEST(LanguageCodes, SeventyOneCodesNameSeventyLanguages) {
    std::set<std::string_view> languages;
    for (const LanguageCode& code : config::languages()) languages.insert(code.language);
    EXPECT_EQ(config::languages().size(), 71u);
    // 71 codes but only 70 distinct languages, so exactly one language has two codes. The test
    // above shows that nb and no are such a pair.
    EXPECT_EQ(languages.size(), 70u);
}

TEST(ProseWords, DropsAddressesAndPiecesWithoutLetters) {
    // The ideographic space and the tab split words too. The address, "2024" and "--" have no
    // letters and are dropped, while "ok?" keeps its punctuation and "été" is kept whole.
    EXPECT_EQ(text::prose_words("See ftp://x\u3000for\t2024 ok? -- \u00e9t\u00e9"),
              (std::vector<std::string_view>{"See", "for", "ok?", "\u00e9t\u00e9"}));
}

TEST(TomlQuote, EscapesWhatABasicStringNeeds) {
    EXPECT_EQ(config::toml_quote("a\tb\"c\\d\x1B\b\f\x7F\n\r\u00e4"), "\"a\\tb\\\"c\\\\d\\u001B\\u0008\\u000C\\u007F\\n\\r\u00e4\"");
    // An empty string still quotes to a pair of double quotes.
    EXPECT_EQ(config::toml_quote(""), "\"\"");
}

TEST(SettingTexts, FreshProjectListsEveryDefault) {
    // Each setting is a comment line, then its default as a commented-out line, then a blank line.
    std::string text = config::describe_setting(config::default_config("/home/user/boats"));
    EXPECT_TRUE(text.starts_with("# Site title. Default: the project folder name.\n"
                                 "#title = \"boats\"    # default: project folder name\n\n"
                                 "# Address of the published site, e.g. \"https://example.com/\". Needed for the feed, "
                                 "sitemap and absolute links.\n#base-url = \"\"    # default\n\n"
                                 "# Default language of pages.\n#lang = \"en\"    # default\n\n"));
    EXPECT_TRUE(text.ends_with("# Check severities: name = \"off\" | \"warn\" | \"error\".\n#checks = {}    # default\n"));
    EXPECT_NE(text.find("\n#image-widths = [480, 800, 1200, 1600, 2400]    # default\n"), std::string::npos);
    std::size_t defaults = 0;
    // Each search restarts one past the last match. The title line ends in "default: project
    // folder name", so 21 settings give 20 plain "# default" markers.
    for (std::size_t at = text.find("    # default\n"); at != std::string::npos; at = text.find("    # default\n", at + 1)) {
        ++defaults;
    }
    EXPECT_EQ(defaults, 20u);
}

TEST(SettingTexts, WrittenSettingsAreActiveLines) {
    // avif-quality = 0 fails to load, but its written text is still what the listing shows.
    Loaded loaded = parse("avif-quality = 0\ntitle = 'Boats'\n[checks]\ndotfile = \"off\"\nurl-name   =  \"warn\"\n");
    std::string text = config::describe_setting(loaded.config);
    // Written settings become active lines with their text exactly as written: the single-quoted
    // title stays single-quoted.
    EXPECT_TRUE(text.starts_with("# Site title. Default: the project folder name.\ntitle = 'Boats'    # from qel.toml\n\n"));
    EXPECT_NE(text.find("\navif-quality = 0    # from qel.toml\n\n"), std::string::npos);
    // The checks entries are joined with single spaces, so url-name's extra spacing is normalized.
    EXPECT_TRUE(text.ends_with("\nchecks = dotfile = \"off\" url-name = \"warn\"    # from qel.toml\n"));
}

}  // namespace
}  // namespace qel
