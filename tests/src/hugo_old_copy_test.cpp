// The copy of the Hugo site's public/ that --oldpublic serves: a folder that holds anything of a
// page Hugo keeps back with the site's settings (built with hugo -D, -F or -E, or left from an
// earlier build) is not copied at all, whatever form the page's files take there; a folder built
// with plain hugo is. Each form is checked against Debian's hugo when it is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "hugo_tree.h"
#include "program_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct KeptBackForm {
    std::string name;
    // Content files below content/, as (path, text).
    std::vector<std::pair<std::string, std::string>> files;
    // The hugo options the folder is built with.
    std::string options;
    // The file of the page kept back that such a build leaves in public/, with the page, and the
    // text that shows it is the page's.
    std::string kept_file;
    std::string page;
    std::string kept_text = "Secret";
};

std::string draft(std::string_view title, std::string_view more = "") {
    return ::fmt::format("---\ntitle: {}\ndraft: true\n{}---\nSecret text.\n", title, more);
}

const std::vector<KeptBackForm> kKeptBackForms{
    {"DraftBuiltMinified", {{"posts/d.md", draft("Secret")}}, "-D --minify", "posts/d/index.html", "posts/d.md"},
    {"FuturePage", {{"posts/f.md", "---\ntitle: Secret\ndate: 2099-01-01\n---\nSecret text.\n"}}, "-F", "posts/f/index.html", "posts/f.md"},
    {"ExpiredPage", {{"posts/e.md", "---\ntitle: Secret\nexpiryDate: 2001-01-01\n---\nSecret text.\n"}}, "-E", "posts/e/index.html",
     "posts/e.md"},
    {"PercentEncodedUpperCase", {{"posts/u.md", draft("Secret", "url: /posts/caf%C3%A9/\n")}}, "-D", "posts/caf%C3%A9/index.html",
     "posts/u.md"},
    {"PercentEncodedLowerCase", {{"posts/l.md", draft("Secret", "url: /posts/caf%c3%a9/\n")}}, "-D", "posts/caf%c3%a9/index.html",
     "posts/l.md"},
    {"LettersBeyondAscii", {{"posts/café.md", draft("Secret")}}, "-D", "posts/café/index.html", "posts/café.md"},
    {"DraftSection",
     {{"sec/_index.md", draft("Secret section")}, {"sec/a.md", "---\ntitle: Secret below\n---\nSecret text.\n"}, {"sec/plan.pdf", "Secret"}},
     "-D",
     "sec/plan.pdf",
     "sec/_index.md"},
    {"OtherOutputFormat", {{"posts/amp.md", draft("Secret", "outputs: [amp]\n")}}, "-D", "amp/posts/amp/index.html", "posts/amp.md"},
    {"BundleFileOfAPageNotRendered",
     {{"posts/b/index.md", draft("Secret", "_build: {render: never}\n")}, {"posts/b/notes.txt", "Secret notes"}},
     "-D",
     "posts/b/notes.txt",
     "posts/b/index.md"},
    {"AliasOfADraft", {{"posts/a.md", draft("Secret", "aliases: [/old/a/]\n")}}, "-D", "old/a/index.html", "posts/a.md", "/posts/a/"},
    {"ListNamingAPageNotRenderedByTitle",
     {{"posts/n.md", draft("Secret never", "_build: {render: never}\n")}},
     "-D",
     "posts/index.html",
     "posts/n.md",
     "Secret never"},
};

class OldCopyTree : public HugoTree {
protected:
    // Imports the tree into `project_folder`; gives the report.
    std::string import_into(const fs::path& project_folder, bool old_copy = true) {
        ImportOptions options;
        options.oldpublic = old_copy;
        auto outcome = hugo::import_hugo(temp_.path() / "site", project_folder.string(), options, HintLevel::Off, CivilDate{2026, 1, 1});
        EXPECT_TRUE(std::holds_alternative<ImportOutcome>(outcome));
        return std::holds_alternative<ImportOutcome>(outcome) ? std::get<ImportOutcome>(outcome).report_text : "";
    }

    // Builds the tree into site/public, afresh, with hugo and `options`; without hugo, writes there
    // the files (path, text) such a build holds. Gives the folder.
    fs::path hugo_public(const std::string& options, const std::vector<std::pair<std::string, std::string>>& without_hugo) const {
        const fs::path folder = temp_.path() / "site/public";
        fs::remove_all(folder);
        if (test_support::hugo_installed()) {
            EXPECT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", options))
                << test_support::read_all(temp_.path() / "hugo.log");
        } else {
            for (const auto& [path, text] : without_hugo) write(fs::path("public") / path, text);
        }
        return folder;
    }
};

