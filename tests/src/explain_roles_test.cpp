// The role of each kind of file and folder, and the lookups the roles use, on the extended harbour
// project.
#include <gtest/gtest.h>

#include <algorithm>

#include "explain.h"
#include "explain_fixture.h"
#include "paths.h"
#include "program_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

using Roles = test_support::InHarbour;

// rel is taken from the project root, and role and topic are the exact texts expected back.
struct RoleCase {
    std::string name;
    std::string rel;
    std::string role;
    std::string topic;
};

class EntryRoles : public Roles, public testing::WithParamInterface<RoleCase> {};

TEST_P(EntryRoles, SayWhatTheEntryIs) {
    const RoleCase& entry = GetParam();
    // Every case queries the shared extended harbour context, which was built once, with an
    // absolute path.
    explain::EntryRole role = explain::explain_entry(harbour(), harbour().root / entry.rel);
    EXPECT_EQ(role.role, entry.role);
    EXPECT_EQ(role.topic, entry.topic);
}

// Some paths, such as skel/archived.md, skel/posts/trip.md and ../elsewhere.txt, are not among the
// files the fixture writes. The names double as test names, so they must stay unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Project, EntryRoles,
    testing::Values(
        RoleCase{"ProjectRoot", "", "the project folder; qel.toml is here", "start"},
        RoleCase{"StateFolder", ".qel", "qel's cache and progress, never published", "build"},
        RoleCase{"GitIgnore", ".gitignore", "keeps generated files out of git", "start"},
        RoleCase{"Makefile", "Makefile", "'make' builds, 'make publish' copies public/ to the server", "publish"},
        RoleCase{"Progress", ".qel/progress", "what qel knows you have done, for hints", "hints"},
        RoleCase{"BuiltFlag", ".qel/progress/built", "a build succeeded; read by the hints", "hints"},
        RoleCase{"StarterPages", ".qel/progress/starter-pages",
                 "the sample pages 'qel init' wrote; read by the hints and 'qel preview'", "hints"},
        RoleCase{"UnknownProgressFile", ".qel/progress/notes.txt", "not used by qel", "start"},
        RoleCase{"CachedFile", ".qel/cache/img/x.avif", "in the cache, deleted by 'qel clean'", "clean"},
        RoleCase{"DefaultSkeleton", "skel/default.md", "skeleton of new pages, read by 'qel new', never published", "new"},
        RoleCase{"ArchiveSkeleton", "skel/archived.md",
                 "skeleton of page editions, read by 'qel util archive', never published", "editions"},
        RoleCase{"LanguageArchiveSkeleton", "skel/archived.fi.md",
                 "skeleton of the editions of fi pages (index.fi.md), read by 'qel util archive', never published",
                 "editions"},
        RoleCase{"NamedSkeleton", "skel/posts/trip.md",
                 "skeleton for 'qel new' below a folder whose [recursive] table has skel = \"posts/trip.md\", never "
                 "published",
                 "new"},
        RoleCase{"Snippets", "skel/snippets", "reusable text for 'qel util insert', never published", "new"},
        RoleCase{"Snippet", "skel/snippets/sign.md", "snippet, never published. Put in with: qel util insert sign", "snippets"},
        RoleCase{"SnippetInAFolder", "skel/snippets/notes/old version.md",
                 "snippet, never published. Put in with: qel util insert 'notes/old version'", "snippets"},
        RoleCase{"NoSnippet", "skel/snippets/sign.txt", "not used by qel", "start"},
        RoleCase{"TemplateSubfolder", "templates/partials", "templates", "templates"},
        RoleCase{"LinkToAFolderAbove", "content/files/up",
                 "symbolic link to a folder; links are not walked, so nothing below it is read", "content"},
        RoleCase{"WellKnownIsNoDotfile", "content/.well-known",
                 "folder without index.md: not a page, its files are published", "content"},
        RoleCase{"Dotfile", "content/.DS_Store", "not published (dotfile)", "dotfiles"},
        RoleCase{"PageFolderWithErrors", "content/broken", "page folder; the page has errors, see 'qel build'", "content"},
        RoleCase{"LanguageVersionOnly", "content/saari", "page folder, published at /saari/", "content"},
        RoleCase{"DraftAndUnlisted", "content/hidden/index.md", "page source → /hidden/ with templates/page.html (draft: preview only)",
                 "content"},
        RoleCase{"FileOfADraft", "content/hidden/plan.txt", "copied to /hidden/plan.txt (its page is a draft: preview only)",
                 "content"},
        RoleCase{"FolderInADraftsFolder", "content/hidden/more",
                 "folder without index.md: its files are those of the draft content/hidden/index.md, preview only", "content"},
        RoleCase{"Unlisted", "content/tug/index.md", "page source → /tug/ with templates/page.html (unlisted)", "content"},
        RoleCase{"EditorJunk", "content/tug/index.md~", "not published (editor junk)", "content"},
        RoleCase{"Image", "content/tug/rope.jpg", "image → 2 files (rope.w64.hf38b6cba.avif…)", "images"},
        RoleCase{"TemplatedFile", "content/feed.xml", "templated file (starts with +++) → /feed.xml", "templates"},
        RoleCase{"SkippedTemplatedFile", "content/later.txt", "templated file, not written now: nothing new", "templates"},
        RoleCase{"CopiedFile", "content/files/notes.txt", "copied to /files/notes.txt", "content"},
        RoleCase{"BuiltFolder", "public/tug", "built folder", "build"},
        RoleCase{"BuiltFile", "public/tug/index.html", "built from content/tug/index.md", "build"},
        RoleCase{"LeftoverFile", "public/old.html", "not made by qel; the next build removes it", "build"},
        RoleCase{"DeployCheckout", "public/.git", "not made by qel; builds leave it, as its name or a folder's begins with a dot",
                 "build"},
        RoleCase{"FileOfADeployCheckout", "public/.git/HEAD",
                 "not made by qel; builds leave it, as its name or a folder's begins with a dot", "build"},
        RoleCase{"DotfileRecord", ".qel/dot-entries.tsv",
                 "the dotfiles qel published, so a build removes them once nothing publishes them", "dotfiles"},
        RoleCase{"BuildLock", ".qel/build.lock", "keeps two builds of the project from writing at once", "build"},
        RoleCase{"TemplateUsedOnlyByAnOutput", "templates/feed-entry.xml", "used for 1 output", "templates"},
        RoleCase{"UnusedTemplate", "templates/unused.html", "not used by any page", "templates"},
        RoleCase{"TemplateOfAPageExtended", "templates/single.html", "template of 1 page; used by all.html", "templates"},
        RoleCase{"TemplateOnlyExtending", "templates/all.html", "not used by any page", "templates"},
        RoleCase{"IncludedTemplate", "templates/partials/nav.html", "used by base.html", "templates"},
        RoleCase{"OldSiteFolder", "oldpublic/stories", "folder of the old site", "oldpublic"},
        RoleCase{"ReplacedOldFile", "oldpublic/index.html", "old file, NOT published: a new page has the same path",
                 "oldpublic"},
        RoleCase{"OldPageOutOfLists", "oldpublic/stories/storm.html",
                 "old file, published at /stories/storm.html; not in lists: fewer than 20 words, [oldpublic] min-words",
                 "oldpublic"},
        RoleCase{"OldFile", "oldpublic/logo.txt", "old file, published at /logo.txt", "oldpublic"},
        RoleCase{"OtherFolder", "skel", "starting text for new pages, never published", "new"},
        RoleCase{"Outside", "../elsewhere.txt", "not used by qel", "start"}),
    [](const testing::TestParamInfo<RoleCase>& info) { return info.param.name; });

