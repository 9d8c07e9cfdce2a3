#pragma once
// The command workers of one shell (stdio, window). Slow commands (checks, downloads, launches)
// run on a small, fixed number of threads, so they never hold up quick ones and no caller,
// however many requests it sends, makes the process start more threads or hold more pending
// calls than the bounds below. A call that finds every worker busy waits in a queue of bounded
// length; beyond that it is refused, and the shell answers it at once with "err.busy".
//
// Thread safety: `submit` and `drain` may be called from any thread but a worker's own; calls
// run on the workers, several at once, each on one worker from start to end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tl::app {

class WorkerSet {
 public:
  // Calls running at once: more than a window ever runs side by side (an update run, a launch, a
  // content fetch, a peek, the account editor, ...).
  static constexpr std::size_t kDefaultWorkers = 8;
  // Calls waiting for a worker.
  static constexpr std::size_t kDefaultQueue = 16;

  explicit WorkerSet(std::size_t workers = kDefaultWorkers, std::size_t queue = kDefaultQueue);
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;
  // drain().
  ~WorkerSet();

  // Runs `work` on a free worker (a thread is started when none is idle and fewer than
  // `workers` exist), or queues it behind the calls already waiting. False when `workers` calls
  // run and `queue` wait already, or drain() has begun: `work` is dropped without running.
  [[nodiscard]] bool submit(std::function<void()> work);

  // Takes no more calls, waits until every running and waiting call has ended, and joins the
  // workers. Idempotent.
  void drain();

 private:
  void work_loop();

  const std::size_t max_workers_;
  const std::size_t max_queue_;
  std::mutex mutex_;  // guards queue_, threads_, idle_, running_, draining_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;     // workers waiting for a call
  std::size_t running_ = 0;  // calls being run
  bool draining_ = false;
};

}  // namespace tl::app
