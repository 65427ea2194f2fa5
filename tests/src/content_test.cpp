// The content scan on small trees: page files and language versions, inherited settings, folder
// names, dotfiles, editor junk, templated and verbatim files, and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "build_workers.h"
#include "content.h"
#include "paths.h"
#include "temp_folder.h"
#include "text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder holding site/, a default config rooted there, and
// diagnostics that every scan() replaces.
class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root());
        config_ = config::default_config(root());
    }

    // Restores the default working folder that work_in changes, so the next test sees paths in the
    // "./content/..." form again.
    void TearDown() override { paths::set_working_folder("."); }

    // Runs commands as a person pastes them into a shell, by default dash's /bin/sh -e, which has
    // no bash extensions, in `folder`; gives the exit status.
    int run_pasted(const fs::path& folder, const std::string& pasted, const std::string& shell = "/bin/sh") const {
        // The script is written next to site/, not inside it, so it cannot show up in a later scan
        // of content/.
        const fs::path script = temp_.path() / "pasted.sh";
        std::ofstream(script, std::ios::binary) << pasted;
        // With -e the first failing command stops the script, so a non-zero status means some
        // pasted line failed.
        const std::string line = "cd " + paths::single_quoted(folder.string()) + " && " + shell + " -e " + paths::single_quoted(script.string());
        // Output is merged into one stream; std::system gives the wait status, which is 0 only on
        // success.
        return std::system((line + " 2>&1").c_str());
    }

    fs::path root() const { return temp_.path() / "site"; }

    // Paths in findings as qel shows them when it runs in `folder`.
    void work_in(const fs::path& folder) { paths::set_working_folder(folder); }

    // Binary mode keeps the bytes exact, which matters for the \r\n and non-UTF-8 names and texts
    // used below.
    void write(const fs::path& relative, std::string_view text) {
        fs::path path = root() / "content" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // The target is stored as given, so a relative target resolves from the link's own folder.
    void link(const fs::path& relative, const fs::path& target) {
        fs::path path = root() / "content" / relative;
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
    }

    // Fresh diagnostics make findings() describe only the latest scan.
    ContentScan scan() {
        diags_ = Diagnostics{};
        diags_.quiet = true;
        return content::scan_content(config_, diags_);
    }

    // Errors, then warnings, with the project folder shown as ".".
    std::vector<std::string> findings() const {
        std::vector<std::string> all = diags_.errors;
        all.insert(all.end(), diags_.warnings.begin(), diags_.warnings.end());
        const std::string root_text = root().string();
        for (std::string& text : all) {
            // Every occurrence is replaced, searching from the start each time; this ends because
            // "." never contains the root path.
            for (std::size_t at; (at = text.find(root_text)) != std::string::npos;) {
                text = text.substr(0, at) + "." + text.substr(at + root_text.size());
            }
        }
        return all;
    }

    // Each page as "source url link_base lang", with "main" for main versions.
    static std::vector<std::string> pages(const ContentScan& scan) {
        std::vector<std::string> lines;
        for (const PageRecord& page : scan.pages) {
            lines.push_back(page.source + " " + page.url + " " + page.link_base + " " + page.lang +
                            (page.main_version ? " main" : ""));
        }
        return lines;
    }

    static std::vector<std::string> copied(const ContentScan& scan) {
        std::vector<std::string> outputs;
        for (const CopiedFile& file : scan.copied) outputs.push_back(file.output);
        return outputs;
    }

    static std::vector<std::string> templated(const ContentScan& scan) {
        std::vector<std::string> outputs;
        for (const TemplatedFile& file : scan.templated) outputs.push_back(file.output);
        return outputs;
    }

    static const PageRecord& page(const ContentScan& scan, std::string_view source) {
        for (const PageRecord& record : scan.pages) {
            if (record.source == source) return record;
        }
        // On a miss the test is marked failed but keeps running, reading an empty static record.
        ADD_FAILURE() << "no page " << source;
        static const PageRecord none;
        return none;
    }

    test_support::TempFolder temp_;
    Config config_;
    Diagnostics diags_;
};

using Lines = std::vector<std::string>;

TEST_F(Scan, WithoutContentFolder) {
    EXPECT_TRUE(pages(scan()).empty());
    EXPECT_EQ(findings(), Lines{".: error[qel2005 unreadable]: no content/ folder; pages go in content/"});
    std::ofstream(root() / "content") << "not a folder";
    scan();
    // A plain file named content is no folder either, and gives one finding.
    EXPECT_EQ(findings().size(), 1u);
    fs::remove(root() / "content");
    // A link that leads nowhere is no folder either.
    fs::create_symlink("missing", root() / "content");
    scan();
    EXPECT_EQ(findings(), Lines{".: error[qel2005 unreadable]: no content/ folder; pages go in content/"});
    fs::remove(root() / "content");
    fs::create_directory(root() / "content");
    // An empty content folder yields no pages, files or findings.
    ContentScan empty = scan();
    EXPECT_TRUE(empty.pages.empty() && empty.copied.empty() && empty.templated.empty());
    EXPECT_TRUE(findings().empty());
}

TEST_F(Scan, MainAndLanguageVersions) {
    write("index.md", "+++\ntitle = \"Home\"\n+++\nWelcome.\n");
    write("sauna/index.md", "Sauna.\n");
    write("sauna/index.fi.md", "Sauna.\n");
    write("only/index.fi.md", "Vain.\n");
    write("only-sv/index.fi.md", "+++\nlang = \"sv\"\n+++\nBara.\n");
    write("pt/index.md", "Home.\n");
    write("pt/index.pt-BR.md", "Casa.\n");
    // None of these names is exactly lowercase index, a tag of the accepted form and lowercase
    // .md, so each is copied as an ordinary file; zh-Hant-TW shows that a three-part tag is not
    // taken as a language.
    for (std::string_view name : {"Index.md", "index.MD", "index.FI.md", "index.f.md", "index.fi-.md", "index.zh-Hant-TW.md"}) {
        write(fs::path("names") / name, "Not a page.\n");
    }
    ContentScan result = scan();
    EXPECT_TRUE(findings().empty()) << testing::PrintToString(findings());
    // only/ has no index.md, so its one language file becomes the main version at the folder's
    // URL; in only-sv, lang in front matter overrides the fi in the name.
    EXPECT_EQ(pages(result), (Lines{
                                 "index.md / / en main",
                                 "only/index.fi.md /only/ /only/ fi main",
                                 "only-sv/index.fi.md /only-sv/ /only-sv/ sv main",
                                 "pt/index.md /pt/ /pt/ en main",
                                 "pt/index.pt-BR.md /pt/pt-BR/ /pt/ pt-BR",
                                 "sauna/index.md /sauna/ /sauna/ en main",
                                 "sauna/index.fi.md /sauna/fi/ /sauna/ fi",
                             }));
    // Copied outputs are ordered byte by byte, so capital Index.md comes before index.FI.md.
    EXPECT_EQ(copied(result), (Lines{"names/Index.md", "names/index.FI.md", "names/index.MD", "names/index.f.md",
                                     "names/index.fi-.md", "names/index.zh-Hant-TW.md"}));
    const PageRecord& home = page(result, "index.md");
    EXPECT_EQ(home.folder, "");
    EXPECT_EQ(home.file, root() / "content/index.md");
    EXPECT_EQ(home.front.title, "Home");
    // body_start is the offset just past the front matter; a page without front matter starts its
    // body at 0.
    EXPECT_EQ(home.text.substr(home.body_start), "Welcome.\n");
    EXPECT_EQ(home.summary_lang, "en");
    EXPECT_GT(home.modified, ModifiedTime{});
    EXPECT_EQ(page(result, "sauna/index.fi.md").folder, "sauna/fi/");
    EXPECT_EQ(page(result, "sauna/index.md").body_start, 0u);
}