class OldCopyOfKeptBackForm : public OldCopyTree, public ::testing::WithParamInterface<KeptBackForm> {
protected:
    void write_tree() const {
        write("hugo.toml",
              "title = \"T\"\ndisableKinds = [\"taxonomy\", \"term\", \"sitemap\"]\n"
              "[outputFormats.amp]\nmediaType = \"text/html\"\npath = \"amp\"\nisHTML = true\n");
        write("layouts/_default/single.html", "{{ .Content }}");
        write("layouts/_default/single.amp.html", "{{ .Content }}");
        write("layouts/_default/list.html", "{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ .Summary }}{{ end }}");
        write("layouts/index.html", "{{ range .Site.RegularPages }}{{ .Title }}{{ end }}");
        write("content/posts/open.md", "---\ntitle: Open\n---\nOpen text.\n");
        write("static/style.css", "css");
        for (const auto& [path, text] : GetParam().files) write(fs::path("content") / path, text);
    }

    // Builds the tree into site/public with hugo and `options`; without hugo, writes the files
    // such a build holds by hand.
    void build_public(const std::string& options, bool with_kept_file) {
        const fs::path public_folder = temp_.path() / "site/public";
        fs::remove_all(public_folder);
        if (test_support::hugo_installed()) {
            ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log", options))
                << test_support::read_all(temp_.path() / "hugo.log");
            const std::string kept = test_support::read_all(public_folder / GetParam().kept_file);
            EXPECT_EQ(kept.find(GetParam().kept_text) != std::string::npos, with_kept_file) << "by Hugo with " << options;
            return;
        }
        write("public/index.html", "Open");
        write("public/posts/index.html", "<a href=\"/posts/open/\">Open</a>");
        write("public/posts/open/index.html", "Open text.");
        write("public/style.css", "css");
        if (with_kept_file) write(fs::path("public") / GetParam().kept_file, GetParam().kept_text);
    }

};

