// Whole imports of small Hugo trees, each holding something that went wrong on a real site: what
// the import can't carry over stays as it was and is named in the report, and nothing Hugo kept
// back is published.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "htmlscan.h"
#include "hugo_built_site.h"
#include "hugo_import.h"
#include "hugo_tree.h"
#include "paths.h"
#include "program_run.h"
#include "temp_folder.h"
#include "text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A theme's own figure takes its picture from link=; an image without an address would be
// published as <img src="">.
TEST_F(HugoTree, FigureAndImageWithoutSourceStayAndAreReported) {
    write("hugo.toml", "title = \"T\"\n");
    write("layouts/shortcodes/figure.html", "<img src=\"{{ .Get \"link\" }}\">");
    write("layouts/shortcodes/img.html", "{{/* by Veln Quorvane */}}");
    write("content/post.md",
          "+++\ntitle = \"P\"\n+++\n{{< figure link=\"/sphere.jpg\" alt=\"Sphere\" >}}\n\n{{< figure src=\" \" >}}\n\n"
          "{{< img alt=\"Lake\" >}}\n\n{{< figure src=\"a.jpg\" alt=\"A\" >}}\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Shortcodes    3 not converted; edit these by hand:\n"
                          "                  content/post.md:4: figure (no src)\n"
                          "                  content/post.md:6: figure (no src)\n"
                          "                  content/post.md:8: img (no src)\n"),
              std::string::npos)
        << report;
    const std::string body = page("post/index.md");
    EXPECT_NE(body.find("{{< figure link=\"/sphere.jpg\" alt=\"Sphere\" >}}"), std::string::npos) << body;
    EXPECT_NE(body.find("![A](a.jpg)"), std::string::npos) << body;
    EXPECT_EQ(published("post/index.html").find("src=\"\""), std::string::npos);
}

// The text of HTML with its tags taken out, runs of white space made one space.
std::string shown_text(const std::string& html) {
    static const std::regex tag("<[^>]*>");
    static const std::regex space(R"(\s+)");
    return std::regex_replace(htmlscan::decode_entities(std::regex_replace(html, tag, " ")), space, " ");
}

// What the figures of a page show: the alt texts, and Hugo's titles and captions.
std::vector<std::string> figure_texts(const std::string& html) {
    static const std::regex alt(R"re(<img[^>]* alt="([^"]*)")re");
    static const std::regex title(R"re(<figcaption>\s*<h4>([^]*?)</h4>)re");
    static const std::regex caption(R"re(<figcaption>[^]*?<p>([^]*?)</p>)re");
    std::vector<std::string> texts;
    for (const std::regex* pattern : {&alt, &title, &caption}) {
        for (auto it = std::sregex_iterator(html.begin(), html.end(), *pattern); it != std::sregex_iterator(); ++it) {
            const std::string shown(text::trim(shown_text((*it)[1].str())));
            if (!shown.empty()) texts.push_back(shown);
        }
    }
    return texts;
}

// Hugo shows a figure's title and caption under the picture and its alt text in place of it: the
// image text keeps one, a line under the picture the others.
TEST_F(HugoTree, FigureKeepsEveryTextHugoShowed) {
    write_plain_site();
    write("content/f/a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>");
    write("content/f/index.md",
          "+++\ntitle = \"F\"\n+++\n{{< figure src=\"a.svg\" alt=\"A dog\" caption=\"My dog *Rex*\" title=\"Dogs\" attr=\"Photo: Me\" "
          "attrlink=\"https://me.example/\" >}}\n\n{{< figure src=\"a.svg\" caption=\"Only caption\" title=\"Only title\" >}}\n\n"
          "{{< figure src=\"a.svg\" alt=\"\" caption=\"Cap\" >}}\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
    EXPECT_NE(page("f/index.md").find("![A dog](a.svg)\n\n**Dogs**\\\nMy dog *Rex* [Photo: Me](https://me.example/)\n"),
              std::string::npos)
        << page("f/index.md");
    const std::string ours = shown_text(published("f/index.html")) + " " + ::fmt::format("{}", ::fmt::join(figure_texts(published("f/index.html")), " "));
    if (const auto hugo = hugo_output()) {
        const std::vector<std::string> theirs = figure_texts(test_support::read_all(*hugo / "f/index.html"));
        EXPECT_EQ(theirs.size(), 8u);
        for (const std::string& text : theirs) EXPECT_NE(ours.find(text), std::string::npos) << text << " in " << page("f/index.md");
    }
}

TEST_F(HugoTree, ClosingTagsWithWhiteSpaceAfterTheDelimiter) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/code.md", "+++\ntitle = \"Code\"\n+++\n{{< highlight go >}}\nx := 1\n{{</ highlight >}}\n\n"
                             "{{< highlight go >}}\ny := 2\n{{< / highlight >}}\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("Shortcodes"), std::string::npos) << report;
    EXPECT_TRUE(page("code/index.md").ends_with("+++\n\n```go\nx := 1\n```\n\n```go\ny := 2\n```\n")) << page("code/index.md");
}

TEST_F(HugoTree, HeadlessBundleBecomesADraft) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/homepage/index.md", "---\nheadless: true\n---\n");
    write("content/homepage/work.md", "---\ntitle: Work\n---\nPrivate fragment.\n");
    write("content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(page("homepage/index.md").find("\ndraft = true\n"), std::string::npos) << page("homepage/index.md");
    EXPECT_EQ(report.find("headless (1)"), std::string::npos) << "the key is used, not kept as a comment";
    EXPECT_NE(report.find("content/homepage/index.md: Hugo did not publish it (a headless bundle): imported as a draft"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public" / "homepage"));
    // Hugo's taxonomy lists, feeds and sitemap are missing here; the headless page was no address.
    EXPECT_NE(report.find("\nOld addresses: 2 of 8 work"), std::string::npos) << report;
    EXPECT_EQ(report.find("    /homepage/\n"), std::string::npos) << report;
}

// ---- What Hugo kept back

struct PublicationCase {
    const char* source;     // below content/
    const char* front;      // TOML lines after the title
    const char* output;     // the page's file in both sites' output
    const char* reason;     // empty when Hugo published the page
};

// Checked against what Hugo 0.111 publishes when it is installed.
const PublicationCase kPublicationCases[] = {
    {"posts/future.md", "date = 2099-01-01\n", "posts/future/index.html", "date 2099-01-01 is in the future"},
    {"posts/later.md", "date = 2020-01-01\npublishDate = 2099-01-01\n", "posts/later/index.html",
     "publishDate 2099-01-01 is in the future"},
    {"posts/expired.md", "expiryDate = 2020-01-01\n", "posts/expired/index.html", "expiryDate 2020-01-01 has passed"},
    {"posts/never.md", "[_build]\nrender = \"never\"\n", "posts/never/index.html", "_build render = never"},
    {"posts/false.md", "[_build]\nrender = false\n", "posts/false/index.html", "_build render = false"},
    {"posts/unlisted.md", "[_build]\nlist = \"never\"\n", "posts/unlisted/index.html", ""},
    {"posts/headless.md", "headless = true\n", "posts/headless/index.html", ""},
    {"posts/plain.md", "date = 2020-01-01\n", "posts/plain/index.html", ""},
    {"docs/_index.md", "[cascade._build]\nrender = \"never\"\n", "docs/index.html", "_build render = never, from its cascade"},
    {"docs/guide.md", "", "docs/guide/index.html", "_build render = never, from the cascade of content/docs/_index.md"},
    {"old/_index.md", "expiryDate = 2020-01-01\n", "old/index.html", "expiryDate 2020-01-01 has passed"},
    {"old/deep/page.md", "", "old/deep/page/index.html", "it lies below content/old/_index.md, which Hugo did not publish"},
};

TEST_F(HugoTree, PagesHugoDidNotPublishAreDrafts) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n");
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    std::vector<std::string> lines;
    for (const PublicationCase& page : kPublicationCases) {
        write(fs::path("content") / page.source, ::fmt::format("+++\ntitle = \"P\"\n{}+++\nText.\n", page.front));
        if (*page.reason) lines.push_back(::fmt::format("content/{}: Hugo did not publish it ({}): imported as a draft", page.source, page.reason));
    }
    std::ranges::sort(lines);
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("  Not published {}:\n                  {}\n", lines.size(),
                                        ::fmt::join(lines, "\n                  "))),
              std::string::npos)
        << report;
    const bool with_hugo = test_support::hugo_installed();
    const fs::path hugo_output = temp_.path() / "hugo-public";
    if (with_hugo) {
        ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-d " + hugo_output.string()))
            << test_support::read_all(temp_.path() / "hugo.log");
    }
    for (const PublicationCase& page : kPublicationCases) {
        const bool hugo_published = !*page.reason;
        EXPECT_EQ(fs::exists(project() / "public" / page.output), hugo_published) << page.source;
        if (with_hugo) {
            EXPECT_EQ(fs::exists(hugo_output / page.output), hugo_published) << page.source << " by Hugo";
        }
    }
    EXPECT_NE(page("posts/later/index.md").find("\n# Hugo did not publish it: publishDate 2099-01-01 is in the future\ndraft = true\n"),
              std::string::npos)
        << page("posts/later/index.md");
    EXPECT_NE(page("posts/later/index.md").find("\n# publishDate = "), std::string::npos) << "kept as a comment";
    EXPECT_NE(page("posts/unlisted/index.md").find("\nlisted = false\n"), std::string::npos) << page("posts/unlisted/index.md");
    EXPECT_EQ(report.find("publishDate ("), std::string::npos) << "the import used it: " << report;
}

struct YamlFlagCase {
    const char* page;   // below content/p/
    const char* front;  // YAML lines after the title
    bool published;
};

// Checked against what Hugo 0.111 publishes: YAML's words for true and false without quotes, and
// in quotes only the texts Go reads as booleans.
const YamlFlagCase kYamlFlagCases[] = {
    {"yes.md", "draft: yes\n", false},           {"yes-capital.md", "draft: Yes\n", false},
    {"yes-upper.md", "draft: YES\n", false},     {"on.md", "draft: on\n", false},
    {"on-capital.md", "draft: On\n", false},     {"on-upper.md", "draft: ON\n", false},
    {"y.md", "draft: y\n", false},               {"y-upper.md", "draft: Y\n", false},
    {"true-capital.md", "draft: True\n", false}, {"true-upper.md", "draft: TRUE\n", false},
    {"t.md", "draft: t\n", false},               {"quoted-true.md", "draft: \"True\"\n", false},
    {"quoted-one.md", "draft: \"1\"\n", false},  {"quoted-yes.md", "draft: \"yes\"\n", true},
    {"mixed-case.md", "draft: yES\n", true},     {"no.md", "draft: no\n", true},
    {"off.md", "draft: off\n", true},            {"quoted-on.md", "draft: \"on\"\n", true},
    {"headless/index.md", "headless: yes\n", false},
    {"render-no.md", "_build:\n  render: no\n", false},
    {"render-off.md", "_build:\n  render: Off\n", false},
    {"render-quoted-false.md", "_build:\n  render: \"false\"\n", true},
    {"list-off.md", "_build:\n  list: off\n", true},
    {"future.md", "date: 2099-01-01\n", true},
    // Hugo's boolean conversion takes YAML's integers, in any base, and forced types.
    {"int-one.md", "draft: 1\n", false},        {"int-two.md", "draft: 2\n", false},
    {"hex-one.md", "draft: 0x1\n", false},      {"plus-one.md", "draft: +1\n", false},
    {"zero.md", "draft: 0\n", true},            {"float-one.md", "draft: 1.0\n", true},
    {"beyond-int64.md", "draft: 9223372036854775808\n", true},
    {"null.md", "draft: ~\n", true},
    {"tag-bool.md", "draft: !!bool yes\n", false},
    {"tag-bool-quoted.md", "draft: !!bool \"true\"\n", false},
    {"tag-str.md", "draft: !!str true\n", false},
    {"tag-int.md", "draft: !!int \"1\"\n", false},
    // Aliases, merge keys where they stand, a key given twice and capitals over lower case.
    {"alias.md", "flag: &f true\ndraft: *f\n", false},
    {"merge.md", "<<: {draft: true}\n", false},
    {"merge-after-key.md", "draft: false\n<<: {draft: true}\n", false},
    {"key-after-merge.md", "<<: {draft: true}\ndraft: false\n", true},
    {"twice.md", "draft: false\ndraft: true\n", false},
    {"twice-false.md", "draft: true\ndraft: false\n", true},
    {"capitals.md", "Draft: true\ndraft: false\n", false},
    {"capitals-false.md", "Draft: false\ndraft: true\n", true},
    {"headless-one/index.md", "headless: 1\n", false},
    // _build as a flow mapping, each option decoded as Hugo does.
    {"render-never.md", "_build: {render: never}\n", false},
    {"render-false.md", "_build: {render: false}\n", false},
    {"render-zero.md", "_build: {render: 0}\n", false},
    {"render-quoted-zero.md", "_build: {render: \"0\"}\n", false},
    {"render-float-zero.md", "_build: {render: 0.0}\n", false},
    {"render-link.md", "_build: {render: link}\n", false},
    {"render-capital-key.md", "_build: {Render: never}\n", false},
    {"render-capital-word.md", "_build: {render: Never}\n", true},
    {"render-one.md", "_build: {render: 1}\n", true},
    {"render-null.md", "_build: {render: ~}\n", true},
    {"list-never.md", "_build: {list: never}\n", true},
};

TEST_F(HugoTree, YamlFlagsAsHugoReadsThem) {
    write("hugo.yaml", "title: T\nbuildFuture: on\ndisableKinds: [taxonomy, term, RSS, sitemap]\n");
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    for (const YamlFlagCase& flag : kYamlFlagCases) {
        write(fs::path("content/p") / flag.page, ::fmt::format("---\ntitle: P\n{}---\nText.\n", flag.front));
    }
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const YamlFlagCase& flag : kYamlFlagCases) {
        const std::string name(flag.page);
        const fs::path folder = fs::path("p") / name.substr(0, name.find_first_of("./"));
        EXPECT_EQ(fs::exists(project() / "public" / folder / "index.html"), flag.published) << flag.front;
        EXPECT_EQ(page(folder / "index.md").find("\ndraft = true\n") == std::string::npos, flag.published) << flag.front;
        if (hugo) {
            EXPECT_EQ(fs::exists(*hugo / folder / "index.html"), flag.published) << flag.front << " by Hugo";
        }
    }
    EXPECT_NE(page("p/list-off/index.md").find("\nlisted = false\n"), std::string::npos) << page("p/list-off/index.md");
    EXPECT_NE(page("p/list-never/index.md").find("\nlisted = false\n"), std::string::npos) << page("p/list-never/index.md");
    EXPECT_NE(report.find("content/p/render-no.md: Hugo did not publish it (_build render = false): imported as a draft"), std::string::npos)
        << report;
    EXPECT_NE(report.find("content/p/headless/index.md: Hugo did not publish it (a headless bundle): imported as a draft"),
              std::string::npos)
        << report;
}