// A dotfile an earlier build published and nothing publishes now goes with the next build, unless
// it changed since.
TEST(ExplainPublishedDotfile, GoesWithTheNextBuildUnlessChanged) {
    test_support::TempFolder site;
    site.write_minimal_site();
    // The dotfiles setting lists .htaccess, so the first build publishes content/.htaccess to
    // public/.htaccess.
    site.write("qel.toml", "title = \"Test\"\ndotfiles = [\".htaccess\"]\n");
    site.write("content/.htaccess", "Deny\n");
    test_support::TempFolder captures;
    ASSERT_EQ(test_support::run_program({"build"}, site.path(), captures.path()).status, 0);
    // Once the source is removed, nothing publishes the file any more, but the copy from the
    // earlier build stays in public/.
    fs::remove(site.path() / "content/.htaccess");
    const fs::path published = site.path() / "public/.htaccess";
    // A fresh context is built for each question, so the record of published dotfiles is read
    // again each time.
    EXPECT_EQ(explain::explain_entry(*test_support::explain_context(site.path()), published).role,
              "published by an earlier build, no longer; the next build removes it");
    // The published copy now differs from what qel wrote, so the answer changes to say that builds
    // leave it.
    site.write("public/.htaccess", "Deny from all\n");
    EXPECT_EQ(explain::explain_entry(*test_support::explain_context(site.path()), published).role,
              "no longer published, but changed since qel wrote it; builds leave it");
}

