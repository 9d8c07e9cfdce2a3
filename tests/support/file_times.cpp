/*
 * Reads and sets a file's last write time without losing precision below a second. On Windows both
 * functions open a short-lived handle and convert between FILETIME units and nanoseconds since
 * 1970; elsewhere they hand over to std::filesystem.
 */
#include "support/file_times.hpp"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <system_error>
#endif

namespace tl::test {

#ifdef _WIN32
namespace {

// FILETIME counts 100-nanosecond units since 1601.
constexpr std::int64_t kEpochDiff = 116444736000000000LL;  // 1601 to 1970

[[noreturn]] void fail(const char* what, const fs::path& path) {
  throw fs::filesystem_error(
      what, path, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// Sharing is granted in full so that a file others have open can still be opened, and backup
// semantics let CreateFileW open directories too. The caller owns the handle and must close it.
HANDLE open_for(const fs::path& path, DWORD access) {
  HANDLE h =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("cannot open", path);
  return h;
}

}  // namespace

fs::file_time_type write_time(const fs::path& path) {
  HANDLE h = open_for(path, FILE_READ_ATTRIBUTES);
  FILETIME t{};
  BOOL ok = GetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  if (!ok) fail("cannot read the write time", path);
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  // The epoch is moved before scaling: 116444736000000001 units leave 1, which becomes 100 ns
  // after 1970.
  auto since_1970 =
      std::chrono::nanoseconds((static_cast<std::int64_t>(v.QuadPart) - kEpochDiff) * 100);
  return fs::file_time_type::clock::from_sys(
      std::chrono::sys_time<std::chrono::nanoseconds>(since_1970));
}

void set_write_time(const fs::path& path, fs::file_time_type when) {
  auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      fs::file_time_type::clock::to_sys(when).time_since_epoch());
  ULARGE_INTEGER v;
  // The division drops what FILETIME cannot hold: 250 ns after 1970 becomes 2 units and reads back
  // as 200 ns.
  v.QuadPart = static_cast<ULONGLONG>(since_1970.count() / 100 + kEpochDiff);
  FILETIME t{v.LowPart, v.HighPart};
  HANDLE h = open_for(path, FILE_WRITE_ATTRIBUTES);
  BOOL ok = SetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  if (!ok) fail("cannot set the write time", path);
}
#else
fs::file_time_type write_time(const fs::path& path) {
  return fs::last_write_time(path);
}

void set_write_time(const fs::path& path, fs::file_time_type when) {
  fs::last_write_time(path, when);
}
#endif

}  // namespace tl::test
