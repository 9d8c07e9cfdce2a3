// The shells' bounded workers: calls beyond the workers wait, calls beyond the queue are refused,
// and draining waits for every call taken.

#include "app/worker_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace tl::app {
namespace {

// A gate that blocked calls wait at until it opens.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Waits until `n` calls wait at the gate.
  void await_waiting(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;  // guards waiting_, open_
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(WorkerSet, RunsAtMostItsWorkersQueuesAFewAndRefusesTheRest) {
  constexpr std::size_t kWorkers = 3;
  constexpr std::size_t kQueue = 2;
  Gate gate;
  std::mutex ids_mutex;  // guards thread_ids
  std::set<std::thread::id> thread_ids;
  std::atomic<int> ran{0};
  auto call = [&] {
    {
      std::lock_guard lock(ids_mutex);
      thread_ids.insert(std::this_thread::get_id());
    }
    gate.wait();
    ++ran;
  };
  WorkerSet workers(kWorkers, kQueue);
  for (std::size_t i = 0; i < kWorkers; ++i) ASSERT_TRUE(workers.submit(call));
  gate.await_waiting(kWorkers);
  for (std::size_t i = 0; i < kQueue; ++i) EXPECT_TRUE(workers.submit(call)) << "queued " << i;
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(workers.submit(call)) << "refused " << i;

  gate.open();
  workers.drain();
  EXPECT_EQ(ran.load(), static_cast<int>(kWorkers + kQueue));
  EXPECT_EQ(thread_ids.size(), kWorkers);  // the queued calls ran on the same threads
  EXPECT_FALSE(workers.submit(call));      // a drained set takes nothing more
}

TEST(WorkerSet, WorkersAreReusedAndDrainWaitsForQueuedCalls) {
  WorkerSet workers(2, 100);
  std::atomic<int> ran{0};
  Gate gate;
  ASSERT_TRUE(workers.submit([&] { gate.wait(); }));
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(workers.submit([&] {
      std::this_thread::yield();
      ++ran;
    }));
  }
  gate.open();
  workers.drain();
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace tl::app
