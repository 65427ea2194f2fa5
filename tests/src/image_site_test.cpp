// A small site whose pages use a JPEG and a PNG, built and checked with the program itself: the
// first build encodes the variants, an unchanged rebuild encodes and writes nothing, and checking
// never touches the image cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "image_fixtures.h"
#include "program_run.h"
#include "temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` with its size and modification time; empty when the folder is missing.
using FolderState = std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>>;

// Recursive walk that records regular files only, keyed by path relative to `folder`; equal maps
// before and after a run show no file was added, removed, resized or rewritten.
FolderState folder_state(const fs::path& folder) {
    FolderState state;
    // A missing folder yields an empty map rather than an iterator error, so a check run's
    // untouched cache compares cleanly.
    if (!fs::exists(folder)) return state;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            state.emplace(fs::relative(entry.path(), folder).string(), std::make_pair(entry.file_size(), entry.last_write_time()));
    }
    return state;
}

// Fixture site: the home page shows harbour.jpg (40×30) and links to boats/, whose page shows
// boat.png (24×16).
class ImageSite : public testing::Test {
protected:
    ImageSite() {
        site_.write_minimal_site();
        site_.write("content/index.md", "+++\ntitle = \"Home\"\n+++\n![A harbour](harbour.jpg)\n\n[Boats](boats/)\n");
        site_.write("content/boats/index.md", "+++\ntitle = \"Boats\"\n+++\n![A boat](boat.png)\n");
        test_support::write_file(site() / "content/harbour.jpg", test_support::jpeg_bytes(40, 30));
        test_support::write_file(site() / "content/boats/boat.png",
                                 test_support::png_bytes(test_support::marked_rgb(24, 16), 24, 16, false));
    }
    const fs::path& site() const { return site_.path(); }
    fs::path cache() const { return site() / ".qel/cache/img"; }
    // Runs the program with a single command in the site folder, keeping its captured output in a
    // separate temporary folder; the Outcome carries status, out and err.
    test_support::Outcome run(const std::string& command) const {
        return test_support::run_program({command}, site(), captures_.path());
    }

    test_support::TempFolder site_;
    test_support::TempFolder captures_;
};

TEST_F(ImageSite, FirstBuildEncodesAndSecondEncodesAndWritesNothing) {
    test_support::Outcome first = run("build");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // Each image is narrower than every default width: one AVIF and one fallback each.
    EXPECT_NE(first.err.find("Converting images: 4 new files...\n"), std::string::npos) << first.err;
    // 4 cached files: an AVIF and a fallback for each of the two images.
    const FolderState cached = folder_state(cache());
    EXPECT_EQ(cached.size(), 4u);
    const FolderState published = folder_state(site() / "public");
    // Sources used only as pictures are replaced by their variants, so neither original appears
    // under public.
    EXPECT_EQ(published.count("harbour.jpg") + published.count("boats/boat.png"), 0u) << "sources are not published";
    std::string front = test_support::read_all(site() / "public/index.html");
    EXPECT_NE(front.find("<picture>"), std::string::npos) << front;

    // Second build on unchanged sources: no conversion line, the "No changes." report, and both
    // the cache and public folders identical in size and modification time.
    test_support::Outcome second = run("build");
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.err.find("Converting images"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("\nNo changes. ("), std::string::npos) << second.out;
    EXPECT_EQ(folder_state(cache()), cached);
    EXPECT_EQ(folder_state(site() / "public"), published);
}

TEST_F(ImageSite, CheckingNeverTouchesTheImageCache) {
    // Check on a fresh site prints no conversion line and creates neither the cache nor the public
    // folder.
    test_support::Outcome fresh = run("check");
    EXPECT_EQ(fresh.status, 0) << fresh.out << fresh.err;
    EXPECT_EQ(fresh.err.find("Converting images"), std::string::npos) << fresh.err;
    EXPECT_FALSE(fs::exists(cache()));
    EXPECT_FALSE(fs::exists(site() / "public"));

    // After a real build fills the cache, harbour.jpg is replaced by a 36×30 JPEG; a check must
    // still not encode it, leaving the cache as the build left it.
    ASSERT_EQ(run("build").status, 0);
    const FolderState cached = folder_state(cache());
    fs::remove(site() / "content/harbour.jpg");
    test_support::write_file(site() / "content/harbour.jpg", test_support::jpeg_bytes(36, 30));
    test_support::Outcome changed = run("check");
    EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
    EXPECT_EQ(changed.err.find("Converting images"), std::string::npos) << changed.err;
    EXPECT_EQ(folder_state(cache()), cached);
}

