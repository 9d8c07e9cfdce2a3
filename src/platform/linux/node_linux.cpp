// Linux: lstat-based metadata and no-follow reads for the update engine.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/linux/last_error.hpp"
#include "platform/linux/node_stat.hpp"

namespace tl::platform {

NodeStatus node_status(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return NodeStatus{};
  return describe_stat(st);
}

SystemResult<FolderHandle> FolderHandle::open(const fs::path& path) {
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  FolderHandle folder;
  folder.handle_.reset(fd);
  return folder;
}

NodeStatus FolderHandle::status_of(const std::string& name) const {
  struct stat st {};
  if (!handle_.valid() || name.empty() || name.find('/') != std::string::npos ||
      ::fstatat(handle_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return NodeStatus{};
  }
  return describe_stat(st);
}

SystemResult<InputFile> InputFile::open_nofollow(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return last_error();
  // Only regular files are read: a FIFO or a device swapped in after the caller looked could
  // otherwise block or never end. O_NONBLOCK kept the open itself from blocking on a FIFO.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::error_code(err, std::generic_category());
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  InputFile file;
  file.handle_.reset(fd);
  return file;
}

SystemResult<std::size_t> InputFile::read(void* buffer, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  while (true) {
    ssize_t n = ::read(handle_.get(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return last_error();
  }
}

}  // namespace tl::platform
