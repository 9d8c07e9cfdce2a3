/*
 * Swaps the owned descriptor; a negative value means none and is never closed.
 */
#include "platform/linux/unique_fd.hpp"

#include <unistd.h>

namespace tl::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace tl::platform
