// A Hugo content folder read into the importer's page list: the walk, the formats of page files,
// language suffixes, page bundles, front matter and page references.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "hugo.h"
#include "hugo_front_matter.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class HugoContent : public ::testing::Test {
protected:
    // Runs before each test and creates site/content, so `walk` and `read` have a folder to start
    // from even in a test that writes nothing.
    void SetUp() override { fs::create_directories(content()); }

    fs::path site() const { return temp_.path() / "site"; }
    fs::path content() const { return site() / "content"; }

    // Creates any missing parent folders first. The binary stream writes CRLF line ends and
    // byte-order marks exactly as given, which the front matter tests depend on.
    void write(const fs::path& relative, std::string_view text = "") {
        const fs::path path = content() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // The content folder is passed both as the root and as the folder to start from. The canonical
    // site folder bounds the walk: the link tests show that a link whose target lies outside it is
    // dropped. Sorting makes the comparison independent of the order the walk visits entries in.
    std::vector<std::string> walk() {
        std::vector<std::string> list;
        hugo::walk_folder(content(), content(), list, fs::canonical(site()));
        std::sort(list.begin(), list.end());
        return list;
    }

    // The report is reset on each call, so `report_.skipped` holds only what this one read left
    // out. Passing default settings means no languages table and no default language.
    hugo::ContentFiles read(HugoSite settings = {}) {
        report_ = {};
        return hugo::read_content_pages(hugo::HugoFolder{fs::canonical(site()), std::move(settings)}, report_);
    }

    // Each page as "source kind name|section|bundle|lang".
    static std::vector<std::string> describe(const hugo::ContentFiles& files) {
        // Indexed by the numeric value of `page_kind`, so this order must follow the order of the
        // kind enum's values.
        static constexpr const char* kinds[] = {"home", "list", "page"};
        std::vector<std::string> lines;
        for (const HugoPage& page : files.pages) {
            // For example, a bundle page becomes "posts/hello/index.md page
            // hello|posts|posts/hello|-": an absent bundle folder or language is written as "-"
            // and an empty section as nothing.
            lines.push_back(page.source_path + " " + kinds[static_cast<int>(page.page_kind)] + " " + page.page_name + "|" +
                            page.section_folder + "|" + page.bundle_folder.value_or("-") + "|" + page.file_lang.value_or("-"));
        }
        return lines;
    }

    test_support::TempFolder temp_;
    ImportReport report_;
};

// Names beginning with a dot are dropped at any depth, both files and folders, except that
// .well-known is walked.
TEST_F(HugoContent, HiddenEntriesAreLeftOutButWellKnown) {
    write(".git/config");
    write(".DS_Store");
    write(".well-known/security.txt");
    write("a/.hidden.md");
    write("a/b.md");
    EXPECT_EQ(walk(), (std::vector<std::string>{".well-known/security.txt", "a/b.md"}));
}

// A cloned site must never hand a private file to the import through a link, and a link cycle
// must not make the walk endless.
TEST_F(HugoContent, LinksStayInsideTheSiteAndNeverLoop) {
    // Only a.md is a real file. Every other entry is a link, and each one tests a different rule
    // for following links.
    write("a/page.md");
    fs::create_directories(temp_.path() / "private");
    std::ofstream(temp_.path() / "private/key") << "secret";
    std::ofstream(site() / "README") << "inside";
    // Leads to a folder outside the site, so neither it nor the private key below it may appear.
    fs::create_directory_symlink(temp_.path() / "private", content() / "outside");
    fs::create_symlink(temp_.path() / "private/key", content() / "key.txt");
    // Points back at the content folder. Like a/self below, it is left out rather than walked
    // again, which is what ends the cycle.
    fs::create_directory_symlink(content(), content() / "a/loop");
    fs::create_directory_symlink(content() / "a", content() / "a/self");
    // Its target lies outside content but inside the site, and it is kept. This shows that the
    // site folder, not the content folder, is the boundary.
    fs::create_symlink(site() / "README", content() / "readme.txt");
    // A dangling link has no target to read and is simply absent from the result.
    fs::create_symlink(content() / "missing", content() / "broken.md");
    // A second name for a real folder is walked once under that name, which gives b/page.md. Its
    // own b/loop and b/self are still not followed.
    fs::create_directory_symlink(content() / "a", content() / "b");
    EXPECT_EQ(walk(), (std::vector<std::string>{"a/page.md", "b/page.md", "readme.txt"}));
}

