#include "update/hash_jobs.hpp"

#include <algorithm>
#include <atomic>
#include <semaphore>
#include <system_error>
#include <thread>

namespace tl::update {

void run_hash_jobs(std::size_t count, std::uint64_t permits,
                   const std::function<void(std::size_t, std::vector<char>&)>& job) {
  if (count == 0) return;
  std::uint64_t limit = std::clamp<std::uint64_t>(permits, 1, kMaxHashWorkers);
  if (count == 1 || limit == 1) {
    std::vector<char> buffer;
    for (std::size_t i = 0; i < count; ++i) job(i, buffer);
    return;
  }
  std::counting_semaphore<static_cast<std::ptrdiff_t>(kMaxHashWorkers)> gate(
      static_cast<std::ptrdiff_t>(limit));
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    std::vector<char> buffer;
    while (true) {
      std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      gate.acquire();
      job(i, buffer);
      gate.release();
    }
  };
  run_on_workers(static_cast<std::size_t>(std::min<std::uint64_t>(limit, count)),
                 [&](std::size_t) { worker(); });
}

void run_on_workers(std::size_t workers, const std::function<void(std::size_t)>& work) {
  if (workers == 0) return;
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  try {
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
  } catch (const std::system_error&) {
  }
  work(0);
  for (std::thread& t : threads) t.join();
}

}  // namespace tl::update
