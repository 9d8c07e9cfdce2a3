/*
 * Starts a thread for each worker but the first, does worker 0's share on the calling thread, then
 * joins the threads that did start.
 */
#include "update/hash_jobs.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace tl::update {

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