// Cycles through several links, or through a link and a real folder below its target.
TEST_F(HugoContent, LinkCyclesAcrossFoldersEnd) {
    // Three links form two cycles: x and y point at each other, and x/c/up points back to an
    // ancestor of itself.
    write("x/c/page.md");
    write("y/page.md");
    fs::create_directory_symlink(content() / "y", content() / "x/to-y");
    fs::create_directory_symlink(content() / "x", content() / "y/to-x");
    fs::create_directory_symlink(content() / "x", content() / "x/c/up");
    // Each link is entered once from the real folder it sits in, giving x/to-y and y/to-x/c. Links
    // met again inside a link's target (x/to-y/to-x, y/to-x/c/up, x/c/up) are not followed.
    EXPECT_EQ(walk(), (std::vector<std::string>{"x/c/page.md", "x/to-y/page.md", "y/page.md", "y/to-x/c/page.md"}));
}

// Checked against what Hugo 0.111 makes pages of: .mkd and .mkdn it copies as they are.
TEST(HugoNames, ContentFormatsByExactExtension) {
    using enum ContentFormat;
    // Only exact lower-case extensions count: "NOTES.MD", "post.Md" and "A.HTML" are not pages. A
    // bare ".md" is markdown, and "a.md/b.txt" is judged by its last component only.
    const std::pair<const char*, ContentFormat> cases[] = {
        {"a.md", markdown},     {"dir/x.md", markdown},  {".md", markdown},     {"a.markdown", markdown},
        {"x.mdown", markdown},  {"NOTES.MD", none},      {"a.m", none},         {"a.md/b.txt", none},
        {"post.Md", none},      {"a.mdx", none},         {"a.mkd", none},       {"a.mkdn", none},
        {"a.html", html},       {"a.htm", html},         {"A.HTML", none},      {"a.xhtml", none},
        {"a.adoc", asciidoc},   {"a.asciidoc", asciidoc}, {"a.ad", asciidoc},   {"a.org", org},
        {"a.pandoc", pandoc},   {"a.pdc", pandoc},       {"a.rst", rst},        {"a.txt", none}};
    // The path is streamed into the failure message so a failing case names itself.
    for (const auto& [path, expected] : cases) EXPECT_EQ(hugo::content_format(path), expected) << path;
}

TEST(HugoNames, LanguageSuffixes) {
    const std::vector<std::string> languages{"pt-br", "en"};
    // `context` has a languages table with pt-br and en, and en as the default. `finnish` has no
    // table, so only its default fi can be a suffix.
    const hugo::LanguageContext context{languages, "en"};
    const std::vector<std::string> none;
    const hugo::LanguageContext finnish{none, "fi"};
    // The case holds its context by reference; this is sound because both contexts are locals that
    // outlive the array.
    struct Case {
        const hugo::LanguageContext& context;
        const char* stem;
        const char* base;
        std::optional<std::string> lang;
    };
    // Checked against Hugo 0.111: only the site's languages, written as the settings give them in
    // lower case; without a languages table only the default one; an index file stays the page of
    // its folder whatever follows "index.".
    const Case cases[] = {
        {context, "hello.pt-br", "hello", "pt-br"}, {context, "index.en", "index", std::nullopt},
        {context, "hello.fi", "hello.fi", std::nullopt}, {context, "notes.old", "notes.old", std::nullopt},
        {context, "about.PT-BR", "about.PT-BR", std::nullopt}, {context, "about.EN", "about.EN", std::nullopt},
        {context, "plain", "plain", std::nullopt}, {context, "index.fi", "index", std::nullopt},
        {context, "_index.old", "_index", std::nullopt}, {context, "indexes.fi", "indexes.fi", std::nullopt},
        {finnish, "about.fi", "about", std::nullopt}, {finnish, "about.en", "about.en", std::nullopt},
        {finnish, "a.b.de", "a.b.de", std::nullopt}, {finnish, "about.e1", "about.e1", std::nullopt},
    };
    for (const Case& c : cases) {
        const hugo::LanguageSplit split = hugo::split_language_suffix(c.context, c.stem);
        EXPECT_EQ(split.base, c.base) << c.stem;
        EXPECT_EQ(split.lang, c.lang) << c.stem;
    }
}

