#include "app/worker_set.hpp"

namespace tl::app {

void WorkerSet::spawn(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  join_finished();
  workers_.emplace_back();
  Worker* self = &workers_.back();
  self->thread = std::thread([this, self, work = std::move(work)] {
    work();
    std::lock_guard done_lock(mutex_);
    self->done = true;
  });
}

void WorkerSet::join_finished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerSet::join_all() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (auto& w : all) {
    if (w.thread.joinable()) w.thread.join();
  }
}

}  // namespace tl::app
