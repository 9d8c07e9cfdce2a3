/*
 * Limits throughput with a bucket that fills by the bytes received and drains at the configured
 * rate. Accounting happens under the lock and yields a wait, which the caller then sleeps through
 * without it.
 */
#include "update/throttle.hpp"

#include <algorithm>
#include <limits>
#include <thread>

namespace tl::update {

namespace {

constexpr double kMaxWaitSeconds = 2.0;
constexpr double kCancelSliceSeconds = 0.05;

double throttle_clock_seconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

void sleep_seconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

double throttle_rate(std::uint64_t speed_limit_kib) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t bytes = speed_limit_kib > kMax / 1024 ? kMax : speed_limit_kib * 1024;
  return static_cast<double>(bytes);
}

Throttle::Throttle(std::uint64_t speed_limit_kib, Clock clock, Sleep sleep)
    : rate_(throttle_rate(speed_limit_kib)),
      clock_(clock ? std::move(clock) : Clock(throttle_clock_seconds)),
      sleep_(sleep ? std::move(sleep) : Sleep(sleep_seconds)) {
  // Draining is measured from here, so the injected clock is already called during construction.
  last_ = clock_();
}

double Throttle::account(std::uint64_t n) {
  if (rate_ == 0) return 0;
  std::lock_guard lock(mutex_);
  double now = clock_();
  double elapsed = std::max(0.0, now - last_);
  last_ = now;
  // Drain first, then add. At 1024 bytes per second, 2560 bytes into an empty bucket give a wait
  // of (2560 - 1024) / 1024 = 1.5 seconds.
  level_ = std::max(0.0, level_ - elapsed * rate_) + static_cast<double>(n);
  if (level_ <= rate_) return 0;
  return std::min(kMaxWaitSeconds, (level_ - rate_) / rate_);
}

void Throttle::throttle(std::uint64_t n, const std::atomic<bool>* cancel) {
  double wait = account(n);
  while (wait > 0) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    // With a cancel flag the wait is cut into slices of at most 0.05 seconds, so the flag is seen
    // between them.
    double slice = cancel != nullptr ? std::min(wait, kCancelSliceSeconds) : wait;
    sleep_(slice);
    wait -= slice;
  }
}

}  // namespace tl::update
