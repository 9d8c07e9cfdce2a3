#pragma once
// How the command-line verbs show "update:progress": one line redrawn in place on a terminal,
// plain lines (one per phase, then at most one per interval) when the output is a file or pipe.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/messages.hpp"

namespace tl::app {

// One line for a progress payload (phase, percent, bytes, speed, eta, files, current file and
// detail, each shown when it says something) of the phases "scan", "download" and "apply". Empty
// for the others ("idle", "done", "error", "cancelled"): the verb reports how a task ended itself.
std::string progress_line(const Json& payload, Lang lang, const Catalogue& catalogue);

// `text` cut to at most `columns` characters (UTF-8 code points), ending in "…" (after no blank)
// when cut.
std::string fit_columns(std::string_view text, std::size_t columns);

struct ProgressStyle {
  bool terminal = false;  // redraw one line in place
  std::size_t columns = 80;
  std::chrono::milliseconds plain_interval{5000};  // between plain lines of one phase
};

// Thread-safe: payloads arrive on the reporter's ticker thread while the verb prints its own
// messages through `print`. The stream is only written under the printer's mutex.
class ProgressPrinter {
 public:
  ProgressPrinter(std::ostream& out, ProgressStyle style, Lang lang, const Catalogue& catalogue);

  void show(const Json& payload);
  // Clears the live line (terminal) and writes `line` and a line end to `stream`; the next
  // payload draws the progress line again below it.
  void print(std::ostream& stream, std::string_view line);
  // Clears the live line; payloads that arrive later are ignored.
  void close();

 private:
  void clear_live_line();  // with mutex_ held

  std::ostream& out_;
  const ProgressStyle style_;
  const Lang lang_;
  const Catalogue& catalogue_;
  std::mutex mutex_;  // guards the members below and every write to the streams
  bool closed_ = false;
  bool live_ = false;  // a progress line stands on the terminal without a line end
  std::string last_phase_;
  std::chrono::steady_clock::time_point last_plain_{};
};

}  // namespace tl::app