TEST_F(Scan, NoMainVersionToChoose) {
    write("sauna/index.fi.md", "+++\ndraft = 1\n+++\n");
    write("sauna/index.sv.md", "Bastu.\n");
    ContentScan result = scan();
    EXPECT_EQ(findings(), (Lines{
                              "./content/sauna: error[qel2011 language-file]: can't choose which file is published at "
                              "this folder's URL: index.fi.md, index.sv.md\n"
                              "  Add index.md, or index.en.md for the default language. See: qel help languages",
                              "./content/sauna/index.fi.md:2:9: error[qel2004 front-matter-value]: 'draft' must be true "
                              "or false, not integer",
                          }));
    // The fi file's bad front matter keeps it out, so sv is published only as a language version
    // and the folder URL stays empty.
    EXPECT_EQ(pages(result), Lines{"sauna/index.sv.md /sauna/sv/ /sauna/ sv"});

    write("sauna/index.fi.md", "Sauna.\n");
    config_.lang = "fi";
    // Once the site language is fi, index.fi.md is the main version and takes /sauna/.
    EXPECT_EQ(pages(scan()), (Lines{"sauna/index.fi.md /sauna/ /sauna/ fi main", "sauna/index.sv.md /sauna/sv/ /sauna/ sv"}));
    config_.lang = "de";
    write("sauna/index.en.md", "Sauna.\n");
    // With the site language de, index.en.md becomes the main version even though the site
    // language is not en.
    EXPECT_EQ(pages(scan()).front(), "sauna/index.en.md /sauna/ /sauna/ en main");
}

TEST_F(Scan, RecursiveSettingsNearestFirst) {
    write("index.md",
          "+++\n[recursive]\ntemplate = \"root.html\"\ndraft = true\ntags = [\"a\"]\n[recursive.checks]\nurl-name = "
          "\"off\"\n+++\n");
    write("docs/index.md",
          "+++\ntitle = \"Docs\"\nchecks = { editor-junk = \"off\" }\n[recursive]\ntemplate = \"docs.html\"\n+++\n");
    write("docs/index.fi.md", "+++\n[recursive]\nlisted = false\n+++\n");
    write("docs/guide/index.md", "+++\ntags = []\n+++\n");
    write("docs/feed.xml", "+++\ntitle = \"Feed\"\n[recursive]\nskel = \"x\"\n+++\n<feed/>\n");
    write("docs/My Boats/cat.jpg", "jpeg");
    write("docs/notes.txt~", "junk");
    ContentScan result = scan();
    EXPECT_TRUE(findings().empty()) << testing::PrintToString(findings());

    // A [recursive] table applies to the page that declares it as well as below it, so the home
    // page gets root.html and draft.
    const FrontMatter& home = page(result, "index.md").front;
    EXPECT_EQ(home.template_name, "root.html");
    EXPECT_EQ(home.draft, true);
    const FrontMatter& docs = page(result, "docs/index.md").front;
    EXPECT_EQ(docs.title, "Docs");
    EXPECT_EQ(docs.template_name, "docs.html");
    EXPECT_EQ(docs.tags, Lines{"a"});
    // Plain keys of docs/index.md, such as title, do not reach its language version; only the
    // recursive table does.
    const FrontMatter& finnish = page(result, "docs/index.fi.md").front;
    EXPECT_FALSE(finnish.title);
    EXPECT_FALSE(finnish.listed);
    EXPECT_EQ(finnish.template_name, "docs.html");
    // The guide's own empty tags list wins over the inherited ["a"]; listed false comes from
    // docs/index.fi.md's recursive table, and the templated feed's recursive skel reaches no page.
    const FrontMatter& guide = page(result, "docs/guide/index.md").front;
    EXPECT_EQ(guide.tags, Lines{});
    EXPECT_EQ(guide.draft, true);
    EXPECT_EQ(guide.template_name, "docs.html");
    EXPECT_FALSE(guide.listed);
    EXPECT_FALSE(guide.skel);

    ASSERT_EQ(result.templated.size(), 1u);
    const TemplatedFile& feed = result.templated[0];
    EXPECT_EQ(feed.output, "docs/feed.xml");
    EXPECT_EQ(feed.url, "/docs/");
    EXPECT_EQ(feed.front.title, "Feed");
    EXPECT_EQ(feed.front.template_name, "docs.html");
    EXPECT_EQ(feed.text.substr(feed.body_start), "<feed/>\n");
    // The url-name check is off for the whole tree, so My Boats gets its segment without a
    // warning, and notes.txt~ is silent because docs turns editor-junk off.
    EXPECT_EQ(copied(result), Lines{"docs/my-boats/cat.jpg"});

    // A plain checks table sets only its own folder: editor-junk is off in docs but not in
    // docs/guide, while the recursive url-name reaches every folder.
    EXPECT_EQ(diags_.folder_checks.at((root() / "content").string()), (ChecksMap{{"url-name", LEVEL_OFF}}));
    EXPECT_EQ(diags_.folder_checks.at((root() / "content/docs").string()),
              (ChecksMap{{"editor-junk", LEVEL_OFF}, {"url-name", LEVEL_OFF}}));
    EXPECT_EQ(diags_.folder_checks.at((root() / "content/docs/guide").string()), (ChecksMap{{"url-name", LEVEL_OFF}}));
}

