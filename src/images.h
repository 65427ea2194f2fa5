#pragma once
// Images and pictures: which files the pipeline converts, the decoders, image plans with their
// content-derived variant names, encoding one variant, the image workers that fill the image
// cache, the <picture> markup of page images and the image values templates read.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "jinja/value.h"
#include "markdown.h"
#include "paths.h"
#include "resize.h"

namespace qel::images {

// ---- Decoders ----

enum class ImageFormat : std::uint8_t { jpeg, png, webp, gif };

// Decoded rows as the file stores them (before the orientation): 8-bit samples, `channels` (3 for
// RGB, 4 for RGBA) per pixel, or four 16-bit samples (RGBA) per pixel. A view; rows follow each
// other without gaps.
struct PixelRows {
    const std::uint8_t* narrow = nullptr;
    const std::uint16_t* wide = nullptr;
    unsigned channels = 4;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// An image file whose header has been read; pixels are decoded only on request.
class ImageDecoder {
public:
    ImageDecoder(std::string bytes, ImageFormat format) : bytes_(std::move(bytes)), format_(format) {}
    ImageFormat format() const { return format_; }
    // As stored, before the orientation.
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The EXIF orientation, 1-8; none when the file names none or a value outside 1-8.
    std::optional<std::uint16_t> orientation() const { return orientation_; }
    // The embedded ICC profile; empty when there is none.
    const std::string& icc_profile() const { return icc_profile_; }
    // Every row at the header's size, top row first, each handed over as one row; GIF and animated
    // WebP give their first frame. The error is the decoder's text.
    std::optional<std::string> decode_rows(const std::function<void(const PixelRows&)>& row) const;
    // What decoding holds besides the file and a row: a progressive JPEG's coefficients, or the
    // whole image where the decoder makes it at once.
    std::size_t decoding_bytes() const { return decoding_bytes_; }
    // Bytes per pixel of the rows decode_rows hands over.
    unsigned row_pixel_bytes() const;

private:
    friend std::variant<ImageDecoder, std::string> open_image_decoder_bytes(std::string bytes, std::string_view extension);
    std::string bytes_;
    ImageFormat format_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::optional<std::uint16_t> orientation_;
    std::string icc_profile_;
    std::size_t decoding_bytes_ = 0;
};

// The largest image file read: 100 megapixels (the pixel limit below) of 16-bit RGBA stored
// without compression take 800 MB, so no image that can be converted comes near it.
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 1024ull * 1024 * 1024;

// Reads the header of an image file; the format is guessed from the first bytes, else taken
// from the extension. The error is the system's or the decoder's text.
std::variant<ImageDecoder, std::string> open_image_decoder(const std::filesystem::path& path);
// The same for bytes already read; `extension` is the file's, used when the bytes name no format.
std::variant<ImageDecoder, std::string> open_image_decoder_bytes(std::string bytes, std::string_view extension);

// Sources above this many pixels are refused before their pixels are decoded, so a small file
// that claims a huge size cannot exhaust memory.
inline constexpr std::uint64_t MAX_SOURCE_PIXELS = 100'000'000;
// "image is too large (W×H)" for a size above the limit.
std::optional<std::string> too_large(std::uint32_t width, std::uint32_t height);

// Width and height after an orientation: the quarter turns (5-8) exchange them.
std::pair<std::uint32_t, std::uint32_t> upright_size(std::uint32_t width, std::uint32_t height,
                                                     std::optional<std::uint16_t> orientation);

// ---- Plans and variant names ----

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

// ---- Encoding ----

// What one caller keeps from image to image, for the reason resize::ResizeBuffers gives.
struct WorkerBuffers {
    resize::LinearImage source;
    resize::ResizeBuffers resize;
    std::vector<std::uint8_t> samples;  // 8-bit sRGB for the encoders
};

// The bytes of one variant file of the whole source loaded into `buffers.source`. A thread
// budget of 0 leaves the AVIF encoder's threads to the encoder.
std::variant<std::string, std::string> encode_variant(WorkerBuffers& buffers, const VariantFile& variant, bool png,
                                                      const ImageOptions& options, unsigned thread_budget);

// The 8-bit sRGB samples of one variant file, waiting for its encoder.
struct PreparedVariant {
    const VariantFile* variant = nullptr;
    std::vector<std::uint8_t> samples;  // RGBA for AVIF and for a PNG that keeps its alpha, else RGB
    bool alpha = false;
};

// Reads the source once and resizes it row by row to every variant of `missing` at once, so the
// whole image is never held in floats; the samples are those encode_variant encodes. `reserve`
// learns, before any pixel is decoded, the most memory this holds, the samples included.
std::optional<std::string> prepare_variants(std::string bytes, const std::vector<const VariantFile*>& missing, bool png,
                                            const std::function<void(std::size_t bytes)>& reserve,
                                            std::vector<PreparedVariant>& prepared);
// The bytes of a prepared variant's file.
std::variant<std::string, std::string> encode_prepared(const PreparedVariant& prepared, bool png, const ImageOptions& options,
                                                       unsigned thread_budget);
// About the most memory encoding a variant holds besides its samples.
std::size_t encoding_bytes(const VariantFile& variant);

// The encoders on their own, for 8-bit sRGB samples (RGBA for AVIF; RGB or RGBA for PNG; RGB for
// JPEG). The error is the encoder's text.
std::variant<std::string, std::string> encode_avif(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                                                   const ImageOptions& options, unsigned thread_budget);
std::variant<std::string, std::string> encode_png(const std::vector<std::uint8_t>& samples, std::uint32_t width,
                                                  std::uint32_t height, bool alpha);
std::variant<std::string, std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                                                   std::uint8_t quality);

// ---- Conversion: jobs and workers ----

struct ImageJob {
    const ImagePlan* plan = nullptr;
    std::vector<const VariantFile*> missing;  // in the plan's order
};

// One prepared variant waiting for a worker to encode and write it.
struct EncodeTask {
    const ImagePlan* plan = nullptr;
    PreparedVariant prepared;
    std::uint64_t job = 0;  // the number of the job that prepared it, in the order jobs were taken
};

// The memory the workers draw from. A request fits when it fits in what is free, or when nothing
// else is running: one larger than the whole budget then runs alone.
struct MemoryBudget {
    std::size_t total = 0;
    std::size_t used = 0;  // by running work and by prepared samples waiting for their encoder
    unsigned running = 0;
    bool fits(std::size_t bytes) const { return running == 0 || used + bytes <= total; }
};
// A quarter of the physical memory, at least 1 GiB.
std::size_t default_memory_budget();

// What the build lends every worker for the length of the conversion. Workers prefer waiting
// variants to new jobs, take the variants of earlier jobs first and of one job the largest first,
// and start a job only when its memory fits; once no job is left, the largest waiting variant goes
// first, so the long encodes start early and every core stays busy to the end.
struct ImageWorkShared {
    std::mutex jobs_mutex;  // guards everything up to `failures_mutex`
    std::condition_variable work_changed;
    std::vector<ImageJob> jobs;  // taken from the end
    std::vector<EncodeTask> encodes;
    std::uint64_t jobs_taken = 0;
    unsigned preparing = 0;  // jobs taken whose variants are not prepared yet
    unsigned encoding = 0;
    std::map<std::uint64_t, unsigned> open_jobs;  // job number → its variants not encoded yet, while preparing too
    MemoryBudget memory;
    unsigned workers = 1;
    std::mutex failures_mutex;
    std::vector<ImageFailure> failures;
    ImageOptions options;
    // Every AVIF encode gets at least this many encoder threads; above 1 it grows while fewer
    // encodes run, which gives the same bytes. With 1 every encode stays on one thread, because
    // more threads give other bytes.
    unsigned encoder_budget = 1;
    unsigned processors = 1;
    std::filesystem::path cache_folder;
};

// Whether the cache holds a regular file of the variant's name.
bool variant_cached(const std::filesystem::path& cache_folder, const VariantFile& variant);
// The body of one worker thread: prepares jobs and encodes variants until none are left.
void image_worker(ImageWorkShared& shared);

// Starts a thread running the body; throws std::system_error, as std::thread does, when the system
// refuses one.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
// Runs up to `count` workers and waits for all of them. A worker that can't be started leaves its
// share to those that did; with none started the calling thread does the work.
void run_image_workers(ImageWorkShared& shared, unsigned count, const ThreadStarter& start);

struct ConversionResult {
    std::uint64_t image_files = 0;
    std::uint64_t encoded = 0;
    std::uint64_t cached = 0;
    std::vector<ImageFailure> failures;  // in the order they happened
};

// One job per plan with variants missing from the cache, counting the plans' files into `result`.
// A name already given to an earlier job is left out of later ones.
std::vector<ImageJob> make_image_jobs(const std::vector<const ImagePlan*>& plans, const std::filesystem::path& cache_folder,
                                      ConversionResult& result);
// Counts and announces the missing variants, encodes them on worker threads into `cache_folder`
// and returns the counters and failures. Only one job encodes any one variant name, so plans with
// equal names never write one cache file together.
ConversionResult convert_images(const std::vector<const ImagePlan*>& plans, const ImageOptions& options,
                                const std::filesystem::path& cache_folder, std::size_t memory_budget = default_memory_budget());
// Processors available to the program; 2 when the system cannot tell.
unsigned available_processors();

// ---- Markup ----

using ImageSizes = std::map<std::string, std::optional<std::pair<std::uint32_t, std::uint32_t>>>;

// What the site build knows about a page's images when it fills their placeholders.
struct MarkupContext {
    const std::map<std::string, ImagePlan>& plans;  // by site path
    const Config& settings;
    const ImageSizes& sizes;  // images published as they are (SVG, GIF), by site path
};

// The site path of the file an image's address names: the address with its %XX escapes undone,
// as a browser undoes them, so my%20photo.jpg names "my photo.jpg".
std::string image_site_path(std::string_view src);
// The HTML that takes the place of one image's placeholder.
std::string image_markup(const MarkupContext& context, const markdown::ImageRef& image);
// The width an image is shown at, in CSS pixels; the largest u32 for class full.
std::uint32_t picture_display_width(std::uint32_t text_width, std::uint32_t wide_width, const std::vector<std::string>& classes);
std::string picture_sizes_attr(const ImageOptions& options, const std::vector<std::string>& classes);

// Shared with the picture filter.
std::string class_piece(std::string_view classes);
std::string size_piece(std::string_view width, std::string_view height);

// ---- Image values for templates ----

// The fallback a single <img> shows: the first at least 800 wide, else the widest.
const VariantFile& chosen_fallback(const ImagePlan& plan);
// The address of the site folder of a plan's variants, with its trailing '/' and escaped as a URL
// (a space as %20, so srcset lists stay whole); "/" for a path without one.
std::string variant_prefix(std::string_view site_path);
// "{prefix}{name} {width}w" for the AVIF or the fallback variants, joined with ", ".
std::string srcset_of(const ImagePlan& plan, bool avif);
// The template value of a cover (avif_srcset, height, srcset, url, width).
jinja::Value image_value(std::string_view site_path, const std::map<std::string, ImagePlan>& plans, const ImageSizes& sizes);

}  // namespace qel::images
