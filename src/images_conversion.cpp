/*
 * Fills the image cache by running worker threads over the variants not yet cached. convert_images
 * makes one job per plan that has missing variants, then run_image_workers starts threads that
 * each loop on take_work. Preparing a job rereads and checks the source and prepares its missing
 * variants; each prepared variant then waits in shared.encodes until a worker encodes it and
 * writes its cache file. The shared lists, counters and memory budget in ImageWorkShared are
 * guarded by jobs_mutex, failures by their own mutex, and each change that can free work or memory
 * ends with notify_all on work_changed.
 */
#include "images_conversion.h"

#include <sched.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "images_shared.h"
#include "paths.h"
#include "progress.h"
#include "safewrite.h"

namespace qel::images {

namespace fs = std::filesystem;

namespace {

void record_failure(ImageWorkShared& shared, const fs::path& source, std::string message) {
    // Failures take their own mutex, so recording one never waits on the scheduling lock.
    std::lock_guard lock(shared.failures_mutex);
    shared.failures.push_back({source, std::move(message)});
}

// What a worker does next: prepare a job, or encode and write a prepared variant.
struct Work {
    std::optional<ImageJob> job;
    std::uint64_t job_number = 0;
    std::optional<EncodeTask> encode;
    std::size_t reserved = 0;  // the encoder's memory
    // Threads given to encode_prepared; unused for a job.
    unsigned thread_budget = 1;
};

// Whether waiting variant a goes before b: earlier jobs first and the largest of a job first, so
// jobs finish in turn; once every job has been taken, the largest first.
bool encodes_before(const EncodeTask& a, const EncodeTask& b, bool every_job_taken) {
    const std::size_t pixels_a = pixels_of(*a.prepared.variant);
    const std::size_t pixels_b = pixels_of(*b.prepared.variant);
    // Example: while jobs remain, a 1000-pixel variant of job 3 goes before a larger one of job 5.
    // Once no job remains, the larger goes first, and equal sizes fall back to job order.
    if (every_job_taken && pixels_a != pixels_b) return pixels_a > pixels_b;
    if (a.job != b.job) return a.job < b.job;
    return pixels_a > pixels_b;
}

// The waiting variant to encode next among those whose memory fits.
std::vector<EncodeTask>::iterator next_encode(ImageWorkShared& shared) {
    auto best = shared.encodes.end();
    for (auto task = shared.encodes.begin(); task != shared.encodes.end(); ++task) {
        // A variant whose encoder memory doesn't fit now is passed over rather than waited on; if
        // none fits, end() is returned.
        if (!shared.memory.fits(encoding_bytes(*task->prepared.variant))) continue;
        if (best == shared.encodes.end() || encodes_before(*task, *best, shared.jobs.empty())) best = task;
    }
    return best;
}

Work start_job(ImageWorkShared& shared) {
    Work work;
    // Jobs are taken from the back, and job numbers count up from 0 in the order jobs are taken.
    work.job = std::move(shared.jobs.back());
    shared.jobs.pop_back();
    work.job_number = shared.jobs_taken++;
    // An entry of 0 marks the job as open while it is prepared, so it counts against the worker
    // limit.
    shared.open_jobs[work.job_number] = 0;
    ++shared.preparing;
    return work;
}

Work start_encode(ImageWorkShared& shared, std::vector<EncodeTask>::iterator task) {
    Work work;
    work.reserved = encoding_bytes(*task->prepared.variant);
    // The task is moved out before erase; the iterator still points at it until then.
    work.encode = std::move(*task);
    shared.encodes.erase(task);
    shared.memory.used += work.reserved;
    ++shared.memory.running;
    ++shared.encoding;
    // With encoder_budget 1 every encoder runs on one thread. Otherwise the processors are shared
    // among running encoders, with at least 2 each: 8 processors give 2 with 3 encoding, and 8
    // with 1.
    work.thread_budget = shared.encoder_budget == 1 ? 1 : std::max(2u, shared.processors / shared.encoding);
    return work;
}

// Blocks until there is work or none will come. New jobs are prepared while fewer are open than
// there are workers, or when no variant waits.
std::optional<Work> take_work(ImageWorkShared& shared) {
    std::unique_lock lock(shared.jobs_mutex);
    while (true) {
        const bool jobs_left = !shared.jobs.empty();
        // Preparing comes first while fewer jobs are open than there are workers, so encodes keep
        // arriving.
        if (jobs_left && shared.open_jobs.size() < shared.workers) return start_job(shared);
        if (auto task = next_encode(shared); task != shared.encodes.end()) return start_encode(shared, task);
        // When no variant waits at all, another job starts even past that limit, so no worker
        // idles while jobs remain.
        if (jobs_left && shared.encodes.empty()) return start_job(shared);
        // The work is finished only when no job and no variant waits and no job is being prepared,
        // because preparing adds variants and running encodes add none.
        if (!jobs_left && shared.encodes.empty() && shared.preparing == 0) return std::nullopt;
        // notify_all wakes this wait whenever work or memory changes.
        shared.work_changed.wait(lock);
    }
}

void reserve_memory(ImageWorkShared& shared, std::size_t bytes) {
    std::unique_lock lock(shared.jobs_mutex);
    // Called from preparation; waits under jobs_mutex until memory.fits accepts the bytes.
    shared.work_changed.wait(lock, [&] { return shared.memory.fits(bytes); });
    shared.memory.used += bytes;
    ++shared.memory.running;
}

void close_variant(ImageWorkShared& shared, std::uint64_t job) {
    auto open = shared.open_jobs.find(job);
    // The post-decrement drops the entry once the count reaches 0: 2 becomes 1, while 1 is erased.
    if (open != shared.open_jobs.end() && open->second-- <= 1) shared.open_jobs.erase(open);
}

// Hands the prepared variants over to the workers and keeps only their samples' memory.
void finish_preparing(ImageWorkShared& shared, const ImagePlan& plan, std::uint64_t job, std::vector<PreparedVariant> prepared,
                      std::optional<std::size_t> reserved) {
    std::lock_guard lock(shared.jobs_mutex);
    std::size_t kept = 0;
    for (PreparedVariant& variant : prepared) {
        kept += variant.samples.size();
        // Tasks keep the plan's address, so the plans must outlive the workers.
        shared.encodes.push_back({&plan, std::move(variant), job});
    }
    if (reserved) {
        // Only the samples' bytes stay reserved: with 100 MB reserved and 30 MB of samples, used
        // drops by 70 MB, and the 30 MB return as each encode ends.
        shared.memory.used -= *reserved - kept;
        --shared.memory.running;
    }
    --shared.preparing;
    // The job stays open until each of its variants is encoded; a job that prepared none closes at
    // once.
    shared.open_jobs[job] = static_cast<unsigned>(prepared.size());
    if (prepared.empty()) shared.open_jobs.erase(job);
    shared.work_changed.notify_all();
}

void finish_encoding(ImageWorkShared& shared, std::uint64_t job, std::size_t released) {
    std::lock_guard lock(shared.jobs_mutex);
    shared.memory.used -= released;
    --shared.memory.running;
    --shared.encoding;
    close_variant(shared, job);
    shared.work_changed.notify_all();
}

struct PlannedBytes {
    std::string bytes;
};

// The source's bytes, read again, when they are still the bytes its plan was made from: variants
// of any other picture would be stored, and published from then on, under the planned names.
std::variant<PlannedBytes, std::string> planned_bytes(const ImagePlan& plan) {
    auto read = read_source(plan.source_path, plan.found);
    if (auto* failure = std::get_if<paths::ReadFailure>(&read)) return std::move(failure->message);
    std::string& bytes = std::get<std::string>(read);
    // A changed hash fails the image instead of encoding other bytes.
    if (progress::content_hash(bytes) != plan.content_hash) return std::string(paths::CHANGED_FILE_TEXT);
    return PlannedBytes{std::move(bytes)};
}

void prepare_job(ImageWorkShared& shared, const ImageJob& job, std::uint64_t number) {
    const ImagePlan& plan = *job.plan;
    std::optional<std::size_t> reserved;
    std::vector<PreparedVariant> prepared;
    std::optional<std::string> error;
    try {
        auto bytes = planned_bytes(plan);
        if (auto* failed = std::get_if<std::string>(&bytes)) {
            error = std::move(*failed);
        } else {
            auto reserve = [&](std::size_t need) {
                reserve_memory(shared, need);
                reserved = need;
            };
            // The reserve callback waits for memory and records how much it took, so
            // finish_preparing can give it back.
            error = prepare_variants(std::move(std::get<PlannedBytes>(bytes).bytes), job.missing, plan.png, reserve, prepared);
        }
    } catch (const std::bad_alloc&) {
        // A huge image on a small machine fails alone instead of ending the build.
        prepared.clear();
        error = "out of memory";
    }
    // This runs on every outcome, failures included; without it, preparing would never fall to 0
    // and take_work would leave every worker waiting.
    finish_preparing(shared, plan, number, std::move(prepared), reserved);
    if (error) record_failure(shared, plan.source_path, std::move(*error));
}

void encode_and_write(ImageWorkShared& shared, EncodeTask task, std::size_t reserved, unsigned thread_budget) {
    const VariantFile& variant = *task.prepared.variant;
    std::optional<std::string> error;
    try {
        auto encoded = encode_prepared(task.prepared, task.plan->png, shared.options, thread_budget);
        // Index 0 holds the encoded bytes, index 1 an error text.
        if (encoded.index() == 1) {
            error = std::move(std::get<1>(encoded));
        } else {
            if (std::error_code failed = safewrite::replace_cache_file(shared.cache_folder / variant.name, std::get<0>(encoded))) {
                error = failed.message();
            }
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    const std::size_t samples = task.prepared.samples.size();
    // The samples are freed before their memory is released, so the next reservation isn't granted
    // against bytes still held.
    task.prepared.samples = {};
    // This releases the encoder's bytes plus the samples' bytes kept since finish_preparing.
    finish_encoding(shared, task.job, reserved + samples);
    if (error) record_failure(shared, task.plan->source_path, std::move(*error));
}

}  // namespace

bool variant_cached(const fs::path& cache_folder, const VariantFile& variant) {
    std::error_code ignored;
    // Any error, such as a missing folder, counts as not cached.
    return fs::is_regular_file(cache_folder / variant.name, ignored);
}

void image_worker(ImageWorkShared& shared) {
    while (std::optional<Work> work = take_work(shared)) {
        if (work->job) {
            prepare_job(shared, *work->job, work->job_number);
        } else {
            encode_and_write(shared, std::move(*work->encode), work->reserved, work->thread_budget);
        }
    }
}

void run_image_workers(ImageWorkShared& shared, unsigned count, const ThreadStarter& start) {
    {
        std::lock_guard lock(shared.jobs_mutex);
        // Set before any thread starts, so the first take_work calls already see a limit.
        shared.workers = std::max(1u, count);
    }
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) {
        try {
            // A thread that can't start ends the starting; the threads already started keep
            // running.
            threads.push_back(start([&shared] { image_worker(shared); }));
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        // Fewer workers keep fewer jobs open.
        std::lock_guard lock(shared.jobs_mutex);
        shared.workers = std::max<unsigned>(1, static_cast<unsigned>(threads.size()));
    }
    // With no thread started, the calling thread does all the work; a count of 0 also takes this
    // path.
    if (threads.empty()) image_worker(shared);
    for (std::thread& thread : threads) thread.join();
}

std::size_t default_memory_budget() {
    constexpr std::size_t GIGABYTE = std::size_t{1} << 30;
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page_size = ::sysconf(_SC_PAGE_SIZE);
    // If physical memory can't be read, the budget is 1 GiB.
    if (pages <= 0 || page_size <= 0) return GIGABYTE;
    // A quarter of physical memory, at least 1 GiB: 16 GiB gives 4 GiB, and 2 GiB gives 1 GiB.
    return std::max(GIGABYTE, static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size) / 4);
}

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Processors this process may run on, else the reported count, else 2.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? reported : 2;
}

std::vector<ImageJob> make_image_jobs(const std::vector<const ImagePlan*>& plans, const fs::path& cache_folder,
                                      ConversionResult& result) {
    std::vector<ImageJob> jobs;
    // Equal names (the same bytes, stem and settings in two folders) are encoded by one job only,
    // so two workers never write one cache file together.
    std::set<std::string_view> assigned;
    for (const ImagePlan* plan : plans) {
        ImageJob job{plan, {}};
        for (const VariantFile& variant : plan->variants) {
            // Counted per variant, duplicates included, so image_files equals cached plus encoded.
            ++result.image_files;
            if (variant_cached(cache_folder, variant)) {
                ++result.cached;
                continue;
            }
            ++result.encoded;
            // assigned holds views into the plans' names, valid while the plans live. A later plan
            // with an equal name still counts that variant as encoded, but leaves the encoding to
            // the first job.
            if (assigned.insert(variant.name).second) job.missing.push_back(&variant);
        }
        // A plan with nothing to encode makes no job.
        if (!job.missing.empty()) jobs.push_back(std::move(job));
    }
    return jobs;
}

ConversionResult convert_images(const std::vector<const ImagePlan*>& plans, const ImageOptions& options,
                                const fs::path& cache_folder, std::size_t memory_budget) {
    ConversionResult result;
    // Counted before the jobs are made, only for the message below.
    std::uint64_t missing = 0;
    for (const ImagePlan* plan : plans) {
        missing += static_cast<std::uint64_t>(std::count_if(plan->variants.begin(), plan->variants.end(),
                                                            [&](const VariantFile& v) { return !variant_cached(cache_folder, v); }));
    }
    if (missing > 0) ::fmt::print(stderr, "Converting images: {} new file{}...\n", missing, missing == 1 ? "" : "s");
    ImageWorkShared shared;
    shared.options = options;
    shared.cache_folder = cache_folder;
    shared.jobs = make_image_jobs(plans, cache_folder, result);
    if (!shared.jobs.empty()) {
        std::error_code ignored;  // a folder that can't be made fails every write, each reported
        fs::create_directories(cache_folder, ignored);
        // Leftover temporaries are removed before any worker writes into the folder.
        safewrite::remove_stale_temporaries(cache_folder);
        std::size_t variants = 0;
        for (const ImageJob& job : shared.jobs) variants += job.missing.size();
        shared.processors = available_processors();
        // The budget each worker would have with one job each; it decides the AVIF encoder's
        // threading, and so the bytes of its files.
        unsigned job_workers = static_cast<unsigned>(std::min<std::size_t>(shared.processors, shared.jobs.size()));
        // Example: 8 processors and 3 jobs give 2 each; 20 jobs give 1, which makes every encoder
        // single-threaded.
        shared.encoder_budget = std::max(1u, shared.processors / job_workers);
        shared.memory.total = memory_budget;
        // No more workers than processors or variants to encode: 8 processors and 3 variants give
        // 3 workers.
        unsigned workers = static_cast<unsigned>(std::min<std::size_t>(shared.processors, variants));
        run_image_workers(shared, workers, [](std::function<void()> body) { return std::thread(std::move(body)); });
    }
    result.failures = std::move(shared.failures);
    return result;
}

}  // namespace qel::images