// Built so that the page Hugo keeps back is there: nothing is copied, and the report says why,
// names the file with its page and how to build the folder again. Built with plain hugo: copied.
TEST_P(OldCopyOfKeptBackForm, RefusesTheWholeFolder) {
    write_tree();
    build_public(GetParam().options, true);
    const fs::path refused = temp_.path() / "refused";
    const std::string report = import_into(refused);
    EXPECT_FALSE(fs::exists(refused / "oldpublic")) << report;
    expect_no_file_holds(refused / "public", "Secret");
    EXPECT_EQ(test_support::read_all(refused / "qel.toml").find("[oldpublic]"), std::string::npos);
    EXPECT_NE(report.find("--oldpublic: nothing copied, as the Hugo site's public/ holds files of pages kept back. Hugo doesn't publish "
                          "them with the site's settings, so public/ was built with hugo -D, -F or -E or is left from an earlier "
                          "build; build it again with hugo --cleanDestinationDir and import again. "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(::fmt::format("{} ({})", GetParam().kept_file, GetParam().page)), std::string::npos) << report;
    EXPECT_EQ(report.find("import again:\n    rm -r"), std::string::npos) << report;

    build_public("--cleanDestinationDir", false);
    const fs::path copied = temp_.path() / "copied";
    const std::string plain_report = import_into(copied);
    EXPECT_TRUE(fs::exists(copied / "oldpublic/posts/open/index.html")) << plain_report;
    EXPECT_TRUE(fs::exists(copied / "oldpublic/style.css")) << plain_report;
    EXPECT_EQ(plain_report.find("--oldpublic: nothing copied"), std::string::npos) << plain_report;
}

INSTANTIATE_TEST_SUITE_P(Forms, OldCopyOfKeptBackForm, ::testing::ValuesIn(kKeptBackForms),
                         [](const auto& info) { return info.param.name; });

// A page that was published when public/ was built and is a draft now: its file, left there, is
// refused as a draft's, though public/ was built with plain hugo. Imported without --oldpublic,
// the report says to build public/ again before a copy of it can be served.
TEST_F(OldCopyTree, RefusesWhatAnEarlierBuildLeft) {
    write_plain_site();
    write("content/posts/open.md", "---\ntitle: Open\n---\nOpen text.\n");
    write("content/posts/later.md", "---\ntitle: Secret\n---\nSecret text.\n");
    if (test_support::hugo_installed()) {
        ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log"));
    } else {
        write("public/posts/later/index.html", "Secret text.");
    }
    write("content/posts/later.md", draft("Secret"));
    if (test_support::hugo_installed()) ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log"));
    ASSERT_TRUE(fs::exists(temp_.path() / "site/public/posts/later/index.html"));
    const std::string report = import_into(project());
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    EXPECT_NE(report.find("or is left from an earlier build; build it again with hugo --cleanDestinationDir and import again. "
                          "1 file: posts/later/index.html (posts/later.md)\n"),
              std::string::npos)
        << report;
    const std::string without_copy = import_into(temp_.path() / "without-copy", false);
    EXPECT_NE(without_copy.find("  To keep serving them from a copy of the old site in oldpublic/, build it again without the pages\n"
                                "  kept back, whose files it holds, and import again:\n    hugo -s "),
              std::string::npos)
        << without_copy;
}

// With buildDrafts in the site's settings Hugo publishes drafts, which the import keeps back: the
// folder is refused, and the command to build it again turns drafts off.
TEST_F(OldCopyTree, RefusesDraftsTheSettingsPublish) {
    write_plain_site("buildDrafts = true\n");
    write("content/posts/d.md", draft("Secret"));
    if (test_support::hugo_installed()) {
        ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", temp_.path() / "hugo.log"));
        const std::optional<fs::path> hugo = hugo_output("--buildDrafts=false");
        EXPECT_FALSE(fs::exists(*hugo / "posts/d/index.html"));
    } else {
        write("public/posts/d/index.html", "Secret text.");
    }
    const std::string report = import_into(project());
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    EXPECT_NE(report.find("--oldpublic: nothing copied, as the Hugo site's public/ holds files of pages kept back. The site's settings "
                          "publish drafts; build it again with hugo --cleanDestinationDir --buildDrafts=false and import again. "
                          "1 file: posts/d/index.html (posts/d.md)\n"),
              std::string::npos)
        << report;
}

// A draft in another language's content folder, which the import doesn't read, is a page Hugo keeps
// back all the same: a public/ built with it is refused; built with plain hugo, it is copied.
TEST_F(OldCopyTree, RefusesADraftOfAContentFolderItDoesntRead) {
    write_plain_site("defaultContentLanguage = 'en'\n[languages.en]\nweight = 1\n[languages.fr]\nweight = 2\ncontentDir = 'content_fr'\n");
    write("content/posts/open.md", "---\ntitle: Open\n---\nOpen text.\n");
    write("content_fr/posts/ouvert.md", "---\ntitle: Ouvert\n---\nTexte ouvert.\n");
    write("content_fr/posts/d.md", draft("Secret"));
    const fs::path log = temp_.path() / "hugo.log";
    const auto build = [&](const std::string& options, bool with_draft) {
        if (test_support::hugo_installed()) {
            ASSERT_TRUE(test_support::run_hugo(temp_.path() / "site", log, options)) << test_support::read_all(log);
        } else {
            write("public/fr/posts/ouvert/index.html", "Texte ouvert.");
            if (with_draft) write("public/fr/posts/d/index.html", "Secret text.");
        }
        ASSERT_EQ(fs::exists(temp_.path() / "site/public/fr/posts/d/index.html"), with_draft);
    };
    build("-D", true);
    const std::string report = import_into(project());
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    EXPECT_NE(report.find("1 file: fr/posts/d/index.html (content_fr/posts/d.md)\n"), std::string::npos) << report;

    fs::remove_all(temp_.path() / "site/public");
    build("", false);
    const fs::path copied = temp_.path() / "copied";
    const std::string plain_report = import_into(copied);
    EXPECT_TRUE(fs::exists(copied / "oldpublic/fr/posts/ouvert/index.html")) << plain_report;
}

// A theme's own pages are Hugo's pages too, decided below the site's sections: a public/ built
// with hugo -D holding the theme's draft, or its page below the site's draft section, is refused,
// each named with its theme's folder. Built with plain hugo it is copied, with the theme's
// published page and, where the site has a file at the same path, the site's page in its place.
TEST_F(OldCopyTree, RefusesTheDraftsOfATheme) {
    write("hugo.toml", "title = \"T\"\ntheme = \"t\"\ndisableKinds = [\"taxonomy\", \"term\", \"sitemap\"]\n");
    write("themes/t/layouts/_default/single.html", "{{ .Content }}");
    write("themes/t/layouts/_default/list.html", "{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ .Summary }}{{ end }}");
    write("themes/t/layouts/index.html", "{{ range .Site.RegularPages }}{{ .Title }}{{ end }}");
    write("themes/t/content/posts/td.md", draft("Secret"));
    write("themes/t/content/posts/to.md", "---\ntitle: Theme open\n---\nTheme open text.\n");
    write("themes/t/content/posts/same.md", draft("Secret"));
    write("themes/t/content/sec/ts.md", "---\ntitle: Below\n---\nSecret text.\n");
    write("content/posts/same.md", "---\ntitle: Same\n---\nSite text.\n");
    write("content/sec/_index.md", draft("Secret section"));
    const auto build = [&](const std::string& options, bool with_drafts) {
        std::vector<std::pair<std::string, std::string>> files{{"posts/to/index.html", "Theme open text."},
                                                               {"posts/same/index.html", "Site text."}};
        if (with_drafts) files.insert(files.end(), {{"posts/td/index.html", "Secret text."}, {"sec/ts/index.html", "Secret text."}});
        const fs::path public_folder = hugo_public(options, files);
        ASSERT_EQ(fs::exists(public_folder / "posts/td/index.html"), with_drafts);
        ASSERT_EQ(fs::exists(public_folder / "sec/ts/index.html"), with_drafts);
        EXPECT_EQ(test_support::read_all(public_folder / "posts/same/index.html").find("Secret"), std::string::npos);
    };
    build("-D", true);
    const std::string report = import_into(project());
    EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
    for (const char* named : {"posts/td/index.html (themes/t/content/posts/td.md)", "sec/ts/index.html (themes/t/content/sec/ts.md)"}) {
        EXPECT_NE(report.find(named), std::string::npos) << named << "\n" << report;
    }
    EXPECT_EQ(report.find("(themes/t/content/posts/same.md)"), std::string::npos) << report;

    build("", false);
    const fs::path copied = temp_.path() / "copied";
    const std::string plain_report = import_into(copied);
    EXPECT_EQ(plain_report.find("--oldpublic: nothing copied"), std::string::npos) << plain_report;
    EXPECT_TRUE(fs::exists(copied / "oldpublic/posts/to/index.html")) << plain_report;
    expect_no_file_holds(copied / "public", "Secret");
}

// Hugo builds a headless bundle and a page it doesn't render (_build render = never) and gives
// their terms pages: a public/ built with plain hugo holds those pages and is copied with them.
// A draft's term is in public/ only when built with hugo -D, and refused there.
TEST_F(OldCopyTree, CopiesTermPagesOfPagesHugoBuiltButDidntRender) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"sitemap\"]\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}");
    write("layouts/index.html", "");
    write("content/posts/open.md", "---\ntitle: Open\ntags: [shared]\n---\nOpen text.\n");
    write("content/posts/hb/index.md", "---\ntitle: Headless\nheadless: true\ntags: [solo]\n---\nHeadless text.\n");
    write("content/posts/never.md", "---\ntitle: Never\n_build: {render: never}\ntags: [never]\n---\nNever text.\n");
    write("content/posts/d.md", draft("Secret", "tags: [dr]\n"));
    const auto build = [&](const std::string& options, bool with_drafts) {
        std::vector<std::pair<std::string, std::string>> files{{"posts/open/index.html", "Open text."}};
        for (const char* term : {"shared", "solo", "never"}) files.emplace_back(::fmt::format("tags/{}/index.html", term), "Headless Never");
        if (with_drafts) files.insert(files.end(), {{"posts/d/index.html", "Secret text."}, {"tags/dr/index.html", "Secret"}});
        const fs::path public_folder = hugo_public(options, files);
        for (const char* term : {"solo", "never"}) ASSERT_TRUE(fs::exists(public_folder / "tags" / term / "index.html")) << term;
        ASSERT_EQ(fs::exists(public_folder / "tags/dr/index.html"), with_drafts);
    };
    build("", false);
    const std::string report = import_into(project());
    EXPECT_EQ(report.find("--oldpublic: nothing copied"), std::string::npos) << report;
    for (const char* term : {"solo", "never"}) {
        EXPECT_TRUE(fs::exists(project() / "oldpublic/tags" / term / "index.html")) << term << "\n" << report;
        EXPECT_TRUE(fs::exists(project() / "public/tags" / term / "index.html")) << term;
    }

    build("-D", true);
    const fs::path refused = temp_.path() / "refused";
    const std::string draft_report = import_into(refused);
    EXPECT_FALSE(fs::exists(refused / "oldpublic")) << draft_report;
    EXPECT_NE(draft_report.find("tags/dr/index.html (posts/d.md)"), std::string::npos) << draft_report;
    for (const char* term : {"solo", "never"}) {
        EXPECT_EQ(draft_report.find(::fmt::format("tags/{}/index.html (", term)), std::string::npos) << term << "\n" << draft_report;
    }
}

