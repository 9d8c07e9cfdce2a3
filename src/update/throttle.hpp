#pragma once
// The bandwidth limiter of an update run: one budget shared by every download task. It lets
// about one second's worth of data through in a burst, then makes each caller wait in proportion
// to what it received, never longer than 2 seconds at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tl::update {

class Throttle {
 public:
  // Seconds on a monotonic clock, and a pause; both injectable for the maths tests.
  using Clock = std::function<double()>;
  using Sleep = std::function<void(double seconds)>;

  // `speed_limit_kib`: update.speedLimit in KiB/s; 0 disables the limiter. The rate is that
  // times 1024 bytes per second, saturating (values above 2^54 give the largest rate).
  explicit Throttle(std::uint64_t speed_limit_kib, Clock clock = {}, Sleep sleep = {});

  // Accounts `n` received bytes and waits as the budget demands. Thread-safe; the lock is not
  // held while waiting. With a cancel flag the wait ends early once the flag is set (the caller
  // then meets the flag at its next check).
  void throttle(std::uint64_t n, const std::atomic<bool>* cancel = nullptr);

  // The wait `throttle(n)` would take now, and the accounting it does (exposed for the tests).
  double account(std::uint64_t n);

  double rate() const { return rate_; }

 private:
  double rate_;  // bytes per second; 0: no limit
  Clock clock_;
  Sleep sleep_;
  std::mutex mutex_;  // guards last_, level_
  double last_ = 0;   // clock time of the last update
  double level_ = 0;  // bytes in the bucket
};

// The byte rate of `speed_limit_kib` KiB/s, saturating.
double throttle_rate(std::uint64_t speed_limit_kib);

}  // namespace tl::update
