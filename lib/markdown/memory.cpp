/*
 * Asks the kernel, through madvise, to back the whole 2 MB-aligned stretches of a buffer with huge
 * pages; where MADV_HUGEPAGE is not defined, it does nothing.
 */
#include "markdown/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstddef>

namespace md {

void prefer_huge_pages(const void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start rounds up and the end rounds down to 2 MB, so only whole huge pages are advised:
    // start 0x1000 and size 0x500000 give begin 0x200000 and end 0x400000.
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    // A buffer that holds no whole aligned huge page leaves begin at or past end and gets no
    // advice.
    if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace md
