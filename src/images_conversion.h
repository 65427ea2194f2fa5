#pragma once
// Converting images: the jobs of the variants missing from the image cache and the worker threads
// that encode them into it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "config.h"
#include "images.h"
#include "images_encoding.h"

namespace qel::images {

struct ImageJob {
    const ImagePlan* plan = nullptr;
    std::vector<const VariantFile*> missing;  // in the plan's order
};

// One prepared variant waiting for a worker to encode and write it.
struct EncodeTask {
    const ImagePlan* plan = nullptr;
    PreparedVariant prepared;
    std::uint64_t job = 0;  // the number of the job that prepared it, in the order jobs were taken
};

// The memory the workers draw from. A request fits when it fits in what is free, or when nothing
// else is running: one larger than the whole budget then runs alone.
struct MemoryBudget {
    std::size_t total = 0;
    std::size_t used = 0;  // by running work and by prepared samples waiting for their encoder
    unsigned running = 0;
    bool fits(std::size_t bytes) const { return running == 0 || used + bytes <= total; }
};
// A quarter of the physical memory, at least 1 GiB.
std::size_t default_memory_budget();

// What the build lends every worker for the length of the conversion. Workers prefer waiting
// variants to new jobs, take the variants of earlier jobs first and of one job the largest first,
// and start a job only when its memory fits; once no job is left, the largest waiting variant goes
// first, so the long encodes start early and every core stays busy to the end.
struct ImageWorkShared {
    std::mutex jobs_mutex;  // guards everything up to `failures_mutex`
    std::condition_variable work_changed;
    std::vector<ImageJob> jobs;  // taken from the end
    std::vector<EncodeTask> encodes;
    std::uint64_t jobs_taken = 0;
    unsigned preparing = 0;  // jobs taken whose variants are not prepared yet
    unsigned encoding = 0;
    std::map<std::uint64_t, unsigned> open_jobs;  // job number → its variants not encoded yet, while preparing too
    MemoryBudget memory;
    unsigned workers = 1;
    std::mutex failures_mutex;
    std::vector<ImageFailure> failures;
    ImageOptions options;
    // Every AVIF encode gets at least this many encoder threads; above 1 it grows while fewer
    // encodes run, which gives the same bytes. With 1 every encode stays on one thread, because
    // more threads give other bytes.
    unsigned encoder_budget = 1;
    unsigned processors = 1;
    std::filesystem::path cache_folder;
};

// Whether the cache holds a regular file of the variant's name.
bool variant_cached(const std::filesystem::path& cache_folder, const VariantFile& variant);
// The body of one worker thread: prepares jobs and encodes variants until none are left.
void image_worker(ImageWorkShared& shared);

// Starts a thread running the body; throws std::system_error, as std::thread does, when the system
// refuses one.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
// Runs up to `count` workers and waits for all of them. A worker that can't be started leaves its
// share to those that did; with none started the calling thread does the work.
void run_image_workers(ImageWorkShared& shared, unsigned count, const ThreadStarter& start);

struct ConversionResult {
    std::uint64_t image_files = 0;
    std::uint64_t encoded = 0;
    std::uint64_t cached = 0;
    std::vector<ImageFailure> failures;  // in the order they happened
};

// One job per plan with variants missing from the cache, counting the plans' files into `result`.
// A name already given to an earlier job is left out of later ones.
std::vector<ImageJob> make_image_jobs(const std::vector<const ImagePlan*>& plans, const std::filesystem::path& cache_folder,
                                      ConversionResult& result);
// Counts and announces the missing variants, encodes them on worker threads into `cache_folder`
// and returns the counters and failures. Only one job encodes any one variant name, so plans with
// equal names never write one cache file together.
ConversionResult convert_images(const std::vector<const ImagePlan*>& plans, const ImageOptions& options,
                                const std::filesystem::path& cache_folder, std::size_t memory_budget = default_memory_budget());
// Processors available to the program; 2 when the system cannot tell.
unsigned available_processors();

}  // namespace qel::images