TEST_F(HugoContent, PagesBundlesAndLooseFiles) {
    // Every file gets an empty TOML front matter, so the outcome depends only on its path and
    // name.
    for (const char* path : {"_index.md", "index.md", "posts/hello.md", "posts/hello/index.md", "posts/hello/photo.jpg",
                             "posts/trip/index.md", "posts/trip/day1.md", "posts/trip/extra/index.md",
                             "posts/trip/sub/_index.md", "docs/_index.md", "docs/Index.md", "docs/guide.fi.md",
                             "README.MD", "a.m", "about.old.md", "about.en.md"}) {
        write(path, "+++\n+++\n");
    }
    HugoSite settings;
    // With fi as the default and no languages table, "guide.fi" loses its suffix but keeps no
    // language, while "about.en" stays whole as its page name.
    settings.default_language = "fi";
    const hugo::ContentFiles files = read(settings);
    // The root _index.md is home, with an empty name and section. The root index.md is an ordinary
    // page named index, not a bundle. docs/Index.md is matched case-sensitively and stays a page.
    // A _index.md inside a bundle is still a list, with its own folder as its section.
    EXPECT_EQ(describe(files), (std::vector<std::string>{
                                   "_index.md home ||-|-",
                                   "about.en.md page about.en||-|-",
                                   "about.old.md page about.old||-|-",
                                   "docs/Index.md page Index|docs|-|-",
                                   "docs/_index.md list docs|docs|-|-",
                                   "docs/guide.fi.md page guide|docs|-|-",
                                   "index.md page index||-|-",
                                   "posts/hello/index.md page hello|posts|posts/hello|-",
                                   "posts/trip/index.md page trip|posts|posts/trip|-",
                                   "posts/trip/sub/_index.md list sub|posts/trip/sub|-|-",
                               }));
    // Files that are not pages because of their letter case or extension land in loose_files. A
    // bundle's other files, such as photo.jpg, are not listed here.
    EXPECT_EQ(files.loose_files, (std::vector<std::string>{"README.MD", "a.m"}));
    // posts/hello.md yields to the bundle of the same name. Inside posts/trip, both a Markdown
    // file and a nested index.md are reported rather than read.
    EXPECT_EQ(report_.skipped, (std::vector<std::string>{
                                   "posts/hello.md: Hugo read posts/hello/index.md for this page and passed over this file",
                                   "posts/trip/day1.md: a Markdown file inside the page bundle posts/trip/",
                                   "posts/trip/extra/index.md: a page inside the page bundle posts/trip/; Hugo didn't publish it either",
                               }));
}

