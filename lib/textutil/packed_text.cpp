#include "textutil/packed_text.h"

#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace textutil {
namespace {

// Level 1: several hundred MB a second, and HTML still shrinks to about a quarter.
constexpr int kLevel = 1;

// One context and one scratch buffer per thread, so that packing many small texts neither
// allocates a context each time nor leaves the worst-case buffer behind in every text.
struct Packer {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> compress{ZSTD_createCCtx(), &ZSTD_freeCCtx};
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> decompress{ZSTD_createDCtx(), &ZSTD_freeDCtx};
    std::vector<char> scratch;
};

Packer& thread_packer() {
    thread_local Packer packer;
    return packer;
}

// Only a fault in this file or corrupted memory gets here; going on would publish wrong bytes.
[[noreturn]] void fail(const char* what, const char* why) {
    std::fprintf(stderr, "qel: internal error: %s: %s\n", what, why);
    std::abort();
}

// A buffer kept for the next text is at most this big, so one large text does not pin its size.
constexpr std::size_t kKeptScratch = std::size_t{1} << 20;

}  // namespace

PackedText::PackedText(std::string_view text) : size_(text.size()) {
    if (text.empty()) return;
    Packer& packer = thread_packer();
    packer.scratch.resize(ZSTD_compressBound(text.size()));
    std::size_t packed = ZSTD_compressCCtx(packer.compress.get(), packer.scratch.data(), packer.scratch.size(),
                                           text.data(), text.size(), kLevel);
    if (ZSTD_isError(packed)) fail("compressing a text", ZSTD_getErrorName(packed));
    if (packed < text.size()) {
        packed_.assign(packer.scratch.data(), packed);
    } else {
        packed_.assign(text);
    }
    if (packer.scratch.size() > kKeptScratch) std::vector<char>().swap(packer.scratch);
}

std::string PackedText::unpack() const {
    if (packed_.size() == size_) return packed_;
    std::string text(size_, '\0');
    std::size_t made = ZSTD_decompressDCtx(thread_packer().decompress.get(), text.data(), text.size(), packed_.data(),
                                           packed_.size());
    if (ZSTD_isError(made)) fail("unpacking a text", ZSTD_getErrorName(made));
    if (made != size_) fail("unpacking a text", "wrong size");
    return text;
}

}  // namespace textutil
