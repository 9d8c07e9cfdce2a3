#include "app/worker_set.hpp"

namespace tl::app {

WorkerSet::WorkerSet(std::size_t workers, std::size_t queue)
    : max_workers_(workers == 0 ? 1 : workers), max_queue_(queue) {}

WorkerSet::~WorkerSet() {
  drain();
}

bool WorkerSet::submit(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (draining_ || running_ + queue_.size() >= max_workers_ + max_queue_) return false;
  queue_.push_back(std::move(work));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();  // an idle worker for every waiting call
  } else if (threads_.size() < max_workers_) {
    threads_.emplace_back([this] { work_loop(); });
  }
  // Otherwise the call waits for the next worker that finishes.
  return true;
}

void WorkerSet::work_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return !queue_.empty() || draining_; });
    --idle_;
    if (queue_.empty()) return;  // draining, and nothing is left to run
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    work();
    work = nullptr;  // whatever the call holds goes before the lock is taken again
    lock.lock();
    --running_;
  }
}

void WorkerSet::drain() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    draining_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

}  // namespace tl::app
