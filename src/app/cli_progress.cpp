/*
 * Turns "update:progress" payloads into a single line of text and writes it to a stream.
 * ProgressPrinter::show builds the line with progress_line before it takes the lock, then either
 * redraws it in place or writes plain lines at a limited rate. print and close erase a standing
 * live line first, so other text never lands on its tail. Payload fields are read leniently: a
 * missing or mistyped one becomes 0 or an empty string.
 */
#include "app/cli_progress.hpp"

#include <cmath>

#include "base/strings.hpp"

namespace tl::app {

namespace {

// Unsigned values are read exactly; other numbers go through double and lose their fraction, so
// 2.9 gives 2. Negative values and NaN fail `d > 0` and give 0.
std::uint64_t number(const Json& payload, const char* key) {
  const Json* value = json_member(payload, key);
  if (value == nullptr || !value->is_number()) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const double d = value->get<double>();
  return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

std::string text_of(const Json& payload, const char* key) {
  const Json* value = json_member(payload, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Rounds down, so 99.9 shows as 99% and 100% appears only when it is reached. The limits are
// applied before the cast, which keeps the value within int.
std::string percent_text(const Json& payload) {
  const Json* value = json_member(payload, "percent");
  double percent = value != nullptr && value->is_number() ? value->get<double>() : 0.0;
  if (!(percent > 0)) percent = 0;  // also NaN
  if (percent > 100) percent = 100;
  return std::to_string(static_cast<int>(std::floor(percent))) + "%";
}

// Skips empty parts together with their separator, so callers can pass a file name that may be
// missing.
void add_part(std::string& line, std::string_view part) {
  if (part.empty()) return;
  if (!line.empty()) line += " · ";
  line += part;
}

}  // namespace

// Zero totals, speed and eta count as unknown, and their parts are left out.
std::string progress_line(const Json& payload, Lang lang, const Catalogue& catalogue) {
  const std::string phase = text_of(payload, "phase");
  const std::string file = text_of(payload, "file");
  const std::string detail = text_of(payload, "detail");
  const std::uint64_t files_done = number(payload, "filesDone");
  const std::uint64_t files_total = number(payload, "filesTotal");
  const std::uint64_t bytes_done = number(payload, "bytesDone");
  const std::uint64_t bytes_total = number(payload, "bytesTotal");
  const std::uint64_t speed = number(payload, "speed");
  const std::uint64_t eta = number(payload, "eta");
  const NamedValues counts = {{"done", group_number(files_done, lang)},
                              {"total", group_number(files_total, lang)}};

  std::string line;
  if (phase == "scan") {
    line = catalogue.text(lang, "status.scanning") + " " + percent_text(payload);
    if (files_total > 0) add_part(line, catalogue.text(lang, "status.scanCount", counts));
  } else if (phase == "download") {
    line = catalogue.text(lang, "status.loadLabel") + " " + percent_text(payload);
    if (bytes_total > 0) add_part(line, human_size(bytes_done) + " / " + human_size(bytes_total));
    if (speed > 0)
      add_part(line, catalogue.text(lang, "status.speed", {{"speed", human_size(speed)}}));
    if (eta > 0)
      add_part(line, catalogue.text(lang, "status.eta", {{"time", human_duration(eta)}}));
    if (files_total > 0) add_part(line, catalogue.text(lang, "status.fileCount", counts));
    add_part(line, file);
  } else if (phase == "apply") {
    line = catalogue.text(lang, "status.applying");
    add_part(line, file);
  } else {
    // Returns before the detail is added, so the other phases give an empty line even when they
    // carry one.
    return {};
  }
  if (!detail.empty()) add_part(line, catalogue.format_error(lang, detail));
  return line;
}

// Counts code points, not bytes. With "abcd" and 3 columns, keep_end becomes 2 and cut becomes 3,
// giving "ab…", which is 3 characters; "abc" fits and is returned whole.
std::string fit_columns(std::string_view text, std::size_t columns) {
  // Byte offset where each code point starts (continuation bytes are 10xxxxxx).
  std::size_t count = 0;
  std::size_t cut = text.size();
  std::size_t keep_end = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The last allowed character starts here; "…" takes its place if the text turns out too long.
    if (count + 1 == columns) keep_end = i;
    if (count == columns) {
      cut = i;
      break;
    }
    ++count;
  }
  if (cut == text.size()) return std::string(text);
  // With no columns there is no room even for "…".
  if (columns == 0) return {};
  std::string_view kept = text.substr(0, keep_end);
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return std::string(kept) + "…";
}

// The stream and the catalogue are held by reference and must outlive the printer.
ProgressPrinter::ProgressPrinter(std::ostream& out, ProgressStyle style, Lang lang,
                                 const Catalogue& catalogue)
    : out_(out), style_(style), lang_(lang), catalogue_(catalogue) {}

void ProgressPrinter::show(const Json& payload) {
  std::string line = progress_line(payload, lang_, catalogue_);
  const std::string phase = text_of(payload, "phase");
  std::lock_guard lock(mutex_);
  if (closed_) return;
  const bool new_phase = phase != last_phase_;
  // Recorded even when the line is empty, so a phase that returns after "done" counts as new and
  // prints at once.
  last_phase_ = phase;
  if (line.empty()) return;
  // One column stays free: 80 columns allow 79 characters. The escape after the text erases what a
  // longer previous line left behind.
  if (style_.terminal) {
    // A line wider than the terminal would wrap, and "\r" would then redraw only its tail.
    out_ << '\r' << fit_columns(line, style_.columns > 1 ? style_.columns - 1 : 1) << "\x1b[K"
         << std::flush;
    live_ = true;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // With an interval of 5 s, a line at 0 s silences payloads of the same phase at 2 s and 4 s; one
  // at 5 s prints.
  if (!new_phase && now - last_plain_ < style_.plain_interval) return;
  last_plain_ = now;
  out_ << line << '\n' << std::flush;
}

// `stream` may differ from out_; the live line is cleared on out_ and flushed first, under the
// same lock.
void ProgressPrinter::print(std::ostream& stream, std::string_view line) {
  std::lock_guard lock(mutex_);
  clear_live_line();
  stream << line << '\n' << std::flush;
}

// Only show heeds closed_; print still writes afterwards, so late warnings are not lost.
void ProgressPrinter::close() {
  std::lock_guard lock(mutex_);
  clear_live_line();
  closed_ = true;
}

void ProgressPrinter::clear_live_line() {
  if (!live_) return;
  out_ << "\r\x1b[K" << std::flush;
  live_ = false;
}

}  // namespace tl::app
