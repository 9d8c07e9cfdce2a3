/*
 * Queues tasks under a mutex and runs them from one GLib idle callback, which is scheduled by the
 * first post and drains the queue until it is empty or closed.
 */
#include "window/ui_thread.hpp"

#include <glib.h>

namespace tl::window {

bool UiThread::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    // The idle source holds a reference, so the queue lives until it has drained.
    auto* keep = new std::shared_ptr<UiThread>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &UiThread::drain, keep,
                    [](gpointer data) { delete static_cast<std::shared_ptr<UiThread>*>(data); });
  }
  return true;
}

void UiThread::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

int UiThread::drain(void* self) {
  (*static_cast<std::shared_ptr<UiThread>*>(self))->run_queued();
  return G_SOURCE_REMOVE;
}

void UiThread::run_queued() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || closed_) {
        // Cleared under the same lock that saw the queue empty, so a later post schedules a new
        // callback and no task is stranded.
        scheduled_ = false;
        queue_.clear();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked, so a task may itself call post() or close().
    task();
  }
}

}  // namespace tl::window