// Checked against Hugo 0.111: an HTML file that begins with a tag is no page, so its folder is no
// page bundle; page files inside a bundle are not published, other files are.
TEST_F(HugoContent, PagesOfOtherFormatsAndHtmlFilesPublishedAsTheyAre) {
    // After blank space the file begins with a tag. It is therefore copied as it is, raw/ is no
    // bundle, and raw/d.md becomes a page of section raw.
    write("raw/index.html", "\n <p>As it is.</p>\n");
    write("raw/d.md", "+++\n+++\n");
    write("raw/pic.png");
    // index.mdown makes b a bundle whose section is empty because b is at the top. Its in.htm is a
    // page file and is reported, while k.mkd, being no page format, is neither a page nor
    // reported.
    write("b/index.mdown", "---\ntitle: B\n---\n");
    write("b/in.htm", "---\ntitle: In\n---\n");
    write("b/k.mkd", "---\ntitle: K\n---\n");
    // An AsciiDoc index is left out as a page. Its folder is still recorded in
    // `unconverted_bundle_lines` together with a count, and the folder's map.png appears nowhere
    // in the result.
    write("guide/index.adoc", "= Guide\n");
    write("guide/map.png");
    const hugo::ContentFiles files = read();
    EXPECT_EQ(describe(files), (std::vector<std::string>{"b/index.mdown page b||b|-", "raw/d.md page d|raw|-|-"}));
    EXPECT_EQ(files.loose_files, (std::vector<std::string>{"raw/index.html", "raw/pic.png"}));
    EXPECT_EQ(files.unconverted_bundle_lines, (std::vector<std::pair<std::size_t, std::string>>{{1, "guide"}}));
    EXPECT_EQ(report_.skipped, (std::vector<std::string>{
                                   "b/in.htm: an HTML page inside the page bundle b/",
                                   "guide/index.adoc: an AsciiDoc page, which qel can't convert: left out",
                               }));
}

TEST_F(HugoContent, FrontMatterProblemsKeepThePage) {
    write("json.md", "{\"title\": \"x\"}\nbody\n");
    write("open.md", "+++\ntitle = \"x\"\nbody\n");
    write("bad.md", "+++\ntitle = \n+++\nbody\n");
    write("yaml.md", "\xEF\xBB\xBF---\r\ntitle: Hello\r\ntags: [a, b]\r\n---\r\n\r\nbody\n");
    const hugo::ContentFiles files = read();
    ASSERT_EQ(files.pages.size(), 4u);
    EXPECT_TRUE(files.pages[0].front_matter_problem->starts_with("front matter can't be read: line 1")) << *files.pages[0].front_matter_problem;
    EXPECT_EQ(files.pages[0].page_body, "body\n");
    EXPECT_FALSE(files.pages[1].front_matter_problem);
    EXPECT_EQ(hugo::value_to_toml_text(files.pages[1].hugo_front_matter), "{ title = \"x\" }");
    // open.md has no closing fence, so its whole text becomes the body and its front matter is an
    // empty table.
    EXPECT_EQ(files.pages[2].front_matter_problem, "front matter has no closing +++ line");
    EXPECT_EQ(files.pages[2].page_body, "+++\ntitle = \"x\"\nbody\n");
    EXPECT_EQ(files.pages[2].hugo_front_matter, HugoValue{HugoTable{}});
    EXPECT_FALSE(files.pages[3].front_matter_problem);
    EXPECT_EQ(hugo::value_to_toml_text(files.pages[3].hugo_front_matter), "{ title = \"Hello\", tags = [\"a\", \"b\"] }");
    // yaml.md starts with a BOM and uses CRLF. Its body_line counts the four front matter lines
    // and the blank line dropped after them, as the Split cases show.
    EXPECT_EQ(files.pages[3].body_line, 5u);
}

// Hugo stops at YAML front matter that holds no keys, so it may have kept the page back.
TEST_F(HugoContent, YamlFrontMatterWithoutKeysIsAProblem) {
    // Pages come in name order: list, null, text. Both a YAML list and a bare string are problems.
    // Front matter that holds only a comment is no problem.
    write("list.md", "---\n- draft\n- true\n---\nbody\n");
    write("null.md", "---\n# nothing yet\n---\nbody\n");
    write("text.md", "---\njust text\n---\nbody\n");
    const hugo::ContentFiles files = read();
    ASSERT_EQ(files.pages.size(), 3u);
    EXPECT_EQ(files.pages[0].front_matter_problem, "front matter can't be read: it is a list, not keys and values");
    EXPECT_FALSE(files.pages[1].front_matter_problem);
    EXPECT_EQ(files.pages[2].front_matter_problem, "front matter can't be read: it is a text, not keys and values");
}

