// The build's image phase: conversion decision, workers, failures as diagnostics and the image
// outputs, on image files the test makes.

#include <gtest/gtest.h>
#include <utime.h>

#include "build.h"
#include "image_fixtures.h"
#include "program_run.h"
#include "site_fixture.h"
#include "temp_folder.h"

namespace qel::build {
namespace {

namespace fs = std::filesystem;
using test_support::jpeg_bytes;
using test_support::write_file;

// Fixture whose constructor writes a 700×350 JPEG and a 30×20 PNG under content/blog in a fresh
// temporary root, so each test starts from the same two sources.
class ImageBuildTest : public testing::Test {
protected:
    // a.jpg gets a fixed access and modification time of 1'000'000'000 seconds, which the first
    // test expects every published variant of it to carry.
    ImageBuildTest() {
        write_file(source("blog/a.jpg"), jpeg_bytes(700, 350));
        write_file(source("blog/b.png"), test_support::png_bytes(test_support::marked_rgb(30, 20), 30, 20, false));
        ::utimbuf times{1'000'000'000, 1'000'000'000};
        ::utime(source("blog/a.jpg").c_str(), &times);
    }
    // Maps a site path without its leading slash onto the content folder, as run does with
    // substr(1): "/blog/a.jpg" becomes content/blog/a.jpg.
    fs::path source(const std::string& path) const { return root_.path() / "content" / path; }
    // The image cache under the root; tests read variants from it and check whether it exists at
    // all to tell if conversion ran.
    fs::path cache() const { return root_.path() / ".qel" / "cache" / "img"; }

    // One build's image phase and write phase on a fresh fixture; what it printed goes to `printed`.
    void run(test_support::SiteFixture& fixture, const std::vector<std::string>& site_paths) {
        // Root and output folder point into the temporary root before the phases run, so the cache
        // and public files land there and a second fixture on the same root sees the first one's
        // files.
        fixture.config.root = root_.path();
        fixture.options.output_dir = root_.path() / "public";
        SiteBuild& site = fixture.site();
        for (const std::string& site_path : site_paths) {
            // A plan is made per source from its file on disk, its site path and the image
            // settings; anything other than an ImagePlan fails the assertion, which returns from
            // run only, not from the test.
            auto planned = images::plan_image(source(site_path.substr(1)), site_path, fixture.config.images);
            ASSERT_TRUE(std::holds_alternative<images::ImagePlan>(planned)) << site_path;
            site.result.plans.emplace(site_path, std::get<images::ImagePlan>(planned));
        }
        // Capture covers only conversion and publishing, so `printed` holds the progress line and
        // nothing from writing.
        testing::internal::CaptureStderr();
        convert_images(site);
        publish_image_outputs(site);
        printed = testing::internal::GetCapturedStderr();
        // Writing is skipped when only checking or when errors stopped the build, as the real
        // build does; the written and unchanged counts come from this step.
        if (!fixture.options.check_only && !stopped_by_errors(site)) write_outputs(site);
    }