TEST_F(ImageSite, FailedImageIsReportedOnceWithoutBrokenLinksToItsVariants) {
    const std::string png = test_support::png_bytes(test_support::marked_rgb(24, 16), 24, 16, false);
    fs::remove(site() / "content/boats/boat.png");
    // Same length as the valid PNG but the second half is 'x' bytes, so it cannot be decoded.
    test_support::write_file(site() / "content/boats/boat.png", png.substr(0, png.size() / 2) + std::string(png.size() / 2, 'x'));
    // The broken PNG is both the cover and a body picture, so two uses of it must still produce
    // one report.
    site_.write("content/boats/index.md", "+++\ntitle = \"Boats\"\ncover = \"boat.png\"\n+++\n![A boat](boat.png)\n");
    test_support::Outcome built = run("build");
    // Status 1 with exactly "1 error" and no qel5001 finding: the failed image gives one qel4001
    // and its pages don't point at variants that were never made.
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.err.find("content/boats/boat.png: error[qel4001 image]: can't convert image: "), std::string::npos)
        << built.err;
    EXPECT_EQ(built.err.find("[qel5001 "), std::string::npos) << built.err;
    EXPECT_NE(built.out.find("1 error"), std::string::npos) << built.out;
}

// The names of the files published in a folder that begin with `stem` and end with `extension`.
std::vector<std::string> published_variants(const fs::path& folder, const std::string& stem, const std::string& extension) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(stem) && name.ends_with(extension)) names.push_back(name);
    }
    return names;
}