TEST_F(Scan, MergeFillsOnlyWhatIsUnset) {
    FrontMatter front;
    front.title = "Own";
    front.tags = std::vector<std::string>{};
    front.extra["a"] = jinja::Value(1);
    FrontMatter defaults;
    defaults.title = "Inherited";
    defaults.tags = Lines{"x"};
    defaults.draft = false;
    defaults.extra["a"] = jinja::Value(2);
    defaults.extra["b"] = jinja::Value(3);
    defaults.checks = ChecksMap{{"dotfile", LEVEL_ERROR}};
    // Only unset fields are filled: an empty tags list counts as set, and extra is merged key by
    // key, the page's own value winning.
    FrontMatter merged = content::merge_page_meta(front, defaults);
    EXPECT_EQ(merged.title, "Own");
    EXPECT_EQ(merged.tags, Lines{});
    EXPECT_EQ(merged.draft, false);
    EXPECT_EQ(jinja::to_repr(merged.extra.at("a")), "1");
    EXPECT_EQ(jinja::to_repr(merged.extra.at("b")), "3");
    EXPECT_EQ(merged.checks, (ChecksMap{{"dotfile", LEVEL_ERROR}}));
}

TEST_F(Scan, FolderNamesBecomeUrlSegments) {
    write("My Boats/cat.jpg", "jpeg");
    write("My Boats/a b.txt", "text");
    write("it's/x.txt", "text");
    write("!!!/y.txt", "text");
    work_in(root());
    ContentScan result = scan();
    // Copied files are ordered by source bytes, so "!!!" comes first, then "My Boats" (capital M)
    // before "it's"; file names are kept, only folder names change.
    EXPECT_EQ(copied(result), (Lines{"!!!/y.txt", "my-boats/a b.txt", "my-boats/cat.jpg", "it-s/x.txt"}));
    // The source keeps the real folder name, so the copy is read from where it is while written to
    // the new segment.
    EXPECT_EQ(result.copied[1].source, "My Boats/a b.txt");
    // In the mv command a quote inside a name is written as '\'' between single-quoted pieces; a
    // plain target such as content/my-boats is not quoted.
    EXPECT_EQ(findings(), (Lines{
                              "content/My Boats: warning[qel2012 url-name]: folder 'My Boats' is published as "
                              "'my-boats/'\n  Rename it to match: mv 'content/My Boats' content/my-boats. See: qel help urls",
                              "content/it's: warning[qel2012 url-name]: folder 'it's' is published as 'it-s/'\n"
                              "  Rename it to match: mv 'content/it'\\''s' content/it-s. See: qel help urls",
                          }));
}

// Letters of every script stay in the segment; what an address can't hold as it is never does.
TEST_F(Scan, FolderNamesOfEveryScriptGetSegments) {
    write("東京 旅行/a.txt", "text");
    write("Моя страница/b.txt", "text");
    write("москва/c.txt", "text");
    write("★ ☆/d.txt", "text");
    write("?#%/e.txt", "text");
    write("ŵ/f.txt", "text");
    work_in(root());
    ContentScan result = scan();
    // Output is ordered by source bytes, so '?#%' comes first and the CJK folder last; москва and
    // ŵ are already lowercase with no spaces, so they give no warning.
    EXPECT_EQ(copied(result), (Lines{"-/e.txt", "ŵ/f.txt", "моя-страница/b.txt",
                                     "москва/c.txt", "★-☆/d.txt",
                                     "東京-旅行/a.txt"}));
    EXPECT_EQ(findings(),
              (Lines{"content/?#%: warning[qel2012 url-name]: folder '?#%' is published as '-/'\n"
                     "  Rename it to match: mv 'content/?#%' content/-. See: qel help urls",
                     "content/Моя страница: warning[qel2012 url-name]: "
                     "folder 'Моя страница' is published as "
                     "'моя-страница/'\n  Rename it to match: mv "
                     "'content/Моя страница' "
                     "'content/моя-страница'. See: qel help urls",
                     "content/★ ☆: warning[qel2012 url-name]: folder '★ ☆' is published as "
                     "'★-☆/'\n  Rename it to match: mv 'content/★ ☆' 'content/★-☆'. See: qel help urls",
                     "content/東京 旅行: warning[qel2012 url-name]: folder '東京 旅行' is "
                     "published as '東京-旅行/'\n  Rename it to match: mv 'content/東京 旅行' "
                     "'content/東京-旅行'. See: qel help urls"}));
}

// Two folders published under one segment: renaming both to it would move one page into the other.
TEST_F(Scan, NoRenameOfTwoFoldersOntoOneName) {
    write("My Trip/index.md", "One.\n");
    write("MY TRIP!/index.md", "Two.\n");
    work_in(root());
    scan();
    // Neither warning offers a command; each names the other folder that publishes to the same
    // segment.
    EXPECT_EQ(findings(), (Lines{"content/MY TRIP!: warning[qel2012 url-name]: folder 'MY TRIP!' is published as 'my-trip/'\n"
                                 "  Both this folder and content/My Trip/ publish to that address; rename them to names of "
                                 "their own. See: qel help urls",
                                 "content/My Trip: warning[qel2012 url-name]: folder 'My Trip' is published as 'my-trip/'\n"
                                 "  Both this folder and content/MY TRIP!/ publish to that address; rename them to names of "
                                 "their own. See: qel help urls"}));
}

// The command of a rename note, such as mv 'content/My Boats' content/my-boats.
std::string rename_command(const std::string& finding) {
    const std::string start = "Rename it to match: ";
    // Findings without this note, such as the both-folders ones, give an empty command.
    const std::size_t from = finding.find(start);
    if (from == std::string::npos) return "";
    const std::size_t command = from + start.size();
    // The end is found from the back; if the suffix were missing, npos minus the start would make
    // substr take the rest of the text.
    return finding.substr(command, finding.rfind(". See: qel help urls") - command);
}

// The rename commands of the findings, one a line, as a person pastes them.
std::string pasted_renames(const std::vector<std::string>& findings) {
    std::string pasted;
    // Commands keep the order of the findings, which is the order a person reads and pastes them.
    for (const std::string& finding : findings) {
        if (const std::string command = rename_command(finding); !command.empty()) pasted += command + "\n";
    }
    return pasted;
}

// Runs a shell command in `folder`; gives its exit status.
int run_in(const fs::path& folder, const std::string& command) {
    // The whole line is single-quoted into one -c argument, and -e makes the status show the first
    // failing command.
    const std::string line = "cd " + paths::single_quoted(folder.string()) + " && " + command;
    return std::system(("/bin/sh -ec " + paths::single_quoted(line) + " 2>&1").c_str());
}

// Where the user runs qel: the rename it advises works from there, and the next scan is clean.
class RenameAdvice : public Scan, public testing::WithParamInterface<const char*> {};

