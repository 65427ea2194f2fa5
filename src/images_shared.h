#pragma once
// Small helpers that the image files share.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <jpeglib.h>
#include <png.h>

#include "images.h"
#include "paths.h"

namespace qel::images {

// ASCII letters compared without case.
bool ascii_iequal(std::string_view a, std::string_view b);
// What follows the last '.' of the name; the whole name when it has none.
std::string_view extension_of(std::string_view name);

// libjpeg-turbo's error manager, whose errors jump back to the caller with their text.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};
void install_jpeg_errors(JpegErrors& errors);

// libpng's warnings are let pass.
void png_quiet(png_structp, png_const_charp);

inline std::size_t pixel_count(std::uint32_t width, std::uint32_t height) { return static_cast<std::size_t>(width) * height; }
inline std::size_t pixels_of(const VariantFile& variant) { return pixel_count(variant.width, variant.height); }

// The source's bytes; with `found`, only while it is still that file.
std::variant<std::string, paths::ReadFailure> read_source(const std::filesystem::path& source_path,
                                                          const std::optional<paths::FileIdentity>& found);

}  // namespace qel::images
