#pragma once
// The threads of a check's hash jobs.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tl::update {

// Upper bound on hashing threads, whatever `update.hashJobs` says.
inline constexpr std::uint64_t kMaxHashWorkers = 32;

// Runs `work(w)` for w in [0, workers) on as many threads, the calling thread being the first,
// and returns when all have returned. A thread that cannot be started leaves its share undone:
// `work` takes its jobs from a shared queue, so the others do them.
void run_on_workers(std::size_t workers, const std::function<void(std::size_t worker)>& work);

}  // namespace tl::update
