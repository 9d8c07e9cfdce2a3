// The shared bandwidth limiter: its bucket maths on a fake clock, and a short real transfer.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "update/throttle.hpp"

namespace tl::update {
namespace {

struct FakeTime {
  double now = 50;
  std::vector<double> sleeps;
  Throttle make(std::uint64_t kib) {
    return Throttle(
        kib, [this] { return now; },
        [this](double s) {
          sleeps.push_back(s);
          now += s;
        });
  }
};

TEST(Throttle, BucketAllowsOneSecondBurstThenWaitsInProportion) {
  FakeTime t;
  Throttle limit = t.make(100);  // 102400 B/s
  EXPECT_DOUBLE_EQ(limit.rate(), 102400.0);
  // The first second's worth passes at once.
  limit.throttle(51200);
  limit.throttle(51200);
  EXPECT_TRUE(t.sleeps.empty());
  // Level 153600 > rate: wait (153600 - 102400) / 102400 = 0.5 s.
  limit.throttle(51200);
  ASSERT_EQ(t.sleeps.size(), 1u);
  EXPECT_NEAR(t.sleeps[0], 0.5, 1e-9);
  // The half second drained 51200: level 102400 + 102400 -> wait 1 s.
  limit.throttle(102400);
  ASSERT_EQ(t.sleeps.size(), 2u);
  EXPECT_NEAR(t.sleeps[1], 1.0, 1e-9);
  // Idle time empties the bucket but never below zero.
  t.now += 100;
  EXPECT_EQ(limit.account(1000), 0.0);
}

TEST(Throttle, WaitIsCappedAtTwoSecondsAndZeroRateNeverWaits) {
  FakeTime t;
  Throttle limit = t.make(1);  // 1024 B/s
  EXPECT_DOUBLE_EQ(limit.account(1024ull * 1024), 2.0);

  Throttle off = t.make(0);
  EXPECT_EQ(off.account(1ull << 40), 0.0);
  off.throttle(1ull << 40);
  EXPECT_TRUE(t.sleeps.empty());

  // Values whose byte rate does not fit saturate instead of wrapping to a tiny rate.
  EXPECT_DOUBLE_EQ(throttle_rate((1ull << 54) - 1), static_cast<double>(((1ull << 54) - 1) * 1024));
  EXPECT_DOUBLE_EQ(throttle_rate(1ull << 54), 18446744073709551615.0);
  EXPECT_DOUBLE_EQ(throttle_rate(~0ull), 18446744073709551615.0);
}

TEST(Throttle, CancelEndsAWaitEarly) {
  Throttle limit(1);
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  limit.throttle(1024ull * 1024, &cancel);  // would wait 2 s
  auto waited = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_LT(waited, std::chrono::milliseconds(600));
}

TEST(Throttle, ThreadsShareOneBudget) {
  // Three threads push 300 KiB through a 100 KiB/s limiter: the first 100 KiB pass as a burst,
  // the other 200 KiB take about two seconds, whichever thread sends them.
  Throttle limit(100);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) limit.throttle(4096);
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 1.7);
  EXPECT_LT(seconds, 2.6);
}

}  // namespace
}  // namespace tl::update
