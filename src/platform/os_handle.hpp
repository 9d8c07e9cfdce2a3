#pragma once
// The owner of one open object of the operating system (a file, a folder, a socket, a process
// reference): closed when its owner is destroyed, move-only. Each system has its own type behind
// this name (a file descriptor on Linux); the platform's classes hold it by value, so their moves
// and destructors are the compiler's, and no system type appears in the platform's interfaces.

#include "platform/linux/unique_fd.hpp"

namespace tl::platform {

using OsHandle = UniqueFd;

}  // namespace tl::platform
