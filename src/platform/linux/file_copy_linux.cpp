// Linux: the writing half of a file copy, nanosecond file times and flushing a file system.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/linux/last_error.hpp"

namespace tl::platform {

// O_EXCL makes an existing name fail, symbolic links included, so the unlink below removes only a
// file created here. Mode 0600 keeps other users out until fchmod.
SystemResult<OutputFile> OutputFile::create_new(const fs::path& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  // The umask narrowed the bits given to open(): set the wanted ones exactly.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    std::error_code ec = last_error();
    ::close(fd);
    ::unlink(path.c_str());
    return ec;
  }
  OutputFile file;
  file.handle_.reset(fd);
  return file;
}

std::error_code OutputFile::write_all(const void* data, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take only part: if 4 of 10 bytes go out, the next round offers the other 6.
    // After an error, earlier parts remain in the file.
    ssize_t n = ::write(handle_.get(), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code OutputFile::close() {
  if (!handle_.valid()) return {};
  // Released first, so the handle cannot close the same number again, even when close fails. A
  // second call finds no descriptor and succeeds.
  int fd = handle_.release();
  if (::close(fd) != 0) return last_error();
  return {};
}

std::error_code copy_file_times(const fs::path& source, const fs::path& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return last_error();
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return {};
}

// syncfs flushes the whole file system holding the path, so one call can cover many copied files.
std::error_code sync_file_system(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code ec;
  if (::syncfs(fd) != 0) ec = last_error();
  ::close(fd);
  return ec;
}

}  // namespace tl::platform
