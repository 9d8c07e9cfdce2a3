#pragma once
// The owner of one open object of the operating system (a file, a folder, a socket, a process
// reference): closed when its owner is destroyed, move-only. Each system has its own type behind
// this name (a file descriptor on Linux, a HANDLE on Windows); the platform's classes hold it by
// value, so their moves and destructors are the compiler's, and no system type appears in the
// platform's interfaces.

#ifdef _WIN32
#include "platform/windows/unique_handle.hpp"
#else
#include "platform/linux/unique_fd.hpp"
#endif

namespace tl::platform {

#ifdef _WIN32
using OsHandle = UniqueHandle;
#else
using OsHandle = UniqueFd;
#endif

}  // namespace tl::platform
