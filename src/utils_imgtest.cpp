// `qel util imgtest`: one image encoded at several qualities with the site's own encoders, and a
// page that shows the versions side by side.
#include <fmt/core.h>

#include <charconv>

#include "images.h"
#include "images_encoding.h"
#include "markdown.h"
#include "paths.h"
#include "resize.h"
#include "safewrite.h"
#include "utils.h"

namespace qel::utils {
namespace {

namespace fs = std::filesystem;

// Used when --width is absent or has no value; test_size never goes wider than the source.
constexpr std::uint32_t DEFAULT_TEST_WIDTH = 1200;
// Six AVIF and three JPEG qualities. With the reference, each test writes 7 image files for a PNG
// source and 10 otherwise.
constexpr std::array<std::uint8_t, 6> AVIF_QUALITIES{40, 50, 60, 72, 80, 90};
constexpr std::array<std::uint8_t, 3> JPEG_QUALITIES{70, 82, 90};

struct TestSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where the versions of one image are encoded to and listed.
struct VersionTarget {
    images::WorkerBuffers& buffers;
    fs::path folder;
    TestSize size;
    bool png_source = false;
};

Diagnostic bad_width(std::string_view value) {
    return diag::make_diagnostic(1006, ::fmt::format("--width needs a number of pixels, not '{}'", value));
}

// The first width option decides. "+800" gives 800, while "0", "-5", "12px" and an empty value are
// refused. A number beyond 32 bits is refused too, because from_chars reports it as an error.
std::variant<std::uint32_t, Diagnostic> test_width(const Args& args) {
    for (const CliOption& option : args.options) {
        if (option.name != "width") continue;
        if (!option.value) return DEFAULT_TEST_WIDTH;
        std::string_view value = *option.value;
        if (value.starts_with('+')) value.remove_prefix(1);
        std::uint32_t width = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), width);
        bool digits_only = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
        // Zero passes as a number but gives no image to look at.
        if (!digits_only || error != std::errc{} || end != value.data() + value.size() || width == 0) {
            return bad_width(*option.value);
        }
        return width;
    }
    return DEFAULT_TEST_WIDTH;
}

// The folder the versions go to, and the project it must stay inside when there is one.
struct OutputFolder {
    fs::path folder;
    std::optional<fs::path> project;
};

// The folder is named by the file name up to its last dot, so "photo.large.jpg" gives
// "photo.large". Inside a project it is .qel/cache/imgtest/<stem>; elsewhere it is
// qel-imgtest-<stem> in the working folder.
OutputFolder output_folder(const fs::path& working_folder, const fs::path& image) {
    std::string stem = image.filename().string();
    if (std::size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    if (auto project = main::find_project_root(working_folder)) {
        return {*project / ".qel" / "cache" / "imgtest" / stem, project};
    }
    return {working_folder / ::fmt::format("qel-imgtest-{}", stem), std::nullopt};
}

// A file of the output folder replaced as it stands: a link there is replaced, never followed.
std::error_code write_output(const fs::path& folder, const std::string& name, std::string_view bytes) {
    // The temporary path is a hidden ".<name>.tmp" in the same folder, e.g. ".index.html.tmp".
    return safewrite::replace_through(folder / ::fmt::format(".{}.tmp", name), folder / name, bytes);
}

// Case-insensitive, so "SCAN.PNG" counts; only the last extension is looked at.
bool is_png_name(const fs::path& image) {
    std::string extension = image.extension().string();
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".png";
}

// Never wider than the source. The height keeps the aspect ratio, rounded to nearest in 64 bits so
// the product can't overflow: 4000×3000 at width 1200 gives (3000·1200 + 2000) / 4000 = 900. A
// 5000×1 strip gives 0, which is raised to 1.
TestSize test_size(std::uint32_t test_width, const resize::LinearImage& image) {
    std::uint64_t width = std::min(test_width, image.width);
    std::uint64_t height = (static_cast<std::uint64_t>(image.height) * width + image.width / 2) / image.width;
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::max<std::uint64_t>(height, 1))};
}