// The tags page Hugo keeps back in a form, with ordinary pages filed in its folder.
struct TaxonomyKeptBack {
    std::string name;
    // Content files below content/ besides content/tags/loose.md and content/posts/a.md (tags [go]).
    std::vector<std::pair<std::string, std::string>> files;
};

const std::vector<TaxonomyKeptBack> kTaxonomiesKeptBack{
    {"ByACascadeToItsKind",
     {{"_index.md", "---\ntitle: Home\ncascade:\n  - _target:\n      kind: taxonomy\n    draft: true\n---\n"},
      {"tags/_index.md", "---\ntitle: Tags\n---\nSecret text.\n"},
      {"tags/go/_index.md", "---\ntitle: Go\n---\nSecret text.\n"}}},
    {"ByItsOwnCascade",
     {{"tags/_index.md", "---\ntitle: Tags\ncascade:\n  draft: true\n---\nSecret text.\n"},
      {"tags/go/_index.md", "---\ntitle: Go\n---\nSecret text.\n"}}},
    {"AsADraft", {{"tags/_index.md", draft("Tags")}, {"tags/go/_index.md", "---\ntitle: Go\n---\nSecret text.\n"}}},
    {"WithoutTermPages",
     {{"_index.md", "---\ntitle: Home\ncascade:\n  - _target:\n      kind: taxonomy\n    draft: true\n---\n"},
      {"tags/_index.md", "---\ntitle: Tags\n---\nSecret text.\n"}}},
};