// A named pipe would block the reader for ever.
TEST_F(HugoContent, AFileThatIsNotRegularIsSkippedWithANote) {
    write("ok.md");
    // A FIFO named like a page is created so the reader must not open it. The real page beside it
    // is still read.
    ASSERT_EQ(::mkfifo((content() / "pipe.md").c_str(), 0600), 0);
    const hugo::ContentFiles files = read();
    EXPECT_EQ(files.pages.size(), 1u);
    EXPECT_EQ(report_.skipped, std::vector<std::string>{"pipe.md: a named pipe, not a file qel can copy"});
}

// One input of `split_front_matter` and the split expected from it. An empty `fence` means no
// front matter was found. `body_line` is the zero-based line on which the body begins. `problem`
// holds the message, if any.
struct SplitCase {
    const char* name;
    const char* text;
    const char* front;
    const char* body;
    std::optional<hugo::FenceKind> fence;
    std::size_t body_line;
    std::optional<std::string> problem;
};

TEST(HugoFrontMatter, Split) {
    using hugo::FenceKind;
    const SplitCase cases[] = {
        {"yaml", "---\na: b\n---\nbody", "a: b\n", "body", FenceKind::yaml, 3, std::nullopt},
        {"toml", "+++\na = 1\n+++\n\n\nbody\n", "a = 1\n", "body\n", FenceKind::toml, 5, std::nullopt},
        {"bom", "\xEF\xBB\xBF---\na: b\n---\nx", "a: b\n", "x", FenceKind::yaml, 3, std::nullopt},
        {"crlf", "---\r\na: b\r\n---\r\nx", "a: b\r\n", "x", FenceKind::yaml, 3, std::nullopt},
        // Hugo takes the three marks alone: the rest of their line begins the front matter.
        {"blanks after fence", "+++ \t\na = 1\n+++\nx", " \t\na = 1\n", "x", FenceKind::toml, 3, std::nullopt},
        {"text after fence", "---x\na: b\n---\nx", "x\na: b\n", "x", FenceKind::yaml, 3, std::nullopt},
        {"comment after fence", "--- # notes\na: b\n---\nx", " # notes\na: b\n", "x", FenceKind::yaml, 3, std::nullopt},
        {"more marks", "------\na: b\n---\nx", "---\na: b\n", "x", FenceKind::yaml, 3, std::nullopt},
        {"empty", "+++\n+++\nbody", "", "body", FenceKind::toml, 2, std::nullopt},
        {"rest of closing line", "+++\na = 1\n+++ tail\nx", "a = 1\n", " tail\nx", FenceKind::toml, 2, std::nullopt},
        {"unclosed", "+++\na = 1\n", "", "+++\na = 1\n", std::nullopt, 0, "front matter has no closing +++ line"},
        {"none", "plain\n", "", "plain\n", std::nullopt, 0, std::nullopt},
        {"fence only", "---", "", "---", std::nullopt, 0, "front matter has no closing --- line"},
        // Hugo skips spaces, tabs, line breaks and byte-order marks before the front matter.
        {"blank lines", "\n\n---\na: b\n---\nx", "a: b\n", "x", FenceKind::yaml, 5, std::nullopt},
        {"spaces", "   +++\na = 1\n+++\nx", "a = 1\n", "x", FenceKind::toml, 3, std::nullopt},
        {"crlf before", "\r\n\t\r\n---\r\na: b\r\n---\r\nx", "a: b\r\n", "x", FenceKind::yaml, 5, std::nullopt},
        {"bom then blank line", "\xEF\xBB\xBF\n---\na: b\n---\nx", "a: b\n", "x", FenceKind::yaml, 4, std::nullopt},
        {"blank line then bom", "\n\xEF\xBB\xBF---\na: b\n---\nx", "a: b\n", "x", FenceKind::yaml, 4, std::nullopt},
        {"form feed", "\f\n---\na: b\n---\nx", "", "\f\n---\na: b\n---\nx", std::nullopt, 0, std::nullopt},
        {"in an HTML comment", "<!--\n---\na: b\n---\n-->\nx", "a: b\n", "x", FenceKind::yaml, 5, std::nullopt},
        {"after a comment line", "<!-- note -->\n+++\na = 1\n+++\nx", "a = 1\n", "x", FenceKind::toml, 4, std::nullopt},
        {"json", "\n{\"a\": \"}\\\"{\", \"b\": {}}\r\nx", "{\"a\": \"}\\\"{\", \"b\": {}}", "x", FenceKind::json, 2, std::nullopt},
        {"json unclosed", "{\"a\": 1\nx", "", "{\"a\": 1\nx", std::nullopt, 0, "JSON front matter has no closing brace"},
        {"org", "#+title: T\n#+draft: true\nx\n#+tags: a\n", "#+title: T\n#+draft: true\n", "x\n#+tags: a\n", FenceKind::org, 2,
         std::nullopt},
        {"heading", "# Title\nx", "", "# Title\nx", std::nullopt, 0, std::nullopt},
    };
    for (const SplitCase& c : cases) {
        const hugo::FrontMatterSplit split = hugo::split_front_matter(c.text);
        EXPECT_EQ(split.front_matter, c.front) << c.name;
        EXPECT_EQ(split.body, c.body) << c.name;
        EXPECT_EQ(split.fence, c.fence) << c.name;
        EXPECT_EQ(split.body_line, c.body_line) << c.name;
        EXPECT_EQ(split.problem, c.problem) << c.name;
    }
}

