#pragma once
// One download task of an update run: fetches one file of the plan (in full with resumption and
// optional gzip transfer encoding, or as the changed byte ranges of the installed file), verifies
// it against the manifest, puts it in place and records it in the hash cache, retrying transient
// failures.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>

#include "base/guarded.hpp"
#include "net/auth_context.hpp"
#include "net/http.hpp"
#include "net/route.hpp"
#include "platform/game_folder.hpp"
#include "update/cache.hpp"
#include "update/plan.hpp"
#include "update/progress.hpp"
#include "update/throttle.hpp"
#include "update/ticket_scope.hpp"

namespace tl::update {

// The waits of the retry policy; tests shorten them.
struct DownloadTimings {
  // Before the first, second and third retry.
  std::array<std::chrono::milliseconds, 3> retry_pauses{
      std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(10)};
  // After a failed rename try number n (1 to 4): n times this.
  std::chrono::milliseconds rename_pause{150};
  // A transfer during which no body byte arrives for this long fails as "err.noServer".
  std::chrono::milliseconds stall_limit = net::transfer_stall_limit();
};

// What the tasks of one run share. Everything pointed to outlives the tasks; every member is
// safe for concurrent use (the cache through its lock).
struct DownloadContext {
  const platform::GameFolder* folder = nullptr;  // the game folder: every write goes through it
  std::counting_semaphore<>* permits = nullptr;  // update.concurrency permits (0 counts as 1)
  Throttle* throttle = nullptr;                  // the run's bandwidth limiter
  net::AccountContext* account = nullptr;        // null: nobody is signed in
  TicketScope ticket_scope;                      // addresses the ticket may be appended to
  Guarded<Cache>* cache = nullptr;               // the run's hash cache
  ProgressReporter* progress = nullptr;
  std::atomic<bool>* cancel = nullptr;
  net::RouteState* routes = nullptr;  // transport failures are handed to forget_route
  DownloadTimings timings;
};

struct ItemOutcome {
  enum class Kind { kInstalled, kFailed, kCancelled };
  Kind kind = Kind::kFailed;
  // kFailed: "err.file|" + game-relative path, or "err.noSpace|needed|free" when the volume
  // filled up; kCancelled: "err.cancelled"; empty for kInstalled.
  std::string error;
  std::string cause;     // what ended the last attempt (diagnostics and tests)
  unsigned retries = 0;  // retries made (0 to 3)
};

// The task body. Blocking; runs on one of the run's workers with that worker's session (its
// connections are reused from one file to the next). Never throws for an expected failure.
// A task that ends because the cancel flag is set (by the user, or by the run after another
// task failed) ends as kCancelled, keeping its ".ghdl" file for resumption.
ItemOutcome download_item(const DownloadItem& item, const DownloadContext& context,
                          net::HttpSession& session);

// The address with the ticket appended as a query parameter ("?" or "&" + ticket).
std::string with_ticket(const std::string& url, const std::optional<std::string>& ticket);

}  // namespace tl::update
