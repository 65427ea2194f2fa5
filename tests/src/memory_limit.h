#pragma once
// Too little memory without a small machine: while a MemoryLimit lives, this process can have at
// most the given number of bytes of address space beyond what it has now.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace qel::test_support {

class MemoryLimit {
public:
    explicit MemoryLimit(std::uint64_t more_bytes) {
        ::getrlimit(RLIMIT_AS, &saved_);
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        rlimit limit = saved_;
        limit.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE)) + more_bytes;
        set_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~MemoryLimit() { ::setrlimit(RLIMIT_AS, &saved_); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;

    // Whether the limit is in force.
    bool set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

}  // namespace qel::test_support
