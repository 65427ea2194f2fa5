#include "hugepages.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace qel::hugepages {

namespace {

// The commands that build a site, and their other names.
constexpr std::array<std::string_view, 10> BUILDING_WORDS{"build",  "check", "preview", "generate", "deploy",
                                                          "publish", "serve", "server",  "dev",      "watch"};

bool builds_a_site(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (std::string_view word : BUILDING_WORDS) {
            if (argv[i] == word) return true;
        }
    }
    return false;
}

// The system gives huge pages to memory whose owner asks for them, and only then.
bool huge_pages_on_request() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(mode, line) && line.find("[madvise]") != std::string::npos;
}

}  // namespace

void restart_with_huge_pages(int argc, char** argv) {
    if (builds_a_site(argc, argv)) restart_process_with_huge_pages(argv);
}

void restart_process_with_huge_pages(char** argv) {
    if (std::getenv("GLIBC_TUNABLES") != nullptr || !huge_pages_on_request()) return;
    // The variable set also keeps the started program from starting again.
    if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1) != 0) return;
    execv("/proc/self/exe", argv);
    unsetenv("GLIBC_TUNABLES");
}

}  // namespace qel::hugepages
