// Linux: path limits, free space, synced writes and permission bits.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/files.hpp"

namespace tl::platform {

std::size_t max_path_length() {
  return PATH_MAX - 1;  // PATH_MAX counts the terminating NUL
}

std::size_t max_name_length() {
  return NAME_MAX;
}

bool is_plain_name(std::string_view) {
  return true;
}

std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

std::optional<std::uint64_t> free_space(const fs::path& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

namespace {

// Writes all of `bytes` to `fd`, flushes it to the disk and closes it (in every case).
std::error_code write_sync_close(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec{errno, std::generic_category()};
      ::close(fd);
      return ec;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    std::error_code ec{errno, std::generic_category()};
    ::close(fd);
    return ec;
  }
  if (::close(fd) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

std::error_code write_file_synced(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  return write_sync_close(fd, bytes);
}

std::error_code write_new_file_synced(const fs::path& path, std::string_view bytes, unsigned mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {errno, std::generic_category()};
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  // The umask narrowed the bits given to open(): set the wanted ones exactly.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    std::error_code ec{errno, std::generic_category()};
    ::close(fd);
    return ec;
  }
  return write_sync_close(fd, bytes);
}

std::error_code set_mode(const fs::path& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
    return {errno, std::generic_category()};
  return {};
}

}  // namespace tl::platform