// One lossy version: AVIF or JPEG at a quality.
struct LossyVersion {
    bool avif = false;
    std::uint8_t quality = 0;
};

// A PNG source gets only the six AVIF versions; other sources get the three JPEG ones after them.
std::vector<LossyVersion> lossy_versions(bool png_source) {
    std::vector<LossyVersion> lossy;
    for (std::uint8_t quality : AVIF_QUALITIES) lossy.push_back({true, quality});
    if (png_source) return lossy;
    for (std::uint8_t quality : JPEG_QUALITIES) lossy.push_back({false, quality});
    return lossy;
}

// Writes the lossless PNG reference first with default options, then each lossy version, setting
// only its own format's quality. Stops at the first failure and returns its text; files written
// before it stay.
std::optional<std::string> make_versions(const VersionTarget& target, std::vector<ImgtestVersion>& versions) {
    auto version = [&](std::string label, std::string name, const ImageOptions& options, bool avif, bool png) {
        images::VariantFile file{"", target.size.width, target.size.height, avif};
        return main::imgtest_encode_version(target.buffers, target.folder, versions, std::move(label), std::move(name),
                                            options, png, file);
    };
    if (auto failed = version("Reference (lossless PNG)", "reference.png", ImageOptions{}, false, true)) return failed;
    for (const LossyVersion& lossy : lossy_versions(target.png_source)) {
        ImageOptions options;
        (lossy.avif ? options.avif_quality : options.jpeg_quality) = lossy.quality;
        std::string label = ::fmt::format("{} quality {}", lossy.avif ? "AVIF" : "JPEG", lossy.quality);
        std::string name = lossy.avif ? ::fmt::format("avif-q{}.avif", lossy.quality) : ::fmt::format("jpeg-q{}.jpg", lossy.quality);
        if (auto failed = version(std::move(label), std::move(name), options, lossy.avif, false)) return failed;
    }
    return std::nullopt;
}

// Counts 1024 bytes to a KB, so 2048 bytes show as 2.0.
double kilobytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1024.0; }

// The doubled braces are literal CSS braces for fmt. Every name and label is HTML-escaped, and
// each img gets the test size so its box shows it at 100%.
std::string comparison_page(std::string_view image_name, TestSize size, const std::vector<ImgtestVersion>& versions) {
    const std::string name = markdown::escape_html(image_name);
    std::string page = ::fmt::format(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1\">\n"
        "<title>imgtest: {}</title>\n"
        "<style>body{{font-family:sans-serif;margin:1em;background:#888}} .v{{display:inline-block;margin:0 1em 1em "
        "0;vertical-align:top;background:#fff;padding:0.5em}} .v div{{width:480px;height:480px;overflow:auto}} "
        "img{{image-rendering:auto}}</style>\n"
        "</head><body>\n"
        "<h1>imgtest: {}, {}\u00d7{} px</h1>\n"
        "<p>Each box shows the image at 100%. Scroll inside a box to compare details. Compare against the reference, "
        "and choose the smallest file that looks right. Set the result in qel.toml: avif-quality and "
        "jpeg-quality.</p>\n",
        name, name, size.width, size.height);
    for (const ImgtestVersion& version : versions) {
        page += ::fmt::format(
            "<div class=\"v\"><p><b>{}</b> \u2013 {:.1f} KB</p><div><img src=\"{}\" width=\"{}\" height=\"{}\" "
            "alt=\"\"></div></div>\n",
            markdown::escape_html(version.label), kilobytes(version.bytes), markdown::escape_html(version.file_name),
            size.width, size.height);
    }
    return page + "</body></html>\n";
}

Diagnostic image_error(std::string_view message, const fs::path& image) {
    // Code 4001, with the source image as the diagnostic's path.
    return main::set_diagnostic_path(diag::make_diagnostic(4001, std::string(message)), image);
}

