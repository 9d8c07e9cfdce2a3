#pragma once
// The one way onto the UI thread: tasks posted from any thread run on the GLib main loop's thread
// strictly in the order they were posted (an event posted before an answer is delivered before
// it). After close() every queued and later task is dropped, so a hook called late in the
// process's life does nothing instead of touching a window that is gone.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tl::window {

class UiThread : public std::enable_shared_from_this<UiThread> {
 public:
  // Any thread. False when the UI has closed (the task is dropped).
  bool post(std::function<void()> task);
  // UI thread: drops what is queued and refuses later tasks.
  void close();

 private:
  static int drain(void* self);  // the GLib idle callback
  void run_queued();

  std::mutex mutex_;  // guards queue_, scheduled_ and closed_
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;  // an idle callback is pending
  bool closed_ = false;
};

}  // namespace tl::window
