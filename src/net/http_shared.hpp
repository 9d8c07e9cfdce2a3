#pragma once
// Inside the HTTP module only: what its backends (libcurl on Linux, WinHTTP on Windows) share
// besides the public interface.

#include <chrono>
#include <string>

#include "net/http.hpp"

namespace tl::net {

// "600 milliseconds", "60 seconds": the limit as the stall error's text names it.
std::string stall_text(std::chrono::milliseconds limit);

}  // namespace tl::net
