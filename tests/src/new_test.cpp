// qel new: page names and titles, skeleton expansion and lookup, and the command end to end.

#include "new.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "progress.h"
#include "program_run.h"
#include "temp_folder.h"
#include "toml/toml.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_all;

// One input to new_::page_name and what it should give. typed is the text as a user would type it,
// slugs the expected path parts and title the expected title. An empty slugs list means page_name
// must give nothing.
struct NameCase {
    const char* name;
    std::string typed;
    std::vector<std::string> slugs;
    std::string title;
};

class PageNames : public testing::TestWithParam<NameCase> {};

// page_name's result is tested for truth and then read through ->. When the case expects no page,
// the title is not compared.
TEST_P(PageNames, GiveSlugsAndTitle) {
    auto page = new_::page_name(GetParam().typed);
    if (GetParam().slugs.empty()) {
        EXPECT_FALSE(page);
        return;
    }
    ASSERT_TRUE(page);
    EXPECT_EQ(page->slugs, GetParam().slugs);
    EXPECT_EQ(page->title, GetParam().title);
}

// A typed title with capitals or spaces is kept as the title, while a bare slug gets a capital
// first letter and its dashes turned into spaces. A leading content/ and outer spaces and slashes
// are dropped. Each slash-separated part gets its own slug, and the title comes from the last
// part. Letters outside ASCII stay in the slug, except that ö and Ö become o, and commas are
// dropped. An empty part, or a name with no letter or digit, gives no page.
INSTANTIATE_TEST_SUITE_P(
    New, PageNames,
    testing::Values(
        NameCase{"TypedTitleKept", "Catalyzing change in Öljytön enterprises",
                 {"catalyzing-change-in-oljyton-enterprises"}, "Catalyzing change in Öljytön enterprises"},
        NameCase{"WordsJoined", "Trams in Helsinki", {"trams-in-helsinki"}, "Trams in Helsinki"},
        NameCase{"SlugBecomesTitle", "monkeyface", {"monkeyface"}, "Monkeyface"},
        NameCase{"DashesBecomeSpaces", "tent-office", {"tent-office"}, "Tent office"},
        NameCase{"Nested", "boats/tugboat", {"boats", "tugboat"}, "Tugboat"},
        NameCase{"ContentPrefix", "content/boats/tugboat", {"boats", "tugboat"}, "Tugboat"},
        NameCase{"EdgeSlashes", " /boats/tugboat/ ", {"boats", "tugboat"}, "Tugboat"},
        NameCase{"SlugPerSegment", "Big Boats/Old Tug", {"big-boats", "old-tug"}, "Old Tug"},
        NameCase{"Cyrillic", "Привет, мир", {"привет-мир"}, "Привет, мир"},
        NameCase{"Japanese", "東京の旅", {"東京の旅"}, "東京の旅"},
        NameCase{"CyrillicAndLatin", "Привет, Moscow 2026", {"привет-moscow-2026"},
                 "Привет, Moscow 2026"},
        NameCase{"EmptySegment", "a//b", {}, ""},
        NameCase{"NoLetters", "!!!", {}, ""},
        NameCase{"OnlySpace", "   ", {}, ""}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// The variables every skeleton test passes: the title under test and a fixed year. The year is
// stored as a 64-bit integer, and it expands to a bare number even in the front matter.
jinja::ValueMap variables(std::string title) {
    jinja::ValueMap map;
    map.set("title", std::move(title));
    map.set("year", static_cast<std::int64_t>(2026));
    return map;
}

// Fills a skeleton with the given title and turns either outcome into one string: a Diagnostic
// becomes 'error: ' plus its message. That lets a parameterized case compare success and failure
// with one EXPECT_EQ. The path given is the one the error notes name.
std::string filled(std::string_view skeleton, std::string title = "T") {
    auto result = new_::fill_skeleton(skeleton, variables(std::move(title)), "skel/default.md");
    if (auto* failed = std::get_if<Diagnostic>(&result)) return "error: " + failed->message;
    return std::get<std::string>(result);
}

// The title holds a quote, a backslash and a tab, and it must come back unchanged when the front
// matter is parsed as TOML, so those characters had to be escaped there. After the closing +++ the
// same title appears raw.
TEST(FillSkeleton, EscapesValuesInTheFrontMatterOnly) {
    std::string title = "Say \"hi\"\\\tnow";
    std::string page = filled("+++\ntitle = \"{{ title }}\"\n+++\n{{ title }}\n", title);
    // Skips the 4 characters of '+++\n'. The length find - 3 ends one past the position of
    // '\n+++\n', so the newline ending the last front matter line is kept.
    auto front = page.substr(4, page.find("\n+++\n") - 3);
    auto parsed = toml::parse(front);
    ASSERT_TRUE(parsed) << page;
    EXPECT_EQ(*parsed.document->root().get("title")->value()->as_string(), title);
    EXPECT_TRUE(page.ends_with("+++\n" + title + "\n")) << page;
}

// A skeleton and the text it must expand to with the title A "b".
struct SkeletonCase {
    const char* name;
    std::string skeleton;
    std::string output;
};

class Skeletons : public testing::TestWithParam<SkeletonCase> {};

TEST_P(Skeletons, Expand) { EXPECT_EQ(filled(GetParam().skeleton, "A \"b\""), GetParam().output); }

// Escaping applies only inside a front matter block that is opened and closed by +++ lines; with
// no closing line the quotes go in raw. A final newline is neither added nor removed. A line
// holding only a statement tag, even an indented one, leaves no empty line behind.
INSTANTIATE_TEST_SUITE_P(
    FillSkeleton, Skeletons,
    testing::Values(
        SkeletonCase{"NoFrontMatterNoEscaping", "t: {{ title }}\n", "t: A \"b\"\n"},
        SkeletonCase{"UnclosedBlockNoEscaping", "+++\nt = \"{{ title }}\"\n", "+++\nt = \"A \"b\"\"\n"},
        SkeletonCase{"NumbersInFrontMatter", "+++\ny = {{ year }}\n+++\n", "+++\ny = 2026\n+++\n"},
        SkeletonCase{"NoFinalNewline", "{{ year }}", "2026"},
        SkeletonCase{"OneFinalNewline", "{{ year }}\n", "2026\n"},
        SkeletonCase{"StatementLineLeavesNoLine", "a\n{% if year %}\nb\n{% endif %}\nc\n", "a\nb\nc\n"},
        SkeletonCase{"IndentedStatement", "a\n  {% if year %}\nb\n  {% endif %}\n", "a\nb\n"}),
    [](const testing::TestParamInfo<SkeletonCase>& info) { return info.param.name; });

// Only the start of an error message is the test's: the rest is the template engine's wording.
TEST(FillSkeleton, ErrorsAreTemplateRenderErrors) {
    // Three failures: an unknown name in a condition, an include, and a misspelt variable. Each
    // must give code 3002 with some message.
    for (auto text : {"{% if subtitle %}x{% endif %}", "{% include 'other.md' %}", "{{ titel }}"}) {
        auto result = new_::fill_skeleton(text, variables("T"), "skel/default.md");
        ASSERT_TRUE(std::holds_alternative<Diagnostic>(result)) << text;
        EXPECT_EQ(std::get<Diagnostic>(result).code, 3002) << text;
        EXPECT_FALSE(std::get<Diagnostic>(result).message.empty()) << text;
    }
}

// A skeleton that fails, and the one note its diagnostic must carry.
struct ErrorLine {
    const char* name;
    std::string skeleton;
    std::string note;
};

class SkeletonErrorLines : public testing::TestWithParam<ErrorLine> {};

// The error's place is given only as a note naming the skeleton file and line; the diagnostic's
// own path and line stay empty.
TEST_P(SkeletonErrorLines, NameTheSkeletonLine) {
    auto result = new_::fill_skeleton(GetParam().skeleton, variables("T"), "skel/default.md");
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(result));
    auto& diagnostic = std::get<Diagnostic>(result);
    EXPECT_EQ(diagnostic.code, 3002);
    EXPECT_FALSE(diagnostic.line.has_value());
    EXPECT_FALSE(diagnostic.path.has_value());
    EXPECT_EQ(diagnostic.notes, std::vector<std::string>{GetParam().note});
}

INSTANTIATE_TEST_SUITE_P(
    FillSkeleton, SkeletonErrorLines,
    testing::Values(ErrorLine{"FrontMatterLine2", "+++\ntitle = \"{{ titel }}\"\n+++\n", "In skel/default.md, line 2"},
                    ErrorLine{"BodyLine3AfterFourLines", "+++\na = 1\nb = 2\n+++\none\ntwo\n{{ oops }}\n",
                              "In skel/default.md, line 7"},
                    ErrorLine{"SyntaxInBody", "+++\n+++\n\n{% if %}\n", "In skel/default.md, line 4"},
                    // The front matter part ends unclosed: the engine places that at its end.
                    ErrorLine{"BlockAcrossParts", "+++\n{% if year %}\n+++\n{% endif %}\n",
                              "In skel/default.md, line 4"}),
    [](const testing::TestParamInfo<ErrorLine>& info) { return info.param.name; });

// Pins the lengths of both built-in skeletons and the start of the default one, whose front matter
// fills published from a now variable.
TEST(FillSkeleton, BuiltInSkeletonsAreTheStartersOnes) {
    EXPECT_EQ(new_::built_in_skeleton().size(), 163u);
    EXPECT_TRUE(new_::built_in_skeleton().starts_with("+++\ntitle = \"{{ title }}\"\npublished = \"{{ now }}\"\n+++\n"));
    EXPECT_EQ(new_::built_in_archive_skeleton().size(), 262u);
}

// Gives each test its own project folder. find runs find_skeleton for a page with the given slugs
// and drops any warnings; write puts a file at a path relative to that folder.
class SkeletonLookup : public testing::Test {
protected:
    new_::Skeleton find(const std::vector<std::string>& slugs) const {
        std::vector<Diagnostic> warnings;
        return new_::find_skeleton(folder.path(), slugs, {}, warnings);
    }
    void write(const fs::path& relative, std::string_view text) const { folder.write(relative, text); }
    test_support::TempFolder folder;
};

// With no skel/ folder and no front matter naming a skeleton, the lookup gives the built-in text
// and names it in words, not by a path.
TEST_F(SkeletonLookup, FallsBackToTheBuiltInSkeleton) {
    auto skeleton = find({"page"});
    EXPECT_EQ(skeleton.display_name, "the built-in skeleton");
    EXPECT_EQ(skeleton.text, new_::built_in_skeleton());
}

// A skel value under [recursive] in an index.md front matter applies to pages below that folder,
// and the nearest one wins. So boats/tug uses boat.md from content/boats/index.md, and page falls
// under content/index.md.
TEST_F(SkeletonLookup, NearestRecursiveSkelWins) {
    write("skel/default.md", "default");
    write("skel/post.md", "post");
    write("skel/boat.md", "boat");
    write("content/index.md", "+++\n[recursive]\nskel = \"post.md\"\n+++\n");
    write("content/boats/index.md", "+++\n[recursive]\nskel = \"boat.md\"\n+++\n");
    EXPECT_EQ(find({"page"}).text, "post");
    EXPECT_EQ(find({"boats", "tug"}).text, "boat");
    EXPECT_EQ(find({"boats"}).text, "post");  // the page's own folder is not read
    // For a skeleton file, display_name is its path, ending in skel/post.md.
    EXPECT_TRUE(find({"page"}).display_name.ends_with("skel/post.md"));
}

// The named post.md does not exist, so the lookup falls back to skel/default.md, not to the
// built-in text.
TEST_F(SkeletonLookup, MissingNamedSkeletonFallsBackToDefault) {
    write("content/index.md", "+++\n[recursive]\nskel = \"post.md\"\n+++\n");
    write("skel/default.md", "default");
    EXPECT_EQ(find({"page"}).text, "default");
}

// 'title = ' with no value makes the TOML invalid, so the skel key below it is not used.
TEST_F(SkeletonLookup, BrokenFrontMatterGivesNoSkel) {
    write("content/index.md", "+++\ntitle = \n[recursive]\nskel = \"post.md\"\n+++\n");
    write("skel/post.md", "post");
    write("skel/default.md", "default");
    EXPECT_EQ(find({"page"}).text, "default");
}

// Every way of reaching a file outside skel/ falls back to default.md: parent steps, parent steps
// behind a subfolder, an absolute path, and a link inside skel/ whose target is outside.
TEST_F(SkeletonLookup, SkelOutsideTheSkeletonFolderIsNotRead) {
    write("secret.md", "secret");
    write("skel/default.md", "default");
    for (auto value : {"../secret.md", "sub/../../secret.md"}) {
        write("content/index.md", "+++\n[recursive]\nskel = \"" + std::string(value) + "\"\n+++\n");
        EXPECT_EQ(find({"page"}).text, "default") << value;
    }
    write("content/index.md", "+++\n[recursive]\nskel = \"" + (folder.path() / "secret.md").string() + "\"\n+++\n");
    EXPECT_EQ(find({"page"}).text, "default");
    fs::create_symlink(folder.path() / "secret.md", folder.path() / "skel/link.md");
    write("content/index.md", "+++\n[recursive]\nskel = \"link.md\"\n+++\n");
    EXPECT_EQ(find({"page"}).text, "default");
}

// Runs the qel program in a site that has only a one-key qel.toml, with a captures folder passed
// to run_program. The one-argument qel runs in the site's root.
class NewCommand : public testing::Test {
protected:
    NewCommand() {
        folder.write("site/qel.toml", "title = \"Site\"\n");
        fs::create_directories(folder.path() / "captures");
    }
    fs::path site() const { return folder.path() / "site"; }
    Outcome qel(const std::vector<std::string>& words, const fs::path& where) const {
        return test_support::run_program(words, where, folder.path() / "captures");
    }
    Outcome qel(const std::vector<std::string>& words) const { return qel(words, site()); }
    test_support::TempFolder folder;
};

// --today fixes the published date, which is written with a week number and weekday, and --hints
// off keeps stderr empty. The page's path and the hash of its exact text are added as one
// tab-separated line to the new-pages record.
TEST_F(NewCommand, WritesThePageAndRecordsItsHash) {
    Outcome made = qel({"new", "Trams", "in", "Helsinki", "--today", "2026-01-02", "--hints", "off"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Created content/trams-in-helsinki/index.md\n");
    EXPECT_EQ(made.err, "");
    std::string page = read_all(site() / "content/trams-in-helsinki/index.md");
    EXPECT_EQ(page, "+++\ntitle = \"Trams in Helsinki\"\npublished = \"2026-01-02 w01 Fri\"\n+++\n\n"
                    "Write the first paragraph here. It's the summary shown on the front page.\n\n"
                    "Write the rest of the page here.\n");
    EXPECT_EQ(progress::read_lines(site(), "new-pages"),
              std::vector<std::string>{"trams-in-helsinki/index.md\t" + progress::content_hash(page)});
}

// Run from content/boats, the name boats/tugboat is still taken relative to content/. The Created
// line shows the path relative to where the command ran.
TEST_F(NewCommand, WorksFromAFolderBelowTheRootRelativeToContent) {
    fs::create_directories(site() / "content/boats");
    Outcome made = qel({"new", "boats/tugboat", "--hints", "off"}, site() / "content/boats");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Created tugboat/index.md\n");
    EXPECT_NE(read_all(site() / "content/boats/tugboat/index.md").find("title = \"Tugboat\""), std::string::npos);
}

// The second run, with hints left on, fails with status 1 and prints only the error. The page and
// the new-pages record are as the first run left them.
TEST_F(NewCommand, SecondRunRefusesAndChangesNothing) {
    ASSERT_EQ(qel({"new", "Hello", "--hints", "off"}).status, 0);
    fs::path page = site() / "content/hello/index.md";
    std::string first = read_all(page);
    auto records = progress::read_lines(site(), "new-pages");
    Outcome again = qel({"new", "Hello"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "error[qel7001 page-exists]: content/hello/index.md already exists\n"
                         "  qel new never overwrites. Edit the page, or choose another title.\n");
    EXPECT_EQ(read_all(page), first);
    EXPECT_EQ(progress::read_lines(site(), "new-pages"), records);
}

// The hint names an editor the user has: with no EDITOR and neither micro nor nano, vi.
TEST_F(NewCommand, HintNamesAnEditorThatIsThere) {
    // PATH holds only a folder with an empty vi file, and the shell prefix unsets EDITOR, so vi is
    // the one editor the hint can name.
    test_support::TempFolder bin;
    bin.write("vi", "");
    Outcome made = test_support::run_program({"new", "Hello"}, site(), folder.path() / "captures",
                                             {{"PATH", bin.path().string()}}, "unset EDITOR;");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("\nNext: Write something on your page:\n  vi content/hello/index.md\n"), std::string::npos)
        << made.err;
}

// A folder at the page's path counts as an existing page, so new refuses instead of writing inside
// it.
TEST_F(NewCommand, FolderNamedIndexMdCountsAsExisting) {
    fs::create_directories(site() / "content/hello/index.md");
    EXPECT_EQ(qel({"new", "Hello"}).status, 1);
}

// A skeleton error stops new before anything is made: not even the page's folder exists, and the
// error names the skeleton line as a note.
TEST_F(NewCommand, SkeletonErrorWritesNoPage) {
    folder.write("site/skel/default.md", "+++\ntitle = \"{{ titel }}\"\n+++\n");
    Outcome failed = qel({"new", "Hello"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.starts_with("error[qel3002 template-render]: ")) << failed.err;
    EXPECT_NE(failed.err.find("\n  In skel/default.md, line 2\n"), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(site() / "content/hello"));
}

// Broken settings are reported on stderr as qel1001, yet new still succeeds and writes the page.
TEST_F(NewCommand, BrokenSettingsArePrintedAndThePageIsMade) {
    folder.write("site/qel.toml", "title = \n");
    Outcome made = qel({"new", "Hello", "--hints", "off"});
    EXPECT_EQ(made.status, 0);
    EXPECT_NE(made.err.find("error[qel1001"), std::string::npos) << made.err;
    EXPECT_TRUE(fs::exists(site() / "content/hello/index.md"));
}

// content/boats is a link to a folder outside the site. new refuses, and the outside folder stays
// empty.
TEST_F(NewCommand, FolderLinkLeadingOutOfTheProjectIsRefused) {
    fs::create_directories(folder.path() / "elsewhere");
    fs::create_directories(site() / "content");
    fs::create_directory_symlink(folder.path() / "elsewhere", site() / "content/boats");
    Outcome refused = qel({"new", "boats/tug"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("leads out of the project"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::is_empty(folder.path() / "elsewhere"));
}

// A skeleton file that is there but can't be used is passed over with a warning: nothing it
// leads to reaches the page, and a FIFO is not waited on.
struct RefusedSkeleton {
    // make sets up the skeleton files, err is the exact stderr expected, and page_start is how the
    // made page must begin.
    const char* name;
    std::function<void(const test_support::TempFolder&)> make;
    std::string err;
    std::string page_start;
};

class NewRefusedSkeleton : public NewCommand, public testing::WithParamInterface<RefusedSkeleton> {};

// Both secret.md outside the site and the site's .env contain SECRET. If any refused skeleton's
// target reached the page, the last check would find SECRET in it.
TEST_P(NewRefusedSkeleton, IsPassedOverWithAWarning) {
    folder.write("secret.md", "SECRET {{ title }}\n");
    folder.write("site/.env", "SECRET=1\n");
    fs::create_directories(site() / "skel");
    GetParam().make(folder);
    Outcome made = qel({"new", "Hello", "--hints", "off"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, GetParam().err);
    std::string page = read_all(site() / "content/hello/index.md");
    EXPECT_TRUE(page.starts_with(GetParam().page_start)) << page;
    EXPECT_EQ(page.find("SECRET"), std::string::npos) << page;
}

// How a page titled Hello begins when it comes from the built-in skeleton.
const std::string BUILT_IN_START = "+++\ntitle = \"Hello\"\n";

// A link to a device is reported as leading out of the project, like a link above the site. A FIFO
// is refused as not a regular file, and a link to the site's .env is named as a project dotfile. A
// named skeleton is checked against skel/ and then falls back to skel/default.md if that exists,
// else to the built-in text.
INSTANTIATE_TEST_SUITE_P(
    New, NewRefusedSkeleton,
    testing::Values(
        RefusedSkeleton{"LinkOutOfTheProject",
                        [](const auto& folder) { fs::create_symlink("../../secret.md", folder.path() / "site/skel/default.md"); },
                        "skel/default.md: warning[qel2005 unreadable]: can't use this skeleton: it leads out of the project\n"
                        "  Using the built-in skeleton instead.\n",
                        BUILT_IN_START},
        RefusedSkeleton{"LinkToADevice",
                        [](const auto& folder) { fs::create_symlink("/dev/zero", folder.path() / "site/skel/default.md"); },
                        "skel/default.md: warning[qel2005 unreadable]: can't use this skeleton: it leads out of the project\n"
                        "  Using the built-in skeleton instead.\n",
                        BUILT_IN_START},
        RefusedSkeleton{"Fifo",
                        [](const auto& folder) { ASSERT_EQ(::mkfifo((folder.path() / "site/skel/default.md").c_str(), 0644), 0); },
                        "skel/default.md: warning[qel2005 unreadable]: can't use this skeleton: not a regular file\n"
                        "  Using the built-in skeleton instead.\n",
                        BUILT_IN_START},
        RefusedSkeleton{"LinkToTheProjectsDotfile",
                        [](const auto& folder) { fs::create_symlink("../.env", folder.path() / "site/skel/default.md"); },
                        "skel/default.md: warning[qel2005 unreadable]: can't use this skeleton: it leads to '.env', a "
                        "dotfile of the project\n  Using the built-in skeleton instead.\n",
                        BUILT_IN_START},
        RefusedSkeleton{"NamedSkeletonLinkedOut",
                        [](const auto& folder) {
                            // post.md is named but links out, while default.md is usable, so the
                            // page comes from default.md with the title filled in.
                            folder.write("site/content/index.md", "+++\n[recursive]\nskel = \"post.md\"\n+++\n");
                            folder.write("site/skel/default.md", "default {{ title }}\n");
                            fs::create_symlink("../../secret.md", folder.path() / "site/skel/post.md");
                        },
                        "skel/post.md: warning[qel2005 unreadable]: can't use this skeleton: it leads out of skel/\n"
                        "  Using skel/default.md instead.\n",
                        "default Hello\n"},
        RefusedSkeleton{"NamedSkeletonClimbingOut",
                        [](const auto& folder) {
                            // No skel/default.md exists here, so after the named file is refused
                            // the built-in skeleton is used. The warning shows the path as
                            // written, under skel/.
                            folder.write("site/content/index.md", "+++\n[recursive]\nskel = \"../../secret.md\"\n+++\n");
                        },
                        "skel/../../secret.md: warning[qel2005 unreadable]: can't use this skeleton: it leads out of "
                        "skel/\n  Using the built-in skeleton instead.\n",
                        BUILT_IN_START}),
    [](const testing::TestParamInfo<RefusedSkeleton>& info) { return info.param.name; });

// The arguments for qel and the start of the error it must print.
struct Usage {
    const char* name;
    std::vector<std::string> words;
    std::string err;
};

class NewUsage : public NewCommand, public testing::WithParamInterface<Usage> {};

// Each bad use exits with status 1 and leaves content/ missing or empty. Only the start of stderr
// is compared, so anything printed after it is not checked.
TEST_P(NewUsage, Fails) {
    Outcome failed = qel(GetParam().words);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.starts_with(GetParam().err)) << failed.err;
    EXPECT_FALSE(fs::exists(site() / "content") && !fs::is_empty(site() / "content"));
}

// --starter is not an option of new. The 300-letter name is refused as too long for the file
// system. A lone byte 0xE9 is not UTF-8, so the title is echoed with that byte written as \xE9.
INSTANTIATE_TEST_SUITE_P(
    New, NewUsage,
    testing::Values(Usage{"NoWords", {"new"}, "error[qel1006 usage]: which page? For example: qel new My first page\n"},
                    Usage{"OwnOption", {"new", "x", "--starter", "y"}, "error[qel1006 usage]: unknown option --starter"},
                    Usage{"EmptyPart", {"new", "a//b"},
                          "error[qel7001 page-exists]: can't make a page name from 'a//b': a part of it between two "
                          "slashes is empty\n  Use letters or numbers, e.g. qel new \"My first page\"\n"},
                    Usage{"NoLetterOrDigit", {"new", "!!!"},
                          "error[qel7001 page-exists]: can't make a page name from '!!!': it has no letter or digit an "
                          "address can keep\n  Use letters or numbers, e.g. qel new \"My first page\"\n"},
                    Usage{"PartWithoutLetterOrDigit", {"new", "blog/★"},
                          "error[qel7001 page-exists]: can't make a page name from 'blog/★': '★' has no letter or digit "
                          "an address can keep\n  Use letters or numbers, e.g. qel new \"My first page\"\n"},
                    Usage{"TooLongForTheFileSystem", {"new", std::string(300, 'a')},
                          "error[qel7001 page-exists]: can't make a page name from '" + std::string(300, 'a') +
                              "': it is too long for the file system\n"
                              "  Use a shorter name, e.g. qel new \"My first page\"; the title in the page's front "
                              "matter can be as long as you like.\n"},
                    Usage{"TitleNotUtf8", {"new", "caf\xE9", "page"},
                          "error[qel7001 page-exists]: the title 'caf\\xE9 page' is not UTF-8 text\n"
                          "  Type it again in a terminal that uses UTF-8 (a locale such as C.UTF-8).\n"}),
    [](const testing::TestParamInfo<Usage>& info) { return info.param.name; });

// The missing project is reported before the missing page name, even though {"new"} alone would be
// a usage error inside a project.
TEST_F(NewCommand, OutsideAProjectFailsFirst) {
    fs::create_directories(folder.path() / "plain");
    Outcome failed = qel({"new"}, folder.path() / "plain");
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.starts_with("error[qel1005 no-project]")) << failed.err;
}

}  // namespace
}  // namespace qel