// Checked against what Hugo 0.111 shows: aliases give their anchor's value, tags force a type, null
// is no value, a key given twice keeps its last value, and an empty tag is no tag.
TEST_F(HugoTree, ValuesAsHugoReadThem) {
    // Hugo's tags taxonomy gives the pages their tags.
    write("hugo.yaml", "title: T\ndisableKinds: [RSS, sitemap]\n");
    write("layouts/_default/single.html", "{{ .Title }}|{{ delimit (.Params.tags | default slice) \",\" }}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "x");
    struct Case {
        const char* page;
        const char* front;
        const char* lines;  // what the new front matter holds
        const char* by_hugo;
    };
    const Case cases[] = {
        {"alias", "name: &t Anchored\ntitle: *t\nlist: &l [a, b]\ntags: *l\n", "title = \"Anchored\"\n+tags = [\"a\", \"b\"]\n",
         "Anchored|a,b"},
        {"str", "title: !!str Hello\n", "title = \"Hello\"\n", "Hello|"},
        {"str-alias", "t: &t !!str 12\ntitle: *t\n", "title = \"12\"\n", "12|"},
        {"boolean-title", "title: yes\n", "title = \"true\"\n", "true|"},
        {"tilde-tags", "title: Nil\ntags: ~\n", "title = \"Nil\"\n", "Nil|"},
        {"null-tags", "title: Nil\ntags: null\n", "title = \"Nil\"\n", "Nil|"},
        {"twice", "title: First\ntitle: Last\n", "title = \"Last\"\n", "Last|"},
        {"empty-tag", "title: E\ntags: [\"\", x]\n", "title = \"E\"\n+tags = [\"x\"]\n", nullptr},
    };
    for (const Case& c : cases) write(::fmt::format("content/p/{}.md", c.page), ::fmt::format("---\n{}---\nText.\n", c.front));
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const Case& c : cases) {
        const std::string front = page(fs::path("p") / c.page / "index.md");
        std::string lines = c.lines;
        const std::size_t tags = lines.find("+");
        EXPECT_NE(front.find(lines.substr(0, tags)), std::string::npos) << front;
        if (tags != std::string::npos) {
            EXPECT_NE(front.find("\n" + lines.substr(tags + 1)), std::string::npos) << front;
        } else {
            EXPECT_EQ(front.find("tags"), std::string::npos) << front;
        }
        if (hugo && c.by_hugo) {
            EXPECT_EQ(test_support::read_all(*hugo / "p" / c.page / "index.html"), c.by_hugo);
        }
    }
    EXPECT_NE(report.find("  Problems      1:\n                  p/empty-tag.md: tag '' left out, no address can be made of it\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// A draft, headless or _build value whose meaning to Hugo the import can't tell keeps its page
// back, and the report says why: a list or a table in _build (Hugo stops at it), and spellings
// Hugo picks among by chance.
TEST_F(HugoTree, FlagsHugoMayReadEitherWayKeepThePageBack) {
    write_plain_site();
    write("content/p/spellings.md", "---\ntitle: P\nDraft: true\nDRAFT: false\n---\nSecret.\n");
    write("content/p/agreeing.md", "---\ntitle: P\nDraft: true\nDRAFT: yes\n---\nSecret.\n");
    write("content/p/build-list.md", "---\ntitle: P\n_build: {render: [never]}\n---\nSecret.\n");
    write("content/p/build-word.md", "+++\ntitle = \"P\"\n_build = \"never\"\n+++\nSecret.\n");
    write("content/p/resources.md", "---\ntitle: P\n_build: {publishResources: maybe}\n---\nSecret.\n");
    write("content/s/_index.md", "---\ntitle: S\ncascade:\n  _build: {render: [never]}\n---\n");
    write("content/s/a.md", "---\ntitle: A\n---\nSecret.\n");
    const std::string report = import_site();
    const std::string problems[] = {
        "p/agreeing.md: ",
        "p/build-list.md: _build = { render = [\"never\"] } can't be read as Hugo reads it; imported as a draft",
        "p/build-word.md: _build = \"never\" can't be read as Hugo reads it; imported as a draft",
        "p/resources.md: _build = { publishResources = \"maybe\" } can't be read as Hugo reads it; imported as a draft",
        "p/spellings.md: Draft and DRAFT disagree, and Hugo takes either; imported as a draft",
        "s/_index.md: _build = { render = [\"never\"] } can't be read as Hugo reads it, from its cascade; imported as a draft",
        "s/a.md: _build = { render = [\"never\"] } can't be read as Hugo reads it, from the cascade of content/s/_index.md; "
        "imported as a draft",
    };
    for (const std::string& problem : problems) {
        if (problem == problems[0]) {
            EXPECT_EQ(report.find(problem), std::string::npos) << "they agree: " << report;
        } else {
            EXPECT_NE(report.find(problem), std::string::npos) << problem << "\n" << report;
        }
    }
    for (const char* folder : {"p/spellings", "p/agreeing", "p/build-list", "p/build-word", "p/resources", "s/a"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / folder)) << folder;
        EXPECT_NE(page(fs::path(folder) / "index.md").find("\ndraft = true\n"), std::string::npos) << folder;
    }
}

struct DateTextCase {
    const char* page;   // below content/d/
    const char* front;  // front matter lines after the title
    bool published;
};

// Checked against what Hugo 0.111 publishes on a day before 2099: it reads a fraction of a second
// and a zone without its colon, passes over a time without seconds, and then tries the next key.
const DateTextCase kDateTextCases[] = {
    {"fraction", "date: 2099-06-01T10:00:00.000Z\n", false},
    {"fraction-offset", "date: 2099-06-01T10:00:00.5+02:00\n", false},
    {"compact-zone", "date: 2099-06-01T10:00:00+0200\n", false},
    {"no-seconds", "date: 2099-06-01 18:30\n", true},
    {"no-seconds-t", "date: 2099-06-01T18:30\n", true},
    {"then-date", "publishDate: 2099-06-01 18:30\ndate: 2099-06-01\n", false},
    {"past-fraction", "date: 2021-03-04T10:00:00.000Z\n", true},
};

TEST_F(HugoTree, DatesAsHugoReadsThem) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    for (const DateTextCase& date : kDateTextCases) {
        write(fs::path("content/d") / (std::string(date.page) + ".md"), ::fmt::format("---\ntitle: P\n{}---\nText.\n", date.front));
    }
    write("content/d/toml-fraction.md", "+++\ntitle = \"P\"\ndate = 2099-06-01T10:00:00.5Z\n+++\nText.\n");
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const DateTextCase& date : kDateTextCases) {
        const fs::path file = fs::path("d") / date.page / "index.html";
        EXPECT_EQ(fs::exists(project() / "public" / file), date.published) << date.front;
        if (hugo) {
            EXPECT_EQ(fs::exists(*hugo / file), date.published) << date.front << " by Hugo";
        }
    }
    EXPECT_FALSE(fs::exists(project() / "public/d/toml-fraction/index.html"));
    if (hugo) {
        EXPECT_FALSE(fs::exists(*hugo / "d/toml-fraction/index.html"));
    }
    EXPECT_NE(page("d/past-fraction/index.md").find("\npublished = \"2021-03-04 w09 Thu 10:00:00 Z\"\n"), std::string::npos)
        << page("d/past-fraction/index.md");
    EXPECT_NE(page("d/fraction/index.md").find("\n# Hugo did not publish it: date 2099-06-01T10:00:00.000Z is in the future\n"),
              std::string::npos)
        << page("d/fraction/index.md");
    const std::string ignored = page("d/no-seconds/index.md");
    EXPECT_EQ(ignored.find("published ="), std::string::npos) << ignored;
    EXPECT_EQ(ignored.find("draft ="), std::string::npos) << ignored;
    EXPECT_NE(ignored.find("\n# From Hugo, not used by qel:\n# date = 2099-06-01 18:30\n"), std::string::npos) << ignored;
    EXPECT_NE(report.find("\n                  d/no-seconds.md: date 2099-06-01 18:30 left out, Hugo couldn't read it and "
                          "ignored it; it is a comment in the front matter\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("date ("), std::string::npos) << "not among the keys qel doesn't use: " << report;
}

// The files of a page Hugo kept back stay unpublished with it, each named in the report; the
// files of a page Hugo only didn't render are published all the same, where Hugo published them,
// the page a draft in a folder below them.
TEST_F(HugoTree, FilesOfPagesHugoKeptBackAreNotPublished) {
    write_plain_site();
    write("content/posts/trip/index.md", "---\ntitle: Trip\ndraft: true\n---\nSecret.\n");
    write("content/posts/trip/unreleased.png", "png");
    write("content/posts/trip/notes.txt", "notes");
    write("content/posts/never/index.md", "---\ntitle: Never\n_build:\n  render: never\n---\nText.\n");
    write("content/posts/never/kept.txt", "kept");
    write("content/posts/open/index.md", "---\ntitle: Open\n---\nSee [the notes](../trip/notes.txt).\n");
    const std::optional<fs::path> hugo = hugo_output();
    const std::string report = import_site();
    for (const char* file : {"posts/trip/unreleased.png", "posts/trip/notes.txt", "posts/never/kept.txt"}) {
        EXPECT_TRUE(fs::exists(project() / "content" / file)) << file;
        EXPECT_EQ(fs::exists(project() / "public" / file), file == std::string_view("posts/never/kept.txt")) << file;
    }
    EXPECT_FALSE(fs::exists(project() / "public/posts/never/index.html"));
    EXPECT_NE(page("posts/never/unpublished/index.md").find("\ndraft = true\n"), std::string::npos);
    if (hugo) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/trip/notes.txt"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/never/kept.txt"));
        EXPECT_FALSE(fs::exists(*hugo / "posts/never/index.html"));
    }
    EXPECT_NE(report.find("  Not published 2:\n"
                          "                  content/posts/never/index.md: Hugo did not publish it (_build render = never): "
                          "imported as a draft in content/posts/never/unpublished/, as its files stay published in "
                          "content/posts/never/ where Hugo published them\n"
                          "                  content/posts/trip/index.md: a draft; its files are not published either: "
                          "notes.txt, unreleased.png\n"),
              std::string::npos)
        << report;
    EXPECT_NE(published("posts/open/index.html").find("href=\"../trip/notes.txt\""), std::string::npos);
    // Hugo didn't publish the draft's file either, but a plain build fails on the link: it counts.
    EXPECT_NE(report.find("\nBuild: 1 errors, 0 warnings.\n"), std::string::npos) << report;
    EXPECT_EQ(exit_status_, 1) << report;
    EXPECT_NE(report.find("error[qel5001 broken-link]: link to /posts/trip/notes.txt goes nowhere: it is a file of a draft"),
              std::string::npos)
        << "the link to the draft's file: " << report;
}

// On /fr/posts/a/ Hugo's ../b/ led to /fr/posts/b/; the page is at /posts/a/fr/ now, and its
// relative links lead where they led, to pages and files, with their queries and fragments.
TEST_F(HugoTree, RelativeLinksLeadWhereTheyLedOnTheHugoSite) {
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("content/posts/a/index.md", "---\ntitle: A\n---\n[B](../b/) and [the file](../../Other%20Dir/File.txt).\n");
    write("content/posts/a/index.fr.md",
          "---\ntitle: A fr\n---\n[la page B](../b/) et [sa partie](../b/?q=1#partie), ![p](photo.svg), "
          "[c](../c/cfile.txt#x), [le fichier](../../../Other%20Dir/File.txt).\n");
    write("content/posts/a/photo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"/>\n");
    write("content/posts/b.md", "---\ntitle: B\n---\nText.\n");
    write("content/posts/b.fr.md", "---\ntitle: B fr\n---\n## Partie\n\nTexte.\n");
    write("content/posts/c/index.md", "---\ntitle: C\n---\nText.\n");
    write("content/posts/c/cfile.txt", "c");
    write("content/Other Dir/File.txt", "file");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* led_to : {"fr/posts/b/index.html", "fr/posts/a/photo.svg", "Other Dir/File.txt"}) {
            EXPECT_TRUE(fs::exists(*hugo / led_to)) << led_to;
        }
        EXPECT_FALSE(fs::exists(*hugo / "fr/posts/c/cfile.txt")) << "that link led nowhere";
    }
    const std::string report = import_site();
    EXPECT_NE(page("posts/a/index.fr.md")
                  .find("\n[la page B](../b/fr/) et [sa partie](../b/fr/?q=1#partie), ![p](photo.svg), [c](../c/cfile.txt#x), "
                        "[le fichier](../../other-dir/File.txt).\n"),
              std::string::npos)
        << page("posts/a/index.fr.md");
    EXPECT_NE(page("posts/a/index.md").find("\n[B](../b/) and [the file](../../other-dir/File.txt).\n"), std::string::npos)
        << page("posts/a/index.md");
    EXPECT_NE(report.find("  Links         4 relative links changed to lead where they led on the Hugo site\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// YAML front matter and settings as real sites write them, checked against what Hugo 0.111 reads:
// comments after quoted values, escapes, and quoted values an editor wrapped.
TEST_F(HugoTree, YamlAsHugoReadsIt) {
    write("config.yml", "baseURL: \"https://example.org/blog/\" # if your site is in 'https', then make sure ...\n"
                        "title: T\ndisableKinds: [RSS, sitemap]\n");
    write("layouts/_default/single.html", "{{ .Title }}|{{ .Date.Format \"2006-01-02\" }}|{{ delimit (.Params.tags | default slice) \",\" }}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "x");
    write("content/p/comments.md", "---\ntitle: \"Hello world\" # shown as the heading\ntags:\n  - \"one\" # first tag\n"
                                   "  - 'two'\ndate: \"2020-01-02\" # written on\n---\nText.\n");
    write("content/p/escapes.md", "---\ntitle: \"Caf\\u00e9 notes \\x26 \\U0001F44B\"\ntags: [\"a\\tb\"]\n---\nText.\n");
    write("content/p/quoted-draft.md", "---\ntitle: Q\ndraft: \"true\" # not ready yet\n---\nSecret.\n");
    write("content/p/wrapped.md", "---\ntitle: \"W\"\ndescription: \"A long description that an editor\n  wrapped onto a second line\"\n"
                                  "draft: true\n---\nSecret.\n");
    const std::string report = import_site();
    EXPECT_NE(test_support::read_all(project() / "qel.toml").find("\nbase-url = \"https://example.org/blog/\"\n"), std::string::npos)
        << test_support::read_all(project() / "qel.toml");
    EXPECT_NE(page("p/comments/index.md").find("title = \"Hello world\"\npublished = \"2020-01-02"), std::string::npos)
        << page("p/comments/index.md");
    EXPECT_NE(page("p/comments/index.md").find("\ntags = [\"one\", \"two\"]\n"), std::string::npos) << page("p/comments/index.md");
    EXPECT_NE(page("p/escapes/index.md").find("title = \"Caf\u00e9 notes & \U0001F44B\"\n"), std::string::npos) << page("p/escapes/index.md");
    EXPECT_EQ(report.find("couldn't read"), std::string::npos) << report;
    EXPECT_EQ(report.find("Problems"), std::string::npos) << report;
    for (const char* draft : {"quoted-draft", "wrapped"}) {
        EXPECT_NE(page(fs::path("p") / draft / "index.md").find("\ndraft = true\n"), std::string::npos) << draft;
        EXPECT_FALSE(fs::exists(project() / "public/p" / draft)) << draft;
    }
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(test_support::read_all(*hugo / "p/comments/index.html"), "Hello world|2020-01-02|one,two");
        EXPECT_EQ(test_support::read_all(*hugo / "p/escapes/index.html"), "Caf\u00e9 notes &amp; \U0001F44B|0001-01-01|a\tb");
        EXPECT_FALSE(fs::exists(*hugo / "p/quoted-draft"));
        EXPECT_FALSE(fs::exists(*hugo / "p/wrapped"));
    }
}

// Front matter that can't be read may have kept its page back, so the page is never published.
TEST_F(HugoTree, FrontMatterThatCantBeReadIsADraft) {
    write_plain_site();
    write("content/p/escape.md", "---\ntitle: U\ndraft: true\nnote: \"C:\\path\"\n---\nSecret.\n");
    write("content/p/org.md", "#+title: J\n#+draft: false\n#+begin_src\n#+draft: true\n#+end_src\nSecret.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Problems      2:\n"
                          "                  p/escape.md: front matter can't be read: line 3: found unknown escape character "
                          "(while parsing a quoted scalar); imported as a draft\n"
                          "                  p/org.md: front matter can't be read: it holds a #+BEGIN_ block, which qel doesn't follow; "
                          "imported as a draft\n"),
              std::string::npos)
        << report;
    for (const char* draft : {"escape", "org"}) {
        EXPECT_NE(page(fs::path("p") / draft / "index.md").find("\ndraft = true\n"), std::string::npos) << draft;
        EXPECT_FALSE(fs::exists(project() / "public/p" / draft)) << draft;
    }
}

// Hugo's built public/ is no reason to publish a page the import keeps back: one built with
// hugo -D -F -E, or before a page expired, holds drafts, future and expired pages.
TEST_F(HugoTree, PagesInHugosPublicAreStillKeptBack) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    write("content/posts/draft.md", "+++\ntitle = \"D\"\ndraft = true\n+++\nText.\n");
    write("content/posts/future.md", "+++\ntitle = \"F\"\ndate = 2099-01-01\n+++\nText.\n");
    write("content/posts/expired.md", "+++\ntitle = \"E\"\nexpiryDate = 2020-01-01\n+++\nText.\n");
    write("content/hidden/_index.md", "+++\ntitle = \"H\"\n[cascade]\ndraft = true\n+++\n");
    write("content/hidden/page.md", "+++\ntitle = \"P\"\n+++\nText.\n");
    const std::vector<std::string> outputs{"posts/draft/index.html", "posts/future/index.html", "posts/expired/index.html",
                                           "hidden/page/index.html"};
    if (test_support::hugo_installed()) {
        ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", "-D -F -E"));
        for (const std::string& output : outputs) EXPECT_TRUE(fs::exists(temp_.path() / "site/public" / output)) << output;
    } else {
        for (const std::string& output : outputs) write(fs::path("public") / output, "<p>Text.</p>");
    }
    const std::string report = import_site();
    for (const std::string& output : outputs) EXPECT_FALSE(fs::exists(project() / "public" / output)) << output;
    for (const char* written : {"posts/future/index.md", "posts/expired/index.md", "hidden/page/index.md"}) {
        EXPECT_NE(page(written).find("\ndraft = true\n"), std::string::npos) << page(written);
    }
    EXPECT_NE(report.find("content/posts/future.md: Hugo did not publish it (date 2099-01-01 is in the future)"), std::string::npos)
        << report;
}

