#pragma once
// The progress reporter of one long task (a check, an update run, a folder move): counters that
// any thread may bump, texts behind small locks, and a ticker thread that sends its event
// ("update:progress" unless told otherwise) every 200 ms, plus one per phase change and a last
// one when it stops.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/event_sink.hpp"
#include "base/json.hpp"

namespace tl::update {

// The event a reporter sends, and whether its payload carries `detail`.
struct ProgressEventKind {
  std::string name = "update:progress";
  bool with_detail = true;
};

class ProgressReporter {
 public:
  // Seconds on a monotonic clock; injectable so the speed and eta maths can be tested.
  using Clock = std::function<double()>;

  // Starts in phase "idle" with empty texts and zero counters. No thread yet.
  explicit ProgressReporter(EventSink events, Clock clock = {}, ProgressEventKind kind = {});
  // Stops the ticker (see stop()).
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Starts the ticker thread: an event, then one every 200 ms until stop().
  void start();
  // Sets the stop flag; the ticker sends a last event and ends within its current wait. Joins
  // the thread. Idempotent; a no-op without a ticker.
  void stop();

  // Sets the phase (an update's "idle", "scan", "download", "apply", "done", "error",
  // "cancelled"; a move's "scan", "copy", "clean") and sends an event at once.
  void set_phase(std::string_view phase);
  // Neither sends an event.
  void set_file(std::string_view path);
  void set_detail(std::string_view detail);
  // Sets the totals, resets filesDone and bytesDone to 0 and restarts the speed sampler.
  void set_totals(std::uint64_t files, std::uint64_t bytes);

  void add_files(std::uint64_t n) { files_done_.fetch_add(n, std::memory_order_relaxed); }
  void add_bytes(std::uint64_t n) { bytes_done_.fetch_add(n, std::memory_order_relaxed); }
  // Takes bytes back (a retried download); never below 0.
  void sub_bytes(std::uint64_t n);
  // Corrects bytesTotal when the work turns out larger or smaller than planned (a file hashed at
  // a size other than the listed one, a patch that falls back to the whole file). The second
  // never goes below 0.
  void add_bytes_total(std::uint64_t n) { bytes_total_.fetch_add(n, std::memory_order_relaxed); }
  void sub_bytes_total(std::uint64_t n);
  // The bytes-done counter itself, for hash_file to add to directly.
  std::atomic<std::uint64_t>& bytes_counter() { return bytes_done_; }

  // The event's payload now (phase, file, detail when the kind has it, filesDone, filesTotal,
  // bytesDone, bytesTotal, speed, eta, percent); advances the speed sampler when at least 0.25 s
  // passed since its last sample. bytesDone is shown at most bytesTotal (when that is not 0):
  // a file that grows while it is read is never counted past the work announced.
  Json snapshot();

 private:
  void emit();
  void tick_loop();

  EventSink events_;
  Clock clock_;
  ProgressEventKind kind_;
  // Held from a snapshot until its event is sent: the ticker and a phase change never send
  // theirs crosswise (an older phase after a newer one).
  std::mutex emit_mutex_;

  std::mutex text_mutex_;  // guards phase_, file_, detail_
  std::string phase_ = "idle";
  std::string file_;
  std::string detail_;

  std::atomic<std::uint64_t> files_done_{0};
  std::atomic<std::uint64_t> files_total_{0};
  std::atomic<std::uint64_t> bytes_done_{0};
  std::atomic<std::uint64_t> bytes_total_{0};

  std::mutex sampler_mutex_;  // guards sample_time_, sample_bytes_, speed_
  double sample_time_ = 0;
  std::uint64_t sample_bytes_ = 0;
  double speed_ = 0;  // smoothed bytes per second

  std::mutex stop_mutex_;  // guards stop_ for the ticker's wait
  std::condition_variable stop_cv_;
  bool stop_ = false;
  std::thread ticker_;
};

}  // namespace tl::update