    test_support::TempFolder root_;
    std::string printed;
};

TEST_F(ImageBuildTest, FirstBuildEncodesAndSecondEncodesAndWritesNothing) {
    test_support::SiteFixture first;
    run(first, {"/blog/a.jpg", "/blog/b.png"});
    // a.jpg 700 wide: AVIF 480, 700 and JPEG 700; b.png 30 wide: AVIF 30 and PNG 30.
    EXPECT_EQ(printed, "Converting images: 5 new files...\n");
    // images counts sources (2), image_files counts variants (3 + 2 = 5), and with an empty cache
    // every variant is encoded and written.
    const BuildStats& stats = first.site().result.stats;
    EXPECT_EQ(stats.images, 2u);
    EXPECT_EQ(stats.image_files, 5u);
    EXPECT_EQ(stats.encoded, 5u);
    EXPECT_EQ(stats.written, 5u);
    EXPECT_GT(stats.image_time.count(), 0);
    EXPECT_EQ(first.diags.error_count, 0u);
    EXPECT_EQ(first.site().converted_sources, (std::set<std::string>{"/blog/a.jpg", "/blog/b.png"}));
    const images::ImagePlan& a = first.site().result.plans.at("/blog/a.jpg");
    // For each a.jpg variant: the published bytes equal the cached file, the modification time is
    // the source's, and the input record lists a.jpg as its only source.
    for (const images::VariantFile& variant : a.variants) {
        fs::path published = root_.path() / "public" / "blog" / variant.name;
        EXPECT_EQ(test_support::read_all(published), test_support::read_all(cache() / variant.name)) << variant.name;
        EXPECT_EQ(fs::last_write_time(published), fs::last_write_time(source("blog/a.jpg"))) << variant.name;
        EXPECT_EQ(first.site().result.inputs.at("blog/" + variant.name).sources, (std::set<SharedPath>{source("blog/a.jpg")}));
    }

    // Same root, so the first build's cache and public files remain: all 5 variants come from the
    // cache, nothing is printed, and none is rewritten.
    test_support::SiteFixture second;
    run(second, {"/blog/a.jpg", "/blog/b.png"});
    EXPECT_EQ(printed, "");
    EXPECT_EQ(second.site().result.stats.encoded, 0u);
    EXPECT_EQ(second.site().result.stats.cached, 5u);
    EXPECT_EQ(second.site().result.stats.written, 0u);
    EXPECT_EQ(second.site().result.stats.unchanged, 5u);
}

TEST_F(ImageBuildTest, CheckingAndStoppedBuildsConvertNothingButStillClaim) {
    struct Case {
        const char* name;
        bool check_only;
        bool earlier_error;
        bool keep_going;
        bool converts;
    };
    // converts tells whether the variants should be encoded: only the build that hit errors but
    // keeps going does.
    const Case cases[] = {
        {"check", true, false, true, false},
        {"errors without keep_going", false, true, false, false},
        {"errors with keep_going", false, true, true, true},
    };
    for (const Case& c : cases) {
        // The cache is removed per case so its existence reflects only the current case.
        fs::remove_all(cache());
        test_support::SiteFixture fixture;
        fixture.options.check_only = c.check_only;
        fixture.options.keep_going = c.keep_going;
        // An error diagnostic is recorded before the image phase, standing for a failure earlier
        // in the build.
        if (c.earlier_error) diag::push_diagnostic(fixture.diags, diag::make_diagnostic(2005, "earlier"));
        run(fixture, {"/blog/a.jpg"});
        const BuildStats& stats = fixture.site().result.stats;
        EXPECT_EQ(fs::exists(cache()), c.converts) << c.name;
        EXPECT_EQ(printed.empty(), !c.converts) << c.name;
        // Even without conversion the source counts as an image and its 3 variants are still
        // claimed and listed as outputs; only image_files drops to 0.
        EXPECT_EQ(stats.images, 1u) << c.name;
        EXPECT_EQ(stats.image_files, c.converts ? 3u : 0u) << c.name;
        EXPECT_EQ(fixture.site().result.claims.sources.size(), 3u) << c.name;
        EXPECT_EQ(fixture.site().outputs.size(), 3u) << c.name;
    }
}

// a.jpg is also in linked_paths, as when a page links to the file itself; the test expects only
// b.png among the converted sources.
TEST_F(ImageBuildTest, LinkedImagesAreAlsoPublishedThemselves) {
    test_support::SiteFixture fixture;
    fixture.site().linked_paths.insert("/blog/a.jpg");
    run(fixture, {"/blog/a.jpg", "/blog/b.png"});
    EXPECT_EQ(fixture.site().converted_sources, (std::set<std::string>{"/blog/b.png"}));
}

TEST_F(ImageBuildTest, FailedSourcePublishesNoVariantAndIsReported) {
    std::string png = test_support::png_bytes(test_support::marked_rgb(64, 64), 64, 64, false);
    // Same length as a valid 64×64 PNG, but its second half is overwritten with 'x' bytes, so
    // decoding fails partway.
    write_file(source("blog/bad.png"), png.substr(0, png.size() / 2) + std::string(png.size() / 2, 'x'));
    test_support::SiteFixture fixture;
    // keep_going lets a.jpg still convert after bad.png fails; quiet keeps the diagnostic off the
    // captured stderr.
    fixture.options.keep_going = true;
    fixture.diags.quiet = true;
    run(fixture, {"/blog/a.jpg", "/blog/bad.png"});
    ASSERT_EQ(fixture.diags.errors.size(), 1u);
    // rfind at position 0 is a starts-with test: the error begins with the displayed source path
    // and the qel4001 prefix.
    EXPECT_EQ(fixture.diags.errors[0].rfind(paths::relative_display(source("blog/bad.png")) + ": error[qel4001 image]: can't convert image: ", 0),
              0u)
        << fixture.diags.errors[0];
    EXPECT_EQ(fixture.site().converted_sources, (std::set<std::string>{"/blog/a.jpg"}));
    // Every output comes from a.jpg; the failed source publishes no variant.
    for (const auto& [output_path, file] : fixture.site().outputs) EXPECT_TRUE(output_path.starts_with("blog/a.")) << output_path;
}

TEST_F(ImageBuildTest, CacheIsNeverWrittenThroughASymbolicLink) {
    test_support::TempFolder outside;
    fs::create_directories(root_.path() / ".qel");
    // .qel/cache is a symbolic link to a folder outside the root; the build must report one error
    // and leave that folder empty.
    fs::create_directory_symlink(outside.path(), root_.path() / ".qel" / "cache");
    test_support::SiteFixture fixture;
    run(fixture, {"/blog/a.jpg"});
    ASSERT_EQ(fixture.diags.errors.size(), 1u);
    EXPECT_NE(fixture.diags.errors[0].find("can't write images into"), std::string::npos) << fixture.diags.errors[0];
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(ImageBuildTest, EqualVariantNamesInOneFolderClash) {
    // a.jpeg is a byte copy of a.jpg in the same folder, and the test expects their variants to
    // share names.
    fs::copy_file(source("blog/a.jpg"), source("blog/a.jpeg"));
    test_support::SiteFixture fixture;
    fixture.diags.quiet = true;
    run(fixture, {"/blog/a.jpeg", "/blog/a.jpg"});
    // One qel2010 per clashing variant (3), only 3 outputs survive, yet both sources were encoded:
    // 6 new files.
    EXPECT_EQ(fixture.diags.per_code[2010].second, 3u);
    EXPECT_EQ(fixture.site().outputs.size(), 3u);
    EXPECT_EQ(printed, "Converting images: 6 new files...\n");
}

}  // namespace
}  // namespace qel::build