TEST_F(HugoTree, ReferenceInAnotherLetterCase) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/functions/safeHTML.md", "+++\ntitle = \"safeHTML\"\n+++\nText.\n");
    write("content/post.md", "+++\ntitle = \"P\"\n+++\nSee [it]({{< relref \"functions/safehtml\" >}}).\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("Shortcodes"), std::string::npos) << report;
    EXPECT_NE(page("post/index.md").find("See [it](/functions/safehtml/)."), std::string::npos) << page("post/index.md");
}

// The values of the href attributes of a page, in order.
std::vector<std::string> link_targets(const std::string& html) {
    static const std::regex href(R"re(<a href="([^"]*)")re");
    std::vector<std::string> targets;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) targets.push_back((*it)[1]);
    return targets;
}

// An anchor alone names the page itself; a file of the default language is found without its
// language. Hugo's links are those before the heading pass gives the last anchor qel's id.
TEST_F(HugoTree, ReferencesHugoResolves) {
    write_plain_site();
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n## Sec\n\n[same]({{< relref \"#sec\" >}}) [other]({{< ref \"other.md\" >}}) "
                          "[again]({{< relref \"other\" >}})\n\n## Keys _and_ values\n\n[keys]({{< relref \"#keys-_and_-values\" >}})\n");
    write("content/other.en.md", "+++\ntitle = \"O\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("Shortcodes"), std::string::npos) << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
    const std::string written = page("p/index.md");
    EXPECT_NE(written.find("[same](#sec) [other](/other/) [again](/other/)\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[keys](#keys-and-values)\n"), std::string::npos) << written;
    if (const auto hugo = hugo_output()) {
        EXPECT_EQ(link_targets(test_support::read_all(*hugo / "p/index.html")),
                  (std::vector<std::string>{"#sec", "/other/", "/other/", "#keys-_and_-values"}));
    }
}

// From a page bundle Hugo looks beside the bundle's folder and finds a bundle by its folder's
// name, among the pages of the bundle's language.
TEST_F(HugoTree, ReferencesFromPageBundles) {
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("layouts/_default/list.html", "x");
    write("content/docs/_index.md", "+++\ntitle = \"Docs\"\n+++\n");
    write("content/docs/getting-started.md", "+++\ntitle = \"GS\"\n+++\nText.\n");
    write("content/guide/charts/index.md", "+++\ntitle = \"Charts\"\n+++\nText.\n");
    write("content/guide/charts/index.fi.md", "+++\ntitle = \"Kaaviot\"\n+++\nText.\n");
    write("content/docs/a/index.md", "+++\ntitle = \"A\"\n+++\n[gs]({{< ref \"getting-started\" >}}) [charts]({{< relref \"charts\" >}}) "
                                     "[up]({{< ref \"../getting-started.md\" >}})\n");
    write("content/docs/a/index.fi.md", "+++\ntitle = \"A\"\n+++\n[charts]({{< relref \"charts\" >}})\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("Shortcodes"), std::string::npos) << report;
    EXPECT_NE(page("docs/a/index.md").find("[gs](/docs/getting-started/) [charts](/guide/charts/) [up](/docs/getting-started/)\n"),
              std::string::npos)
        << page("docs/a/index.md");
    EXPECT_NE(page("docs/a/index.fi.md").find("[charts](/guide/charts/fi/)\n"), std::string::npos) << page("docs/a/index.fi.md");
    if (const auto hugo = hugo_output()) {
        EXPECT_EQ(link_targets(test_support::read_all(*hugo / "docs/a/index.html")),
                  (std::vector<std::string>{"/docs/getting-started/", "/guide/charts/", "/docs/getting-started/"}));
        EXPECT_EQ(link_targets(test_support::read_all(*hugo / "fi/docs/a/index.html")), std::vector<std::string>{"/fi/guide/charts/"});
    }
}

TEST_F(HugoTree, ReferencesTheSitesOwnTemplateMakesAreNamed) {
    write("hugo.toml", "title = \"T\"\n");
    write("themes/docs/layouts/shortcodes/relref.html", "{{ .Get 0 }}");
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n[a]({{< relref \"v2/install\" >}}) [b]({{< ref \"v2/install\" >}})\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Shortcodes    2 not converted; edit these by hand:\n"
                          "                  content/p.md:4: relref to 'v2/install', made into a link by the site's own "
                          "themes/docs/layouts/shortcodes/relref.html\n"
                          "                  content/p.md:4: ref to 'v2/install', which was not found; the link is left empty, as Hugo left it\n"),
              std::string::npos)
        << report;
}

// Hugo numbers from 1 (intro, intro-1, intro-2), we from 2: the third heading's old id would be
// the second heading's id.
TEST_F(HugoTree, ThreeHeadingsWithOneTextKeepHugosIdsOnce) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n## Intro\n\nOne.\n\n## Intro\n\nTwo.\n\n## Intro\n\nThree.\n");
    write("content/q.md", "+++\ntitle = \"Q\"\n+++\n[third](/p/#intro-2)\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
    std::vector<std::string> ids = test_support::element_ids(published("p/index.html"));
    std::erase_if(ids, [](const std::string& id) { return !id.starts_with("intro"); });
    EXPECT_EQ(ids, (std::vector<std::string>{"intro", "intro-1", "intro-2"}));
    const std::string html = published("p/index.html");
    EXPECT_LT(html.find("id=\"intro-2\""), html.find("Three."));
    EXPECT_GT(html.find("id=\"intro-2\""), html.find("Two."));
    EXPECT_NE(page("q/index.md").find("[third](/p/#intro-2)"), std::string::npos);
}

struct HeadingSourceCase {
    const char* name;
    const char* markdown;
    const char* hugo_id;
};

// Hugo makes a heading's id from its last line of text as written, markup included.
const HeadingSourceCase kHeadingSourceCases[] = {
    {"Link", "## [TAT](https://example.org/tat/) by OVH", "tathttpsexampleorgtat-by-ovh"},
    {"LinkWithTitle", "## [Nested **bold** link](/x/ \"Title\")", "nested-bold-linkx-title"},
    {"Autolink", "## <https://example.org/auto>", "httpsexampleorgauto"},
    {"EmphasisStar", "## Plain *star* words", "plain-star-words"},
    {"EmphasisUnderscore", "## Keys _and_ values", "keys-_and_-values"},
    {"Escapes", "## Escaped \\*star\\* and \\_under\\_", "escaped-star-and-_under_"},
    {"CodeSpans", "## Use `foo()` and `bar_baz`", "use-foo-and-bar_baz"},
    {"Entity", "## 2nd&ndash;4th items", "2ndndash4th-items"},
    {"Image", "## ![Logo](/img/logo.png) Brand", "logoimglogopng-brand"},
    {"RawHtml", "## Raw <em>HTML</em> here", "raw-emhtmlem-here"},
    {"ExplicitId", "## Explicit {#my-id}", "my-id"},
    {"TextOfAnExplicitId", "## my-id", "my-id-1"},
    {"ClassAttribute", "## Classy {.note}", "classy"},
    {"BracesThatAreNoAttributes", "## Map {x: 1}", "map-x-1"},
    {"ClosingHashes", "## Closing hashes ##", "closing-hashes"},
    {"SetextLastLine", "First line\nsecond *line*\n---", "second-line"},
};

std::string heading_page() {
    std::string page = "+++\ntitle = \"P\"\n+++\n";
    for (const HeadingSourceCase& heading : kHeadingSourceCases) page += ::fmt::format("{}\n\nText.\n\n", heading.markdown);
    return page;
}

TEST_F(HugoTree, HeadingsKeepTheIdsHugoMadeFromTheirText) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/p.md", heading_page());
    const std::string report = import_site();
    const std::string html = published("p/index.html");
    const std::vector<std::string> ids = test_support::element_ids(html);
    for (const HeadingSourceCase& heading : kHeadingSourceCases) {
        EXPECT_NE(std::ranges::find(ids, heading.hugo_id), ids.end()) << heading.name << ": " << heading.hugo_id;
    }
    // Only ids the page really answers to are counted.
    std::size_t old_id_anchors = 0;
    for (std::size_t at = 0; (at = html.find("<span id=\"", at)) != std::string::npos; ++at) ++old_id_anchors;
    EXPECT_NE(report.find(::fmt::format("  Headings      {} keep their Hugo id as old-id", old_id_anchors)), std::string::npos)
        << report;
}

TEST(HugoHeadingSources, AreTheIdsHugoMakes) {
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    test_support::TempFolder temp;
    temp.write("site/hugo.toml", "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n");
    temp.write("site/layouts/_default/single.html", "{{ .Content }}");
    temp.write("site/layouts/index.html", "");
    temp.write("site/content/p.md", heading_page());
    ASSERT_TRUE(test_support::run_hugo(temp.path() / "site", temp.path() / "hugo.log")) << test_support::read_all(temp.path() / "hugo.log");
    const std::string html = test_support::read_all(temp.path() / "site/public/p/index.html");
    static const std::regex heading_id(R"re(<h2[^>]*\sid="([^"]*)")re");
    std::vector<std::string> theirs;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), heading_id); it != std::sregex_iterator(); ++it) theirs.push_back((*it)[1]);
    std::vector<std::string> table;
    for (const HeadingSourceCase& heading : kHeadingSourceCases) table.emplace_back(heading.hugo_id);
    EXPECT_EQ(theirs, table) << html;
}

struct RawHtmlCase {
    const char* name;
    const char* settings;
    const char* listed;
};

class HugoTreeRawHtml : public HugoTree, public ::testing::WithParamInterface<RawHtmlCase> {};

// Hugo writes "raw HTML omitted" unless the settings allow it; the new site publishes the HTML.
// The shortcode's template hands its HTML on as it is, which Hugo publishes either way.
TEST_P(HugoTreeRawHtml, PagesWithHtmlHugoLeftOutAreListed) {
    write("hugo.toml", GetParam().settings);
    write("layouts/shortcodes/unknown.html", "{{ .Inner }}");
    write("content/html.md", "+++\ntitle = \"H\"\n+++\nAn inclusion as a <script> tag.\n");
    write("content/comment.md", "+++\ntitle = \"C\"\n+++\nText <!--more--> more.\n\n<!-- a note -->\n");
    write("content/code.md", "+++\ntitle = \"K\"\n+++\n{{< highlight html >}}\n<div>x</div>\n{{< /highlight >}}\n`<b>`\n");
    write("content/inline.md", "+++\ntitle = \"I\"\n+++\n{{< unknown >}}\n<style>p {}</style>\n{{< /unknown >}}\n");
    const std::string report = import_site();
    EXPECT_NE(report.find(GetParam().listed), std::string::npos) << report;
}

const RawHtmlCase kRawHtmlCases[] = {
    {"HugoLeftItOut", "title = \"T\"\n",
     "  Raw HTML      1 page holds HTML that Hugo left out (\"raw HTML omitted\"); qel publishes it,\n"
     "                so look at these before publishing:\n"
     "                  content/html.md\n\nOld addresses"},
    {"HugoPublishedIt", "title = \"T\"\n[markup.goldmark.renderer]\nunsafe = true\n", "  Shortcodes    1 not converted; edit these by hand:\n"
                                                                                       "                  content/inline.md:4: unknown\n\nOld addresses"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeRawHtml, ::testing::ValuesIn(kRawHtmlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Settings the import doesn't read

TEST_F(HugoTree, ContentFolderOfTheDefaultLanguageIsRead) {
    write("hugo.toml", "title = \"T\"\ndefaultContentLanguage = \"en\"\n[languages.en]\ncontentDir = \"content/en\"\n"
                       "[languages.fi]\ncontentDir = \"content/fi\"\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    write("content/fi/tietoa.md", "+++\ntitle = \"Tietoa\"\n+++\nTeksti.\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.starts_with("Imported 1 pages and 0 list pages")) << report;
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "about" / "index.md"));
    EXPECT_NE(report.find("  Settings      from hugo.toml\n"
                          "                  content of language fi is in content/fi (languages.fi.contentDir): not read; "
                          "qel reads one content folder, so copy its pages into content/en as NAME.fi.md and import again\n"),
              std::string::npos)
        << report;
}

TEST_F(HugoTree, LanguageFolderInsideTheContentFolderIsNoSection) {
    write("hugo.toml", "title = \"T\"\n[languages.en]\nweight = 1\n[languages.fi]\ncontentDir = \"content/fi\"\n");
    write("content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    write("content/fi/tietoa.md", "+++\ntitle = \"Tietoa\"\n+++\nTeksti.\n");
    const std::string report = import_site();
    EXPECT_TRUE(report.starts_with("Imported 1 pages and 0 list pages")) << report;
    EXPECT_FALSE(fs::exists(project() / "content" / "fi"));
    EXPECT_NE(report.find("content of language fi is in content/fi (languages.fi.contentDir): not read;"), std::string::npos)
        << report;
}

// Hugo merges every file of the settings folder, each under its name: the languages file gives
// the content folder.
TEST_F(HugoTree, SettingsFilesOfTheSettingsFolderAreRead) {
    write("config/_default/hugo.toml", "title = \"T\"\n");
    write("config/_default/languages.toml", "[en]\ncontentDir = \"content/en\"\n");
    write("config/_default/params.toml", "contentDir = \"docs\"\n");
    write("config/_default/menus.yaml", "main: []\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("Imported 1 pages and 0 list pages from "), std::string::npos) << report;
    EXPECT_NE(report.find("  Settings      from config/_default/hugo.toml, config/_default/languages.toml, config/_default/menus.yaml, "
                          "config/_default/params.toml\n  Files "),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::is_regular_file(project() / "public/about/index.html"));
}

struct FollowedAdviceCase {
    const char* name;
    const char* settings_file;
};

class HugoTreeFollowedAdvice : public HugoTree, public ::testing::WithParamInterface<FollowedAdviceCase> {};

// The pages were read from the folder the languages file names, so there is nothing to advise.
TEST_P(HugoTreeFollowedAdvice, IsNotGivenAgain) {
    write(GetParam().settings_file, "title = \"T\"\ncontentDir = \"content/en/\"\n");
    write("config/_default/languages.toml", "[en]\ncontentDir = \"content/en\"\nweight = 1\n");
    write("content/en/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("Imported 1 pages and 0 list pages from {} into {}\n  Settings      from {}, "
                                        "config/_default/languages.toml\n  Files ",
                                        paths::folder_display(temp_.path() / "site"), paths::folder_display(project()),
                                        GetParam().settings_file)),
              std::string::npos)
        << report;
}

const FollowedAdviceCase kFollowedAdviceCases[] = {
    {"AtTheTopOfTheSettingsFolder", "config/_default/hugo.toml"},
    {"AtTheTopOfHugoToml", "hugo.toml"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeFollowedAdvice, ::testing::ValuesIn(kFollowedAdviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What Hugo published that the new site has in another form

// Hugo served the default language below /en/ as well; those addresses and links to the files of
// page bundles there keep working.
TEST_F(HugoTree, DefaultLanguageInItsSubfolder) {
    write("hugo.toml", "title = \"T\"\ndefaultContentLanguageInSubdir = true\n"
                       "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) write(layout, "x");
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    write("content/_index.fi.md", "+++\ntitle = \"Koti\"\n+++\n");
    write("content/posts/_index.md", "+++\ntitle = \"Posts\"\n+++\n");
    write("content/posts/_index.fi.md", "+++\ntitle = \"Kirjoitukset\"\n+++\n");
    write("content/posts/a.md", "+++\ntitle = \"A\"\n+++\nSee [the notes](/en/posts/b/notes.txt).\n");
    write("content/posts/a.fi.md", "+++\ntitle = \"AF\"\n+++\nTeksti.\n");
    write("content/posts/b/index.md", "+++\ntitle = \"B\"\n+++\nText.\n");
    write("content/posts/b/notes.txt", "notes");
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_NE(report.find("  Settings      from hugo.toml\n                  defaultContentLanguageInSubdir = true: Hugo served language "
                          "en below /en/; here its pages are at the top and their /en/ addresses redirect to them\n"),
              std::string::npos)
        << report;
    for (const char* alias : {"en/index.html", "en/posts/index.html", "en/posts/a/index.html", "en/posts/b/index.html"}) {
        EXPECT_NE(published(alias).find("<meta http-equiv=\"refresh\""), std::string::npos) << alias;
    }
    EXPECT_NE(page("posts/a/index.md").find("See [the notes](/posts/b/notes.txt)."), std::string::npos) << page("posts/a/index.md");
    EXPECT_NE(report.find("  Links         1 links to files of pages at their old addresses changed to the new ones\n"), std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
    if (with_hugo) {
        EXPECT_EQ(report.find("Missing pages"), std::string::npos) << "every page Hugo published is served: " << report;
    }
}

// A documentation site in three languages, each in its own content folder, the default one below
// /en/: Hugo published the files of a section beside its list page, at /en/trip/map.png, and the
// links that led there lead to the files' new place.
TEST_F(HugoTree, LinksToTheFilesOfSectionsInTheDefaultLanguagesSubfolder) {
    write("hugo.toml", "title = \"Docs\"\ndefaultContentLanguageInSubdir = true\n"
                       "disableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"
                       "[languages.en]\ncontentDir = \"content/en\"\nweight = 1\n[languages.fr]\ncontentDir = \"content/fr\"\nweight = 2\n"
                       "[languages.de]\ncontentDir = \"content/de\"\nweight = 3\n");
    for (const char* layout : {"layouts/_default/single.html", "layouts/_default/list.html", "layouts/index.html"}) {
        write(layout, "{{ .Content }}");
    }
    write("content/en/_index.md", "---\ntitle: Home\n---\n![The map](../en/trip/map.svg)\n");
    write("content/en/trip/_index.md", "---\ntitle: Trip\n---\n![The map](map.svg) and [the route](/en/trip/route.txt?v=2).\n");
    write("content/en/trip/map.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"/>\n");
    write("content/en/trip/route.txt", "route");
    write("content/en/about.md", "---\ntitle: About\nurl: /about/\n---\n![The map](../en/trip/map.svg)\n");
    write("content/en/guide/intro.md", "---\ntitle: Intro\n---\n![The map](../../trip/map.svg)\n");
    write("content/fr/trip/_index.md", "---\ntitle: Voyage\n---\nTexte.\n");
    write("content/de/trip/_index.md", "---\ntitle: Reise\n---\nText.\n");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* file : {"en/trip/map.svg", "en/trip/route.txt"}) EXPECT_TRUE(fs::exists(*hugo / file)) << file;
        for (const char* page : {"en/index.html", "about/index.html", "en/guide/intro/index.html"}) {
            EXPECT_NE(test_support::read_all(*hugo / page).find("map.svg"), std::string::npos) << page;
        }
    }
    const std::string report = import_site();
    EXPECT_NE(page("index.md").find("\n![The map](trip/map.svg)\n"), std::string::npos) << page("index.md");
    EXPECT_NE(page("trip/index.md").find("\n![The map](map.svg) and [the route](/trip/route.txt?v=2).\n"), std::string::npos)
        << page("trip/index.md");
    EXPECT_NE(page("about/index.md").find("\n![The map](../trip/map.svg)\n"), std::string::npos) << page("about/index.md");
    EXPECT_NE(page("guide/intro/index.md").find("\n![The map](../../trip/map.svg)\n"), std::string::npos)
        << page("guide/intro/index.md");
    EXPECT_NE(report.find("  Links         1 links to files of pages at their old addresses changed to the new ones\n"
                          "                2 relative links changed to lead where they led on the Hugo site\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

TEST_F(HugoTree, SectionsWithoutListPageAreNamed) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/post/one.md", "+++\ntitle = \"One\"\n+++\nText.\n");
    write("content/post/deep/two.md", "+++\ntitle = \"Two\"\n+++\nText.\n");
    write("content/docs/_index.md", "+++\ntitle = \"Docs\"\n+++\n");
    write("content/docs/a.md", "+++\ntitle = \"A\"\n+++\nText.\n");
    write("content/drafts/d.md", "+++\ntitle = \"D\"\ndraft = true\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Sections      1 section Hugo listed that has no page here; where you want one,\n"
                          "                add an index.md with template = \"list.html\":\n"
                          "                  content/post/\n"),
              std::string::npos)
        << report;
}

// ---- Hugo's taxonomies

struct TermPageCase {
    const char* hugo_output;  // where Hugo published the term's page
    const char* output;       // the new site's page, or the redirect from the old address
    const char* text;         // the term page's own text
    const char* page;         // the title of a page of the term; empty for none
};

const TermPageCase kTermPageCases[] = {
    {"tags/news/index.html", "tags/news/index.html", "News text.", "A"},
    {"fi/tags/news/index.html", "tags/news/fi/index.html", "Uutisteksti.", "AF"},
    {"categories/guides/index.html", "categories/guides/index.html", "Guide text.", ""},
    {"fi/series/intro/index.html", "series/intro/index.html", "Johdantoteksti.", ""},
};

// A tag's own page and the tags page at the same address made the new project fail to build.
TEST_F(HugoTree, TermPagesWithTheirOwnTextAreImported) {
    // A taxonomy with terms in two languages, as Hugo publishes it.
    write("hugo.toml", "title = \"T\"\nbaseURL = \"https://example.org/\"\ndisableKinds = [\"RSS\", \"sitemap\"]\n"
                       "[taxonomies]\ntag = \"tags\"\ncategory = \"categories\"\nseries = \"series\"\n"
                       "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "<h1>{{ .Title }}</h1>{{ .Content }}{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}");
    write("layouts/index.html", "");
    write("content/posts/a.md", "+++\ntitle = \"A\"\ntags = [\"news\"]\ncategories = [\"guides\"]\nseries = [\"intro\"]\n+++\nA.\n");
    write("content/posts/a.fi.md", "+++\ntitle = \"AF\"\ntags = [\"news\"]\n+++\nAF.\n");
    write("content/tags/news/_index.md", "+++\ntitle = \"All the news\"\n+++\nNews text.\n");
    write("content/tags/news/_index.fi.md", "+++\ntitle = \"Uutiset\"\n+++\nUutisteksti.\n");
    write("content/categories/guides/_index.md", "+++\ntitle = \"Guides\"\n+++\nGuide text.\n");
    write("content/series/intro/_index.fi.md", "+++\ntitle = \"Johdanto\"\n+++\nJohdantoteksti.\n");
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_NE(report.find("\nBuild: 0 errors, 0 warnings.\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  Taxonomies    4 pages of Hugo's taxonomies, each with its text:\n"
                          "                  content/categories/guides/_index.md \u2192 /categories/guides/: its text alone: "
                          "qel lists pages by their tags only\n"
                          "                  content/series/intro/_index.fi.md \u2192 /series/intro/: its text alone: "
                          "qel lists pages by their tags only\n"
                          "                  content/tags/news/_index.fi.md \u2192 /tags/news/fi/: its text above the fi pages tagged news\n"
                          "                  content/tags/news/_index.md \u2192 /tags/news/: its text above the pages tagged news\n"),
              std::string::npos)
        << report;
    for (const TermPageCase& term : kTermPageCases) {
        const std::string html = published(term.output);
        EXPECT_NE(html.find(term.text), std::string::npos) << term.output << ": " << html;
        if (*term.page) {
            EXPECT_NE(html.find(::fmt::format("\">{}</a>", term.page)), std::string::npos) << term.output << ": " << html;
        }
        if (with_hugo) {
            const std::string theirs = test_support::read_all(temp_.path() / "site/public" / term.hugo_output);
            EXPECT_NE(theirs.find(term.text), std::string::npos) << term.hugo_output;
            EXPECT_TRUE(fs::is_regular_file(project() / "public" / term.hugo_output)) << "the old address works: " << term.hugo_output;
        }
    }
    EXPECT_NE(page("tags/news/index.md").find("\ntemplate = \"tags.html\"\nlisted = false\n"), std::string::npos) << page("tags/news/index.md");
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "tags" / "index.md")) << "the tags page";
}

// The tags page of the new site carries the settings of its own; the author's text stays.
TEST_F(HugoTree, TheAuthorsTagsPageKeepsItsText) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/tags/_index.md", "+++\ntitle = \"Topics\"\n+++\nPick a topic.\n");
    write("content/post.md", "+++\ntitle = \"P\"\ntags = [\"boats\"]\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_TRUE(page("tags/index.md").starts_with("+++\ntitle = \"Topics\"\ntemplate = \"tags.html\"\nlisted = false\n"
                                                  "for-each = \"tags\"\n+++\n"))
        << page("tags/index.md");
    EXPECT_TRUE(page("tags/index.md").ends_with("\nPick a topic.\n")) << page("tags/index.md");
    const std::string tags = published("tags/index.html");
    EXPECT_NE(tags.find("Pick a topic."), std::string::npos) << tags;
    EXPECT_NE(tags.find(">boats</a> (1)"), std::string::npos) << tags;
    EXPECT_NE(published("tags/boats/index.html").find("<h1>Tag: boats</h1>"), std::string::npos);
    EXPECT_NE(report.find("                  content/tags/_index.md \u2192 /tags/: the tags page, its text above the list of tags\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

TEST_F(HugoTree, BuildErrorsAreNamedAndTheTagsFolderIsNoEmptySection) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/post/one.md", "+++\ntitle = \"One\"\ntags = [\"boats\"]\n+++\nSee [the harbour](/harbour/).\n");
    write("content/tags/boats/_index.md", "+++\ntitle = \"Boats\"\n+++\nAbout boats.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("\nBuild: 1 errors, 0 warnings.\n  {}:6: error[qel5001 broken-link]: link to /harbour/ goes nowhere\n",
                                        paths::relative_display(project() / "content" / "post" / "one" / "index.md"))),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("  Sections      1 section Hugo listed that has no page here; where you want one,\n"
                          "                add an index.md with template = \"list.html\":\n"
                          "                  content/post/\n"
                          "  Taxonomies"),
              std::string::npos)
        << report;
}

// ---- Old addresses that several pages want

// Hugo gives an alias to the page it renders last, and never takes a page's own address for an
// alias; its redirect pages name their target in the canonical link.
TEST_F(HugoTree, SharedAliasesGoWhereHugoSentThem) {
    write("hugo.toml", "title = \"T\"\nbaseURL = \"https://example.org/\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"
                       "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/index.html", "");
    write("content/b.md", "+++\ntitle = \"B\"\naliases = [\"/old/\"]\n+++\nB.\n");
    write("content/c.md", "+++\ntitle = \"C\"\naliases = [\"/old/\"]\n+++\nC.\n");
    write("content/a.fi.md", "+++\ntitle = \"A\"\naliases = [\"/fi/z/\"]\n+++\nA.\n");
    write("content/z.fi.md", "+++\ntitle = \"Z\"\n+++\nZ.\n");
    if (!test_support::hugo_installed()) GTEST_SKIP() << test_support::NO_HUGO;
    ASSERT_TRUE(built_by_hugo());
    const std::string report = import_site();
    EXPECT_NE(report.find("                  a.fi.md: alias /fi/z/ left out, it redirects to /z/ (it was that page's own address)\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  b.md: alias /old/ left out, it redirects to /c/ (as on the old site)\n"), std::string::npos)
        << report;
    EXPECT_NE(test_support::read_all(temp_.path() / "site/public/old/index.html").find("href=\"https://example.org/c/\""),
              std::string::npos);
    EXPECT_NE(published("old/index.html").find("href=\"https://example.org/c/\""), std::string::npos) << published("old/index.html");
    EXPECT_NE(published("fi/z/index.html").find("href=\"https://example.org/z/\""), std::string::npos) << published("fi/z/index.html");
}

struct CanonicalLinkCase {
    const char* name;
    const char* link;
};

class HugoTreeCanonicalLink : public HugoTree, public ::testing::WithParamInterface<CanonicalLinkCase> {};

TEST_P(HugoTreeCanonicalLink, NamesTheAliasTarget) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/a.md", "+++\ntitle = \"A\"\naliases = [\"/old/\"]\n+++\nA.\n");
    write("content/b.md", "+++\ntitle = \"B\"\naliases = [\"/old/\"]\n+++\nB.\n");
    write("public/old/index.html", ::fmt::format("<!DOCTYPE html>\n<html><head><title>b</title>{}</head></html>\n", GetParam().link));
    const std::string report = import_site();
    EXPECT_NE(report.find("                  a.md: alias /old/ left out, it redirects to /b/ (as on the old site)\n"), std::string::npos)
        << report;
}