TEST(HugoNames, PageFilesAndSlugPaths) {
    // With `new_folder` set, the file is index.md in that folder, with the language code inserted
    // before .md when `file_lang` is set. With `new_folder` empty, the file is placed in the
    // content root.
    HugoPage page;
    page.new_folder = "posts/hello";
    EXPECT_EQ(hugo::language_index_name("/p/content", page), fs::path("/p/content/posts/hello/index.md"));
    page.file_lang = "fi";
    EXPECT_EQ(hugo::language_index_name("/p/content", page), fs::path("/p/content/posts/hello/index.fi.md"));
    page.new_folder.clear();
    EXPECT_EQ(hugo::language_index_name("/p/content", page), fs::path("/p/content/index.fi.md"));
    // Slugging lowercases the text, turns spaces into hyphens and folds "Ü" to "u". It keeps an
    // empty path empty and keeps a doubled slash as it is. `collect_path_pieces` slugs each piece
    // separately.
    EXPECT_EQ(hugo::slug_path("Blog Posts/Über uns"), "blog-posts/uber-uns");
    EXPECT_EQ(hugo::slug_path(""), "");
    EXPECT_EQ(hugo::slug_path("a//b"), "a//b");
    EXPECT_EQ(hugo::collect_path_pieces("A/B c"), (std::vector<std::string>{"a", "b-c"}));
}