class OldCopyOfTaxonomyKeptBack : public OldCopyTree, public ::testing::WithParamInterface<TaxonomyKeptBack> {};

// Where Hugo keeps the tags page back, a clean build writes at /tags/ its own section of the pages
// filed in content/tags/, titled by the folder: that public/ is copied as it is, and the report
// without --oldpublic advises no other build. Built with hugo -D it holds the term page of go,
// which Hugo writes only with the tags page, and is refused.
TEST_P(OldCopyOfTaxonomyKeptBack, CopiesTheSectionHugoWroteInItsPlace) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"sitemap\", \"RSS\"]\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Title }} {{ .Kind }} {{ .Content }}{{ range .Pages }}<a href=\"{{ .RelPermalink }}\">{{ .Title }}</a>{{ end }}");
    write("layouts/index.html", "");
    write("content/tags/loose.md", "---\ntitle: Loose\n---\nLoose text.\n");
    write("content/posts/a.md", "---\ntitle: A\ntags: [go]\n---\nA text.\n");
    for (const auto& [path, text] : GetParam().files) write(fs::path("content") / path, text);
    const std::vector<std::pair<std::string, std::string>> clean{{"index.html", ""},
                                                                 {"posts/a/index.html", "A text."},
                                                                 {"posts/index.html", "Posts section <a href=\"/posts/a/\">A</a>"},
                                                                 {"tags/index.html", "Tags section <a href=\"/tags/loose/\">Loose</a>"},
                                                                 {"tags/loose/index.html", "Loose text."}};
    const fs::path public_folder = hugo_public("", clean);
    EXPECT_EQ(test_support::read_all(public_folder / "tags/index.html"), "Tags section <a href=\"/tags/loose/\">Loose</a>");
    EXPECT_FALSE(fs::exists(public_folder / "tags/go"));

    const std::string report = import_into(project());
    EXPECT_EQ(report.find("--oldpublic: nothing copied"), std::string::npos) << report;
    EXPECT_EQ(test_support::read_all(project() / "oldpublic/tags/index.html"), "Tags section <a href=\"/tags/loose/\">Loose</a>") << report;
    EXPECT_TRUE(fs::exists(project() / "public/tags/index.html")) << report;
    expect_no_file_holds(project() / "public", "Secret");
    const std::string without_copy = import_into(temp_.path() / "without-copy", false);
    EXPECT_NE(without_copy.find("  To keep serving them from a copy of the old site in oldpublic/, import again:\n"), std::string::npos)
        << without_copy;

    std::vector<std::pair<std::string, std::string>> with_drafts = clean;
    with_drafts.emplace_back("tags/go/index.html", "Go term");
    hugo_public("-D", with_drafts);
    const fs::path refused = temp_.path() / "refused";
    const std::string draft_report = import_into(refused);
    EXPECT_FALSE(fs::exists(refused / "oldpublic")) << draft_report;
    EXPECT_NE(draft_report.find("tags/go/index.html (tags/"), std::string::npos) << draft_report;
}