const CanonicalLinkCase kCanonicalLinkCases[] = {
    {"Quoted", "<link rel=\"canonical\" href=\"https://example.org/b/\">"},
    {"SingleQuotesHrefFirst", "<link href='/b/' rel='canonical'>"},
    {"CapitalsWithoutQuotes", "<LINK REL=Canonical HREF=https://example.org/b/>"},
    {"SeveralRelationsNoScheme", "<link rel=\"alternate canonical\" href=\"//example.org/b/\" />"},
    {"Minified", "<link rel=canonical href=/b/>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeCanonicalLink, ::testing::ValuesIn(kCanonicalLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A list page's url

// A list page stays with the pages it lists; its url, relative ones below the language's folder as
// Hugo serves them, redirects there. A relative url of a page is below the language's folder too.
TEST_F(HugoTree, UrlsOfListPagesAreOldAddresses) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n"
                       "[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Content }}");
    write("layouts/index.html", "");
    write("content/docs/_index.md", "+++\ntitle = \"Docs\"\nurl = \"/manual/\"\n+++\nDocs text.\n");
    write("content/docs/_index.fi.md", "+++\ntitle = \"Ohjeet\"\nurl = \"kasikirja\"\n+++\nOhjeteksti.\n");
    write("content/docs/a.md", "+++\ntitle = \"A\"\ndate = 2024-01-02\n+++\nA.\n");
    write("content/p.fi.md", "+++\ntitle = \"P\"\nurl = \"rel/sivu\"\n+++\nP.\n");
    const std::vector<std::string> old_outputs{"manual/index.html", "fi/kasikirja/index.html", "fi/rel/sivu/index.html"};
    if (const auto hugo = hugo_output()) {
        for (const std::string& output : old_outputs) EXPECT_TRUE(fs::is_regular_file(*hugo / output)) << output;
    }
    const std::string report = import_site();
    for (const std::string& output : old_outputs) EXPECT_TRUE(fs::is_regular_file(project() / "public" / output)) << output;
    EXPECT_NE(report.find("                  /fi/kasikirja/ \u2192 /docs/fi/\n                  /manual/ \u2192 /docs/\n"), std::string::npos)
        << report;
    EXPECT_NE(published("docs/index.html").find("\">A</a>"), std::string::npos) << "the list page lists its pages";
    EXPECT_TRUE(fs::is_regular_file(project() / "public" / "rel" / "sivu" / "index.html")) << report;
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// ---- Addresses no file system can hold

// Hugo can't write them either; each costs the import only that address, named under Problems.
TEST_F(HugoTree, AddressesTooLongForTheFileSystemAreLeftOut) {
    write_plain_site("[permalinks]\nnotes = \"/:title/\"\n");
    write("layouts/_default/list.html", "x");
    const std::string long_name(300, 'a');
    write("content/posts/url.md", ::fmt::format("+++\ntitle = \"U\"\nurl = \"/{}/\"\n+++\nText.\n", std::string(5000, 'u')));
    write("content/posts/slug.md", ::fmt::format("+++\ntitle = \"S\"\nslug = \"{}\"\n+++\nText.\n", long_name));
    write("content/posts/alias.md",
          ::fmt::format("+++\ntitle = \"A\"\naliases = [\"/old/{}/\", \"/old/short/\"]\n+++\nText.\n", long_name));
    write("content/notes/title.md", ::fmt::format("+++\ntitle = \"{}\"\n+++\nText.\n", long_name));
    const std::string report = import_site();
    for (const std::string& problem :
         {::fmt::format("posts/url.md: url /{}... (5002 bytes) left out, too long for the file system; the page is imported at "
                        "its section's address\n", std::string(59, 'u')),
          ::fmt::format("posts/slug.md: slug {}... (300 bytes) left out, too long for the file system; the page is named after its "
                        "file\n", std::string(60, 'a')),
          ::fmt::format("posts/alias.md: alias /old/{}... (306 bytes) left out, too long for the file system\n", std::string(55, 'a')),
          ::fmt::format("notes/title.md: old address /{}... (302 bytes) left out, too long for the file system\n",
                        std::string(59, 'a'))}) {
        EXPECT_NE(report.find(problem), std::string::npos) << problem << " in " << report;
    }
    for (const char* output : {"posts/url/index.html", "posts/slug/index.html", "posts/alias/index.html", "old/short/index.html",
                               "notes/title/index.html"}) {
        EXPECT_TRUE(fs::exists(project() / "public" / output)) << output;
    }
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// An import that fails after it made the new project says what it left and how to start again.
TEST_F(HugoTree, FailedImportNamesWhatItLeftBehind) {
    write_plain_site();
    write("content/a/index.md", "+++\ntitle = \"A\"\n+++\nText.\n");
    write("content/a/data", "d");
    // A static file below a folder named as a file of the page's bundle, which the import copied
    // first, can't be copied there.
    write("static/a/data/f", "f");
    const auto outcome = hugo::import_hugo(temp_.path() / "site", project().string(), {}, HintLevel::Off, CivilDate{2026, 1, 1});
    ASSERT_TRUE(std::holds_alternative<Diagnostic>(outcome));
    EXPECT_EQ(std::get<Diagnostic>(outcome).notes,
              (std::vector<std::string>{::fmt::format("The import stopped half-way and left {} behind; remove it to import again: rm -r {}",
                                                      paths::folder_display(project()), paths::shell_quoted_display_path(project()))}));
}

// ---- Markup settings in the settings folder

struct MarkupFilesCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    bool hugo_left_html_out;
};

class HugoTreeMarkupFiles : public HugoTree, public ::testing::WithParamInterface<MarkupFilesCase> {};

// Hugo reads the markup settings from the markup file of the settings folder and from the files
// of the production environment, which `hugo` builds for.
TEST_P(HugoTreeMarkupFiles, DecideWhetherHugoLeftHtmlOut) {
    write("config/_default/hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\"]\n");
    for (const auto& [file, text] : GetParam().files) write(file, text);
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/index.html", "");
    write("content/html.md", "+++\ntitle = \"H\"\n+++\nA <b>bold</b> word.\n");
    if (const auto hugo = hugo_output()) {
        const bool left_out = test_support::read_all(*hugo / "html/index.html").find("raw HTML omitted") != std::string::npos;
        EXPECT_EQ(left_out, GetParam().hugo_left_html_out);
    }
    const std::string report = import_site();
    EXPECT_EQ(report.find("Raw HTML") != std::string::npos, GetParam().hugo_left_html_out) << report;
    EXPECT_EQ(report.find("not read"), std::string::npos) << "the markup files were read: " << report;
}

const MarkupFilesCase kMarkupFilesCases[] = {
    {"MarkupFile", {{"config/_default/markup.toml", "[goldmark.renderer]\nunsafe = true\n"}}, false},
    {"ProductionSettings", {{"config/production/hugo.toml", "[markup.goldmark.renderer]\nunsafe = true\n"}}, false},
    {"ProductionMarkupOverTheDefault",
     {{"config/_default/markup.yaml", "goldmark:\n  renderer:\n    unsafe: true\n"},
      {"config/production/markup.toml", "[goldmark.renderer]\nunsafe = false\n"}},
     true},
    {"DevelopmentSettingsAreNotHugosBuild", {{"config/development/markup.toml", "[goldmark.renderer]\nunsafe = true\n"}}, true},
    {"YamlYesIsTrue", {{"config/_default/markup.yaml", "goldmark:\n  renderer:\n    unsafe: yes\n"}}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeMarkupFiles, ::testing::ValuesIn(kMarkupFilesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page Hugo wrote as the file of a starter's feed took the feed's address with its HTML, which
// no redirect can stand in for: the starter's feeds stay, and the page's old address is named.
TEST_F(HugoTree, StarterFilesStayBesideAPageHugoWroteAtTheirAddress) {
    write("hugo.toml", "title = \"T\"\nbaseURL = \"https://example.org/\"\n");
    write("content/_index.md", "+++\ntitle = \"Home\"\n+++\n");
    write("content/feed.md", "+++\ntitle = \"Feed\"\nurl = \"/feed.xml\"\n+++\nOur feed.\n");
    write("content/news/_index.md", "+++\ntitle = \"News\"\n+++\n");
    write("content/old.md", "+++\ntitle = \"Old\"\nurl = \"/news/index.xml\"\n+++\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("                  feed.md: Hugo published the page as the file /feed.xml, which no redirect can stand in "
                          "for; it is at /feed/ now\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  old.md: Hugo published the page as the file /news/index.xml, which no redirect can stand "
                          "in for; it is at /old/ now\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("of the starter: left out"), std::string::npos) << report;
    EXPECT_NE(published("feed.xml").find("<feed"), std::string::npos) << published("feed.xml");
    EXPECT_NE(published("news/index.xml").find("<feed"), std::string::npos) << published("news/index.xml");
    EXPECT_NE(published("feed/index.html").find("Our feed."), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "index.xml")) << "the front page's feed stays";
    EXPECT_TRUE(fs::is_regular_file(project() / "content" / "index.md"));
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

// The texts of a page's code elements, markup dropped and references decoded.
std::vector<std::string> code_texts(const std::string& html) {
    static const std::regex code(R"re(<code[^>]*>([^]*?)</code>)re");
    static const std::regex tag("<[^>]*>");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), code); it != std::sregex_iterator(); ++it) {
        texts.push_back(htmlscan::decode_entities(std::regex_replace((*it)[1].str(), tag, "")));
    }
    return texts;
}

TEST_F(HugoTree, EscapedShortcodesShowAsHugoShowsThem) {
    write_plain_site();
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n```\n{{</*mermaid align=\"left\"*/>}}\n{{</*/* katex display */*/>}}\n"
                          "{{%/*  notice tip */%}}\n```\n\nSpan `{{</*mermaid align=\"left\"*/>}}` and `{{</*/* katex display */*/>}}`.\n");
    import_site();
    const std::vector<std::string> shown{"{{<mermaid align=\"left\">}}\n{{</* katex display */>}}\n{{%  notice tip %}}\n",
                                         "{{<mermaid align=\"left\">}}", "{{</* katex display */>}}"};
    EXPECT_EQ(code_texts(published("p/index.html")), shown);
    if (const auto hugo = hugo_output()) {
        EXPECT_EQ(code_texts(test_support::read_all(*hugo / "p/index.html")), shown);
    }
}

// The numbers of the alerts in elements that carry an onclick attribute.
std::set<std::string> live_alerts(const std::string& html) {
    static const std::regex live(R"re(<[a-z]+ onclick="?alert\((\d)\))re");
    std::set<std::string> alerts;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), live); it != std::sregex_iterator(); ++it) alerts.insert((*it)[1]);
    return alerts;
}

