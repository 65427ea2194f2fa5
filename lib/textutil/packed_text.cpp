#include "textutil/packed_text.h"

#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace textutil {
namespace {

// Level 1: several hundred MB a second, and HTML still shrinks to about a quarter.
constexpr int kLevel = 1;

// Shorter texts are packed on their own: as a sample they would teach little, and the few bytes
// they could save do not matter.
constexpr std::size_t kMinSample = 1024;

// A buffer kept for the next text is at most this big, so one large text does not pin its size.
constexpr std::size_t kKeptScratch = std::size_t{1} << 20;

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

}  // namespace

class PackingDictionary {
public:
    explicit PackingDictionary(std::string_view sample)
        : compress_(ZSTD_createCDict(sample.data(), sample.size(), kLevel), &ZSTD_freeCDict),
          decompress_(ZSTD_createDDict(sample.data(), sample.size()), &ZSTD_freeDDict) {}

    // False when zstd took the sample for a dictionary of its own format and refused it.
    bool usable() const { return compress_ && decompress_; }
    const ZSTD_CDict* compress() const { return compress_.get(); }
    const ZSTD_DDict* decompress() const { return decompress_.get(); }

private:
    std::unique_ptr<ZSTD_CDict, decltype(&ZSTD_freeCDict)> compress_;
    std::unique_ptr<ZSTD_DDict, decltype(&ZSTD_freeDDict)> decompress_;
};

PackedText::PackedText(std::string_view text, std::shared_ptr<const PackingDictionary> dictionary) : size_(text.size()) {
    if (text.empty()) return;
    Packer& packer = thread_packer();
    packer.scratch.resize(ZSTD_compressBound(text.size()));
    std::size_t packed =
        dictionary ? ZSTD_compress_usingCDict(packer.compress.get(), packer.scratch.data(), packer.scratch.size(),
                                              text.data(), text.size(), dictionary->compress())
                   : ZSTD_compressCCtx(packer.compress.get(), packer.scratch.data(), packer.scratch.size(), text.data(),
                                       text.size(), kLevel);
    if (ZSTD_isError(packed)) fail("compressing a text", ZSTD_getErrorName(packed));
    if (packed < text.size()) {
        packed_.assign(packer.scratch.data(), packed);
        dictionary_ = std::move(dictionary);
    } else {
        packed_.assign(text);
    }
    if (packer.scratch.size() > kKeptScratch) std::vector<char>().swap(packer.scratch);
}

std::string PackedText::unpack() const {
    if (packed_.size() == size_) return packed_;
    std::string text(size_, '\0');
    ZSTD_DCtx* context = thread_packer().decompress.get();
    std::size_t made = dictionary_ ? ZSTD_decompress_usingDDict(context, text.data(), text.size(), packed_.data(),
                                                                packed_.size(), dictionary_->decompress())
                                   : ZSTD_decompressDCtx(context, text.data(), text.size(), packed_.data(), packed_.size());
    if (ZSTD_isError(made)) fail("unpacking a text", ZSTD_getErrorName(made));
    if (made != size_) fail("unpacking a text", "wrong size");
    return text;
}

PackedText TextPacker::pack(std::string_view text) const {
    if (text.size() < kMinSample) return PackedText(text);
    std::call_once(sampled_, [&] {
        auto dictionary = std::make_shared<const PackingDictionary>(text);
        if (dictionary->usable()) dictionary_ = std::move(dictionary);
    });
    return PackedText(text, dictionary_);
}

}  // namespace textutil
