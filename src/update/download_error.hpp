#pragma once
// What ended one download attempt, classified where it happened. The retry loop of
// download_item is the only place that decides on it; the texts are the launcher's error strings.

#include <string>
#include <utility>

#include "base/result.hpp"

namespace tl::update {

enum class FailKind {
  kNoServer,      // "err.noServer": not sent or not answered (stalls included); retried
  kStatus,        // "err.serverStatus|N": retried, except 404 (final); 403 and 410 ask for a ticket
  kWrite,         // "err.write|path": the temporary file cannot be opened; final
  kOpen,          // "err.open|path": the installed file cannot be opened for a partial update
  kPartial,       // "err.noRanges", "err.shortRange", "err.partialMismatch"
  kSizeMismatch,  // "err.sizeMismatch|found|expected"; retried
  kChecksum,      // "err.checksum"; retried
  kReplace,       // "err.replace|path|text"; retried
  kBadPath,       // "err.badManifestPath"; retried
  kDiskFull,      // the volume is full; final (retrying cannot make room)
  kCancelled,     // "err.cancelled"; final
  kSystem,        // the system's text (read, write, decoding); retried
};

struct AttemptError {
  FailKind kind = FailKind::kSystem;
  std::string text;  // the error string
  int status = 0;    // the HTTP status of kStatus

  bool retryable() const {
    switch (kind) {
      case FailKind::kWrite:
      case FailKind::kOpen:
      case FailKind::kDiskFull:
      case FailKind::kCancelled:
        return false;
      case FailKind::kStatus:
        return status != 404;
      default:
        return true;
    }
  }
  // The patch server refused the request for want of a (fresh) download ticket.
  bool ticket_refused() const {
    return kind == FailKind::kStatus && (status == 403 || status == 410);
  }
};

inline AttemptError attempt_error(FailKind kind, const Error& error) {
  return AttemptError{kind, error.wire(), 0};
}
inline AttemptError status_error(int status) {
  return AttemptError{FailKind::kStatus,
                      key_error("err.serverStatus", std::to_string(status)).wire(), status};
}
inline AttemptError cancelled_error() {
  return attempt_error(FailKind::kCancelled, key_error("err.cancelled"));
}

// The value of a step of an attempt, or what ended it.
template <class T>
using AttemptResult = Result<T, AttemptError>;

struct Done {};
using AttemptStatus = AttemptResult<Done>;

}  // namespace tl::update