TEST_P(RenameAdvice, WorksWhenFollowedWhereQelRan) {
    write("Harbor Trip/index.md", "Harbor.\n");
    // The parameters cover the project root, content/, the very folder being renamed, and a folder
    // outside content/; the command must work from each.
    const fs::path working = root() / GetParam();
    fs::create_directories(working);
    work_in(working);
    scan();
    ASSERT_EQ(findings().size(), 1u);
    const std::string command = rename_command(findings()[0]);
    ASSERT_TRUE(command.starts_with("mv ")) << findings()[0];
    ASSERT_EQ(run_in(working, command), 0) << command;
    // The page must be at the new name and the old folder gone, not merely a copy made.
    EXPECT_TRUE(fs::is_regular_file(root() / "content/harbor-trip/index.md")) << command;
    EXPECT_FALSE(fs::exists(root() / "content/Harbor Trip")) << command;
    ContentScan after = scan();
    EXPECT_EQ(findings(), Lines{});
    // After the rename, a fresh scan finds nothing to warn about and publishes the page at the new
    // address.
    EXPECT_EQ(pages(after), Lines{"harbor-trip/index.md /harbor-trip/ /harbor-trip/ en main"});
}

INSTANTIATE_TEST_SUITE_P(Scan, RenameAdvice, testing::Values("", "content", "content/Harbor Trip", "templates"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // slashes and spaces become underscores and the empty path is named
                             // ProjectRoot.
                             std::string name = info.param;
                             if (name.empty()) return std::string("ProjectRoot");
                             std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == ' '; }, '_');
                             return name;
                         });

// Folders to rename inside folders to rename: the commands, pasted into /bin/sh as printed, rename
// every one of them, wherever qel ran.
class NestedRenameAdvice : public Scan, public testing::WithParamInterface<const char*> {};

TEST_P(NestedRenameAdvice, WorksWhenPastedInTheOrderPrinted) {
    write("Σημειώσεις/Καλοκαίρι στη Νάξο/Πρώτη Μέρα/index.md", "Πρώτη.\n");
    write("Σημειώσεις/Καλοκαίρι στη Νάξο/index.md", "Νάξος.\n");
    write("Σημειώσεις/Χειμώνας/index.md", "Χειμώνας.\n");
    write("My Notes/Summer Trip/Day One/index.md", "One.\n");
    write("My Notes/Summer Trip/Day One/map.txt", "map\n");
    write("My Notes/plain/Day Two/index.md", "Two.\n");
    const fs::path working = root() / GetParam();
    work_in(working);
    scan();
    const std::string pasted = pasted_renames(findings());
    // One command for each finding means no rename was replaced by a both-folders note.
    ASSERT_EQ(std::ranges::count(pasted, '\n'), std::ssize(findings())) << pasted;
    // The renames must work when pasted in the order printed, even though an outer folder's rename
    // moves the paths inside it.
    ASSERT_EQ(run_pasted(working, pasted), 0) << pasted;
    for (const char* page : {"σημειώσεις/καλοκαίρι-στη-νάξο/πρώτη-μέρα/index.md", "σημειώσεις/καλοκαίρι-στη-νάξο/index.md",
                             "σημειώσεις/χειμώνας/index.md", "my-notes/summer-trip/day-one/index.md",
                             "my-notes/summer-trip/day-one/map.txt", "my-notes/plain/day-two/index.md"}) {
        EXPECT_TRUE(fs::is_regular_file(root() / "content" / page)) << page << "\n" << pasted;
    }
    scan();
    // A clean second scan shows every folder, inner ones included, now has its published name.
    EXPECT_EQ(findings(), Lines{}) << pasted;
}

INSTANTIATE_TEST_SUITE_P(Scan, NestedRenameAdvice, testing::Values("", "content", "content/My Notes/Summer Trip"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             if (name.empty()) return std::string("ProjectRoot");
                             std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == ' '; }, '_');
                             return name;
                         });

// Folder names made to break shell commands: the advice, run as printed by dash's /bin/sh -e
// from where qel ran, moves each folder to its address and does nothing else (no command runs,
// no folder is taken for an option or moves into another), and no finding holds a character that
// is shown escaped, so the commands a person sees are the ones the shell runs.
// Where qel ran below the project, and the shell the advice is pasted into.
using AdviceRun = std::tuple<const char*, const char*>;

std::string advice_run_name(const testing::TestParamInfo<AdviceRun>& info) {
    const auto [working, shell] = info.param;
    // An empty working path names the project root.
    std::string name = *working == '\0' ? std::string("ProjectRoot") : std::string(working);
    std::replace(name.begin(), name.end(), '/', '_');
    // /bin/sh is named dash, after the fixture's shell; any other shell keeps its own name.
    return name + "_" + (std::string_view(shell) == "/bin/sh" ? "dash" : shell);
}

class HostileRenameAdvice : public Scan, public testing::WithParamInterface<AdviceRun> {};

