// Text kept compressed while it waits to be read: a build holds every page's HTML until it is
// written, and the compressed form is a quarter of the size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textutil {

// A text held compressed (zstd at its fastest level); unpack() gives back the same bytes.
class PackedText {
public:
    // The empty text.
    PackedText() = default;
    explicit PackedText(std::string_view text);

    std::string unpack() const;
    // Bytes of the text itself, and of its compressed form.
    std::size_t size() const { return size_; }
    std::size_t packed_size() const { return packed_.size(); }
    bool empty() const { return size_ == 0; }

private:
    // A zstd frame, or the text itself when compressing would not make it smaller.
    std::string packed_;
    std::size_t size_ = 0;
};

}  // namespace textutil