// What a shortcode's template showed as text, or not at all, is text in the new page too; what it
// handed on as HTML stays HTML.
TEST_F(HugoTree, HtmlInShortcodesHugoDidNotPublishIsEscaped) {
    write_plain_site();
    write("layouts/shortcodes/code.html", "<pre><code>{{ trim .Inner \"\\n\" }}</code></pre>");
    write("layouts/shortcodes/note.html", "<div>{{ .Inner }}</div>");
    write("layouts/shortcodes/md.html", "<div>{{ .Inner | markdownify }}</div>");
    write("layouts/shortcodes/card.html", "<h3>{{ .Get \"title\" }}</h3>");
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n{{< code >}}\n<p onclick=\"alert(1)\">x</p>\n{{< /code >}}\n\n"
                          "{{< note >}}<b onclick=\"alert(2)\">y</b>{{< /note >}}\n\n{{< md >}}<i onclick=\"alert(3)\">z</i>{{< /md >}}\n\n"
                          "{{% note %}}<b onclick=\"alert(4)\">y</b>{{% /note %}}\n\n{{< card title=\"<b onclick=alert(5)>t</b>\" >}}\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Raw HTML      1 page holds HTML in shortcodes left as they were that Hugo didn't publish as HTML;\n"
                          "                it is escaped, so it shows as text:\n"
                          "                  content/p.md (code, md, note, card)\n"),
              std::string::npos)
        << report;
    const std::string html = published("p/index.html");
    EXPECT_EQ(live_alerts(html), std::set<std::string>{"2"}) << html;
    EXPECT_NE(html.find("&lt;p onclick=&quot;alert(1)&quot;&gt;x&lt;/p&gt;"), std::string::npos) << "shown as text: " << html;
    if (const auto hugo = hugo_output()) {
        EXPECT_EQ(live_alerts(test_support::read_all(*hugo / "p/index.html")), std::set<std::string>{"2"});
    }
}

