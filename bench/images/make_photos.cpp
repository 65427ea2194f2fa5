// Writes COUNT benchmark photos of WIDTH x HEIGHT into FOLDER as photo01.jpg, photo02.jpg, ...,
// drawn from their numbers (see photo.h), one per processor at a time.
// Usage: make_photos FOLDER COUNT WIDTH HEIGHT
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "photo.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_photos FOLDER COUNT WIDTH HEIGHT\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const unsigned count = static_cast<unsigned>(std::stoul(argv[2]));
    const auto width = static_cast<std::uint32_t>(std::stoul(argv[3]));
    const auto height = static_cast<std::uint32_t>(std::stoul(argv[4]));
    std::filesystem::create_directories(folder);
    std::atomic<unsigned> next = 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back([&] {
            for (unsigned i = next++; i <= count; i = next++) {
                char name[32];
                std::snprintf(name, sizeof name, "photo%02u.jpg", i);
                std::ofstream(folder / name, std::ios::binary) << qel::bench::photo(i, width, height);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return 0;
}
