#pragma once
// Update planning: compare a game folder with the effective manifest and decide what to
// download (whole files or changed byte ranges) and what to delete. Reads and hashes files and
// updates the in-memory hash cache; never changes a game file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "update/cache.hpp"
#include "update/game_walk.hpp"
#include "update/hashing.hpp"
#include "update/manifest.hpp"
#include "update/plan.hpp"
#include "update/progress.hpp"

namespace tl::update {

// The pieces of the `update` configuration a check uses.
struct PlanSettings {
  std::vector<std::string> protect;  // update.protect
  std::uint64_t hash_jobs = 4;       // 0 counts as 1
  bool prune_unknown = true;
  bool partial_files = true;
};
PlanSettings plan_settings(const UpdateConfig& update);

struct PlanRequest {
  std::shared_ptr<const Manifest> manifest;  // the effective manifest
  std::filesystem::path game_dir;
  PlanSettings settings;
  CheckMode mode = CheckMode::kNormal;
  std::string own_version;  // the launcher's version: a `launcher` offer of it is not reported
  // Tests: called with the path of every whole file about to be opened for hashing.
  std::function<void(const std::filesystem::path&)> before_hash;
  // Called once before the cache is first read, so that the caller can load it meanwhile (the
  // listing and the walk of the game folder come first); empty: the cache is ready.
  std::function<void()> cache_ready;
  // With pruning: the walk of the game folder, which the caller may have started beside the
  // manifest download (skipping at least the folders `settings.protect` protects); called once.
  // Empty: the planner walks the folder itself.
  std::function<WalkedFiles()> walk;
};

// Blocking; hashes up to `settings.hash_jobs` files at once (run_hash_lanes). Sets the progress
// totals (files and bytes of the scan list) and counts files and bytes as they are decided or
// hashed. Updates `cache` in memory (entries of verified, missing and changed files; the overlay
// stamp and the version when nothing is left to do); the caller saves it. Stops with
// "err.cancelled" as soon as `cancel` is seen set; a plan is returned only for a complete scan.
Result<UpdatePlan> plan_update(const PlanRequest& request, Cache& cache, ProgressReporter& progress,
                               const std::atomic<bool>& cancel);

// The summary object, members in their fixed order. `local_version` is the cache's version when
// the check began.
Json build_summary(const Manifest& manifest, const std::vector<DownloadItem>& downloads,
                   const std::vector<std::string>& deletes, std::string_view local_version,
                   std::string_view own_version);

// Items of the download list named in the summary's `sample`.
inline constexpr std::size_t kSampleSize = 12;

}  // namespace tl::update
