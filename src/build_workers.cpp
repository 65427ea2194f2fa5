/*
 * Shares a loop's indices among the calling thread and extra threads: each takes the next
 * unclaimed index from a shared atomic counter until none remain, and a process-wide override caps
 * the thread count.
 */
#include "build_workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "images_conversion.h"

namespace qel::build {
namespace {

std::atomic<unsigned> worker_count_override{0};

// Example: 100 items at 32 per thread with 8 processors give clamp(3, 1, 8) = 3 threads; fewer
// than 32 items still give 1.
unsigned thread_count(std::size_t items, std::size_t items_per_thread) {
    unsigned wanted = worker_count_override.load();
    if (wanted == 0) wanted = images::available_processors();
    return static_cast<unsigned>(std::clamp<std::size_t>(items / items_per_thread, 1, wanted));
}

}  // namespace

void set_worker_count(unsigned workers) { worker_count_override = workers; }

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t items_per_thread) {
    std::atomic<std::size_t> next{0};
    auto take_items = [&] {
        for (std::size_t index = next++; index < count; index = next++) work(index);
    };
    std::vector<std::thread> threads;
    // started counts from 1 because the calling thread is itself the first worker.
    for (unsigned started = 1; started < thread_count(count, items_per_thread); ++started) {
        try {
            threads.emplace_back(take_items);
        } catch (const std::system_error&) {
            break;  // the threads already started, and this one, share the rest
        }
    }
    take_items();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace qel::build
