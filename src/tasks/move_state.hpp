#pragma once
// The application state's part for the game folder move: the running move, if any, with its own
// cancel flag. `cancel_move` reaches a move only while it runs; a cancel sent before a move or
// after it has no effect on any move.

#include <atomic>
#include <memory>

#include "base/guarded.hpp"

namespace tl::tasks {

class MoveState {
 public:
  // Marks a move as running for its lifetime; its cancel flag starts clear.
  class Running {
   public:
    Running(Running&& other) noexcept : state_(other.state_), flag_(std::move(other.flag_)) {
      other.state_ = nullptr;
    }
    Running& operator=(Running&&) = delete;
    Running(const Running&) = delete;
    ~Running() {
      if (state_ != nullptr) state_->current_.replace(nullptr);
    }
    const std::atomic<bool>& cancel_flag() const { return *flag_; }

   private:
    friend class MoveState;
    Running(MoveState* state, std::shared_ptr<std::atomic<bool>> flag)
        : state_(state), flag_(std::move(flag)) {}
    MoveState* state_;
    std::shared_ptr<std::atomic<bool>> flag_;
  };

  // The caller holds the exclusive task guard, so at most one move runs.
  Running begin() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    current_.replace(flag);
    return Running(this, std::move(flag));
  }

  // Sets the running move's cancel flag; does nothing when no move runs.
  void cancel() {
    if (auto flag = current_.copy()) flag->store(true);
  }

 private:
  Guarded<std::shared_ptr<std::atomic<bool>>> current_;  // the running move's flag, or none
};

}  // namespace tl::tasks
