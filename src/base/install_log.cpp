/*
 * Appends time-stamped lines to a log file and keeps that file from growing without bound. Each
 * append takes one process-wide mutex, makes the folder, cuts the file if it is too large and only
 * then opens it, so the cut's rename is over before the writing stream exists. A step that fails
 * reports nothing to the caller.
 */
#include "base/install_log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "base/crash_point.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"

namespace tl {

namespace fs = std::filesystem;

namespace {

// The gap between the limit and the kept tail leaves room for 192 KiB of new lines after a cut, so
// a full log is not rewritten on every append.
constexpr std::uintmax_t kCutAbove = 262144;
constexpr std::size_t kKeepTail = 65536;

std::mutex& log_mutex() {
  static std::mutex m;  // serialises appends within the process
  return m;
}

std::string utc_stamp(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  // tm_year counts from 1900 and tm_mon from 0; second 0 gives "1970-01-01 00:00:00 UTC".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void cut_if_large(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || size <= kCutAbove) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  // Cannot wrap below zero: the size is above kCutAbove here, which is larger than kKeepTail.
  in.seekg(static_cast<std::streamoff>(size - kKeepTail));
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Drop everything up to and including the first line break within the tail's first 65535 bytes.
  std::size_t lf = tail.find('\n');
  // A break found only at the tail's last byte is left alone, since erasing up to it would empty
  // the log.
  if (lf != std::string::npos && lf < kKeepTail - 1) tail.erase(0, lf + 1);
  // Through a sibling file and a rename: a failed or interrupted cut leaves the whole old log.
  fs::path tmp = file;
  tmp += ".tmp";
  if (platform::write_file_synced(tmp, tail)) {
    fs::remove(tmp, ec);
    return;
  }
  crash_point("before-rename", file);
  fs::rename(tmp, file, ec);
  if (ec) fs::remove(tmp, ec);
}

}  // namespace

fs::path install_log_path() {
  auto base = platform::local_data_dir();
  fs::path dir = (base ? *base : platform::temp_dir()) / "Tarvel Launcher";
  return dir / "install.log";
}

void append_log_line(const fs::path& file, std::string_view message, std::int64_t unix_seconds) {
  std::lock_guard lock(log_mutex());
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  cut_if_large(file);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return;
  out << utc_stamp(unix_seconds) << ' ' << message << '\n';
}

void log_install(std::string_view message) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  append_log_line(install_log_path(), message,
                  std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace tl
