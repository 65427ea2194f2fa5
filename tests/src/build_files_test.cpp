/*
 * Tests how the build turns listed old-site files and copied files into outputs, and how whole
 * builds treat refused entries, alias folders that clash with later outputs, the files in a
 * draft's folder, hard links to dotfiles and location data in copied JPEGs. The unit tests fill a
 * SiteFixture: they seed result.claims.sources with the paths that new outputs hold, set old_files
 * or the fixture's copied list, take site() and call add_templated_copied_and_old_files. They then
 * read outputs, claims, stats and the warnings in the fixture's diagnostics. The whole-build tests
 * write a project through ProjectFixture, build it, and compare errors, warnings, stats and the
 * files in public/.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "project_fixture.h"
#include "site_fixture.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test_support::SiteFixture;
using Strings = std::vector<std::string>;

// An old-site file whose output path is path and whose source lies under project/oldpublic/; its
// other fields take fixed values, and a test may set mtime afterwards.
ListedFile old_file(const std::string& path) { return {path, "project/oldpublic/" + path, {}, 1, {}}; }

struct ClashCase {
    const char* name;
    Strings new_outputs;
    const char* old_path;
    bool clashes;
};

// Lets gtest print a failing case by its name.
void PrintTo(const ClashCase& c, std::ostream* out) { *out << c.name; }

class OldFileClash : public testing::TestWithParam<ClashCase> {};

// The seeded claims stand for pages that already hold those outputs. A clashing old file is left
// out of outputs and recorded once in replaced_old_files; otherwise it is published.
TEST_P(OldFileClash, DecidesWhetherTheOldFileIsPublished) {
    const ClashCase& c = GetParam();
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    for (const std::string& output : c.new_outputs) site.result.claims.sources.emplace(output, "content/x");
    site.old_files = {old_file(c.old_path)};
    build::add_templated_copied_and_old_files(site);
    EXPECT_EQ(site.outputs.contains(c.old_path), !c.clashes);
    EXPECT_EQ(site.result.replaced_old_files.size(), c.clashes ? 1U : 0U);
}

// Two paths clash when they are equal or when one is a folder of the other, ending at a '/': new a
// clashes with old a/b/c.html, but new ab/index.html does not make a into a folder. '-' and '.'
// come before '/' in byte order, which is why blog-x and blog.html sort between blog and blog/.
const ClashCase CLASH_CASES[] = {
    {"SamePath", {"a.html"}, "a.html", true},
    {"NewFolderWhereOldFileIs", {"blog/index.html"}, "blog", true},
    {"NewFileWhereOldFolderIs", {"a"}, "a/b.html", true},
    {"NewFileDeeperUp", {"a"}, "a/b/c.html", true},
    // "blog.html" and "blog-x" sort between "blog" and "blog/"; the folder still counts.
    {"FolderBehindSiblings", {"blog-x", "blog.html", "blog/index.html"}, "blog", true},
    {"SiblingsOnly", {"blog-x", "blog.html"}, "blog", false},
    {"PrefixIsNoFolder", {"ab/index.html"}, "a", false},
    {"Free", {"x.html"}, "y.html", false},
};

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, OldFileClash, testing::ValuesIn(CLASH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries of content/ that can't be published as copies: the preview build reports them as the
// check does, where they are found, instead of failing to write them.
struct RefusedEntryCase {
    const char* name;
    // Creates the refused entry, named entry, in the page's folder content/a.
    std::function<void(const fs::path& folder)> make;
    const char* finding;
};

void PrintTo(const RefusedEntryCase& c, std::ostream* out) { *out << c.name; }

class RefusedEntry : public testing::TestWithParam<RefusedEntryCase> {};

// The check build (keep_going, check_only) and a preview build with drafts into .qel/cache/preview
// must report the same single finding; the preview still writes the page but makes no copy of the
// refused entry.
TEST_P(RefusedEntry, PreviewBuildReportsItAsTheCheckDoes) {
    test_support::ProjectFixture project;
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    project.page("a/", "title = \"A\"");
    GetParam().make(project.root() / "content/a");
    BuildOptions check;
    check.keep_going = true;
    check.check_only = true;
    const Strings checked = project.build(check).errors;
    BuildOptions preview;
    preview.output_dir = project.root() / ".qel/cache/preview";
    // The chained assignment sets drafts, keep_going and preview all to true.
    preview.drafts = preview.keep_going = preview.preview = true;
    test_support::BuiltSite previewed = project.build(preview);
    EXPECT_EQ(previewed.errors, checked);
    ASSERT_EQ(previewed.errors.size(), 1U);
    EXPECT_EQ(previewed.errors[0], std::string("content/a/") + GetParam().finding);
    EXPECT_TRUE(project.exists(".qel/cache/preview/a/index.html"));
    EXPECT_FALSE(project.exists(".qel/cache/preview/a/entry"));
}

// The link named entry points at ".", its own folder, so walking it would loop; the FIFO is made
// with mkfifo.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedEntry,
    testing::Values(RefusedEntryCase{"LinkToItsOwnFolder", [](const fs::path& folder) { fs::create_directory_symlink(".", folder / "entry"); },
                                     "entry: error[qel2005 unreadable]: symbolic link to a folder; links are not walked, so "
                                     "nothing below it is read\n  Move the folder here instead, or copy it. See: qel help security"},
                    RefusedEntryCase{"Fifo", [](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "entry").c_str(), 0644), 0); },
                                     "entry: error[qel2005 unreadable]: not a regular file (a FIFO, a socket or a device); it "
                                     "is not read"}),
    [](const auto& info) { return std::string(info.param.name); });

// An alias that needs a later output's path as a folder keeps it, and the later output, whatever
// its kind, is refused instead of being turned into a folder when written.
struct FolderClashCase {
    const char* name;
    const char* alias;
    std::function<void(const test_support::ProjectFixture&)> add;
    const char* refusal;
    // The output path, below public/, that both sources produce.
    std::string output;
};

void PrintTo(const FolderClashCase& c, std::ostream* out) { *out << c.name; }

class OutputInAnAliasFolder : public testing::TestWithParam<FolderClashCase> {};

// Page x gets an alias ending in '/', which makes that alias path a folder. The case then adds an
// output at the same path as a file; the build reports a url-collision that names the later
// output's source, with content/x/index.md as the other source, and writes nothing.
TEST_P(OutputInAnAliasFolder, IsACollision) {
    test_support::ProjectFixture project;
    project.write("qel.toml", "title = \"Test site\"\nbase-url = \"https://example.org/\"\n");
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    project.page("x/", std::string("title = \"X\"\naliases = [\"") + GetParam().alias + "\"]");
    GetParam().add(project);
    test_support::BuiltSite built = project.build();
    EXPECT_EQ(built.errors, Strings{std::string(GetParam().refusal) +
                                    ": error[qel2010 url-collision]: both produce public/" + GetParam().output +
                                    ", one as a file and one as a folder\n  Other source: content/x/index.md"});
    EXPECT_EQ(built.result.stats.written, 0U);
}

// The copied file and the feed name their content file as the refused source; the sitemap, which
// no content file produces, names qel.toml.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputInAnAliasFolder,
    testing::Values(
        FolderClashCase{"CopiedFile", "/a/file.txt/", [](const auto& project) { project.write("content/a/file.txt", "text"); },
                        "content/a/file.txt", "a/file.txt"},
        FolderClashCase{"Feed", "/feed.xml/",
                        [](const auto& project) { project.write("content/feed.xml", "+++\n+++\n<feed/>\n"); },
                        "content/feed.xml", "feed.xml"},
        FolderClashCase{"Sitemap", "/sitemap.xml/", [](const auto&) {}, "qel.toml", "sitemap.xml"}),
    [](const auto& info) { return std::string(info.param.name); });

// An old file becomes a CopiedOutput that keeps its source and modification time, is claimed by
// and depends on that source, and is counted in oldpublic_files.
TEST(OldFiles, PublishedAsCopiesWithTheirTimes) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    ListedFile file = old_file("a.html");
    file.mtime = ModifiedTime(std::chrono::seconds(1234));
    site.old_files = {file};
    build::add_templated_copied_and_old_files(site);
    const auto& copy = std::get<CopiedOutput>(site.outputs.at("a.html"));
    EXPECT_EQ(copy.source, file.file);
    EXPECT_EQ(copy.modified, file.mtime);
    EXPECT_EQ(site.result.claims.sources.at("a.html"), file.file);
    EXPECT_EQ(site.result.inputs.at("a.html").sources, std::set<SharedPath>{file.file});
    EXPECT_EQ(site.result.stats.oldpublic_files, 1U);
}

// a clashes with the new a/index.html, b.html clashes with b.html, and c.html is free. All
// replacements share one warning, which counts them and names the first, a, as its example;
// oldpublic_files still counts all three.
TEST(OldFiles, ReplacedFilesGiveOneWarning) {
    SiteFixture fixture;
    SiteBuild& site = fixture.site();
    site.result.claims.sources.emplace("a/index.html", "content/a/index.md");
    site.result.claims.sources.emplace("b.html", "content/b.html");
    site.old_files = {old_file("a"), old_file("b.html"), old_file("c.html")};
    build::add_templated_copied_and_old_files(site);
    EXPECT_EQ(site.result.replaced_old_files, (Strings{"a", "b.html"}));
    EXPECT_EQ(site.result.stats.oldpublic_files, 3U);
    EXPECT_EQ(site.result.stats.oldpublic_replaced, 2U);
    EXPECT_EQ(fixture.diags.warnings,
              Strings{"project/oldpublic: warning[qel6001 oldpublic-replaced]: 2 files in oldpublic/ are replaced by new "
                      "pages, e.g. a\n  List them: qel explain oldpublic\n  If that's what you want, list them in "
                      "qel.toml: [oldpublic] replaced = [\"...\"]"});
}

// Old files a and b.html, both at paths new outputs hold, with `listed` as [oldpublic] replaced.
SiteBuild& replace_two_old_files(SiteFixture& fixture, Strings listed) {
    fixture.config.oldpublic_replaced = std::move(listed);
    SiteBuild& site = fixture.site();
    site.result.claims.sources.emplace("a", "content/a");
    site.result.claims.sources.emplace("b.html", "content/b.html");
    site.old_files = {old_file("a"), old_file("b.html")};
    build::add_templated_copied_and_old_files(site);
    return site;
}

// Listing matches exact paths: b.html is listed and no longer counted, but A does not match a, so
// one replacement remains and the warning is worded in the singular. With both listed, none counts
// as replaced, both still count as old-site files, and no warning is given.
TEST(OldFiles, OneReplacedFileAndListedOnes) {
    SiteFixture fixture;
    SiteBuild& site = replace_two_old_files(fixture, {"b.html", "A"});
    EXPECT_EQ(site.result.stats.oldpublic_replaced, 1U);
    ASSERT_EQ(fixture.diags.warnings.size(), 1U);
    EXPECT_NE(fixture.diags.warnings[0].find("1 file in oldpublic/ is replaced by new pages, e.g. a\n"), std::string::npos);

    SiteFixture all_listed;
    SiteBuild& quiet = replace_two_old_files(all_listed, {"a", "b.html"});
    EXPECT_EQ(quiet.result.stats.oldpublic_replaced, 0U);
    EXPECT_EQ(quiet.result.stats.oldpublic_files, 2U);
    EXPECT_TRUE(all_listed.diags.warnings.empty());
}

TEST(CopiedFiles, ClaimedCheckedAndPublished) {
    test_support::TempFolder folder;
    const fs::path css = folder.path() / "style.css";
    std::ofstream(css) << "p {\n  color: red;\n}\n}\n";
    SiteFixture fixture;
    fixture.copied.push_back(
        CopiedFile{css, "style.css", "style.css", ModifiedTime(std::chrono::seconds(5)), test_support::found_file(css)});
    fixture.copied.push_back(CopiedFile{"content/photo.jpg", "photo.jpg", "photo.jpg", {}, {}});
    SiteBuild& site = fixture.site();
    site.converted_sources.insert("/photo.jpg");
    build::add_templated_copied_and_old_files(site);
    EXPECT_FALSE(site.outputs.contains("photo.jpg"));
    EXPECT_FALSE(site.result.claims.sources.contains("photo.jpg"));
    EXPECT_EQ(std::get<CopiedOutput>(site.outputs.at("style.css")).modified, ModifiedTime(std::chrono::seconds(5)));
    ASSERT_EQ(fixture.diags.warnings.size(), 1U);
    EXPECT_TRUE(fixture.diags.warnings[0].starts_with(css.string() + ":4:1: warning[qel2110 css-syntax]: "))
        << fixture.diags.warnings[0];
}

// ---- The files of drafts

// A draft's folder: its files, a subfolder without a page, a templated file and a page of its
// own below it; and two folders whose main version or language version alone is a draft.
void write_draft_folders(const test_support::ProjectFixture& project) {
    project.write("templates/page.html", "<html><body>{{ page.content }}</body></html>\n");
    project.page("trip/", "title = \"Trip\"\ndraft = true");
    project.write("content/trip/notes.txt", "notes\n");
    project.write("content/trip/map.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"/>\n");
    project.write("content/trip/sub/plan.txt", "plan\n");
    project.write("content/trip/feed.xml", "+++\n+++\n<feed/>\n");
    project.page("trip/day/", "title = \"Day\"");
    project.write("content/trip/day/own.txt", "own\n");
    project.page("both/", "title = \"Both\"\ndraft = true");
    project.write("content/both/index.fi.md", "+++\ntitle = \"Molemmat\"\n+++\nTeksti.\n");
    project.write("content/both/shared.txt", "shared\n");
    project.page("saari/", "title = \"Saari\"");
    project.write("content/saari/index.fi.md", "+++\ntitle = \"Saari\"\ndraft = true\n+++\nTeksti.\n");
    project.write("content/saari/kartta.txt", "kartta\n");
}

// A published page that links to the draft's files and shows one of its pictures.
void write_page_linking_to_draft_files(const test_support::ProjectFixture& project) {
    project.page("open/", "title = \"Open\"", "[Notes](../trip/notes.txt), [plan](/trip/sub/plan.txt).\n\n![Map](/trip/map.svg)\n");
}

// Everything below the draft trip/ is held, including its templated feed, except what belongs to
// trip/day/, a page of its own. both/ and saari/ each keep one version that is not a draft, so
// their files are published. draft_files pairs each held output with its draft page, in
// output-path order.
TEST(DraftFiles, StayUnpublishedWithTheirDraft) {
    test_support::ProjectFixture project;
    write_draft_folders(project);
    test_support::BuiltSite built = project.build();
    EXPECT_EQ(built.errors, Strings{});
    EXPECT_EQ(built.warnings, Strings{});
    for (const char* held : {"trip/notes.txt", "trip/map.svg", "trip/sub/plan.txt", "trip/feed.xml"}) {
        EXPECT_FALSE(project.exists(std::string("public/") + held)) << held;
    }
    for (const char* published : {"trip/day/own.txt", "both/shared.txt", "saari/kartta.txt"}) {
        EXPECT_TRUE(project.exists(std::string("public/") + published)) << published;
    }
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& [output, page] : built.result.stats.draft_files) {
        // Page paths are compared without the temporary project root.
        listed.emplace_back(output, test_support::without_root(page.string(), project.root().string()));
    }
    const std::vector<std::pair<std::string, std::string>> expected{{"trip/feed.xml", "content/trip/index.md"},
                                                                    {"trip/map.svg", "content/trip/index.md"},
                                                                    {"trip/notes.txt", "content/trip/index.md"},
                                                                    {"trip/sub/plan.txt", "content/trip/index.md"}};
    EXPECT_EQ(listed, expected);
}

TEST(DraftFiles, LinksToThemAreBrokenAndNameTheDraft) {
    test_support::ProjectFixture project;
    write_draft_folders(project);
    write_page_linking_to_draft_files(project);
    test_support::BuiltSite built = project.build();
    auto finding = [](int line, std::string_view url) {
        return ::fmt::format("content/open/index.md:{}: error[qel5001 broken-link]: link to {} goes nowhere: it is a file "
                             "of a draft, which is not published (content/trip/index.md)",
                             line, url);
    };
    EXPECT_EQ(built.errors, (Strings{finding(4, "/trip/notes.txt"), finding(4, "/trip/sub/plan.txt"), finding(6, "/trip/map.svg")}));
    EXPECT_EQ(built.warnings, Strings{});
}

// With drafts on, the draft's files are published with it, and none is listed as held.
TEST(DraftFiles, PreviewPublishesThemWithTheDraft) {
    test_support::ProjectFixture project;
    write_draft_folders(project);
    write_page_linking_to_draft_files(project);
    BuildOptions preview;
    preview.drafts = true;
    test_support::BuiltSite built = project.build(preview);
    for (const char* file : {"trip/notes.txt", "trip/map.svg", "trip/sub/plan.txt", "trip/feed.xml"}) {
        EXPECT_TRUE(project.exists(std::string("public/") + file)) << file;
    }
    EXPECT_TRUE(built.result.stats.draft_files.empty());
    EXPECT_EQ(built.warnings, Strings{});
}

// As at a draft's own address, the old site goes on serving its file until the draft is published.
TEST(DraftFiles, AnOldSiteFileInTheirPlaceStaysPublished) {
    test_support::ProjectFixture project;
    write_draft_folders(project);
    project.write("oldpublic/trip/notes.txt", "old notes\n");
    test_support::BuiltSite built = project.build();
    EXPECT_EQ(project.read("public/trip/notes.txt"), "old notes\n");
    EXPECT_EQ(built.result.stats.oldpublic_replaced, 0U);
    for (const std::string& warning : built.warnings) EXPECT_EQ(warning.find("/trip/notes.txt"), std::string::npos) << warning;
}

TEST(DraftFiles, ACoverFromADraftIsNamedAsSuch) {
    test_support::ProjectFixture project;
    write_draft_folders(project);
    project.page("open/", "title = \"Open\"\ncover = \"../trip/map.svg\"");
    EXPECT_EQ(project.build().errors, Strings{"content/open/index.md:3: error[qel4003 cover]: cover \"../trip/map.svg\" is a file of a "
                                              "draft, which is not published (content/trip/index.md)"});
}

// Another name (a hard link) of a dotfile that the site does not publish is refused wherever the
// build reads it, as a symbolic link to that dotfile is; other hard links are published.
struct HardLinkCase {
    const char* name;
    std::string file;  // the second name, linked to `target`
    std::string target;
    std::string refused;  // the dotfile named in the finding; empty when the file is published
    std::string output;   // its output path when published
};

void PrintTo(const HardLinkCase& c, std::ostream* out) { *out << c.name; }

class HardLink : public testing::TestWithParam<HardLinkCase> {};

// The project holds dotfiles outside content/ (.env and .git/config) and two dot folders inside
// it, and qel.toml makes files under raw/ verbatim. Each case gives its target a second name at
// c.file.
TEST_P(HardLink, ToAnUnpublishedDotfileIsRefused) {
    test_support::ProjectFixture project;
    project.write("qel.toml", "title = \"Test site\"\nlang = \"en\"\nverbatim = [\"raw/*\"]\n");
    project.write("content/index.md", "+++\ntitle = \"Home\"\n+++\nText.\n");
    project.write("templates/page.html", "{{ page.content }}");
    project.write(".env", "TOKEN=secret\n");
    project.write(".git/config", "[remote]\n");
    project.write("content/.drafts/plan.txt", "plan\n");
    project.write("content/.well-known/security.txt", "Contact: me\n");
    project.write("content/orig.txt", "shared\n");
    const HardLinkCase& c = GetParam();
    // A hard link needs the folder of its new name to exist.
    fs::create_directories((project.root() / c.file).parent_path());
    fs::create_hard_link(project.root() / c.target, project.root() / c.file);
    test_support::BuiltSite built = project.build();
    // A case with no refused dotfile must build cleanly and publish the linked bytes unchanged at
    // its output.
    if (c.refused.empty()) {
        EXPECT_EQ(built.errors, Strings{});
        EXPECT_EQ(project.read("public/" + c.output), project.read(c.target));
        return;
    }
    const std::string refusal = c.file + ": error[qel2005 unreadable]: hard link to '" + c.refused +
                                "', a dotfile of the project that is not published; it is not read\n"
                                "  Only dotfiles in content/ that 'dotfiles' in qel.toml names are published. See: qel help dotfiles";
    EXPECT_EQ(built.errors, Strings{refusal});
    // A refused name must not be claimed as the source of any output.
    for (const auto& [output, source] : built.result.claims.sources) EXPECT_NE(source, project.root() / c.file) << output;
}

// The cases cover the places where the build reads a file: copied file, page, verbatim file,
// template and old-site file. Of the dot folders in content/, the table expects the file from
// .well-known to be published and the one from .drafts to be refused.
INSTANTIATE_TEST_SUITE_P(
    Places, HardLink,
    testing::Values(HardLinkCase{"CopiedFile", "content/a/notes.txt", ".env", ".env", ""},
                    HardLinkCase{"PageFile", "content/b/index.md", ".env", ".env", ""},
                    HardLinkCase{"VerbatimFile", "content/raw/env.md", ".env", ".env", ""},
                    HardLinkCase{"Template", "templates/env.html", ".env", ".env", ""},
                    HardLinkCase{"OldSiteFile", "oldpublic/env.txt", ".env", ".env", ""},
                    HardLinkCase{"FileInADotFolder", "content/a/config.txt", ".git/config", ".git/config", ""},
                    HardLinkCase{"UnlistedDotFolderInContent", "content/a/plan.txt", "content/.drafts/plan.txt",
                                 "content/.drafts/plan.txt", ""},
                    HardLinkCase{"ListedDotFolderInContent", "content/security.txt", "content/.well-known/security.txt", "",
                                 "security.txt"},
                    HardLinkCase{"OrdinaryFile", "content/a/copy.txt", "content/orig.txt", "", "a/copy.txt"}),
    [](const testing::TestParamInfo<HardLinkCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A JPEG file's bytes: the start marker, then each segment as (marker, payload).
std::string jpeg_bytes(const std::vector<std::pair<unsigned char, std::string>>& segments) {
    std::string bytes = "\xFF\xD8";
    for (const auto& [marker, payload] : segments) {
        // The length counts its own two bytes: the 4-byte JFIF payload gives 6, written 0x00 0x06,
        // and the 300-byte one gives 302, written 0x01 0x2E.
        const std::size_t length = payload.size() + 2;
        bytes += '\xFF';
        bytes += static_cast<char>(marker);
        bytes += static_cast<char>(length >> 8);
        bytes += static_cast<char>(length & 0xFF);
        bytes += payload;
    }
    return bytes + "\xFF\xD9";
}

// An EXIF payload whose first directory holds entries with these tags.
std::string exif_payload(const std::vector<std::uint16_t>& tags, bool big_endian = false,
                         std::uint32_t directory = 8) {
    // Writes value in size bytes in the chosen byte order: 42 in two bytes is 2A 00 little-endian
    // and 00 2A big-endian.
    auto number = [big_endian](std::uint32_t value, int size) {
        std::string out;
        for (int i = 0; i < size; ++i) {
            const int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
            out += static_cast<char>((value >> shift) & 0xFF);
        }
        return out;
    };
    // II or MM selects the byte order of everything after it.
    std::string tiff = big_endian ? "MM" : "II";
    // The header is 8 bytes (order mark, 42 and the directory offset), so the default offset of 8
    // points just past it, where the entry count follows.
    tiff += number(42, 2) + number(directory, 4) + number(static_cast<std::uint32_t>(tags.size()), 2);
    // Each entry is 12 bytes: the tag, the value 4 in two bytes, then a count of 1 and a zero
    // value in four bytes each.
    for (std::uint16_t tag : tags) tiff += number(tag, 2) + number(4, 2) + number(1, 4) + number(0, 4);
    // The string is built with an explicit length of 6 so the two NUL bytes after Exif are kept; a
    // plain C string would end at the first one.
    return std::string("Exif\0\0", 6) + tiff;
}

struct GpsCase {
    const char* name;
    std::string bytes;
    bool warned;
};

void PrintTo(const GpsCase& c, std::ostream* out) { *out << c.name; }

class CopiedJpeg : public testing::TestWithParam<GpsCase> {};

// The upper-case .JPEG name is still read as a JPEG. The copy is published in every case; only the
// warning depends on the bytes.
TEST_P(CopiedJpeg, WarnsAboutLocationData) {
    test_support::TempFolder folder;
    const fs::path photo = folder.path() / "photo.JPEG";
    std::ofstream(photo, std::ios::binary) << GetParam().bytes;
    SiteFixture fixture;
    fixture.copied.push_back(CopiedFile{photo, "photo.JPEG", "photo.JPEG", {}, test_support::found_file(photo)});
    SiteBuild& site = fixture.site();
    build::add_templated_copied_and_old_files(site);
    EXPECT_TRUE(site.outputs.contains("photo.JPEG"));
    const Strings expected =
        GetParam().warned ? Strings{photo.string() + ": warning[qel4002 gps]: this JPEG is published as it is, with GPS "
                                                     "location data\n  Use it as an image, ![Description](file.jpg), and "
                                                     "qel removes the location. See: qel help qel4002"}
                          : Strings{};
    EXPECT_EQ(fixture.diags.warnings, expected);
}

// Every warned case carries tag 0x8825, in either byte order or after other segments, and the
// 300-byte segment needs a high length byte. No warning comes when that tag is absent, when a
// segment the case calls image data comes first, when the directory offset lies past the payload,
// or when the file is cut to 20 bytes. The cut keeps the start marker, the segment header and 14
// payload bytes, stopping before the entry count. None comes either without the start marker or
// with XX as the byte-order mark.
const GpsCase GPS_CASES[] = {
    {"GpsPointer", jpeg_bytes({{0xE1, exif_payload({0x0112, 0x8825})}}), true},
    {"BigEndian", jpeg_bytes({{0xE1, exif_payload({0x8825}, true)}}), true},
    {"AfterOtherSegments", jpeg_bytes({{0xE0, "JFIF"}, {0xE2, std::string(300, 'x')}, {0xE1, exif_payload({0x8825})}}), true},
    {"ExifWithoutGps", jpeg_bytes({{0xE1, exif_payload({0x0112})}}), false},
    {"ImageDataFirst", jpeg_bytes({{0xDA, "scan"}, {0xE1, exif_payload({0x8825})}}), false},
    {"DirectoryPastTheEnd", jpeg_bytes({{0xE1, exif_payload({0x8825}, false, 0xFFFFFFF0)}}), false},
    {"CutSegment", jpeg_bytes({{0xE1, exif_payload({0x8825})}}).substr(0, 20), false},
    {"NotAJpeg", "GIF89a" + exif_payload({0x8825}), false},
    {"OtherByteOrderMark", jpeg_bytes({{0xE1, std::string("Exif\0\0XX", 8) + exif_payload({0x8825}).substr(8)}}), false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CopiedJpeg, testing::ValuesIn(GPS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
