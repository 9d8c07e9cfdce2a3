#pragma once
// The one network operation the manifest code needs: GET an address as text, refusing a body
// longer than `max_bytes` (counted as it arrives, so an endless answer cannot exhaust memory).
// The HTTP layer provides the real one (no-cache request, charset, stall limit, cancellation,
// route forgetting, "err.connect|" and "err.httpStatus|" errors); tests and tools pass any
// function of this shape.

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace tl::update {

using FetchText =
    std::function<Result<std::string>(const std::string& url, std::uint64_t max_bytes)>;

// The error of a fetch whose answer passed `max_bytes`: the server did answer, with more than any
// document of the kind may hold. Each caller reports it as its document being unusable.
inline constexpr char kAnswerTooLarge[] = "the answer is larger than such a document may be";

// Caps of the documents the engine fetches.
inline constexpr std::uint64_t kManifestMaxBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kSignatureMaxBytes = 4 * 1024;
inline constexpr std::uint64_t kOverlayMaxBytes = 1024 * 1024;

}  // namespace tl::update