INSTANTIATE_TEST_SUITE_P(Forms, OldCopyOfTaxonomyKeptBack, ::testing::ValuesIn(kTaxonomiesKeptBack),
                         [](const auto& info) { return info.param.name; });

// A menu on every page names the tags page and a section, both drafts, by their folders' names: a
// public/ built with plain hugo holds no file of either and is copied; built with hugo -D it holds
// their pages and is refused.
TEST_F(OldCopyTree, CopiesAPublicWhoseMenuNamesListsKeptBack) {
    const std::string menu = "<nav><a href=\"/tags/\">Tags</a> <a href=\"/notes/\">Notes</a></nav>";
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"sitemap\", \"RSS\"]\n");
    write("layouts/_default/single.html", menu + "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Title }}");
    write("layouts/index.html", "");
    write("content/tags/_index.md", draft("Tags"));
    write("content/notes/_index.md", draft("Notes"));
    write("content/posts/a.md", "---\ntitle: A\ntags: [go]\n---\nA text.\n");
    const std::vector<std::pair<std::string, std::string>> clean{{"index.html", ""}, {"posts/a/index.html", menu + "<p>A text.</p>"}};
    const fs::path public_folder = hugo_public("", clean);
    EXPECT_FALSE(fs::exists(public_folder / "tags"));
    EXPECT_FALSE(fs::exists(public_folder / "notes"));
    const std::string report = import_into(project());
    EXPECT_EQ(report.find("--oldpublic: nothing copied"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(project() / "oldpublic/posts/a/index.html")) << report;

    std::vector<std::pair<std::string, std::string>> with_drafts = clean;
    with_drafts.insert(with_drafts.end(), {{"tags/index.html", "Tags"}, {"notes/index.html", "Notes"}});
    hugo_public("-D", with_drafts);
    const fs::path refused = temp_.path() / "refused";
    const std::string draft_report = import_into(refused);
    EXPECT_FALSE(fs::exists(refused / "oldpublic")) << draft_report;
    EXPECT_NE(draft_report.find("notes/index.html (notes/_index.md)"), std::string::npos) << draft_report;
}

// A draft tags page titled by its folder, as Hugo titles the section it writes at /tags/ in its
// place: a public/ built with hugo -D holds the draft's text there, which names it, and is refused.
// Hugo writes the tags page and the section of the pages filed in its folder to one file at once;
// where the section's won, nothing of the draft is there to keep back.
TEST_F(OldCopyTree, RefusesADraftListTitledByItsFolderByItsText) {
    write("hugo.toml", "title = \"T\"\ndisableKinds = [\"sitemap\", \"RSS\"]\n");
    write("layouts/_default/single.html", "{{ .Content }}");
    write("layouts/_default/list.html", "{{ .Title }} {{ .Content }}");
    write("layouts/index.html", "");
    write("content/tags/_index.md", "---\ntitle: Tags\ndraft: true\n---\nSecret plans of the harbour board.\n");
    write("content/tags/loose.md", "---\ntitle: Loose\n---\nLoose text.\n");
    write("content/posts/a.md", "---\ntitle: A\n---\nA text.\n");
    hugo_public("-D", {{"index.html", ""},
                       {"posts/a/index.html", "<p>A text.</p>"},
                       {"tags/index.html", "Tags <p>Secret plans of the harbour board.</p>"},
                       {"tags/loose/index.html", "<p>Loose text.</p>"}});
    const bool draft_written = test_support::read_all(temp_.path() / "site/public/tags/index.html").find("Secret") != std::string::npos;
    const std::string report = import_into(project());
    if (draft_written) {
        EXPECT_FALSE(fs::exists(project() / "oldpublic")) << report;
        EXPECT_NE(report.find("tags/index.html (tags/_index.md)"), std::string::npos) << report;
    }
    expect_no_file_holds(project() / "public", "Secret");
}

}  // namespace
}  // namespace qel