// Markdown writes a space in an address as %20 and may write any letter as its UTF-8 escapes:
// the picture is found and converted all the same, and every address written back into the HTML
// is escaped again, so a srcset stays whole. The pages link relatively, as a new site does.
TEST_F(ImageSite, EscapedAddressesFindTheirPictures) {
    // The page template renders the cover through the picture filter before the body, so each test
    // can find both forms in the HTML.
    site_.write("templates/page.html",
                "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
                "<body>{% if page.cover %}{{ page.cover | picture(alt=\"\") }}{% endif %}{{ page.content }}</body></html>\n");
    // The page names its pictures in several escapings: %20 for a space, Cyrillic raw and as
    // percent-encoded UTF-8, a relative path into another folder, an angle-bracketed address with
    // a literal space, and a plain link to the photo.
    site_.write("content/lake/index.md",
                "+++\ntitle = \"Lake\"\ncover = \"my%20icon.svg\"\n+++\n"
                "![The lake](my%20photo.jpg)\n\n"
                "![Cat](кот.jpg)\n\n"
                "![The same cat](%D0%BA%D0%BE%D1%82.jpg)\n\n"
                "![A boat](../shared%20photos/boat.jpg)\n\n"
                "![An icon](<my icon.svg>)\n\n"
                "[The whole photo](my%20photo.jpg)\n");
    // Files on disk carry real spaces and Cyrillic letters; the SVG states its size as 12×8.
    test_support::write_file(site() / "content/lake/my photo.jpg", test_support::jpeg_bytes(40, 30));
    test_support::write_file(site() / "content/lake/кот.jpg", test_support::jpeg_bytes(36, 24));
    test_support::write_file(site() / "content/shared photos/boat.jpg", test_support::jpeg_bytes(20, 10));
    site_.write("content/lake/my icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"8\"></svg>\n");

    test_support::Outcome built = run("build");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_EQ(built.err.find("qel2106"), std::string::npos) << built.err;
    EXPECT_EQ(built.err.find("qel5001"), std::string::npos) << built.err;
    const fs::path lake = site() / "public/lake";
    const std::string page = test_support::read_all(lake / "index.html");
    // Variant names use the slugged stem and the width: "my photo" becomes my-photo.w40., and
    // кот.w36.; each has one AVIF in the source srcset, one JPEG as both src and first srcset
    // entry, and the source's size as attributes.
    for (const auto& [stem, size] : {std::pair{std::string("my-photo.w40."), std::string(" width=\"40\" height=\"30\"")},
                                     std::pair{std::string("кот.w36."), std::string(" width=\"36\" height=\"24\"")}}) {
        ASSERT_EQ(published_variants(lake, stem, ".avif").size(), 1u) << stem;
        ASSERT_EQ(published_variants(lake, stem, ".jpg").size(), 1u) << stem;
        const std::string avif = published_variants(lake, stem, ".avif").front();
        const std::string jpeg = published_variants(lake, stem, ".jpg").front();
        EXPECT_NE(page.find("<source type=\"image/avif\" srcset=\"" + avif + " "), std::string::npos) << page;
        EXPECT_NE(page.find("<img src=\"" + jpeg + "\" srcset=\"" + jpeg + " "), std::string::npos) << page;
        EXPECT_NE(page.find(size), std::string::npos) << page;
    }
    // "кот." with ".jpg" would also match кот.jpg itself, so a count of 1 shows there is one JPEG
    // variant for both spellings and no published original.
    EXPECT_EQ(published_variants(lake, "кот.", ".jpg").size(), 1u) << "both spellings share one plan";
    // The plain link to "my%20photo.jpg" publishes the original under its name on disk, space
    // included.
    EXPECT_TRUE(fs::exists(lake / "my photo.jpg")) << "a page links to the photo itself";
    const std::vector<std::string> boat = published_variants(site() / "public/shared-photos", "boat.w20.", ".avif");
    ASSERT_EQ(boat.size(), 1u);
    // The boat sits in the slugged shared-photos folder and the page reaches it relatively, with
    // its 20 pixel width as the srcset descriptor.
    EXPECT_NE(page.find("srcset=\"../shared-photos/" + boat.front() + " 20w\""), std::string::npos) << page;
    // The SVG is not converted: src stays escaped as %20, width and height come from the SVG, and
    // alt is empty from the filter but taken from the Markdown text in the body.
    EXPECT_NE(page.find("<img src=\"my%20icon.svg\" width=\"12\" height=\"8\" alt=\"\""), std::string::npos)
        << "the cover through the picture filter\n" << page;
    EXPECT_NE(page.find("<img src=\"my%20icon.svg\" width=\"12\" height=\"8\" alt=\"An icon\""), std::string::npos)
        << page;
}

