/*
 * Turns counters bumped by worker threads into progress events for a listener. The ticker thread
 * and set_phase() both go through emit(), which builds a payload with snapshot() and sends it.
 * snapshot() also drives the speed sampler, so the smoothed speed moves only when a payload is
 * built. Totals have to be set before work is counted, because set_totals() clears the done
 * counters.
 */
#include "update/progress.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tl::update {

namespace {

constexpr auto kTick = std::chrono::milliseconds(200);
constexpr double kMinSampleSeconds = 0.25;
// Share of the newest sample in the smoothed speed: after 100 B/s, a sample of 200 B/s gives 0.3 *
// 200 + 0.7 * 100 = 130 B/s.
constexpr double kNewWeight = 0.3;

double steady_seconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

}  // namespace

ProgressReporter::ProgressReporter(EventSink events, Clock clock, ProgressEventKind kind)
    : events_(std::move(events)),
      clock_(clock ? std::move(clock) : Clock(steady_seconds)),
      kind_(std::move(kind)) {
  sample_time_ = clock_();
}

ProgressReporter::~ProgressReporter() {
  stop();
}

void ProgressReporter::start() {
  if (ticker_.joinable()) return;
  {
    // Cleared before the thread exists: with the flag left from an earlier stop(), a restarted
    // ticker would send one event and end.
    std::lock_guard lock(stop_mutex_);
    stop_ = false;
  }
  ticker_ = std::thread([this] { tick_loop(); });
}

void ProgressReporter::stop() {
  {
    // Set under the mutex so that the ticker cannot miss the wake-up between testing the flag and
    // going to sleep.
    std::lock_guard lock(stop_mutex_);
    stop_ = true;
  }
  stop_cv_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void ProgressReporter::tick_loop() {
  std::unique_lock lock(stop_mutex_);
  while (!stop_) {
    // Released while sending, so that a slow event sink does not hold up a thread that wants to
    // set the flag.
    lock.unlock();
    emit();
    lock.lock();
    stop_cv_.wait_for(lock, kTick, [this] { return stop_; });
  }
  lock.unlock();
  emit();
}

void ProgressReporter::set_phase(std::string_view phase) {
  {
    std::lock_guard lock(text_mutex_);
    phase_ = std::string(phase);
  }
  emit();
}

void ProgressReporter::set_file(std::string_view path) {
  std::lock_guard lock(text_mutex_);
  file_ = std::string(path);
}

void ProgressReporter::set_detail(std::string_view detail) {
  std::lock_guard lock(text_mutex_);
  detail_ = std::string(detail);
}

void ProgressReporter::set_totals(std::uint64_t files, std::uint64_t bytes) {
  files_total_.store(files);
  bytes_total_.store(bytes);
  files_done_.store(0);
  bytes_done_.store(0);
  std::lock_guard lock(sampler_mutex_);
  sample_time_ = clock_();
  sample_bytes_ = 0;
  speed_ = 0;
}

void ProgressReporter::sub_bytes(std::uint64_t n) {
  std::uint64_t current = bytes_done_.load();
  // A failed exchange reloads `current`, so additions made meanwhile are kept. A plain subtraction
  // could wrap below 0.
  while (!bytes_done_.compare_exchange_weak(current, current > n ? current - n : 0)) {
  }
}

void ProgressReporter::sub_bytes_total(std::uint64_t n) {
  std::uint64_t current = bytes_total_.load();
  while (!bytes_total_.compare_exchange_weak(current, current > n ? current - n : 0)) {
  }
}

Json ProgressReporter::snapshot() {
  std::uint64_t bytes_total = bytes_total_.load();
  std::uint64_t bytes_done = bytes_done_.load();
  if (bytes_total != 0) bytes_done = std::min(bytes_done, bytes_total);
  std::uint64_t files_done = files_done_.load();
  std::uint64_t files_total = files_total_.load();

  double speed;
  {
    std::lock_guard lock(sampler_mutex_);
    double now = clock_();
    double elapsed = now - sample_time_;
    // Calls that come sooner reuse the last speed: with ticks alone, 200 ms apart, a sample is
    // taken at about every second one.
    if (elapsed >= kMinSampleSeconds) {
      // sub_bytes() may have moved the counter below the last sample; that counts as no progress,
      // since the unsigned difference would wrap.
      double delta =
          bytes_done > sample_bytes_ ? static_cast<double>(bytes_done - sample_bytes_) : 0;
      double instant = delta / elapsed;
      speed_ = speed_ == 0 ? instant : kNewWeight * instant + (1 - kNewWeight) * speed_;
      sample_time_ = now;
      sample_bytes_ = bytes_done;
    }
    speed = speed_;
  }
  auto whole_speed = static_cast<std::uint64_t>(std::max(0.0, std::trunc(speed)));

  double percent = 0;
  if (bytes_total != 0) {
    percent = static_cast<double>(bytes_done) / static_cast<double>(bytes_total) * 100;
  } else if (files_total != 0) {
    // Without bytes to measure, the share of finished files stands in: 3 of 4 files give 75.
    percent = static_cast<double>(files_done) / static_cast<double>(files_total) * 100;
  }
  percent = std::clamp(percent, 0.0, 100.0);

  std::uint64_t eta = 0;
  if (bytes_done < bytes_total && whole_speed != 0) eta = (bytes_total - bytes_done) / whole_speed;

  Json payload = Json::object();
  {
    std::lock_guard lock(text_mutex_);
    payload["phase"] = phase_;
    payload["file"] = file_;
    if (kind_.with_detail) payload["detail"] = detail_;
  }
  payload["filesDone"] = files_done;
  payload["filesTotal"] = files_total;
  payload["bytesDone"] = bytes_done;
  payload["bytesTotal"] = bytes_total;
  payload["speed"] = whole_speed;
  payload["eta"] = eta;
  payload["percent"] = percent;
  return payload;
}

void ProgressReporter::emit() {
  std::lock_guard lock(emit_mutex_);
  events_.emit(kind_.name, snapshot());
}

}  // namespace tl::update
