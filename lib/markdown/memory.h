// Large buffers that the parser and the writer fill at once: backing them with huge pages, where
// the system offers them, spares the tens of thousands of first-touch page faults that large
// documents otherwise cost.
#pragma once

#include <cstddef>
#include <vector>

namespace md {

// Advises the system to back the 2 MB-aligned pages inside [data, data + size) with huge pages.
// Only a hint: small buffers and systems without huge pages are left as they are.
void prefer_huge_pages(const void* data, std::size_t size);

template <class T>
void prefer_huge_pages(const std::vector<T>& buffer) {
    prefer_huge_pages(buffer.data(), buffer.capacity() * sizeof(T));
}

}  // namespace md
