#pragma once
// The one network operation the manifest code needs: GET an address as text. The HTTP layer
// provides the real one (no-cache request, charset, route forgetting, "err.connect|" and
// "err.httpStatus|" errors, size caps); tests and tools can pass any function of this shape.

#include <functional>
#include <string>

#include "base/result.hpp"

namespace tl::update {

using FetchText = std::function<Result<std::string>(const std::string& url)>;

}  // namespace tl::update
