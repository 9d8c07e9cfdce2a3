#pragma once
// Inside the Linux platform only: the error of the system call that failed last on this thread.

#include <cerrno>
#include <system_error>

namespace tl::platform {

inline std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace tl::platform