// Written without spaces, a kept shortcode's tag is an HTML tag to Markdown: it is escaped whole,
// its name and arguments shown as text like every other kept shortcode's.
TEST_F(HugoTree, ShortcodesWithoutSpacesShowAsText) {
    write_plain_site();
    write("layouts/shortcodes/mermaid.html", "<div class=\"mermaid\">\n  {{- .Inner | safeHTML }}\n</div>");
    write("layouts/shortcodes/card.html", "<h3>{{ .Get \"title\" }}</h3>");
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n{{<mermaid>}}\nflowchart LR\n    A --> B\n{{</mermaid>}}\n\n"
                          "{{<card title=\"<b onclick=alert(1)>t</b>\">}}\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("                it is escaped, so it shows as text:\n"
                          "                  content/p.md (mermaid, card)\n"),
              std::string::npos)
        << report;
    const std::string html = published("p/index.html");
    EXPECT_EQ(html.find("<mermaid"), std::string::npos) << html;
    EXPECT_EQ(html.find("</mermaid"), std::string::npos) << html;
    EXPECT_EQ(html.find("<card"), std::string::npos) << html;
    EXPECT_EQ(live_alerts(html), std::set<std::string>{}) << html;
    EXPECT_NE(html.find("{{&lt;mermaid&gt;}}"), std::string::npos) << html;
    EXPECT_NE(html.find("{{&lt;/mermaid&gt;}}"), std::string::npos) << html;
}

class HugoTreeInlineShortcode : public HugoTree, public ::testing::WithParamInterface<bool> {};

// An inline shortcode's inner text is a template of the page: Hugo published its HTML where the
// site runs such templates and showed nothing of it elsewhere.
TEST_P(HugoTreeInlineShortcode, KeepsItsHtmlWhereHugoRanIt) {
    const bool enabled = GetParam();
    write_plain_site(enabled ? "enableInlineShortcodes = true\n" : "");
    write("content/p.md", "+++\ntitle = \"P\"\n+++\n{{< m.inline >}}\n<p onclick=\"alert(1)\">x</p>\n{{< /m.inline >}}\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("content/p.md (m.inline)\n") == std::string::npos, enabled) << report;
    const std::set<std::string> expected = enabled ? std::set<std::string>{"1"} : std::set<std::string>{};
    EXPECT_EQ(live_alerts(published("p/index.html")), expected) << published("p/index.html");
    if (const auto hugo = hugo_output()) {
        EXPECT_EQ(live_alerts(test_support::read_all(*hugo / "p/index.html")), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HugoTreeInlineShortcode, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Enabled" : "Disabled"); });

// Kept as comments, numbers, booleans, dates, lists and tables stay what Hugo read them as.
TEST_F(HugoTree, ValuesKeptAsCommentsKeepTheirType) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/t.md", "+++\ntitle = \"T\"\ndate = 2020-01-01\npublishDate = 2099-01-01\nweight = 10\ntoc = false\n"
                          "ratio = 0.5\nday = 2021-03-04\nlist = [1, \"a\"]\nlabel = \"10\"\n[params]\nx = 1\ny = \"two\"\n+++\nText.\n");
    write("content/y.md", "---\ntitle: Y\ndate: 2020-01-01\npublishDate: 2099-01-01\nweight: 10\ntoc: no\nratio: .5\n"
                          "day: 2021-03-04\nlist: [1, a]\nlabel: \"10\"\nparams:\n  x: 1\n  y: two\n---\nText.\n");
    import_site();
    const std::string comments = "# From Hugo, not used by qel:\n# publishDate = 2099-01-01\n# weight = 10\n# toc = false\n"
                                 "# ratio = 0.5\n# day = 2021-03-04\n# list = [1, \"a\"]\n# label = \"10\"\n"
                                 "# params = { x = 1, y = \"two\" }\n+++\n";
    EXPECT_NE(page("t/index.md").find(comments), std::string::npos) << page("t/index.md");
    // YAML 1.1 reads the key y of a deeper table as true, and Hugo names it so.
    const std::string yaml_comments = std::string(comments).replace(comments.find("y = \"two\""), 1, "true");
    EXPECT_NE(page("y/index.md").find(yaml_comments), std::string::npos) << page("y/index.md");
}

// ---- Hugo's other content formats

// Checked against what Hugo 0.111 publishes: HTML and .mdown files are pages, except an HTML file
// without front matter that begins with a tag, which Hugo publishes as it is; an Org page qel
// can't convert is named, and nothing of a draft is published.
TEST_F(HugoTree, OtherContentFormatsArePagesWhereHugoMadePages) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    write("content/posts/welcome.html", "---\ntitle: Welcome\n---\n<p>Hello <em>there</em>.</p>\n");
    write("content/posts/notes.mdown", "---\ntitle: Notes\n---\nSome *notes*.\n");
    write("content/posts/plans.html", "---\ntitle: Plans\ndraft: true\n---\n<p>Secret plans.</p>\n");
    write("content/posts/plain.htm", "Text without front matter.\n");
    write("content/posts/raw.html", "<!DOCTYPE html>\n<html><body>As it is.</body></html>\n");
    write("content/posts/todo.org", "---\ntitle: Todo\n---\n* Heading\n");
    write("content/trip/index.html", "+++\ntitle = \"Trip\"\n+++\n<p><a href=\"map.txt\">Map</a></p>\n");
    write("content/trip/map.txt", "map");
    write("content/trip/day1.htm", "---\ntitle: Day 1\n---\n<p>Part of the trip.</p>\n");
    const bool hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_NE(published("posts/welcome/index.html").find("<p>Hello <em>there</em>.</p>"), std::string::npos);
    EXPECT_NE(published("posts/notes/index.html").find("Some <em>notes</em>."), std::string::npos);
    EXPECT_NE(published("posts/plain/index.html").find("Text without front matter."), std::string::npos);
    EXPECT_EQ(published("posts/raw.html"), "<!DOCTYPE html>\n<html><body>As it is.</body></html>\n");
    EXPECT_NE(published("trip/index.html").find("<a href=\"map.txt\">Map</a>"), std::string::npos);
    EXPECT_EQ(published("trip/map.txt"), "map");
    EXPECT_NE(page("posts/plans/index.md").find("\ndraft = true\n"), std::string::npos) << page("posts/plans/index.md");
    for (const char* kept_back : {"posts/plans", "posts/plans.html", "trip/day1.htm", "trip/day1", "posts/todo.org"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / kept_back)) << kept_back;
    }
    EXPECT_NE(report.find("  Skipped       2:\n"
                          "                  posts/todo.org: an Org page, which qel can't convert: left out\n"
                          "                  trip/day1.htm: an HTML page inside the page bundle trip/\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Raw HTML"), std::string::npos) << "Hugo published the HTML of HTML pages: " << report;
    if (hugo) {
        for (const char* output : {"posts/welcome/index.html", "posts/notes/index.html", "posts/plain/index.html", "posts/raw.html",
                                   "trip/index.html", "trip/map.txt", "posts/plans", "posts/plans.html", "trip/day1"}) {
            EXPECT_EQ(fs::exists(project() / "public" / output), fs::exists(temp_.path() / "site/public" / output)) << output;
        }
        EXPECT_NE(report.find("\nOld addresses: 6 of 8 work"), std::string::npos) << report;
        EXPECT_NE(report.find("  Missing pages: 2\n    /posts/\n    /posts/todo/\n"), std::string::npos) << report;
    }
}

// ---- Files the import can't or mustn't read

TEST_F(HugoTree, LinksOutOfTheSiteAreSkippedWithTheReason) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/about.md", "+++\ntitle = \"About\"\n+++\nText.\n");
    const fs::path secret = temp_.write("secret.md", "+++\ntitle = \"Secret\"\n+++\npassword\n");
    fs::create_symlink(secret, temp_.path() / "site" / "content" / "leak.md");
    fs::create_symlink(temp_.path() / "nowhere.md", temp_.path() / "site" / "content" / "gone.md");
    write("static/robots.txt", "robots");
    fs::create_symlink(secret, temp_.path() / "site" / "static" / "leak.txt");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Skipped       3:\n"
                          "                  gone.md: a link that leads nowhere\n"
                          "                  leak.md: a link out of the Hugo site\n"
                          "                  static/leak.txt: a link out of the Hugo site\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "content" / "leak"));
    EXPECT_FALSE(fs::exists(project() / "content" / "leak.txt"));
}

TEST_F(HugoTree, PageInLatin1IsConvertedAndOtherBytesAreSkipped) {
    write("hugo.toml", "title = \"T\"\n");
    write("content/cafe.md", "+++\ntitle = \"Caf\xe9\"\n+++\nCaf\xe9 au lait \xa0\xbd.\n");
    write("content/binary.md", std::string("+++\n+++\n\x00\x01\xff\xfe", 12));
    const std::string report = import_site();
    EXPECT_EQ(page("cafe/index.md"), "+++\ntitle = \"Caf\u00e9\"\n+++\n\nCaf\u00e9 au lait \u00a0\u00bd.\n");
    EXPECT_NE(report.find("                  cafe.md: not UTF-8; read as Latin-1 and written as UTF-8\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("                  binary.md: neither UTF-8 nor Latin-1 text\n"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "content" / "binary"));
    EXPECT_TRUE(report.ends_with("\nBuild: 0 errors, 0 warnings.\n")) << report;
}

TEST_F(HugoTree, ManyUnknownKeysListTheFirstThirty) {
    write("hugo.toml", "title = \"T\"\n");
    std::string front = "+++\ntitle = \"Keys\"\n";
    for (int n = 100; n < 135; ++n) front += ::fmt::format("k{} = 1\n", n);
    write("content/keys.md", front + "+++\nText.\n");
    const std::string report = import_site();
    std::string listed;
    for (int n = 100; n < 130; ++n) listed += ::fmt::format("{}k{} (1)", n == 100 ? "" : ", ", n);
    EXPECT_NE(report.find(::fmt::format("  Front matter  kept as comments, qel doesn't use: {} and 5 more\n", listed)),
              std::string::npos)
        << report;
}

// ---- Dates and settings that keep pages back

struct DateFormCase {
    const char* page;   // below content/d/: TOML front matter when it begins with toml-, else YAML
    const char* front;  // front matter lines after the title
    bool published;
};

// Checked against what Hugo 0.111 publishes on a day before 2099: the forms of its date parser,
// TOML's own date-times, Unix seconds, and the keys it takes a date from when another has none.
const DateFormCase kDateFormCases[] = {
    {"rfc3339.md", "date: 2099-06-01T10:00:00Z\n", false},
    {"spaced-zone.md", "date: 2099-06-01 10:00:00 +02:00\n", false},
    {"rfc1123.md", "date: Fri, 01 Jan 2100 00:00:00 +0000\n", false},
    {"rfc1123-gmt.md", "date: Fri, 01 Jan 2100 00:00:00 GMT\n", false},
    {"day-month-year.md", "date: 01 Jan 2100\n", false},
    {"one-digit-day.md", "date: 1 Jan 2100\n", true},
    {"yaml-lower-case.md", "date: 2099-06-01t10:00:00z\n", true},
    {"toml-lower-case.md", "date = 2099-06-01t10:00:00z\n", false},
    {"toml-unix.md", "date = 4102444800\n", false},
    {"toml-text.md", "date = \"01 Jan 2100\"\n", false},
    {"yaml-unix.md", "date: 4102444800\n", false},
    {"pubdate.md", "pubdate: 2099-06-01\n", false},
    {"published.md", "published: 2099-06-01\n", false},
    {"unpublishdate.md", "unpublishdate: 2020-01-01\n", false},
    {"lastmod-only.md", "lastmod: 2099-06-01\n", true},
};

std::string page_front_matter(std::string_view name, std::string_view lines) {
    if (name.starts_with("toml-")) return ::fmt::format("+++\ntitle = \"P\"\n{}+++\nText.\n", lines);
    return ::fmt::format("---\ntitle: P\n{}---\nText.\n", lines);
}

// The folder a page of content/d/ has in both sites' output.
fs::path date_page_folder(std::string_view page) { return fs::path("d") / std::string(page.substr(0, page.size() - 3)); }

TEST_F(HugoTree, DatesInEveryFormHugoReadsKeepPagesBack) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    for (const DateFormCase& date : kDateFormCases) write(fs::path("content/d") / date.page, page_front_matter(date.page, date.front));
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const DateFormCase& date : kDateFormCases) {
        const fs::path file = date_page_folder(date.page) / "index.html";
        EXPECT_EQ(fs::exists(project() / "public" / file), date.published) << date.front;
        if (hugo) {
            EXPECT_EQ(fs::exists(*hugo / file), date.published) << date.front << " by Hugo";
        }
    }
    for (const char* name : {"toml-unix", "yaml-unix"}) {
        const std::string text = page(fs::path("d") / name / "index.md");
        EXPECT_NE(text.find("\n# Hugo did not publish it: date 4102444800 is in the future\ndraft = true\n"), std::string::npos) << text;
    }
    EXPECT_NE(report.find("content/d/unpublishdate.md: Hugo did not publish it (unpublishdate 2020-01-01 has passed)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("d/yaml-lower-case.md: date 2099-06-01t10:00:00z left out, Hugo couldn't read it"), std::string::npos) << report;
    EXPECT_EQ(report.find("d/day-month-year.md: date"), std::string::npos) << "Hugo read it: " << report;
}

// Hugo's date comes from the first key that holds one, which the new page is given; a date in a
// form only Hugo read is no longer said to be unread.
TEST_F(HugoTree, DateFoundThroughAnotherKeyIsKept) {
    write_plain_site();
    write("layouts/_default/single.html", "{{ .Date.Format \"2006-01-02 15:04\" }}");
    write("content/p/rfc1123.md", "---\ntitle: R\ndate: Fri, 01 Jan 2021 10:00:00 +0000\n---\nText.\n");
    write("content/p/pubdate.md", "---\ntitle: P\npubdate: 2021-05-06\n---\nText.\n");
    write("content/p/lastmod.md", "---\ntitle: L\nmodified: 2021-05-07\n---\nText.\n");
    const std::string report = import_site();
    const std::pair<const char*, const char*> dates[] = {
        {"rfc1123", "2021-01-01 w53 Fri 10:00:00 Z"}, {"pubdate", "2021-05-06 w18 Thu"}, {"lastmod", "2021-05-07 w18 Fri"}};
    for (const auto& [name, shown] : dates) {
        const std::string text = page(fs::path("p") / name / "index.md");
        EXPECT_NE(text.find(::fmt::format("\npublished = \"{}\"\n", shown)), std::string::npos) << text;
        EXPECT_EQ(text.find("# From Hugo"), std::string::npos) << "the key was used: " << text;
    }
    EXPECT_EQ(report.find("couldn't read"), std::string::npos) << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_EQ(test_support::read_all(*hugo / "p/rfc1123/index.html"), "2021-01-01 10:00");
        EXPECT_EQ(test_support::read_all(*hugo / "p/pubdate/index.html"), "2021-05-06 00:00");
        EXPECT_EQ(test_support::read_all(*hugo / "p/lastmod/index.html"), "2021-05-07 00:00");
    }
}

// [frontmatter]: a date and a slug from the file name, and a key of the site's own.
TEST_F(HugoTree, FrontMatterSettingsSayWhereDatesComeFrom) {
    write_plain_site("[frontmatter]\ndate = [\":filename\", \":default\"]\npublishDate = [\"releaseDate\", \":default\"]\n");
    write("layouts/_default/single.html", "{{ .Date.Format \"2006-01-02\" }}");
    write("content/posts/2020-02-02-old-news.md", "---\ntitle: Old news\n---\nText.\n");
    write("content/posts/2020-03-03-own-slug.md", "---\ntitle: Own\nslug: mine\n---\nText.\n");
    write("content/posts/2020-04-04-bundle/index.md", "---\ntitle: Bundle\n---\nText.\n");
    write("content/2020-05-05-section/_index.md", "---\ntitle: Section\n---\nText.\n");
    write("content/posts/later.md", "---\ntitle: Later\nreleaseDate: 2099-05-05\n---\nText.\n");
    write("content/posts/released.md", "---\ntitle: Released\nreleaseDate: 2021-05-05\n---\nText.\n");
    const std::string report = import_site();
    const std::pair<const char*, const char*> published[] = {
        {"posts/old-news/index.html", "2020-02-02"}, {"posts/mine/index.html", "2020-03-03"},
        {"posts/bundle/index.html", "2020-04-04"}, {"posts/released/index.html", "0001-01-01"}};
    for (const auto& [file, date] : published) EXPECT_TRUE(fs::exists(project() / "public" / file)) << file;
    EXPECT_NE(page("posts/old-news/index.md").find("\npublished = \"2020-02-02 w05 Sun\"\n"), std::string::npos)
        << page("posts/old-news/index.md");
    EXPECT_NE(page("2020-05-05-section/index.md").find("\npublished = \"2020-05-05 w19 Tue\"\n"), std::string::npos)
        << page("2020-05-05-section/index.md");
    EXPECT_FALSE(fs::exists(project() / "public/posts/later/index.html"));
    EXPECT_NE(report.find("content/posts/later.md: Hugo did not publish it (releaseDate 2099-05-05 is in the future)"), std::string::npos)
        << report;
    // The page Hugo kept back for it made it a draft, so only the other one's is unused.
    EXPECT_NE(report.find("kept as comments, qel doesn't use: releaseDate (1)\n"), std::string::npos) << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const auto& [file, date] : published) EXPECT_EQ(test_support::read_all(*hugo / file), date) << file;
        EXPECT_FALSE(fs::exists(*hugo / "posts/later/index.html"));
    }
}

