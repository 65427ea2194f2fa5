// qel help run through the built program, and the built-in help texts themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include "codes.h"
#include "command_project.h"
#include "embedded.h"
#include "help.h"

namespace qel {
namespace {

using test_support::Outcome;

const std::string& help_file(const std::string& name) { return embedded::files("help").at(name); }

std::string code_page_of(std::uint16_t code) { return help::code_page(*codes::code_info(code)); }

using Help = test_support::CommandProject;

TEST_F(Help, PagesByTopicAliasCodeAndTool) {
    struct Case {
        std::vector<std::string> words;
        std::string page;
    };
    const Case cases[] = {
        {{"help"}, help_file("index.md")},
        {{"help", "topics"}, help_file("topics.md")},
        {{"help", "all"}, help_file("topics.md")},
        {{"help", "Concepts"}, help_file("topics.md")},
        {{"help", "2201"}, code_page_of(2201)},
        {{"help", "qel2201"}, code_page_of(2201)},
        {{"help", "QEL2201"}, code_page_of(2201)},
        {{"help", "e2201"}, code_page_of(2201)},
        {{"help", "date"}, code_page_of(2201)},
        {{"help", "usage"}, code_page_of(1006)},
        {{"help", "codes/qel1001"}, help_file("codes/qel1001.md")},
        {{"help", "import"}, help_file("import.md")},
        {{"fmt", "--help"}, help_file("fmt.md")},
        {{"help", " Jinja2 "}, help_file("template-reference.md")},
        {{"help", "javascript"}, help_file("js.md")},
        {{"help", "codes"}, help::codes_page()},
        {{"help", "util"}, help_file("util.md")},
        {{"help", "util", "archive"}, help_file("editions.md")},
        {{"help", "util", "insert"}, help_file("snippets.md")},
        {{"help", "util", "chooseimg"}, help_file("micro.md")},
        {{"util", "lang", "--help"}, help_file("languages.md")},
    };
    for (const Case& c : cases) {
        Outcome run = qel(c.words);
        EXPECT_EQ(run.out, c.page) << c.words.back();
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(Help, UnknownNamesGetSuggestions) {
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {{"help", "1234"}, "no code qel1234\n  All codes: qel help codes\n"},
        {{"help", "12345"}, "no help topic '12345'\n  All topics: qel help topics\n"},
        {{"help", "preveiw"}, "no help topic 'preveiw'\n  Did you mean: qel help preview\n  All topics: qel help topics\n"},
        {{"help", "Codes"}, "no help topic 'codes'\n  All topics: qel help topics\n"},
        {{"help", "xyzzyqq"}, "no help topic 'xyzzyqq'\n  All topics: qel help topics\n"},
        {{"help", "util", "insrt"}, "no utility 'insrt'\n  Did you mean: qel help util insert\n  All tools: qel help util\n"},
        {{"help", "util", "xyzzyqq"}, "no utility 'xyzzyqq'\n  All tools: qel help util\n"},
    };
    for (const Case& c : cases) {
        Outcome run = qel(c.words);
        EXPECT_EQ(run.err, "error[qel1006 usage]: " + c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
    }
}

TEST_F(Help, CodePagesEndWithTheirSeverity) {
    EXPECT_TRUE(code_page_of(5001).ends_with("\nSeverity: error by default.\n"
                                             "  Turn off:              qel.toml       [checks] broken-link = \"off\"\n"
                                             "  Turn off for a folder: its index.md   [recursive.checks] broken-link = \"off\"\n"));
    EXPECT_TRUE(code_page_of(1006).ends_with("\nSeverity: always error. This check can't be turned off.\n"));
    EXPECT_TRUE(code_page_of(2104).ends_with("\nSeverity: warn by default.\n"
                                             "  Turn off:              qel.toml       [checks] invisible-char = \"off\"\n"
                                             "  Turn off for a folder: its index.md   [recursive.checks] invisible-char = \"off\"\n"));
    std::string codes = help::codes_page();
    EXPECT_TRUE(codes.starts_with("# Error and warning codes\n\nMore about one code: qel help qel2201\n\n"
                                  "qel1001  config-syntax              qel.toml is not valid TOML\n"));
    EXPECT_TRUE(codes.ends_with("qel9001  internal                   internal error in qel\n"));
}

// A code page says what the code means in this program: the refusal `qel new` prints for a
// title without letters or digits is on the page of its code, as the program prints it.
TEST_F(Help, NamelessTitleIsOnThePageOfItsCode) {
    write("qel.toml", "title = \"Site\"\n");
    Outcome refused = qel({"new", "!!!"});
    ASSERT_EQ(refused.status, 1);
    ASSERT_TRUE(refused.err.starts_with("error[qel7001 page-exists]: ")) << refused.err;
    const std::string page = qel({"help", "qel7001"}).out;
    for (std::size_t at = 0; at < refused.err.size(); at = refused.err.find('\n', at) + 1) {
        const std::string line = refused.err.substr(at, refused.err.find('\n', at) - at);
        EXPECT_NE(page.find("\n    " + line + "\n"), std::string::npos) << line << "\n" << page;
    }
}

// No command reports 1004: qel runs as root like any user, and its page says so.
TEST_F(Help, NotRootPageSaysNothingReportsIt) {
    const std::string page = qel({"help", "qel1004"}).out;
    EXPECT_TRUE(page.starts_with("# qel1004 not-root\n\nNo command of qel reports this code. qel runs as any user, root"))
        << page;
    EXPECT_EQ(page.find("Run it as your own user"), std::string::npos) << page;
    if (::geteuid() != 0) return;
    write("qel.toml", "title = \"Site\"\n");
    write("templates/page.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
                                 "<body>{{ page.content }}</body></html>\n");
    write("content/index.md", "+++\ntitle = \"Home\"\n+++\nHello.\n");
    EXPECT_EQ(qel({"--hints", "off", "build"}).status, 0);
}

// Every section title of the dump, in order.
std::vector<std::string> section_titles(const std::string& dump) {
    std::vector<std::string> titles;
    const std::string mark = "\n======== ";
    for (std::size_t at = dump.find(mark); at != std::string::npos; at = dump.find(mark, at + 1)) {
        std::size_t start = at + mark.size();
        titles.push_back(dump.substr(start, dump.find(" ========\n", start) - start));
    }
    return titles;
}

TEST_F(Help, DumpAllFollowsTheTopicsPage) {
    Outcome run = qel({"help", "--dump-all"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("qel 0.1.43 help, every page. Each starts with the command that shows it.\n"
                                    "\n======== qel help ========\n\n" + help_file("index.md")));
    EXPECT_TRUE(run.out.ends_with(code_page_of(9001)));
    const std::string order =
        "index topics start commands preview content front-matter markdown images charts imgtest templates look "
        "template-reference feed tags urls dates config publish explain check html css fonts js hints checks static "
        "dotfiles languages oldpublic import editions snippets fmt vitag micro completion stats security vocabulary "
        "license build clean init new util";
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < order.size();) {
        std::size_t end = std::min(order.find(' ', at), order.size());
        std::string topic = order.substr(at, end - at);
        expected.push_back(topic == "index" ? "qel help" : "qel help " + topic);
        at = end + 1;
    }
    expected.emplace_back("qel help codes");
    for (const codes::CodeInfo& info : codes::all_codes()) expected.push_back("qel help qel" + std::to_string(info.code));
    EXPECT_EQ(section_titles(run.out), expected);
}

TEST(HelpTexts, EveryTopicAndCodeHasItsPage) {
    const auto& files = embedded::files("help");
    EXPECT_EQ(files.size(), 102u);
    const std::vector<std::string> topics{
        "build", "charts", "check", "checks", "clean", "commands", "completion", "config", "content", "css",
        "dates", "dotfiles", "editions", "explain", "feed", "fmt", "fonts", "front-matter", "hints", "html",
        "images", "imgtest", "import", "init", "js", "languages", "license", "look", "markdown", "micro",
        "new", "oldpublic", "preview", "publish", "security", "snippets", "start", "static", "stats", "tags",
        "template-reference", "templates", "topics", "urls", "util", "vitag", "vocabulary"};
    EXPECT_EQ(help::topic_names(), topics);
    for (const std::string& topic : topics) EXPECT_TRUE(files.contains(topic + ".md")) << topic;
    EXPECT_TRUE(files.contains("index.md"));
    for (const codes::CodeInfo& info : codes::all_codes()) {
        std::string name = "codes/qel" + std::to_string(info.code) + ".md";
        ASSERT_TRUE(files.contains(name)) << name;
        const std::string& page = files.at(name);
        EXPECT_TRUE(page.starts_with("# qel" + std::to_string(info.code) + " " + std::string(info.name) + "\n")) << name;
        EXPECT_EQ(page.find("Severity"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace qel
