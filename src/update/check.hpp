#pragma once
// The update check as a whole (the body of check_updates), the peek and the resets, written
// against an injected text fetcher so that the HTTP layer plugs in unchanged. The command
// handlers take the exclusive task guard before calling run_check.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/event_sink.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "update/fetch_text.hpp"
#include "update/planner.hpp"
#include "update/progress.hpp"
#include "update/update_state.hpp"

namespace tl::update {

struct CheckRequest {
  std::string manifest_url;  // server.manifestUrl as configured; trimmed here
  std::filesystem::path game_dir;
  std::filesystem::path cache_dir;  // the launcher's "cache" folder
  PlanSettings settings;
  CheckMode mode = CheckMode::kNormal;
};

// The outside world of a check.
struct CheckServices {
  // GET as text (the HTTP layer's fetch_text). For a check it must end a request with
  // "err.cancelled" once the check's cancel flag is set.
  FetchText fetch;
  std::string key_text;  // the verifying key (manifest_key_text())
  std::chrono::milliseconds signature_retry_pause{1500};
  ProgressReporter::Clock clock;  // empty: the steady clock
};

// Blocking. "err.noManifestUrl" for an empty address; the manifest errors unchanged; then the
// overlays (each warning sent as "update:warning"), the last checked manifest stored in `state`,
// a progress reporter ("update:progress": phase "scan", then "idle", "error" or "cancelled"),
// the plan, the cache saved, the plan stored in `state` (replacing any earlier one) and
// "update:plan" sent. Returns the summary. A cancelled check stores no plan: "err.cancelled",
// also when the cancel came while the manifest, its signature or the overlays were fetched.
Result<Json> run_check(const CheckRequest& request, const CheckServices& services,
                       UpdateState& state, const EventSink& events,
                       const std::atomic<bool>& cancel);

// peek_update: {releaseChanged, overlayChanged, version} comparing the server's effective
// manifest with the cache; all false and empty without a manifest address (and no request).
// Stores nothing, reports no progress, discards overlay warnings.
Result<Json> peek_update(std::string_view manifest_url, const std::filesystem::path& cache_dir,
                         const CheckServices& services);

// clear_cache: entries and version dropped, overlay stamp kept.
void clear_cache(const std::filesystem::path& cache_dir);

// A new game folder: the pending plan is dropped and the cache reset as by clear_cache.
void game_folder_changed(UpdateState& state, const std::filesystem::path& cache_dir);

}  // namespace tl::update
