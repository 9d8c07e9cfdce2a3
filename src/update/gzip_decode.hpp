#pragma once
// Decoding a downloaded gzip file into the file that will be verified and put in place.

#include <atomic>
#include <cstdint>

#include <string>
#include <system_error>

#include "platform/game_folder.hpp"
#include "update/transfer_hash.hpp"

namespace tl::update {

enum class GunzipFailure {
  kNone,
  kTooLarge,   // the output would pass its cap: "err.sizeMismatch|decoded so far|cap"
  kCorrupt,    // a damaged, truncated or empty stream (plain text)
  kRead,       // reading the input failed (the system's text)
  kWrite,      // writing the output failed (the system's text; `io` holds the code)
  kCancelled,  // "err.cancelled"
};

struct GunzipStatus {
  GunzipFailure failure = GunzipFailure::kNone;
  std::string text;    // the error string; empty on success
  std::error_code io;  // the system's code of kRead and kWrite
  bool ok() const { return failure == GunzipFailure::kNone; }
};

// Decodes the gzip stream in `in` (one member or several in a row, read from its position) into
// `out`, handing every decoded byte to `hasher` as it is written. Blocking. Stops as soon as the
// output would pass `max_output` (nothing past it is written, so a small file that inflates to
// terabytes fills no disk). `cancel` (may be null) is tested before each read.
GunzipStatus gunzip_file(platform::GameFile& in, platform::GameFile& out, std::uint64_t max_output,
                         ContentHasher& hasher, const std::atomic<bool>* cancel);

}  // namespace tl::update
