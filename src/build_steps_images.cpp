// The site build's image conversion and image outputs.

#include <sys/stat.h>

#include <fmt/format.h>

#include "build.h"
#include "images_conversion.h"
#include "paths.h"

namespace qel::build {

namespace fs = std::filesystem;

namespace {

// Shared by conversion and publishing: the variants are written here and copied from here.
fs::path image_cache_folder(const SiteBuild& site) { return site.config.root / ".qel" / "cache" / "img"; }

// A link counts as what it points to; a time that can't be read is the start of 1970.
ModifiedTime source_modified_time(const fs::path& path) {
    // stat follows links; on failure the default ModifiedTime is returned.
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return ModifiedTime{};
    return time_of(info.st_mtim);
}

// The output folder of a site path's variants: up to its last '/', without leading '/'.
std::string variant_folder(std::string_view site_path) {
    // "/photos/a.png" gives "photos/", "a.png" gives an empty folder, and "//x/y.png" gives "x/".
    std::size_t slash = site_path.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : site_path.substr(0, slash + 1);
    while (folder.starts_with('/')) folder.remove_prefix(1);
    return std::string(folder);
}

}  // namespace

void convert_images(SiteBuild& site) {
    auto started = std::chrono::steady_clock::now();
    BuildStats& stats = site.result.stats;
    stats.images = site.result.plans.size();
    // Check-only runs and builds already stopped by errors still count the planned images but
    // convert none.
    bool converting = !site.options.check_only && !stopped_by_errors(site);
    // The cache is never written through a link, which could lead out of the project.
    std::optional<fs::path> linked =
        converting ? paths::first_linked_folder(site.config.root, image_cache_folder(site)) : std::nullopt;
    // A link anywhere on the cache path gives error 9001 and no image is converted.
    if (linked) {
        diag::push_diagnostic(site.diags, diag::make_diagnostic(9001, ::fmt::format("can't write images into {}: it is a symbolic link",
                                                                                  paths::folder_display(*linked))));
    } else if (converting) {
        std::vector<const images::ImagePlan*> plans;
        // Pointers into site.result.plans, so the plans must not change while converting.
        for (const auto& [site_path, plan] : site.result.plans) plans.push_back(&plan);
        images::ConversionResult conversion = images::convert_images(plans, site.config.images, image_cache_folder(site));
        stats.image_files = conversion.image_files;
        stats.encoded = conversion.encoded;
        stats.cached = conversion.cached;
        for (images::ImageFailure& failure : conversion.failures) {
            // Recorded so that publish_image_outputs skips every variant of this source.
            site.failed_images.insert(failure.source_path);
            Diagnostic diagnostic = diag::make_diagnostic(4001, ::fmt::format("can't convert image: {}", failure.message));
            diagnostic.path = failure.source_path.string();
            diag::push_diagnostic(site.diags, std::move(diagnostic));
        }
    }
    // Adds to the time that publish_image_outputs also adds to.
    stats.image_time += std::chrono::steady_clock::now() - started;
}

void publish_image_outputs(SiteBuild& site) {
    auto started = std::chrono::steady_clock::now();
    fs::path cache_folder = image_cache_folder(site);
    for (const auto& [site_path, plan] : site.result.plans) {
        std::string folder = variant_folder(site_path);
        if (site.failed_images.contains(plan.source_path)) {
            // A failed image's variant paths are kept aside and never claimed.
            for (const images::VariantFile& variant : plan.variants) site.failed_variant_outputs.insert(folder + variant.name);
            continue;
        }
        // Sources not reached through a link go into converted_sources, which add_copied_files
        // uses to leave out the copied original.
        if (!site.linked_paths.contains(site_path)) site.converted_sources.insert(site_path);
        // Read once per plan and shared by all of its variants.
        ModifiedTime modified = source_modified_time(plan.source_path);
        for (const images::VariantFile& variant : plan.variants) {
            std::string output_path = folder + variant.name;
            if (!claim_output(site.result.claims, output_path, plan.source_path, site.diags)) continue;
            // Each variant is copied from the cache file of its name alone, with no file identity
            // to compare against.
            site.outputs.insert_or_assign(output_path, CopiedOutput{cache_folder / variant.name, modified, std::nullopt});
            site.result.inputs.insert_or_assign(output_path, OutputInputs{{plan.source_path}, {}, {}, false});
        }
    }
    site.result.stats.image_time += std::chrono::steady_clock::now() - started;
}

}  // namespace qel::build