TEST_P(HostileRenameAdvice, RunsInAnyPosixShellAndDoesNothingElse) {
    // Each name is paired with the segment the advice must move it to: quotes, runs of spaces,
    // control and escape characters, a bad byte, a leading dash and bidirectional marks leave no
    // trace in the segment.
    const std::pair<std::string, std::string> names[] = {
        {"it's Q", "it-s-q"},
        {"two  spaces", "two-spaces"},
        {"tab\there", "tab-here"},
        {"cr\rhere", "cr-here"},
        {"lf\nhere", "lf-here"},
        {"x'\n", "x"},
        {"x1 $(touch INJECTED)'s Q", "x1-touch-injected-s-q"},
        {"ff\xFFhere", "ff-here"},
        {"-t..x", "t-x"},
        {"esc\x1B[31m", "esc-31m"},
        {"back\\slash %s `id`", "back-slash-s-id"},
        {"trail\n\n", "trail"},
        {"rlo\u202Egpj.exe", "rlo-gpj-exe"},
        {"isolate\u2067x\u2069 \u200F", "isolate-x"},
    };
    // Each folder's page.txt holds the folder's real name, so after the renames it shows which
    // folder arrived where.
    for (const auto& [name, slug] : names) write(fs::path(name) / "page.txt", name);
    // What mv -t..x t-x would move a folder into.
    write("..x/keep.txt", "kept");
    const auto [where, shell] = GetParam();
    const fs::path working = root() / where;
    work_in(working);
    scan();
    // Escaping control characters, with newlines kept, must leave each finding unchanged.
    for (const std::string& finding : findings()) EXPECT_EQ(text::escape_controls(finding, "\n"), finding);
    const std::string pasted = pasted_renames(findings());
    ASSERT_EQ(run_pasted(working, pasted, shell), 0) << pasted;
    std::set<std::string> left;
    // The content folder must end up holding the expected segments and ..x and nothing else: no
    // name left behind and no extra folder made.
    for (const fs::directory_entry& entry : fs::directory_iterator(root() / "content")) left.insert(entry.path().filename());
    std::set<std::string> expected{"..x"};
    for (const auto& [name, slug] : names) {
        expected.insert(slug);
        std::ifstream moved(root() / "content" / slug / "page.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), name) << slug << "\n" << pasted;
    }
    EXPECT_EQ(left, expected) << pasted;
    // ..x must still hold only keep.txt, so no folder was moved into it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "content/..x"), fs::directory_iterator()), 1) << pasted;
    // The marker file must appear in none of the folders where an injected command could have run.
    for (const fs::path& folder : {temp_.path(), root(), root() / "content", working}) {
        EXPECT_FALSE(fs::exists(folder / "INJECTED")) << folder << "\n" << pasted;
    }
}

INSTANTIATE_TEST_SUITE_P(Scan, HostileRenameAdvice, testing::Combine(testing::Values("", "content"), testing::Values("/bin/sh", "bash")),
                         advice_run_name);

// A folder named "~" is no home folder: the advice names it in quotes, so the shell renames the
// folder in content/ and leaves the user's own folder of that name alone.
class TildeFolderAdvice : public Scan, public testing::WithParamInterface<AdviceRun> {};

TEST_P(TildeFolderAdvice, RenamesTheFolderInContentNotInHome) {
    write("~/My Notes/page.txt", "notes");
    // HOME points at a folder that already holds My Notes, so an unquoted ~ in the advice would
    // rename that folder instead.
    const fs::path home = temp_.path() / "home";
    fs::create_directories(home / "My Notes");
    const char* earlier_home = std::getenv("HOME");
    const std::string kept_home = earlier_home ? earlier_home : "";
    setenv("HOME", home.c_str(), 1);
    const auto [where, shell] = GetParam();
    const fs::path working = root() / where;
    work_in(working);
    scan();
    const std::string pasted = pasted_renames(findings());
    // The status is kept and HOME is restored before any assertion, so a failing ASSERT cannot
    // leave HOME changed for later tests.
    const int status = run_pasted(working, pasted, shell);
    if (earlier_home) {
        setenv("HOME", kept_home.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    ASSERT_EQ(status, 0) << pasted;
    EXPECT_TRUE(fs::is_directory(home / "My Notes")) << pasted;
    EXPECT_FALSE(fs::exists(home / "my-notes")) << pasted;
    EXPECT_TRUE(fs::is_regular_file(root() / "content/~/my-notes/page.txt")) << pasted;
}

// Only from content/ does the printed path begin with ~, the one place a shell expands it.
INSTANTIATE_TEST_SUITE_P(Scan, TildeFolderAdvice, testing::Combine(testing::Values("content"), testing::Values("/bin/sh", "bash")),
                         advice_run_name);

// A folder that nothing printed renames, because its finding is turned off or because the name is
// taken: the advice for a folder inside it names it as it is.
TEST_F(Scan, AdviceInsideAFolderNotRenamedNamesItAsItIs) {
    // The plain checks table turns url-name off for content/ itself, so Σημειώσεις gets no warning
    // and keeps its name in the advice below.
    write("index.md", "+++\n[checks]\nurl-name = \"off\"\n+++\n");
    write("Σημειώσεις/index.md", "Σημειώσεις.\n");
    write("Σημειώσεις/Καλοκαίρι στη Νάξο/index.md", "Νάξος.\n");
    write("Σημειώσεις/Καλοκαίρι στη Νάξο/Day One/index.md", "One.\n");
    write("Σημειώσεις/καλοκαίρι-στη-νάξο/index.md", "Two.\n");
    work_in(root());
    scan();
    // Καλοκαίρι στη Νάξο collides with an existing folder, so it gets no command, and the Day One
    // advice still names its parent as it is.
    EXPECT_EQ(findings(), (Lines{"content/Σημειώσεις/Καλοκαίρι στη Νάξο: warning[qel2012 url-name]: folder 'Καλοκαίρι στη Νάξο' "
                                 "is published as 'καλοκαίρι-στη-νάξο/'\n  Both this folder and "
                                 "content/Σημειώσεις/καλοκαίρι-στη-νάξο/ publish to that address; rename one of them to another "
                                 "name. See: qel help urls",
                                 "content/Σημειώσεις/Καλοκαίρι στη Νάξο/Day One: warning[qel2012 url-name]: folder 'Day One' is "
                                 "published as 'day-one/'\n  Rename it to match: mv 'content/Σημειώσεις/Καλοκαίρι στη Νάξο/Day One' "
                                 "'content/Σημειώσεις/Καλοκαίρι στη Νάξο/day-one'. See: qel help urls"}));
}

// With a folder of the new name already there, a rename would move one page into the other.
TEST_F(Scan, NoRenameOntoAFolderThatIsThere) {
    write("Harbor Trip/index.md", "New.\n");
    write("harbor-trip/index.md", "Old.\n");
    work_in(root());
    scan();
    // The folder already present keeps its name, and the warning offers no mv command.
    EXPECT_EQ(findings(), Lines{"content/Harbor Trip: warning[qel2012 url-name]: folder 'Harbor Trip' is published as "
                                "'harbor-trip/'\n  Both this folder and content/harbor-trip/ publish to that address; "
                                "rename one of them to another name. See: qel help urls"});
}

// A folder name that is not UTF-8 is shown with replacement characters, but the rename command
// names its real bytes, so it works when pasted into a shell.
TEST_F(Scan, RenameHintForANameThatIsNotUtf8) {
    write("caf\xE9 'n'/x.txt", "text");
    work_in(root() / "content");
    scan();
    ASSERT_EQ(findings().size(), 1u);
    const std::string finding = findings()[0];
    // The byte is written in octal through printf inside double quotes, while the rest of the name
    // stays single-quoted; the space, quotes and byte become one dash in caf-n.
    const std::string hint = "mv 'caf'\"$(printf '\\351')\"' '\\''n'\\''' caf-n";
    ASSERT_EQ(rename_command(finding), hint) << finding;
    ASSERT_EQ(run_in(root() / "content", hint), 0);
    EXPECT_TRUE(fs::is_directory(root() / "content/caf-n"));
}

TEST_F(Scan, DotfilesAndEditorJunk) {
    // Verbatim ** makes every file a plain copy, so only the dotfile and junk rules decide what is
    // published.
    config_.verbatim = {"**"};
    config_.dotfiles.push_back("sub/.keep");
    write(".well-known/security.txt", "contact");
    write(".git/config", "x");
    write(".htaccess", "deny");
    write("sub/.keep", "");
    write("other/.keep", "");
    write("notes.txt~", "old");
    write("#draft.md#", "old");
    write("old~/a.txt", "kept");
    work_in(root());
    ContentScan result = scan();
    // sub/.keep is published because that path is listed, while other/.keep is not, since its path
    // is not in the dotfiles list.
    EXPECT_EQ(copied(result), (Lines{".well-known/security.txt", "old/a.txt", "sub/.keep"}));
    // .git is reported once as a dot-folder without reading what is inside, and old~ is a folder,
    // not junk, published as old/.
    EXPECT_EQ(findings(), (Lines{
                              "content/#draft.md#: warning[qel2021 editor-junk]: editor junk '#draft.md#' is not "
                              "published",
                              "content/.git: warning[qel2020 dotfile]: dot-folder '.git' is not published\n"
                              "  To publish it, add it to 'dotfiles' in qel.toml. See: qel help dotfiles",
                              "content/.htaccess: warning[qel2020 dotfile]: dotfile '.htaccess' is not published\n"
                              "  To publish it, add it to 'dotfiles' in qel.toml. See: qel help dotfiles",
                              "content/notes.txt~: warning[qel2021 editor-junk]: editor junk 'notes.txt~' is not "
                              "published",
                              "content/old~: warning[qel2012 url-name]: folder 'old~' is published as 'old/'\n"
                              "  Rename it to match: mv 'content/old~' content/old. See: qel help urls",
                              "content/other/.keep: warning[qel2020 dotfile]: dotfile '.keep' is not published\n"
                              "  To publish it, add it to 'dotfiles' in qel.toml. See: qel help dotfiles",
                          }));
}

TEST_F(Scan, TemplatedOnlyWithAnExactOpeningLine) {
    write("a.xml", "+++\n+++\n<a/>");
    write("b.xml", "\xEF\xBB\xBF+++\n+++\n");
    write("c.xml", "+++ \n+++\n");
    write("d.xml", "++++\n");
    write("e.xml", "+++\r\n+++\r\n");
    write("f.xml", "+++");
    write("g.bin", "");
    ContentScan result = scan();
    // Only the exact first lines "+++\n" and "+++\r\n" make a templated file; a trailing space,
    // extra bytes before the plus signs or a fourth plus makes a plain copy.
    EXPECT_EQ(templated(result), (Lines{"a.xml", "e.xml"}));
    EXPECT_EQ(copied(result), (Lines{"b.xml", "c.xml", "d.xml", "g.bin"}));
    // A lone "+++" with no line end opens front matter that never closes, so f.xml is neither
    // templated nor copied.
    EXPECT_EQ(findings(), Lines{"./content/f.xml:1:1: error[qel2003 front-matter-unclosed]: front matter starts with "
                                "+++ but has no closing +++ line"});
}

// A FIFO is refused where it is found, never published as a copy that the write would then fail
// on (or wait for), and a link to one is held to the same rule.
TEST_F(Scan, SpecialFilesNeverBlock) {
    write("x.txt", "x");
    ASSERT_EQ(mkfifo((root() / "content/pipe").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((root() / "content/index.md").c_str(), 0644), 0);
    link("pipe-link", "pipe");
    ContentScan result = scan();
    EXPECT_TRUE(result.pages.empty());
    EXPECT_EQ(copied(result), (Lines{"x.txt"}));
    // A FIFO named index.md is taken as a page and fails on reading, so its message differs from
    // the other two.
    EXPECT_EQ(findings(), (Lines{"./content/index.md: error[qel2005 unreadable]: can't read: not a regular file",
                                 "./content/pipe: error[qel2005 unreadable]: not a regular file (a FIFO, a socket or a "
                                 "device); it is not read",
                                 "./content/pipe-link: error[qel2005 unreadable]: not a regular file (a FIFO, a socket or "
                                 "a device); it is not read"}));
}

TEST_F(Scan, PageFilesAboveSixtyFourMegabytesAreNotRead) {
    write("big/index.md", "");
    write("big/data.xml", "+++\n+++\n");
    // resize_file makes the files large without writing their bytes; one byte over 64 MiB is
    // already refused.
    fs::resize_file(root() / "content/big/index.md", 64 * 1024 * 1024 + 1);
    fs::resize_file(root() / "content/big/data.xml", 100 * 1024 * 1024);
    ContentScan result = scan();
    EXPECT_TRUE(result.pages.empty());
    EXPECT_TRUE(result.templated.empty());
    // The size is rounded up: 67108865 bytes is just over 64 MiB and is shown as 65 MB, while 100
    // MiB is shown as 100 MB.
    EXPECT_EQ(findings(), (Lines{"./content/big/index.md: error[qel2005 unreadable]: can't read: the file is too large (65 MB; "
                                 "the limit is 64 MB)",
                                 "./content/big/data.xml: error[qel2005 unreadable]: can't read: the file is too large (100 MB; "
                                 "the limit is 64 MB)"}));
}

TEST_F(Scan, PagesThatCannotBeUsed) {
    write("bad/index.md", "caf\xE9\n");
    write("open/index.md", "+++\ntitle = \"x\"\n");
    write("open/index.fi.md", "+++\npublished = 2024-13-01\n+++\n");
    write("feed.xml", "+++\ntitle = [\n+++\n");
    ContentScan result = scan();
    EXPECT_TRUE(result.pages.empty());
    EXPECT_TRUE(result.templated.empty());
    // Where they would have been published.
    EXPECT_EQ(result.unread_outputs,
              (std::set<std::string>{"bad/index.html", "feed.xml", "open/fi/index.html", "open/index.html"}));
    // Findings are ordered by path, so open/index.fi.md comes before open/index.md.
    EXPECT_EQ(findings(), (Lines{
                              "./content/bad/index.md: error[qel2005 unreadable]: can't read: stream did not contain "
                              "valid UTF-8",
                              "./content/feed.xml:3:1: error[qel2001 front-matter-syntax]: expected a value",
                              "./content/open/index.fi.md:2:13: error[qel2001 front-matter-syntax]: not a real "
                              "calendar date",
                              "./content/open/index.md:1:1: error[qel2003 front-matter-unclosed]: front matter starts "
                              "with +++ but has no closing +++ line",
                          }));
}

TEST_F(Scan, VerbatimGlobs) {
    config_.verbatim = {"examples/*.md"};
    write("examples/index.md", "+++\n+++\nAn example.\n");
    write("docs/index.md", "+++\n[recursive]\nverbatim = [\"*.md\"]\n+++\n");
    write("docs/index.fi.md", "Docs.\n");
    write("docs/notes.md", "+++\n+++\nNotes.\n");
    write("docs/sub/index.md", "Sub.\n");
    write("deep/index.md", "+++\n[recursive]\nverbatim = [\"**/index.md\"]\n+++\n");
    write("deep/a/b/index.md", "Deep.\n");
    ContentScan result = scan();
    EXPECT_EQ(pages(result), (Lines{"deep/index.md /deep/ /deep/ en main", "docs/index.md /docs/ /docs/ en main",
                                    "docs/index.fi.md /docs/fi/ /docs/ fi", "docs/sub/index.md /docs/sub/ /docs/sub/ en main"}));
    EXPECT_EQ(copied(result), (Lines{"deep/a/b/index.md", "docs/notes.md", "examples/index.md"}));
    EXPECT_TRUE(result.templated.empty());
}

TEST_F(Scan, LinksStayInsideTheProject) {
    fs::create_directories(temp_.path() / "outside");
    std::ofstream(temp_.path() / "outside/id_ed25519") << "PRIVATE KEY";
    std::ofstream(temp_.path() / "outside/index.md") << "Leaked.\n";
    write("real.md", "+++\n+++\nReal.\n");
    write("docs/index.md", "Docs.\n");
    link("key", "../../outside/id_ed25519");
    link("broken", "nowhere");
    link("loop", "loop");
    link("leak/index.md", "../../../outside/index.md");
    link("alias.md", "real.md");
    link("docs-link", "docs");
    link("inside/index.md", "../real.md");
    ContentScan result = scan();
    // A link named index.md to a file inside the project becomes a page of its folder, while a
    // link to an outside file is refused.
    EXPECT_EQ(pages(result), (Lines{"docs/index.md /docs/ /docs/ en main", "inside/index.md /inside/ /inside/ en main"}));
    // alias.md is a link to real.md and is published in its own right as a templated file, since
    // its target's first line is +++.
    EXPECT_EQ(templated(result), (Lines{"alias.md", "real.md"}));
    // A link to a folder is not walked, and not published as a file either.
    EXPECT_TRUE(copied(result).empty());
    std::string note = "\n  Copy the file into the project instead. See: qel help security";
    EXPECT_EQ(findings(), (Lines{
                              "./content/broken: error[qel2005 unreadable]: broken symbolic link: its target does not "
                              "exist; it is not read",
                              "./content/docs-link: error[qel2005 unreadable]: symbolic link to a folder; links are not "
                              "walked, so nothing below it is read\n  Move the folder here instead, or copy it. See: qel "
                              "help security",
                              "./content/key: error[qel2005 unreadable]: symbolic link points outside the project; it "
                              "is not read" + note,
                              "./content/leak/index.md: error[qel2005 unreadable]: symbolic link points outside the "
                              "project; it is not read" + note,
                              "./content/loop: error[qel2005 unreadable]: symbolic link loop: the link leads back to "
                              "itself; it is not read",
                          }));
}

// A link may lead anywhere inside the project but to a dotfile that is not published.
struct DotTarget {
    std::string name;
    fs::path link;
    fs::path target;
    // name is only the test-case name.
    std::string refused;  // the target's path in the finding; empty when the link is published
};

class ScanDotTarget : public Scan, public ::testing::WithParamInterface<DotTarget> {};

TEST_P(ScanDotTarget, IsRefusedUnlessPublished) {
    // Dotfiles of the project outside content/, and a dot-folder inside an ordinary folder, are
    // the targets the links try to reach.
    std::ofstream(root() / ".env") << "TOKEN=secret\n";
    fs::create_directories(root() / ".git");
    std::ofstream(root() / ".git/config") << "[remote]\n";
    fs::create_directories(root() / "oldpublic/.well-known");
    std::ofstream(root() / "oldpublic/.well-known/old.txt") << "old\n";
    write(".drafts/x.txt", "draft\n");
    write(".well-known/security.txt", "Contact: me\n");
    config_.dotfiles = {".well-known"};
    link(GetParam().link, GetParam().target);
    ContentScan result = scan();
    const Lines published = copied(result);
    const Lines found = findings();
    const bool is_published = std::ranges::find(published, GetParam().link.string()) != published.end();
    const std::string path = "./content/" + GetParam().link.string();
    if (GetParam().refused.empty()) {
        EXPECT_TRUE(is_published);
        // For a published link, no finding may be about the link itself.
        for (const std::string& line : found) EXPECT_FALSE(line.starts_with(path + ":")) << line;
        return;
    }
    EXPECT_TRUE(result.pages.empty());
    EXPECT_FALSE(is_published);
    const std::string refusal = path + ": error[qel2005 unreadable]: symbolic link points to '" + GetParam().refused +
                                "', a dotfile of the project that is not published; it is not read\n"
                                "  Only dotfiles in content/ that 'dotfiles' in qel.toml names are published. See: qel help dotfiles";
    // The refusal quotes the target's path from the project folder, so a dotfile in content/ is
    // shown with content/ in front.
    EXPECT_NE(std::ranges::find(found, refusal), found.end()) << ::testing::PrintToString(found);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ScanDotTarget,
    ::testing::Values(DotTarget{"EnvFile", "a/notes.txt", "../../.env", ".env"},
                      DotTarget{"GitConfig", "a/config.txt", "../../.git/config", ".git/config"},
                      DotTarget{"PageFile", "b/index.md", "../../.env", ".env"},
                      DotTarget{"UnlistedDotFolderInContent", "a/draft.txt", "../.drafts/x.txt", "content/.drafts/x.txt"},
                      DotTarget{"ListedDotFolderInContent", "security.txt", ".well-known/security.txt", ""},
                      DotTarget{"OldSiteDotFolder", "old.txt", "../oldpublic/.well-known/old.txt", ""}),
    [](const ::testing::TestParamInfo<DotTarget>& info) { return info.param.name; });

TEST_F(Scan, ContentFolderInADotFolderIsNotRead) {
    fs::create_directories(root() / ".git");
    std::ofstream(root() / ".git/config") << "[remote]\n";
    // content/ itself is a link to a dotfile folder, so nothing is copied and only one error names
    // it.
    fs::create_symlink(".git", root() / "content");
    EXPECT_TRUE(scan().copied.empty());
    ASSERT_EQ(findings().size(), 1u);
    EXPECT_TRUE(findings()[0].starts_with("./content: error[qel2005 unreadable]: symbolic link points to '.git', a dotfile"))
        << findings()[0];
}

// Pages, templated and copied files carry their entry's own time: a link's, not its target's.
TEST_F(Scan, ModifiedTimesAreTheEntriesOwn) {
    write("real.md", "+++\n+++\nReal.\n");
    write("photo.jpg", "jpg");
    write("docs/index.md", "Docs.\n");
    link("alias.md", "real.md");
    link("inside/index.md", "../real.md");
    link("photo-link.jpg", "photo.jpg");
    const std::vector<std::pair<std::string, int>> times{{"real.md", 100},       {"photo.jpg", 200},
                                                         {"docs/index.md", 300}, {"alias.md", 400},
                                                         {"inside/index.md", 500}, {"photo-link.jpg", 600}};
    // AT_SYMLINK_NOFOLLOW stamps each link itself with a time different from its target's, so the
    // comparison shows which time was read.
    for (const auto& [entry, seconds] : times) {
        const timespec both[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root() / "content" / entry).c_str(), both, AT_SYMLINK_NOFOLLOW), 0);
    }
    ContentScan result = scan();
    std::vector<std::pair<std::string, ModifiedTime>> found;
    for (const PageRecord& record : result.pages) found.emplace_back(record.source, record.modified);
    for (const TemplatedFile& file : result.templated) found.emplace_back(file.source, file.modified);
    for (const CopiedFile& file : result.copied) found.emplace_back(file.source, file.modified);
    // Every entry has a different time, so sorting by time gives the same order as the times list.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::pair<std::string, ModifiedTime>> expected;
    for (const auto& [entry, seconds] : times) expected.emplace_back(entry, ModifiedTime(std::chrono::seconds(seconds)));
    EXPECT_EQ(found, expected);
}

TEST_F(Scan, ContentFolderLinkedFromOutsideIsNotRead) {
    fs::create_directories(temp_.path() / "outside");
    std::ofstream(temp_.path() / "outside/id_ed25519") << "PRIVATE KEY";
    fs::create_symlink("../outside", root() / "content");
    ContentScan result = scan();
    EXPECT_TRUE(result.copied.empty());
    EXPECT_EQ(findings(), Lines{"./content: error[qel2005 unreadable]: symbolic link points outside the project; it is "
                                "not read\n  Copy the file into the project instead. See: qel help security"});
    // A link that stays inside the project is followed.
    fs::remove(root() / "content");
    fs::create_directories(root() / "pages");
    std::ofstream(root() / "pages/a.txt") << "a";
    fs::create_symlink("pages", root() / "content");
    // Through a link inside the project, the files are named relative to content/, as if it were a
    // real folder.
    EXPECT_EQ(copied(scan()), Lines{"a.txt"});
    EXPECT_TRUE(findings().empty());
}

// What a scan found and reported, in order, with the project folder shown as ".".
struct ScanTrace {
    std::vector<std::string> pages;
    std::vector<std::string> copied;
    std::vector<std::string> templated;
    std::string printed;
    std::map<std::string, ChecksMap> folder_checks;
    std::uint64_t errors = 0;
    bool every_page_file = false;
    std::set<std::string> unread_outputs;
};

// A tree wide enough at its second level to be walked on several threads, with findings of every
// kind in it, and a section whose checks settings make a warning an error below it.
void write_wide_tree(const std::function<void(const fs::path&, std::string_view)>& write) {
    // Dotfiles are off for the whole tree, so no qel2020 may be printed even though some folders
    // hold .hidden.
    write("index.md", "+++\ntitle = \"Home\"\n[recursive.checks]\ndotfile = \"off\"\n+++\n");
    write("docs/index.md", "+++\ntitle = \"Docs\"\n[recursive]\ntags = [\"docs\"]\n[recursive.checks]\n"
                           "front-matter-unknown-key = \"error\"\n+++\n");
    write("docs/index.fi.md", "+++\ntitle = \"Ohjeet\"\n+++\n");
    write("docs/feed.xml", "+++\ntitle = \"Feed\"\n+++\n<feed/>\n");
    for (int n = 0; n < 300; ++n) {
        std::string number = std::to_string(n);
        std::string section = n % 3 == 0 ? "docs/" : n % 3 == 1 ? "Boats/" : "news/";
        std::string folder = section + "p" + number + "/";
        std::string front = n % 17 == 0 ? "colour = \"red\"\n" : n % 29 == 0 ? "title = [\n" : "title = \"P" + number + "\"\n";
        write(folder + "index.md", "+++\n" + front + "+++\nText " + number + ".\n");
        if (n % 11 == 0) write(folder + "index.sv.md", "+++\ntitle = \"Sv\"\n+++\n");
        if (n % 13 == 0) write(folder + "photo.jpg", "jpeg");
        if (n % 19 == 0) write(folder + ".hidden", "x");
        if (n % 23 == 0) write(folder + "notes.txt~", "junk");
        if (n % 31 == 0) write(folder + "Deeper Down/index.md", "+++\ntitle = \"D\"\n+++\n");
    }
}

class WideScan : public Scan {
protected:
    ScanTrace trace(const std::function<ContentScan(Diagnostics&)>& scan) {
        Diagnostics diags;
        // What the scan prints on stderr is captured and compared, so the order of reports must
        // also match.
        testing::internal::CaptureStderr();
        ContentScan result = scan(diags);
        ScanTrace found{pages(result), copied(result), templated(result), testing::internal::GetCapturedStderr(),
                        diags.folder_checks, diags.error_count, result.every_page_file,
                        result.unread_outputs};
        return found;
    }
};

TEST_F(WideScan, WorkerThreadsFindAndReportWhatOneWalkDoes) {
    write_wide_tree([this](const fs::path& relative, std::string_view text) { write(relative, text); });
    ScanTrace one_walk = trace([this](Diagnostics& diags) {
        const ProjectDotfiles dotfiles(fs::canonical(root()), config_.dotfiles);
        // The reference scan builds the Scanner by hand and walks content/ on one thread through
        // scan_folder.
        Scanner scanner{config_, diags, fs::canonical(root()), dotfiles, content::detection_setup(config_), {}};
        // every_page_file is set by hand here so that the comparison below holds the threaded
        // scans to the same value.
        scanner.result.every_page_file = true;
        content::scan_folder(scanner, root() / "content", "", "", {}, root() / "content");
        return std::move(scanner.result);
    });
    EXPECT_GT(one_walk.pages.size(), 300u);
    EXPECT_GT(one_walk.errors, 10u);
    EXPECT_GT(one_walk.unread_outputs.size(), 10u);
    for (const char* expected : {"[qel2012 ", "[qel2021 ", "[qel2001 ", "error[qel2002 ", "warning[qel2002 "}) {
        EXPECT_NE(one_walk.printed.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(one_walk.printed.find("[qel2020 "), std::string::npos);
    for (unsigned workers : {1u, 3u, 8u}) {
        // Each count is set for one scan only and reset to 0 straight after it, so later tests are
        // not affected.
        build::set_worker_count(workers);
        ScanTrace walked = trace([this](Diagnostics& diags) { return content::scan_content(config_, diags); });
        build::set_worker_count(0);
        EXPECT_EQ(walked.pages, one_walk.pages) << workers << " workers";
        EXPECT_EQ(walked.copied, one_walk.copied) << workers << " workers";
        EXPECT_EQ(walked.templated, one_walk.templated) << workers << " workers";
        EXPECT_EQ(walked.printed, one_walk.printed) << workers << " workers";
        EXPECT_EQ(walked.folder_checks, one_walk.folder_checks) << workers << " workers";
        EXPECT_EQ(walked.errors, one_walk.errors) << workers << " workers";
        EXPECT_EQ(walked.every_page_file, one_walk.every_page_file) << workers << " workers";
        EXPECT_EQ(walked.unread_outputs, one_walk.unread_outputs) << workers << " workers";
    }
}

}  // namespace
}  // namespace qel
