#pragma once
// The exclusive task guard: one flag that lets a single long task (update check, update run,
// launcher self-update, folder move) run at a time, plus the update cancel flag those tasks poll.

#include <atomic>

#include "base/result.hpp"

namespace tl {

class TaskGuard {
 public:
  // Held while a long task runs; releases the guard when it goes out of scope.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : guard_(other.guard_) { other.guard_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease() {
      if (guard_ != nullptr) guard_->busy_.store(false);
    }

   private:
    friend class TaskGuard;
    explicit Lease(TaskGuard* guard) : guard_(guard) {}
    TaskGuard* guard_;
  };

  // Takes the guard by an atomic swap. When another task holds it: "err.busy", nothing changed.
  // On success the update cancel flag is cleared, so a cancel sent before the task began has no
  // effect on it.
  Result<Lease> take() {
    if (busy_.exchange(true)) return key_error("err.busy");
    cancel_.store(false);
    return Lease(this);
  }

  bool busy() const { return busy_.load(); }

  // The update cancel flag (set by cancel_update, polled by the update tasks).
  std::atomic<bool>& cancel_flag() { return cancel_; }
  void request_cancel() { cancel_.store(true); }

 private:
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
};

}  // namespace tl
