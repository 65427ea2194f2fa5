#pragma once
// Worker threads for the build's per-page steps. Each step has its workers compute results into
// slots of their own, and the calling thread takes them over in page order afterwards, so what a
// build writes and reports never depends on how the work was shared out.

#include <cstddef>
#include <functional>

namespace qel::build {

// How many threads the per-page steps use at most; 0, the default, is one per processor.
void set_worker_count(unsigned workers);

// Runs `work` once for every index below `count`, on the calling thread and on worker threads,
// one thread for every `items_per_thread` items at most; returns when every item is done.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t items_per_thread = 32);

}  // namespace qel::build