std::optional<Diagnostic> create_output_folder(const OutputFolder& output) {
    auto cannot_create = [&output](std::string_view reason) {
        return diag::make_diagnostic(9001, ::fmt::format("can't create {}: {}", paths::folder_display(output.folder), reason));
    };
    // Checked before and after creating, so no folder is made outside and none is used there.
    if (output.project && leads_out(*output.project, output.folder)) return cannot_create("it leads out of the project");
    std::error_code error;
    fs::create_directories(output.folder, error);
    if (error) return cannot_create(error.message());
    // Catches a path that exists but is no folder, such as a link to a file.
    if (!fs::is_directory(output.folder, error)) return cannot_create("not a folder");
    if (output.project && leads_out(*output.project, output.folder)) return cannot_create("it leads out of the project");
    return std::nullopt;
}

}  // namespace

// Needs a first word, the image path relative to the working folder. The steps run in order: the
// file test, the width, the output folder, a read of at most images::MAX_IMAGE_FILE_BYTES,
// decoding into buffers.source, then the versions and the page. Any failure stops with its
// diagnostic.
CommandResult cmd_imgtest(const UtilRun& run) {
    const std::string typed = *run.word(0);
    fs::path image = run.working_folder / typed;
    std::error_code error;
    if (!fs::is_regular_file(image, error)) return diag::make_diagnostic(4001, ::fmt::format("no such file: {}", typed));
    auto width = test_width(run.args);
    if (auto* bad = std::get_if<Diagnostic>(&width)) return std::move(*bad);
    const OutputFolder output = output_folder(run.working_folder, image);
    const fs::path& folder = output.folder;
    if (auto failed = create_output_folder(output)) return *failed;
    // Made canonical only after the output folder is named, so the folder follows the typed name,
    // not a link's target.
    if (fs::path canonical = fs::canonical(image, error); !error) image = std::move(canonical);
    ::fmt::print(stderr, "Encoding test versions of {}...\n", paths::relative_display(image));
    auto bytes = paths::read_regular_file(image, images::MAX_IMAGE_FILE_BYTES);
    if (auto* failure = std::get_if<paths::ReadFailure>(&bytes)) return image_error(failure->message, image);
    images::WorkerBuffers buffers;
    auto failed_load = resize::load_linear_image(std::move(std::get<std::string>(bytes)), buffers.source);
    if (failed_load) return image_error(*failed_load, image);
    TestSize size = test_size(std::get<std::uint32_t>(width), buffers.source);
    fs::create_directories(folder, error);
    if (error) return image_error(error.message(), image);
    std::vector<ImgtestVersion> versions;
    // is_png_name sees the canonical path, so a link's target extension decides whether JPEG
    // versions are made.
    if (auto failed = make_versions({buffers, folder, size, is_png_name(image)}, versions)) return image_error(*failed, image);
    const std::string page_text = comparison_page(image.filename().string(), size, versions);
    if (std::error_code failed = write_output(folder, "index.html", page_text)) {
        return image_error(failed.message(), image);
    }
    // The summary goes to stdout only after the page is written; the progress line went to stderr.
    for (const ImgtestVersion& version : versions) ::fmt::print("  {:<26} {:>8.1f} KB\n", version.label, kilobytes(version.bytes));
    ::fmt::print("Compare them in a browser: {}\n", paths::relative_display(folder / "index.html"));
    return 0;
}

}  // namespace qel::utils

namespace qel::main {

std::optional<std::string> imgtest_encode_version(images::WorkerBuffers& buffers, const std::filesystem::path& folder,
                                                  std::vector<ImgtestVersion>& versions, std::string label,
                                                  std::string file_name, const ImageOptions& options, bool png,
                                                  const images::VariantFile& file) {
    // encode_variant gives the bytes at index 0 or error text at index 1. A version joins the list
    // only after its file is written, so the page links only files that were written.
    auto encoded = images::encode_variant(buffers, file, png, options, 0);
    if (encoded.index() == 1) return std::get<1>(std::move(encoded));
    const std::string& bytes = std::get<0>(encoded);
    if (std::error_code error = utils::write_output(folder, file_name, bytes)) return error.message();
    versions.push_back({std::move(label), std::move(file_name), bytes.size()});
    return std::nullopt;
}

}  // namespace qel::main
