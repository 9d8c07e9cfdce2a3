#pragma once
// Parallel hash jobs of a check.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tl::update {

// Upper bound on hashing threads, whatever `update.hashJobs` says.
inline constexpr std::uint64_t kMaxHashWorkers = 32;

// Runs `job(i, buffer)` for every i in [0, count) and returns when all have run. A job holds one
// of `permits` permits (0 counts as 1) of a counting semaphore while it works, so at most that
// many run at once; they run on a fixed set of worker threads sized to the permits, each with
// its own read buffer that its jobs reuse; the calling thread is one of them. Jobs start in index
// order; `job` stores its result by index, so the caller collects results in that order.
// Runs `work(w)` for w in [0, workers) on as many threads, the calling thread being the first,
// and returns when all have returned. A thread that cannot be started leaves its share undone:
// `work` takes its jobs from a shared queue, so the others do them.
void run_on_workers(std::size_t workers, const std::function<void(std::size_t worker)>& work);

void run_hash_jobs(std::size_t count, std::uint64_t permits,
                   const std::function<void(std::size_t index, std::vector<char>& buffer)>& job);

}  // namespace tl::update