// A file's time is in the past, so with expiryDate = ":fileModTime" every page has expired.
TEST_F(HugoTree, ExpiryFromTheFilesTime) {
    write_plain_site("[frontmatter]\nexpiryDate = \":fileModTime\"\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    const std::string report = import_site(ImportOptions{{}, false, date::now_instant()});
    EXPECT_FALSE(fs::exists(project() / "public/posts/a/index.html"));
    EXPECT_NE(report.find("content/posts/a.md: Hugo did not publish it (the time of its file has passed)"), std::string::npos) << report;
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/a/index.html"));
    }
}

// Dates qel can't tell as Hugo did: the page is a draft, with the reason.
TEST_F(HugoTree, DatesQelCantTellMakeDrafts) {
    write_plain_site("enableGitInfo = true\ntimeZone = \"Mars/Olympus_Mons\"\n[frontmatter]\npublishDate = [\"publishDate\", \":git\"]\n");
    write("content/posts/git.md", "---\ntitle: G\n---\nText.\n");
    write("content/posts/zone.md", "---\ntitle: Z\npublishDate: 2020-01-01T00:00:00Z\nexpiryDate: 2099-01-01T00:00:00\n---\nText.\n");
    write("content/posts/offset.md", "---\ntitle: O\npublishDate: 2020-01-01T00:00:00Z\nexpiryDate: 2099-01-01T00:00:00Z\n---\nText.\n");
    write("content/posts/spelled.md", "---\ntitle: S\npublishDate: 2099-01-01T00:00:00Z\nPublishDate: 2020-01-01T00:00:00Z\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("                  posts/git.md: Hugo took its publishDate from Git (enableGitInfo, :git in [frontmatter]), "
                          "which qel doesn't read; imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  posts/zone.md: its expiryDate is in the time zone Mars/Olympus_Mons, which qel doesn't "
                          "know; imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("                  posts/spelled.md: publishDate and PublishDate disagree, and Hugo takes either; imported "
                          "as a draft\n"),
              std::string::npos)
        << report;
    for (const char* draft : {"git", "zone", "spelled"}) {
        EXPECT_NE(page(fs::path("posts") / draft / "index.md").find("\ndraft = true\n"), std::string::npos) << draft;
        EXPECT_FALSE(fs::exists(project() / "public/posts" / draft)) << draft;
    }
    EXPECT_TRUE(fs::exists(project() / "public/posts/offset/index.html")) << "its dates don't need the zone";
}

// Hugo holds its dates against the moment, not the day: a date in another zone may still be to
// come, or be past, on the same calendar day.
TEST_F(HugoTree, FutureAndExpiredByTheInstant) {
    write_plain_site("timeZone = \"America/New_York\"\n[languages.en]\nweight = 1\n[languages.fi]\nweight = 2\n"
                     "timeZone = \"Asia/Tokyo\"\n");
    // 11:00 in UTC, in the zone of its language.
    write("content/t/tokyo.fi.md", "---\ntitle: T\npublishDate: 2030-01-01T20:00:00\n---\nText.\n");
    write("content/t/later-today.md", "---\ntitle: L\npublishDate: 2030-01-01T23:00:00-10:00\n---\nText.\n");
    write("content/t/passed-today.md", "---\ntitle: P\nexpiryDate: 2030-01-01T00:30:00+14:00\n---\nText.\n");
    write("content/t/earlier-today.md", "---\ntitle: E\npublishDate: 2030-01-01T11:00:00Z\n---\nText.\n");
    write("content/t/site-zone-later.md", "---\ntitle: S\npublishDate: 2030-01-01T08:00:00\n---\nText.\n");
    write("content/t/site-zone-earlier.md", "---\ntitle: S\npublishDate: 2030-01-01T06:00:00\n---\nText.\n");
    // Hugo's clock has moved on from the instant the import holds it at.
    write("content/t/expires-now.md", "---\ntitle: N\nexpiryDate: 2030-01-01T12:00:00Z\n---\nText.\n");
    const Instant noon{date::days_from_civil({2030, 1, 1}) * 86400 + 12 * 3600, 0};
    const std::string report = import_site(ImportOptions{{}, false, noon});
    const std::pair<const char*, bool> pages[] = {{"later-today", false}, {"passed-today", false}, {"earlier-today", true},
                                                  {"site-zone-later", false}, {"site-zone-earlier", true},
                                                  {"expires-now", false}};
    const std::optional<fs::path> hugo = hugo_output("--clock 2030-01-01T12:00:00Z");
    for (const auto& [name, published] : pages) {
        EXPECT_EQ(fs::exists(project() / "public/t" / name / "index.html"), published) << name;
        if (hugo) {
            EXPECT_EQ(fs::exists(*hugo / "t" / name / "index.html"), published) << name << " by Hugo";
        }
    }
    EXPECT_NE(report.find("content/t/passed-today.md: Hugo did not publish it (expiryDate 2030-01-01T00:30:00+14:00 has passed)"),
              std::string::npos)
        << report;
    EXPECT_EQ(page("t/tokyo/index.md").find("draft"), std::string::npos) << page("t/tokyo/index.md");
    if (hugo) {
        EXPECT_TRUE(fs::exists(*hugo / "fi/t/tokyo/index.html"));
    }
}

// Each language has sections of its own: a draft _index.md, and its cascade, hold back the pages
// of the default language only.
TEST_F(HugoTree, ASectionKeepsBackThePagesOfItsOwnLanguage) {
    write_plain_site("defaultContentLanguage = \"en\"\n[languages.en]\nweight = 1\n[languages.de]\nweight = 2\n");
    write("content/posts/_index.md", "---\ntitle: Posts\ndraft: true\n---\n");
    write("content/notes/_index.en.md", "---\ntitle: Notes\ncascade:\n  draft: true\n---\n");
    for (const char* section : {"posts", "notes"}) {
        write(::fmt::format("content/{}/a.md", section), "---\ntitle: A\n---\nText.\n");
        write(::fmt::format("content/{}/a.de.md", section), "---\ntitle: A de\n---\nText.\n");
    }
    const std::string report = import_site();
    const std::optional<fs::path> hugo = hugo_output();
    for (const char* section : {"posts", "notes"}) {
        EXPECT_NE(page(fs::path(section) / "a/index.md").find("\ndraft = true\n"), std::string::npos) << section;
        EXPECT_EQ(page(fs::path(section) / "a/index.de.md").find("draft"), std::string::npos) << section;
        EXPECT_EQ(report.find(::fmt::format("{}/a.de.md", section)), std::string::npos) << report;
        if (hugo) {
            EXPECT_FALSE(fs::exists(*hugo / "en" / section / "a/index.html")) << section << " by Hugo";
            EXPECT_TRUE(fs::exists(*hugo / "de" / section / "a/index.html")) << section << " by Hugo";
        }
    }
}

// With all but one language disabled Hugo has a site of one language: no /en/ in its addresses.
TEST_F(HugoTree, DisabledLanguagesDontPutTheDefaultOneInASubfolder) {
    write_plain_site("defaultContentLanguageInSubdir = true\ndisableLanguages = [\"fr\"]\n"
                     "[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\n");
    write("content/posts/a.md", "---\ntitle: A\naliases: [was-a]\n---\nText.\n");
    import_site();
    EXPECT_NE(page("posts/a/index.md").find("\naliases = [\"/posts/was-a/\"]\n"), std::string::npos) << page("posts/a/index.md");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_TRUE(fs::exists(*hugo / "posts/a/index.html"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/was-a/index.html"));
    }
}

// Hugo may have kept back everything below a section whose front matter the import doesn't read,
// such as Org lines with a block: those pages are kept back too.
TEST_F(HugoTree, PagesBelowASectionWhoseFrontMatterIsNotReadAreKeptBack) {
    write_plain_site();
    write("content/_index.md", "#+title: Home\n#+publishDate: 2099-01-01T00:00:00Z\n#+begin_quote\n#+end_quote\nHome.\n");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    const std::string report = import_site();
    for (const char* file : {"posts/index.md", "posts/a/index.md"}) {
        EXPECT_NE(page(file).find("\ndraft = true\n"), std::string::npos) << file << page(file);
    }
    EXPECT_NE(report.find("posts/a.md: it lies below content/_index.md, whose front matter can't be read; imported as a draft"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/a"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/a/index.html"));
    }
}

// The command holds dates against the moment it runs, or with --today against the start of that
// day: a file written a moment ago has expired now, not yet at the start of today.
TEST_F(HugoTree, TheCommandsClockIsNowOrTheStartOfItsToday) {
    write_plain_site("[frontmatter]\nexpiryDate = \":fileModTime\"\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    fs::create_directories(temp_.path() / "captures");
    const std::string today = date::date_stamp(date::run_today()).substr(0, 10);
    for (const bool with_today : {false, true}) {
        std::vector<std::string> words{"import", "hugo", "site", with_today ? "today" : "now"};
        if (with_today) words.insert(words.begin(), {"--today", today});
        const auto outcome = test_support::run_program(words, temp_.path(), temp_.path() / "captures");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(fs::exists(temp_.path() / words.back() / "public/posts/a/index.html"), with_today) << words.back();
    }
}

// Hugo matches ignoreFiles on a content file's path on disk and knows nothing of the files it
// names: they are not imported, so not published, nor listed on the front page.
TEST_F(HugoTree, FilesHugoIgnoredAreLeftOut) {
    write_plain_site("ignoreFiles = ['\\.secret\\.md$', '(?i)/DRAFT-', '\\.psd$', '^content/']\n");
    write("layouts/_default/list.html", "x");
    write("content/posts/plan.secret.md", "---\ntitle: Secret plan\n---\nText.\n");
    write("content/posts/draft-notes.md", "---\ntitle: Draft notes\n---\nText.\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("content/posts/trip/index.md", "---\ntitle: Trip\n---\nText.\n");
    write("content/posts/trip/raw.psd", "psd");
    write("content/posts/trip/map.png", "png");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Skipped       3:\n"
                          "                  posts/draft-notes.md: Hugo ignored it (ignoreFiles '(?i)/DRAFT-')\n"
                          "                  posts/plan.secret.md: Hugo ignored it (ignoreFiles '\\.secret\\.md$')\n"
                          "                  posts/trip/raw.psd: Hugo ignored it (ignoreFiles '\\.psd$')\n"),
              std::string::npos)
        << report;
    for (const char* left_out : {"content/posts/plan-secret", "content/posts/draft-notes", "content/posts/trip/raw.psd",
                                 "public/posts/plan-secret", "public/posts/trip/raw.psd"}) {
        EXPECT_FALSE(fs::exists(project() / left_out)) << left_out;
    }
    EXPECT_TRUE(fs::exists(project() / "public/posts/open/index.html"));
    EXPECT_TRUE(fs::exists(project() / "public/posts/trip/map.png"));
    EXPECT_EQ(published("index.html").find("Secret plan"), std::string::npos) << published("index.html");
    EXPECT_NE(published("index.html").find("Open"), std::string::npos) << published("index.html");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* ignored : {"posts/plan.secret/index.html", "posts/draft-notes/index.html", "posts/trip/raw.psd"}) {
            EXPECT_FALSE(fs::exists(*hugo / ignored)) << ignored;
        }
        EXPECT_TRUE(fs::exists(*hugo / "posts/trip/map.png"));
    }
}