// A folder whose name is not its published segment (a space, punctuation, capitals) is published
// under its slug; its pictures are converted and published there however a page names them: by the
// published address, by the folders' names on disk, or escaped, and as covers.
TEST_F(ImageSite, RenamedFoldersPublishTheirPicturesUnderTheirSlugs) {
    site_.write("templates/page.html",
                "<!DOCTYPE html>\n<html lang=\"en\"><head><title>{{ page.title }}</title></head>\n"
                "<body>{% if page.cover %}{{ page.cover | picture(alt=\"\") }}{% endif %}{{ page.content }}</body></html>\n");
    // Writes a page with a fixed title, extra front matter lines and the body.
    auto page = [&](const std::string& file, const std::string& front, const std::string& body) {
        site_.write(file, "+++\ntitle = \"A page\"\n" + front + "+++\n" + body + "\n");
    };
    test_support::write_file(site() / "content/My Trip/harbor.jpg", test_support::jpeg_bytes(40, 30));
    test_support::write_file(site() / "content/Other Folder/Inner Bit/boat.jpg", test_support::jpeg_bytes(20, 10));
    test_support::write_file(site() / "content/東京 旅行/tower.jpg", test_support::jpeg_bytes(30, 20));
    // index.fi.md is the Finnish version of the same folder, published under my-trip/fi.
    page("content/My Trip/index.md", "", "![The harbor](harbor.jpg)");
    page("content/My Trip/index.fi.md", "", "![Satama](harbor.jpg)");
    page("content/Other Folder/Inner Bit/index.md", "", "![A boat](boat.jpg)");
    page("content/Other Folder/index.md", "", "![A boat](Inner%20Bit/boat.jpg)");
    page("content/東京 旅行/index.md", "", "![Tower](tower.jpg)");
    // Three pages name the same harbor.jpg by folder name on disk in angle brackets, with the
    // space escaped, and by its published address.
    page("content/pages/on-disk/index.md", "", "![The harbor](<../../My Trip/harbor.jpg>)");
    page("content/pages/escaped/index.md", "", "![The harbor](../../My%20Trip/harbor.jpg)");
    page("content/pages/published/index.md", "", "![The harbor](/my-trip/harbor.jpg)");
    page("content/Cover Pages/Relative/index.md", "cover = \"../../Other Folder/Inner Bit/boat.jpg\"\n", "Text.");
    page("content/Cover Pages/index.md", "cover = \"/my-trip/harbor.jpg\"\n", "Text.");

    test_support::Outcome built = run("build");
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    // None of these findings may appear for any way of naming the pictures.
    for (std::string_view finding : {"qel2106", "qel4003", "qel5001"}) {
        EXPECT_EQ(built.err.find(finding), std::string::npos) << built.err;
    }
    const fs::path published = site() / "public";
    // Variants land in the slugged folders: spaces become hyphens, capitals are lowered and the
    // Japanese letters are kept.
    for (const auto& [folder, stem] : {std::pair{"my-trip", "harbor.w40."}, std::pair{"other-folder/inner-bit", "boat.w20."},
                                       std::pair{"東京-旅行", "tower.w30."}}) {
        EXPECT_EQ(published_variants(published / folder, stem, ".avif").size(), 1u) << folder;
        EXPECT_EQ(published_variants(published / folder, stem, ".jpg").size(), 1u) << folder;
    }
    // No folder is published under its name on disk.
    for (const char* on_disk : {"My Trip", "Other Folder", "東京 旅行"}) {
        EXPECT_FALSE(fs::exists(published / on_disk)) << on_disk;
    }

    // How each page writes the picture's AVIF srcset: "<picture>\n" in the body, "<picture>" from
    // the picture filter, here given the page's cover.
    const std::string body = "<picture>\n<source type=\"image/avif\" srcset=\"";
    const std::string cover = "<picture><source type=\"image/avif\" srcset=\"";
    // Each case pairs a published page with the srcset start it must hold, relative to that page's
    // folder: from pages/on-disk/ the harbor is ../../my-trip/, from cover-pages/ it is
    // ../my-trip/.
    const struct {
        std::string_view name;
        std::string page;
        std::string written;
    } cases[] = {
        {"own folder", "my-trip/index.html", body + "harbor.w40."},
        {"language version", "my-trip/fi/index.html", body + "../harbor.w40."},
        {"nested folder", "other-folder/inner-bit/index.html", body + "boat.w20."},
        {"into a renamed subfolder", "other-folder/index.html", body + "inner-bit/boat.w20."},
        {"other script", "東京-旅行/index.html", body + "tower.w30."},
        {"folder named as on disk", "pages/on-disk/index.html", body + "../../my-trip/harbor.w40."},
        {"space escaped", "pages/escaped/index.html", body + "../../my-trip/harbor.w40."},
        {"published address", "pages/published/index.html", body + "../../my-trip/harbor.w40."},
        {"first picture as cover", "my-trip/index.html", cover + "harbor.w40."},
        {"relative cover", "cover-pages/relative/index.html", cover + "../../other-folder/inner-bit/boat.w20."},
        {"cover from the site root", "cover-pages/index.html", cover + "../my-trip/harbor.w40."},
    };
    for (const auto& shown : cases) {
        const std::string html = test_support::read_all(published / shown.page);
        EXPECT_NE(html.find(shown.written), std::string::npos) << shown.name << "\n" << html;
    }

    // explain takes the path on disk and reports each of these images as producing 2 files,
    // however its folder is published.
    for (const std::string file : {"content/東京 旅行/tower.jpg", "content/Other Folder/Inner Bit/boat.jpg"}) {
        const test_support::Outcome explained = test_support::run_program({"explain", file}, site(), captures_.path());
        EXPECT_NE(explained.out.find(file + " — image → 2 files ("), std::string::npos) << explained.out << explained.err;
    }
}

}  // namespace
}  // namespace qel
