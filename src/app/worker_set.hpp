#pragma once
// Runs each command call on its own thread, so slow commands (checks, downloads, launches) never
// hold up quick ones. Finished threads are joined as new ones start; `join_all` waits for the rest.

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tl::app {

class WorkerSet {
 public:
  WorkerSet() = default;
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;
  ~WorkerSet() { join_all(); }

  void spawn(std::function<void()> work);
  // Waits for every running call to end.
  void join_all();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // guarded by mutex_
  };
  void join_finished();  // requires mutex_ held

  std::mutex mutex_;  // guards workers_ and each Worker::done
  std::list<Worker> workers_;
};

}  // namespace tl::app
