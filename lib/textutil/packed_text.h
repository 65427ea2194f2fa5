// Text kept compressed while it waits to be read: a build holds every page's HTML until it is
// written, and the compressed form is a quarter of the size or less.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace textutil {

// A sample that texts are packed against: what they share with it (a template's head and
// navigation, say) then costs a few bytes in each instead of being packed again every time.
class PackingDictionary;

// A text held compressed (zstd at its fastest level); unpack() gives back the same bytes.
class PackedText {
public:
    // The empty text.
    PackedText() = default;
    explicit PackedText(std::string_view text, std::shared_ptr<const PackingDictionary> dictionary = nullptr);

    std::string unpack() const;
    // Bytes of the text itself, and of its compressed form.
    std::size_t size() const { return size_; }
    std::size_t packed_size() const { return packed_.size(); }
    bool empty() const { return size_ == 0; }

private:
    // A zstd frame, or the text itself when compressing would not make it smaller.
    std::string packed_;
    std::size_t size_ = 0;
    // What the frame was packed against; none for a frame of its own.
    std::shared_ptr<const PackingDictionary> dictionary_;
};

// Packs texts of one kind, from any number of threads, against a dictionary made of the first
// of them that is not short: texts of one kind (the pages of a site) share much of their bytes.
class TextPacker {
public:
    PackedText pack(std::string_view text) const;

private:
    mutable std::once_flag sampled_;
    mutable std::shared_ptr<const PackingDictionary> dictionary_;
};

}  // namespace textutil