// A pattern qel can't match as Go does may have left out any page, also one that Hugo's public/
// holds.
TEST_F(HugoTree, IgnoreFilesQelCantMatchMakesEveryPageADraft) {
    write_plain_site("ignoreFiles = ['(?U)secret.+']\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("content/posts/built.md", "---\ntitle: Built\n---\nText.\n");
    write("public/posts/built/index.html", "<p>Text.</p>");
    const std::string report = import_site();
    EXPECT_NE(report.find("                  ignoreFiles '(?U)secret.+': qel can't match this pattern as Hugo does: every page is "
                          "imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_NE(page("posts/open/index.md").find("\ndraft = true\n"), std::string::npos) << page("posts/open/index.md");
    EXPECT_FALSE(fs::exists(project() / "public/posts/open"));
    // Hugo's public/ is no reason to publish it.
    EXPECT_NE(page("posts/built/index.md").find("\ndraft = true\n"), std::string::npos) << page("posts/built/index.md");
    EXPECT_FALSE(fs::exists(project() / "public/posts/built/index.html"));
}

// Such a pattern may also have named any file that is no page: none is published.
TEST_F(HugoTree, FilesAnIgnoreFilesPatternQelCantMatchMayNameAreLeftOut) {
    write_plain_site("ignoreFiles = ['(?U)secret.+']\n");
    write("content/secret.pdf", "pdf");
    write("content/other/secret.pdf", "pdf");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/secret.pdf", "pdf");
    write("content/posts/trip/index.md", "---\ntitle: Trip\n---\nText.\n");
    write("content/posts/trip/secret.pdf", "pdf");
    const std::string report = import_site();
    EXPECT_NE(report.find("                  other/secret.pdf: left out, Hugo may have ignored it (ignoreFiles '(?U)secret.+', which qel "
                          "can't match as Hugo does)\n"),
              std::string::npos)
        << report;
    for (const char* file : {"secret.pdf", "other/secret.pdf", "posts/secret.pdf", "posts/trip/secret.pdf"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / file)) << file;
        EXPECT_NE(report.find(::fmt::format("                  {}: left out, Hugo may have ignored it", file)), std::string::npos)
            << file << report;
    }
}

// ICU's matcher backtracks where Go's doesn't: on a path that would keep it busy for hours it gives
// up, and from there on the pattern may have named any page or file.
TEST_F(HugoTree, IgnoreFilesPatternQelGivesUpOnKeepsBackWhatFollows) {
    write_plain_site("ignoreFiles = ['(a+)+x\\.md$']\n");
    const std::string long_name = std::string(40, 'a');
    write("content/posts/0.md", "---\ntitle: Zero\n---\nText.\n");
    write(::fmt::format("content/posts/{}.md", long_name), "---\ntitle: Long\n---\nText.\n");
    write("content/posts/b.md", "---\ntitle: B\n---\nText.\n");
    write("content/posts/c.png", "png");
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("                  ignoreFiles '(a+)+x\\.md$': qel gave up matching it on posts/{}.md; from "
                                        "there on, pages it may name are imported as drafts and other files left out\n",
                                        long_name)),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::exists(project() / "public/posts/0/index.html"));
    EXPECT_NE(page("posts/b/index.md").find("\ndraft = true\n"), std::string::npos) << page("posts/b/index.md");
    for (const std::string& file : {long_name, std::string("b")}) {
        EXPECT_FALSE(fs::exists(project() / "public/posts" / file)) << file;
    }
    EXPECT_FALSE(fs::exists(project() / "public/posts/c.png"));
}

// A pattern that keeps ICU's matcher busy on every path, each below the limit of one path, costs
// no more than its budget over the whole import: once that is spent, the pattern is one qel can't
// match as Hugo does, and the pages after it are kept back as drafts.
TEST_F(HugoTree, IgnoreFilesPatternBusyOnEveryPathGivesUpOnceItsBudgetIsSpent) {
    write_plain_site("ignoreFiles = ['(a+)+$']\n");
    const std::string run = std::string(20, 'a');
    constexpr int PAGES = 40;
    for (int page = 0; page < PAGES; ++page) {
        write(::fmt::format("content/posts/{}-{:02}.md", run, page), ::fmt::format("---\ntitle: Page {}\n---\nText.\n", page));
    }
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("ignoreFiles '(a+)+$': qel gave up matching it on posts/{}-", run)), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project() / ::fmt::format("public/posts/{}-00/index.html", run)));
    const std::string last = page(::fmt::format("posts/{}-{:02}/index.md", run, PAGES - 1));
    EXPECT_NE(last.find("\ndraft = true\n"), std::string::npos) << last;
}

// Patterns that each keep ICU's matcher busy below their own budget share one budget: once the
// list has spent it, the patterns are matched no more and the pages after that are kept back.
TEST_F(HugoTree, IgnoreFilesPatternsShareOneBudget) {
    write_plain_site("ignoreFiles = ['(a+)+$', '(a+)+b?$', '(a+)+c?$', '(a+)+d?$']\n");
    const std::string run = std::string(20, 'a');
    constexpr int PAGES = 12;
    for (int page = 0; page < PAGES; ++page) {
        write(::fmt::format("content/posts/{}-{:02}.md", run, page), ::fmt::format("---\ntitle: Page {}\n---\nText.\n", page));
    }
    const std::string report = import_site();
    EXPECT_NE(report.find(::fmt::format("ignoreFiles: qel gave up matching its 4 patterns on posts/{}-", run)), std::string::npos)
        << report;
    EXPECT_EQ(report.find("ignoreFiles '("), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project() / ::fmt::format("public/posts/{}-00/index.html", run)));
    const std::string last = page(::fmt::format("posts/{}-{:02}/index.md", run, PAGES - 1));
    EXPECT_NE(last.find("\ndraft = true\n"), std::string::npos) << last;
}

// A named pipe in the static folder, in a mount's source or in Hugo's public/ is no file to copy:
// it is named under Skipped, and the import goes on.
TEST_F(HugoTree, NamedPipesAreSkipped) {
    write_plain_site("[[module.mounts]]\nsource = \"static\"\ntarget = \"static\"\n"
                     "[[module.mounts]]\nsource = \"extra\"\ntarget = \"static/extra\"\n"
                     "[[module.mounts]]\nsource = \"one.pipe\"\ntarget = \"static/one.pipe\"\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nText.\n");
    write("static/robots.txt", "robots");
    write("extra/kept.txt", "kept");
    write("public/posts/a/index.html", "<p>Text.</p>");
    for (const char* pipe : {"static/feed.pipe", "extra/log.pipe", "one.pipe", "public/posts/a/pipe"}) {
        ASSERT_EQ(::mkfifo((temp_.path() / "site" / pipe).c_str(), 0600), 0) << pipe;
    }
    ImportOptions options;
    options.oldpublic = true;
    const std::string report = import_site(options);
    for (const char* line : {"static/feed.pipe: a named pipe, not a file qel can copy", "extra/log.pipe: a named pipe, not a file qel can copy",
                             "one.pipe: a named pipe, not a file qel can copy", "public/posts/a/pipe: a named pipe, not a file qel can copy"}) {
        EXPECT_NE(report.find(::fmt::format("                  {}\n", line)), std::string::npos) << line << "\n" << report;
    }
    EXPECT_EQ(test_support::read_all(project() / "content/robots.txt"), "robots");
    EXPECT_EQ(test_support::read_all(project() / "content/extra/kept.txt"), "kept");
    EXPECT_TRUE(fs::exists(project() / "public/posts/a/index.html"));
}

// Plain `hugo` builds the production environment: the settings of config/production/ count,
// those that keep pages back as well.
TEST_F(HugoTree, SettingsOfTheProductionFolderAreFollowed) {
    write_plain_site();
    write("config/production/hugo.toml", "ignoreFiles = ['open', 'secret']\n");
    write("config/_default/params.toml", "subtitle = \"S\"\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("content/posts/other.md", "---\ntitle: Other\n---\nText.\n");
    write("content/secret.pdf", "pdf");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Skipped       2:\n"
                          "                  posts/open.md: Hugo ignored it (ignoreFiles 'open')\n"
                          "                  secret.pdf: Hugo ignored it (ignoreFiles 'secret')\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("draft"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/open"));
    EXPECT_FALSE(fs::exists(project() / "public/secret.pdf"));
    EXPECT_TRUE(fs::exists(project() / "public/posts/other/index.html"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/open/index.html"));
        EXPECT_FALSE(fs::exists(*hugo / "secret.pdf"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/other/index.html"));
    }
}

// A settings file that sets only what keeps nothing back, such as Hugo's defaults, makes no draft.
TEST_F(HugoTree, SettingsFoldersThatKeepNothingBackMakeNoDrafts) {
    write_plain_site();
    write("config/production/hugo.toml", "buildFuture = false\nbuildExpired = false\n");
    write("config/_default/outputs.toml", "page = [\"HTML\"]\n");
    write("config/_default/languages.yaml", "en:\n  weight: 1\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_EQ(report.find("draft"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project() / "public/posts/open/index.html"));
    if (const std::optional<fs::path> hugo = hugo_output()) EXPECT_TRUE(fs::exists(*hugo / "posts/open/index.html"));
}

// The environment's settings move addresses too: with uglyURLs set there, every address Hugo wrote
// keeps working.
TEST_F(HugoTree, UglyAddressesOfTheProductionFolder) {
    write_plain_site();
    write("layouts/_default/list.html", "x");
    write("config/production/hugo.toml", "uglyURLs = true\n");
    write("content/posts/_index.md", "---\ntitle: Posts\n---\n");
    write("content/posts/hello.md", "---\ntitle: Hello\n---\nText.\n");
    const bool with_hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_NE(report.find("                  /posts/hello.html \u2192 /posts/hello/\n"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project() / "public/posts/hello.html"));
    if (with_hugo) {
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/posts/hello.html"));
        EXPECT_EQ(report.find("Missing"), std::string::npos) << report;
    }
}

// Settings that qel can't read may have left out any file too: those outside page bundles, which
// the new site would publish whatever became of the pages, are left out.
TEST_F(HugoTree, SettingsQelDoesntFollowKeepFilesOutsideBundlesBack) {
    write_plain_site();
    write("config/production/hugo.yaml", "ignoreFiles: [secret]\n  - x\n");
    write("content/secret.pdf", "pdf");
    write("content/posts/secret.pdf", "pdf");
    write("content/posts/trip/index.md", "---\ntitle: Trip\n---\nText.\n");
    write("content/posts/trip/map.png", "png");
    const std::string report = import_site();
    EXPECT_NE(report.find("config/production/hugo.yaml: line 2: "), std::string::npos) << report;
    EXPECT_NE(report.find("                  posts/secret.pdf: left out, Hugo may not have published it (see the settings under "
                          "Problems)\n                  secret.pdf: left out"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(project() / "public/secret.pdf"));
    EXPECT_FALSE(fs::exists(project() / "public/posts/secret.pdf"));
    EXPECT_TRUE(fs::exists(project() / "content/posts/trip/map.png"));
    EXPECT_FALSE(fs::exists(project() / "public/posts/trip/map.png"));
}

// Hugo reads a JSON settings file, also where no other settings file is.
TEST_F(HugoTree, JsonSettingsFilesAreRead) {
    write("hugo.json", "{\n\t\"title\": \"S\",\n\t\"ignoreFiles\": [\"open\"],\n\t\"uglyURLs\": true\n}\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("content/posts/open.md", "---\ntitle: Open\n---\nText.\n");
    write("content/posts/other.md", "---\ntitle: Other\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("                  posts/open.md: Hugo ignored it (ignoreFiles 'open')\n"), std::string::npos) << report;
    EXPECT_NE(report.find("                  /posts/other.html \u2192 /posts/other/\n"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(project() / "public/posts/open"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        EXPECT_FALSE(fs::exists(*hugo / "posts/open.html"));
        EXPECT_TRUE(fs::exists(*hugo / "posts/other.html"));
    }
}

// Hugo publishes nothing of a disabled language, so none of its addresses gets a redirect.
TEST_F(HugoTree, DisabledLanguagesAreNotPublished) {
    write_plain_site("defaultContentLanguage = \"en\"\ndisableLanguages = [\"DE\"]\n[languages.en]\nweight = 1\n[languages.de]\n"
                     "weight = 2\n[languages.fr]\nweight = 3\ndisabled = true\n[languages.fi]\nweight = 4\n");
    for (const char* language : {"en", "de", "fr", "fi"}) {
        write(::fmt::format("content/posts/a.{}.md", language), ::fmt::format("---\ntitle: A {0}\naliases: [/old-{0}/]\n---\nText.\n", language));
    }
    const std::string report = import_site();
    EXPECT_NE(report.find("  Not published 2:\n"
                          "                  content/posts/a.de.md: Hugo did not publish it (language de is disabled by "
                          "disableLanguages): imported as a draft\n"
                          "                  content/posts/a.fr.md: Hugo did not publish it (language fr is disabled by "
                          "languages.fr.disabled): imported as a draft\n"),
              std::string::npos)
        << report;
    for (const char* served : {"posts/a/index.html", "posts/a/fi/index.html", "old-en/index.html", "fi/posts/a/index.html"}) {
        EXPECT_TRUE(fs::exists(project() / "public" / served)) << served;
    }
    for (const char* never : {"posts/a/de", "posts/a/fr", "de", "fr", "old-de", "old-fr"}) {
        EXPECT_FALSE(fs::exists(project() / "public" / never)) << never;
    }
    EXPECT_EQ(page("posts/a/index.de.md").find("aliases"), std::string::npos) << page("posts/a/index.de.md");
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* never : {"de", "fr", "old-de", "old-fr"}) EXPECT_FALSE(fs::exists(*hugo / never)) << never;
        EXPECT_TRUE(fs::exists(*hugo / "fi/posts/a/index.html"));
    }
}

// Hugo 0.111 matches disableKinds as written: "Section" and "Page" disable nothing, and "rss" no
// feed; the pages stay published.
TEST_F(HugoTree, DisabledKindsMatchAsWritten) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"sitemap\", \"Section\", \"Page\", \"rss\", \"HOME\"]\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "home");
    write("content/docs/_index.md", "---\ntitle: Docs\n---\nText.\n");
    write("content/docs/guide.md", "---\ntitle: Guide\n---\nText.\n");
    const bool hugo = built_by_hugo();
    const std::string report = import_site();
    EXPECT_EQ(report.find("disableKinds"), std::string::npos) << report;
    for (const char* output : {"docs/index.html", "docs/guide/index.html", "index.html"}) {
        EXPECT_TRUE(fs::exists(project() / "public" / output)) << output << "\n" << report;
        if (hugo) {
            EXPECT_TRUE(fs::exists(temp_.path() / "site/public" / output)) << output << " by Hugo";
        }
    }
    if (hugo) {
        EXPECT_TRUE(fs::exists(temp_.path() / "site/public/docs/index.xml"));
    }
}

// The site's cascade, kinds Hugo doesn't render and outputs without HTML.
TEST_F(HugoTree, SiteSettingsThatKeepPagesBack) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"RSS\", \"sitemap\", \"section\"]\n"
                       "[[cascade]]\ndraft = true\n[cascade._target]\npath = \"/secret/**\"\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/single.json", "{}");
    write("layouts/_default/list.html", "x");
    write("layouts/index.html", "");
    write("content/secret/a.md", "---\ntitle: S\n---\nText.\n");
    write("content/docs/_index.md", "---\ntitle: Docs\n---\nText.\n");
    write("content/docs/guide.md", "---\ntitle: Guide\n---\nText.\n");
    write("content/data.md", "---\ntitle: Data\noutputs: [json]\n---\nText.\n");
    const std::string report = import_site();
    EXPECT_NE(report.find("  Not published 3:\n"
                          "                  content/data.md: Hugo did not publish it (outputs = [json] holds no HTML): imported as a draft\n"
                          "                  content/docs/_index.md: Hugo did not publish it (disableKinds holds section): imported as a draft\n"
                          "                  content/secret/a.md: Hugo did not publish it (draft = true, from the site's cascade): "
                          "imported as a draft\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::exists(project() / "public/docs/guide/index.html"));
    if (const std::optional<fs::path> hugo = hugo_output()) {
        for (const char* kept_back : {"secret/a/index.html", "docs/index.html", "data/index.html"}) {
            EXPECT_FALSE(fs::exists(*hugo / kept_back)) << kept_back;
        }
        EXPECT_TRUE(fs::exists(*hugo / "docs/guide/index.html"));
    }
}

}  // namespace
}  // namespace qel