TEST(HugoRefs, ReferencesFindPagesByBundleSourceOrName) {
    // Maps from a bundle folder and from a source path to the page address. Two sources named
    // same.md make that name ambiguous, and c/Twin and c/twin differ only in letter case.
    const std::map<std::string, std::string> bundles{{"posts/trip", "/posts/trip/"}};
    const std::map<std::string, std::string> sources{{"posts/hello.md", "/posts/hello/"},
                                                     {"posts/trip/index.md", "/posts/trip/"},
                                                     {"docs/_index.md", "/docs/"},
                                                     {"a/same.md", "/a/same/"},
                                                     {"b/same.md", "/b/same/"},
                                                     {"notes/unique.md", "/notes/unique/"},
                                                     {"functions/safeHTML.md", "/functions/safehtml/"},
                                                     {"c/Twin.md", "/c/twin-upper/"},
                                                     {"c/twin.md", "/c/twin/"}};
    // Resolved from section posts, so "./trip" means posts/trip. Leading and trailing spaces and
    // repeated "./" segments are ignored.
    const hugo::RefContext context{"posts", bundles, sources};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"hello", "/posts/hello/"},         {"/posts/trip/", "/posts/trip/"}, {"./trip", "/posts/trip/"},
        {"  posts/hello.md ", "/posts/hello/"}, {"docs", "/docs/"},       {"same.md", std::nullopt},
        {"unique.md", "/notes/unique/"},     {"missing", std::nullopt},    {"././/posts/hello", "/posts/hello/"},
        // Letter case matters only when no path matches exactly, and then only one may match.
        {"functions/safehtml", "/functions/safehtml/"}, {"SAFEHTML.MD", "/functions/safehtml/"},
        {"/Posts/Trip/", "/posts/trip/"},   {"c/Twin", "/c/twin-upper/"}, {"c/TWIN", std::nullopt},
        // Only a reference without a '/' finds a page by its name alone, as Hugo finds it.
        {"drafts/unique.md", std::nullopt}, {"/unique", std::nullopt},
    };
    for (const auto& [reference, expected] : cases) EXPECT_EQ(hugo::resolve_ref_path(reference, context), expected) << reference;
    // A page's name finds it from anywhere when no other page has that name, as Hugo finds it.
    const hugo::RefContext top{"", bundles, sources};
    // With no current folder, a bare name that is unique among the sources still resolves.
    EXPECT_EQ(hugo::resolve_ref_path("hello", top), "/posts/hello/");
}

// From a page bundle Hugo looks beside the bundle's folder, and a page bundle or a section is
// named by its folder; a reference names a file of its page's language with or without its code.
TEST(HugoRefs, FromPageBundlesAndByFolderName) {
    // x/dup and y/dup share a folder name, so "dup" below matches both and resolves to nothing.
    const std::map<std::string, std::string> bundles{
        {"docs/a", "/docs/a/"}, {"docs/b", "/docs/b/"}, {"guide/charts", "/guide/charts/"},
        {"x/dup", "/x/dup/"},   {"y/dup", "/y/dup/"}};
    const std::map<std::string, std::string> sources{
        {"docs/_index.md", "/docs/"},         {"docs/a/index.md", "/docs/a/"},           {"docs/b/index.fi.md", "/docs/b/"},
        {"docs/b/index.md", "/docs/b/"},      {"docs/getting-started.md", "/docs/getting-started/"},
        {"guide/charts/index.md", "/guide/charts/"}, {"x/dup/index.md", "/x/dup/"}, {"y/dup/index.md", "/y/dup/"},
        {"posts/hello.fi.md", "/posts/hello/"}};
    // Resolved from inside the bundle docs/a with fi as the language. The cases show lookups
    // beside the bundle's folder, in docs, and a match of posts/hello.fi.md by "hello". A bundle's
    // own index.md path and a non-page file such as img.png are not found.
    const hugo::RefContext bundle{"docs/a", bundles, sources, true, "fi"};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"getting-started", "/docs/getting-started/"}, {"getting-started.md", "/docs/getting-started/"},
        {"charts", "/guide/charts/"},                  {"charts.md", "/guide/charts/"},
        {"CHARTS", "/guide/charts/"},                  {"charts/index.md", std::nullopt},
        {"b", "/docs/b/"},                             {"../b", "/docs/b/"},
        {"../getting-started", "/docs/getting-started/"}, {"../../guide/charts", "/guide/charts/"},
        {"a", "/docs/a/"},                             {"docs", "/docs/"},
        {"dup", std::nullopt},                         {"hello", "/posts/hello/"},
        {"hello.fi.md", "/posts/hello/"},              {"img.png", std::nullopt},
    };
    for (const auto& [reference, expected] : cases) EXPECT_EQ(hugo::resolve_ref_path(reference, bundle), expected) << reference;
}

}  // namespace
}  // namespace qel