TEST_F(Roles, SourcesUsingATemplateAreSortedOnce) {
    // base.html is reached through page.html by extends and through list.html. Pages whose
    // templates do not extend it, such as content/one and the seven wide pages, are absent, and so
    // are the templated files.
    std::vector<fs::path> sources = explain::sources_using_template(harbour(), "base.html");
    std::vector<fs::path> expected;
    // Sorted by path, each source listed once, including the draft and the Finnish-only page.
    for (const char* page : {"content/about/index.md", "content/hidden/index.md", "content/index.md",
                             "content/plain/index.md", "content/saari/index.fi.md", "content/tug/index.md"}) {
        expected.push_back(harbour().root / page);
    }
    EXPECT_EQ(sources, expected);
}

TEST(ExplainLookups, SmallHelpers) {
    // The tail is what follows a "content" component, even one deeper in the path. A path with no
    // such component gives an empty tail.
    EXPECT_EQ(explain::content_relative_tail("content/tug/rope.jpg"), "tug/rope.jpg");
    EXPECT_EQ(explain::content_relative_tail("x/content/a"), "a");
    EXPECT_EQ(explain::content_relative_tail("templates/a"), "");
    EXPECT_EQ(explain::output_word(1), "1 output");
    // Only 1 takes the singular, so 0 reads "0 outputs".
    EXPECT_EQ(explain::output_word(0), "0 outputs");
    EXPECT_EQ(explain::output_word(3), "3 outputs");
}

TEST(ExplainLookups, FolderIndexPageIsTheMainVersion) {
    // Two language versions of one folder's page; the Finnish one comes first in the list.
    std::vector<PageRecord> pages(2);
    pages[0].file = "/site/content/x/index.fi.md";
    pages[1].file = "/site/content/x/index.md";
    pages[1].main_version = true;
    // The main version is returned even though another version of the folder comes before it, and
    // a doubled slash in the folder path still matches.
    EXPECT_EQ(explain::find_folder_index_page(pages, "/site/content/x"), &pages[1]);
    EXPECT_EQ(explain::find_folder_index_page(pages, "/site//content/x"), &pages[1]);
    // content itself has no index page among these records, so the lookup gives null.
    EXPECT_EQ(explain::find_folder_index_page(pages, "/site/content"), nullptr);
    // A language version is found by its own file path, at index 0.
    EXPECT_EQ(explain::page_index_of_file(pages, "/site/content/x/index.fi.md"), 0U);
    EXPECT_EQ(explain::page_index_of_file(pages, "/site/content/y/index.md"), std::nullopt);
}

TEST(ExplainLookups, LanguageIndexNeedsAValidLanguagePart) {
    test_support::TempFolder folder;
    // A folder that does not exist counts as having none, and the call does not throw.
    EXPECT_FALSE(explain::folder_has_language_index(folder.path() / "missing"));
    folder.write("index.english.md", "");
    // "english" is not accepted as a language part, so this file does not count.
    EXPECT_FALSE(explain::folder_has_language_index(folder.path()));
    folder.write("index.pt-BR.md", "");
    // A language with a region, as in pt-BR, does count.
    EXPECT_TRUE(explain::folder_has_language_index(folder.path()));
}

TEST(ExplainLookups, FileListingEndsOnALinkCycle) {
    test_support::TempFolder folder;
    folder.write("a/one.txt", "1");
    folder.write("a/b/two.txt", "2");
    // up leads back to the temporary folder itself, while link.txt is a link to a file.
    fs::create_directory_symlink("../..", folder.path() / "a/b/up");
    fs::create_symlink("one.txt", folder.path() / "a/link.txt");
    std::vector<fs::path> files;
    // The files are sorted before comparing, so the order of the walk does not matter.
    explain::list_files_recursive(folder.path(), files);
    std::ranges::sort(files);
    // The folder link adds nothing and is not walked, while the file link is listed under its own
    // path, so each real file appears exactly once.
    EXPECT_EQ(files, (std::vector<fs::path>{folder.path() / "a/b/two.txt", folder.path() / "a/link.txt",
                                            folder.path() / "a/one.txt"}));
}

}  // namespace
}  // namespace qel
