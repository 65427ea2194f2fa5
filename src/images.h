#pragma once
// Images: which files the pipeline converts, and image plans with their content-derived variant
// names. The pipeline's other parts: images_decoders.h (the decoders plans read headers with),
// images_encoding.h (encoding one variant), images_conversion.h (the image workers that fill the
// image cache) and images_markup.h (the <picture> markup of page images and the image values
// templates read).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"
#include "images_decoders.h"
#include "paths.h"

namespace qel::images {

struct VariantFile {
    std::string name;  // the same in the image cache and in the site
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool avif = false;
    bool operator==(const VariantFile&) const = default;
};

struct ImagePlan {
    std::filesystem::path source_path;
    std::string site_path;
    std::vector<VariantFile> variants;  // AVIF by ascending width, then the fallbacks
    std::uint32_t width = 0;            // after the orientation
    std::uint32_t height = 0;
    bool png = false;  // the fallbacks are PNG, else JPEG
    std::string content_hash;  // of the bytes the names were made from; only those are converted
    // The file the build found at the source path; only that file is read again. None for an
    // image that was not found by a scan, such as one named on the command line.
    std::optional<paths::FileIdentity> found;
};

struct ImageFailure {
    std::filesystem::path source_path;
    std::string message;
};

// Names the pipeline and its components; mixed into every variant name, so replacing any of
// them renames every variant.
extern const std::string PIPELINE_VERSION;

// JPEG, PNG and WebP by their extension (ASCII case ignored).
bool is_processed_image(std::string_view name);
// The configured widths below the image width, plus the image width when some width reaches it
// or none is configured; ascending, without repeats.
std::vector<std::uint32_t> variant_widths(const std::vector<std::uint32_t>& configured, std::uint32_t image_width);
// The file-name stem of a site path's variants; "image" when nothing is left.
std::string variant_stem(std::string_view site_path);
// What the name hash covers besides the bytes: the pipeline and every image setting.
std::string settings_text(const ImageOptions& options);
// With `found`, the source is read only while it is still that file.
std::variant<ImagePlan, ImageFailure> plan_image(const std::filesystem::path& source_path, std::string_view site_path,
                                                 const ImageOptions& options,
                                                 const std::optional<paths::FileIdentity>& found = std::nullopt);

}  // namespace qel::images
