#pragma once
// The update run (the body of start_update): executes the stored plan of the last check:
// downloads through download_item, then deletions, then the version records. The command
// handler takes the exclusive task guard before calling start_update.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/event_sink.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "net/clients.hpp"
#include "net/route.hpp"
#include "update/download.hpp"
#include "update/progress.hpp"
#include "update/update_state.hpp"

namespace tl::update {

struct RunRequest {
  std::filesystem::path game_dir;
  std::filesystem::path data_dir;  // the launcher's data folder (cache/ and data/ below it)
  bool overlay_only = false;       // install only the overlay files; delete nothing
  std::uint64_t concurrency = 6;   // update.concurrency; 0 counts as 1
  std::uint64_t speed_limit = 0;   // update.speedLimit, KiB/s; 0: no limit
};

// The outside world of a run.
struct RunServices {
  // "err.gameRunning" when a game client runs from the game folder; empty: never refuses.
  std::function<Status()> refuse_running_clients;
  // Bytes available to the user on the volume of a folder; none when unknown.
  // Empty: platform::free_space.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
  // The general HTTP client with its account context; its error ends the run.
  std::function<Result<net::GeneralClient>()> build_client;
  net::RouteState* routes = nullptr;  // for forget_route after transport failures
  DownloadTimings timings;
  ProgressReporter::Clock clock;  // empty: the steady clock
};

// Blocking. Takes the plan out of `state` ("err.checkFirst" without one, or when it was made for
// another game folder than `request.game_dir`; the plan is used up whatever happens next) and
// runs it, sending "update:progress" (phases "download", "apply",
// "done", or "cancelled"/"error") and, at the end, "update:done" with the result
// {updated, deleted, bytes, version, elapsedMs}. An empty plan answers at once with zero counts
// and sends nothing. Errors: "err.checkFirst", "err.gameRunning", "err.noSpace|total|free", the
// client's error, the first task error ("err.file|path", "err.noSpace|...", "err.task|..."),
// "err.cancelled", or the system's text when "version.json" cannot be written.
Result<Json> start_update(const RunRequest& request, const RunServices& services,
                          UpdateState& state, const EventSink& events, std::atomic<bool>& cancel);

}  // namespace tl::update
