#include "update/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "update_fixture.hpp"

namespace tl::update {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  double now = 100;
  ProgressReporter::Clock fn() {
    return [this] { return now; };
  }
};

TEST(Progress, PayloadMembersInOrder) {
  FakeClock clock;
  ProgressReporter p(EventSink{}, clock.fn());
  p.set_file("tidal/a.pck");
  p.set_detail("detail.retry|1");
  Json s = p.snapshot();
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"phase", "file", "detail", "filesDone", "filesTotal",
                                            "bytesDone", "bytesTotal", "speed", "eta", "percent"}));
  EXPECT_EQ(s["phase"], "idle");
  EXPECT_EQ(s["file"], "tidal/a.pck");
  EXPECT_EQ(s["percent"], 0.0);
}

TEST(Progress, SpeedIsSmoothedOverSamplesAtLeastAQuarterSecondApart) {
  FakeClock clock;
  ProgressReporter p(EventSink{}, clock.fn());
  p.set_totals(1, 10000);
  p.add_bytes(1000);
  clock.now += 0.125;
  EXPECT_EQ(p.snapshot()["speed"], 0u);  // too soon for a sample
  clock.now += 0.375;                    // 0.5 s after the start: 2000 B/s
  Json first = p.snapshot();
  EXPECT_EQ(first["speed"], 2000u);
  EXPECT_EQ(first["eta"], 4u);  // 9000 bytes at 2000 B/s
  EXPECT_DOUBLE_EQ(first["percent"].get<double>(), 10.0);

  p.add_bytes(1001);
  clock.now += 0.25;  // instant 4004 B/s: 0.3 * 4004 + 0.7 * 2000 = 2601.2
  EXPECT_EQ(p.snapshot()["speed"], 2601u);
  p.sub_bytes(5000);  // a retry took bytes back: the instant speed counts 0, never negative
  clock.now += 1;
  Json back = p.snapshot();
  EXPECT_EQ(back["speed"], 1820u);  // 0.7 * 2601.2
  EXPECT_EQ(back["bytesDone"], 0u);

  p.set_totals(4, 0);  // new totals restart counters and the sampler
  p.add_files(1);
  Json files = p.snapshot();
  EXPECT_EQ(files["speed"], 0u);
  EXPECT_EQ(files["eta"], 0u);
  EXPECT_DOUBLE_EQ(files["percent"].get<double>(), 25.0);  // files when there are no bytes
}

TEST(Progress, DoneAndPercentNeverPassTheTotal) {
  FakeClock clock;
  ProgressReporter p(EventSink{}, clock.fn());
  p.set_totals(1, 100);
  p.add_bytes(250);
  Json over = p.snapshot();
  EXPECT_DOUBLE_EQ(over["percent"].get<double>(), 100.0);
  EXPECT_EQ(over["bytesDone"], 100u);
  EXPECT_EQ(over["eta"], 0u);

  // The total follows the work: raised, it shows the bytes done again; lowered, never below 0.
  p.add_bytes_total(400);
  EXPECT_EQ(p.snapshot()["bytesDone"], 250u);
  EXPECT_DOUBLE_EQ(p.snapshot()["percent"].get<double>(), 50.0);
  p.sub_bytes_total(1000);
  EXPECT_EQ(p.snapshot()["bytesTotal"], 0u);
}

TEST(Progress, TickerSendsEventsUntilStoppedAndOnEveryPhase) {
  test::EventLog log;
  ProgressReporter p(log.sink());
  p.set_phase("scan");
  p.start();
  std::this_thread::sleep_for(450ms);
  p.set_phase("idle");
  auto stop_start = std::chrono::steady_clock::now();
  p.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_start, 150ms);  // no full tick wait
  auto events = log.named("update:progress");
  // scan, ticks at about 0, 200 and 400 ms, idle, the last tick.
  ASSERT_GE(events.size(), 5u);
  ASSERT_LE(events.size(), 7u);
  EXPECT_EQ(events.front()["phase"], "scan");
  EXPECT_EQ(events.back()["phase"], "idle");
  std::size_t count = log.all().size();
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(log.all().size(), count);  // nothing after stop
}

// A tick whose event is still being sent when the phase changes: the new phase's event comes
// after the tick's, never before it with the older phase last.
TEST(Progress, EventsArriveInTheOrderTheirSnapshotsWereTaken) {
  std::mutex m;  // guards the rest
  std::condition_variable cv;
  bool ticking = false;
  bool changed = false;
  bool first_tick = true;
  std::vector<std::string> phases;
  const std::thread::id main_thread = std::this_thread::get_id();
  ProgressReporter p(EventSink([&](std::string_view, const Json& payload) {
    std::unique_lock lock(m);
    if (std::this_thread::get_id() != main_thread && first_tick) {
      first_tick = false;
      ticking = true;
      cv.notify_all();
      // Long enough for the phase change to send its event meanwhile, if nothing orders them.
      cv.wait_for(lock, 300ms, [&] { return changed; });
    }
    phases.push_back(payload["phase"]);
  }));
  p.set_phase("scan");
  p.start();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ticking; });
  }
  std::thread changer([&] {
    p.set_phase("idle");
    std::lock_guard lock(m);
    changed = true;
    cv.notify_all();
  });
  changer.join();
  p.stop();
  std::lock_guard lock(m);
  auto idle = std::find(phases.begin(), phases.end(), "idle");
  ASSERT_NE(idle, phases.end());
  EXPECT_EQ(std::count(idle, phases.end(), "scan"), 0) << testing::PrintToString(phases);
}

}  // namespace
}  // namespace tl::update
