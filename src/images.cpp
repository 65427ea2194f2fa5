/*
 * Decides which image files are converted, and plans each one's variant files under names derived
 * from their content. plan_image reads the source through read_source, hashes the bytes, and opens
 * a decoder to get the upright size, refusing empty or oversized images. It then lists one AVIF
 * variant for each width variant_widths gives from image_widths, and one PNG or JPEG fallback for
 * each width from fallback_widths. Each name joins variant_stem of the site path, the width, and
 * an eight-character hash over the content hash, settings_text and the fallback kind.
 */
#include "images.h"

#include <avif/avif.h>
#include <gif_lib.h>
#include <lcms2.h>
#include <unicode/uchar.h>
#include <webp/decode.h>
#include <aom/aom_codec.h>

#include <fmt/format.h>

#include <algorithm>

#include "images_shared.h"
#include "paths.h"
#include "progress.h"
#include "text.h"
#include "textutil/textutil.h"

namespace qel::images {

namespace fs = std::filesystem;

// Two levels make the macro's value, not its name, become the string.
#define QEL_STRINGIFY_VALUE(x) #x
#define QEL_STRINGIFY(x) QEL_STRINGIFY_VALUE(x)

namespace {

std::string decoder_versions() {
    // libwebp packs its version as major<<16 | minor<<8 | revision, which the shifts below unpack.
    int webp = WebPGetDecoderVersion();
    std::uint32_t lcms = static_cast<std::uint32_t>(cmsGetEncodedCMMversion());
    // An encoded lcms version of 2160 prints as 2.16: 2160/1000 = 2 and 2160%1000/10 = 16.
    return ::fmt::format("libavif-{} aom-{} libjpeg-turbo-{} libpng-{} libwebp-{}.{}.{} giflib-{}.{}.{} lcms2-{}.{}",
                         avifVersion(), aom_codec_version_str(), QEL_STRINGIFY(LIBJPEG_TURBO_VERSION), png_get_libpng_ver(nullptr),
                         (webp >> 16) & 0xFF, (webp >> 8) & 0xFF, webp & 0xFF, GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE,
                         lcms / 1000, lcms % 1000 / 10);
}

std::string width_list(const std::vector<std::uint32_t>& widths) { return ::fmt::format("[{}]", ::fmt::join(widths, ", ")); }

bool stem_keeps(char32_t c) {
    // Dots, underscores, Unicode letters and number characters stay in a stem; variant_stem turns
    // everything else into dashes.
    if (c == '.' || c == '_') return true;
    auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(code);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Rounds to the nearest whole number, halves upward; never below 1.
std::uint32_t scaled_height(std::uint32_t width, std::uint32_t plan_width, std::uint32_t plan_height) {
    // The product is taken in 64 bits so it can't overflow. Example: width 333 of 1000x750 gives
    // (249750+500)/1000 = 250. plan_width is never 0 here, because plan_image refuses images
    // without pixels.
    std::uint64_t height = (static_cast<std::uint64_t>(width) * plan_height + plan_width / 2) / plan_width;
    // A very flat image still gets a height of 1: width 10 of 4000x1 computes (10+2000)/4000 = 0.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(height, 1));
}

}  // namespace

// Built during static initialization, from the decoder versions linked into the program.
const std::string PIPELINE_VERSION = "qel-images-1 " + decoder_versions() + " lanczos3-linear";

bool is_processed_image(std::string_view name) {
    std::string_view extension = extension_of(name);
    return ascii_iequal(extension, "jpg") || ascii_iequal(extension, "jpeg") || ascii_iequal(extension, "png") ||
           ascii_iequal(extension, "webp");
}

std::vector<std::uint32_t> variant_widths(const std::vector<std::uint32_t>& configured, std::uint32_t image_width) {
    std::vector<std::uint32_t> widths;
    for (std::uint32_t width : configured) {
        // Example: configured widths 480, 960 and 1920 with an image of 1000 give 480, 960 and
        // 1000; an image of 2000 gives just the three configured widths; none configured gives
        // only 1000.
        if (width < image_width) widths.push_back(width);
    }
    if (configured.empty() || widths.size() < configured.size()) widths.push_back(image_width);
    std::sort(widths.begin(), widths.end());
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    return widths;
}

std::string variant_stem(std::string_view site_path) {
    // rfind gives npos for a path without a slash, and npos+1 wraps to 0, so the whole path
    // becomes the segment.
    std::string_view segment = site_path.substr(site_path.rfind('/') + 1);
    std::size_t dot = segment.rfind('.');
    // Only the last extension goes: "a.b.png" keeps "a.b".
    if (dot != std::string_view::npos) segment = segment.substr(0, dot);
    std::string stem;
    for (char32_t c : text::code_points(segment)) {
        if (stem_keeps(c)) {
            textutil::append_utf8(stem, c);
        } else if (!stem.ends_with('-')) {
            stem += '-';
        }
    }
    std::size_t first = stem.find_first_not_of('-');
    if (first == std::string::npos) return "image";
    return stem.substr(first, stem.find_last_not_of('-') + 1 - first);
}

std::string settings_text(const ImageOptions& options) {
    return ::fmt::format("{} w={} f={} aq={} as={} jq={}", PIPELINE_VERSION, width_list(options.image_widths),
                         width_list(options.fallback_widths), options.avif_quality, options.avif_speed, options.jpeg_quality);
}

std::variant<std::string, paths::ReadFailure> read_source(const fs::path& source_path,
                                                          const std::optional<paths::FileIdentity>& found) {
    // Without an identity any regular file at the path is read; both reads use the
    // MAX_IMAGE_FILE_BYTES limit.
    if (!found) return paths::read_regular_file(source_path, MAX_IMAGE_FILE_BYTES);
    auto read = paths::read_found_file(source_path, *found, MAX_IMAGE_FILE_BYTES);
    if (auto* failure = std::get_if<paths::ReadFailure>(&read)) return std::move(*failure);
    return std::move(std::get<paths::FileBytes>(read).bytes);
}

std::variant<ImagePlan, ImageFailure> plan_image(const fs::path& source_path, std::string_view site_path,
                                                 const ImageOptions& options, const std::optional<paths::FileIdentity>& found) {
    auto failure = [&](std::string message) { return ImageFailure{source_path, std::move(message)}; };
    auto read = read_source(source_path, found);
    if (auto* error = std::get_if<paths::ReadFailure>(&read)) return failure(std::move(error->message));
    std::string& bytes = std::get<std::string>(read);
    // The bytes are hashed here, before they are moved into the decoder below.
    std::string content_hash = progress::content_hash(bytes);
    auto opened = open_image_decoder_bytes(std::move(bytes), extension_of(source_path.filename().string()));
    if (auto* error = std::get_if<std::string>(&opened)) return failure(std::move(*error));
    const ImageDecoder& decoder = std::get<ImageDecoder>(opened);
    // Width and height are taken after the orientation is applied, so the variants' sizes match
    // the picture as shown.
    auto [width, height] = upright_size(decoder.width(), decoder.height(), decoder.orientation());
    if (width == 0 || height == 0) return failure("image has no pixels");
    if (auto refusal = too_large(width, height)) return failure(std::move(*refusal));

    ImagePlan plan{source_path, std::string(site_path), {}, width, height, false, content_hash, found};
    // Only a site path ending in ".png" (ASCII case ignored) gets PNG fallbacks; JPEG and WebP
    // sources get JPEG ones.
    plan.png = site_path.size() > 3 && ascii_iequal(site_path.substr(site_path.size() - 4), ".png");
    std::string key = ::fmt::format("{}\n{}\n{}", content_hash, settings_text(options), plan.png ? "Png" : "Jpeg");
    // The hash changes with the bytes, any setting or the fallback kind, so equal bytes with the
    // same stem in two folders give equal names.
    std::string name_hash = progress::content_hash(key).substr(0, 8);
    std::string stem = variant_stem(site_path);
    for (std::uint32_t w : variant_widths(options.image_widths, width)) {
        // Names take the form "stem.w480.h<hash>.avif", with AVIF variants listed before the
        // fallbacks.
        plan.variants.push_back({::fmt::format("{}.w{}.h{}.avif", stem, w, name_hash), w, scaled_height(w, width, height), true});
    }
    for (std::uint32_t w : variant_widths(options.fallback_widths, width)) {
        plan.variants.push_back({::fmt::format("{}.w{}.h{}.{}", stem, w, name_hash, plan.png ? "png" : "jpg"), w,
                                 scaled_height(w, width, height), false});
    }
    return plan;
}

}  // namespace qel::images
