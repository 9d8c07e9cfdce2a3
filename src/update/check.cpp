#include "update/check.hpp"

#include <future>
#include <system_error>
#include <thread>

#include "base/strings.hpp"
#include "base/version.hpp"
#include "update/cache.hpp"
#include "update/manifest_fetch.hpp"
#include "update/overlays.hpp"
#include "update/path_rules.hpp"

namespace tl::update {

namespace {

// `cancel` may be null (a peek cannot be cancelled).
Result<Manifest> effective_manifest(const std::string& url, const std::filesystem::path& cache_dir,
                                    const CheckServices& services,
                                    std::vector<std::string>& warnings,
                                    const std::atomic<bool>* cancel) {
  auto manifest = fetch_manifest(url, services.fetch, services.key_text,
                                 services.signature_retry_pause, cancel);
  if (!manifest) return manifest.take_error();
  warnings = fetch_overlays(*manifest, url, cache_dir, services.fetch);
  // A cancel during the overlays made them fail fast: their warnings say nothing true. The scan
  // that follows ends the check as cancelled.
  if (cancel != nullptr && cancel->load()) warnings.clear();
  return manifest;
}

}  // namespace

Result<Json> run_check(const CheckRequest& request, const CheckServices& services,
                       UpdateState& state, const EventSink& events,
                       const std::atomic<bool>& cancel) {
  std::string url = trim_copy(request.manifest_url);
  if (url.empty()) return key_error("err.noManifestUrl");

  // With pruning the whole game folder is walked: that starts now, beside the manifest download,
  // skipping the folders the settings protect (the planner applies the manifest's rules to what
  // it met). It stops early when the check is cancelled or ends before planning.
  std::atomic<bool> walk_unneeded{false};
  std::future<WalkedFiles> early_walk;
  if (request.settings.prune_unknown) {
    try {
      early_walk =
          std::async(std::launch::async, [root = request.game_dir,
                                          rules = PathRules(request.settings.protect, {}, {}),
                                          &walk_unneeded, &cancel] {
            return walk_and_read(
                root, [&rules](std::string_view folder) { return rules.is_protected(folder); },
                [&] { return walk_unneeded.load() || cancel.load(); });
          });
    } catch (const std::system_error&) {
      // The planner walks the folder itself.
    }
  }
  struct StopWalk {
    std::atomic<bool>& flag;
    ~StopWalk() { flag = true; }
  } stop_walk{walk_unneeded};  // before early_walk waits for the walk to end

  std::vector<std::string> warnings;
  auto fetched = effective_manifest(url, request.cache_dir, services, warnings, &cancel);
  if (!fetched) return fetched.take_error();
  for (const std::string& w : warnings) events.emit("update:warning", Json(w));
  auto manifest = std::make_shared<const Manifest>(std::move(*fetched));
  state.last_manifest.replace(manifest);

  ProgressReporter progress(events, services.clock);
  progress.set_phase("scan");
  progress.start();

  const std::filesystem::path cache_path = cache_file_path(request.cache_dir);
  // With the walk of the game folder beside this thread, the cache loads here before planning,
  // whether the walk is over or not: the planner holds the walk until every item is decided, so
  // loading later would only hold the cache's load-time tables beside the planner's. Without the
  // walk the cache loads on a thread of its own while the planner looks up the listed files.
  // (Loaded here, its allocations come from the main heap, which grows in large steps, where
  // another thread's heap grows a page at a time.)
  Cache cache;
  std::jthread loader;  // joined at the latest when it goes out of scope
  if (early_walk.valid()) {
    cache = load_cache(cache_path, manifest);
  } else {
    try {
      loader = std::jthread(
          [&cache, &cache_path, &manifest] { cache = load_cache(cache_path, manifest); });
    } catch (const std::system_error&) {
      cache = load_cache(cache_path, manifest);
    }
  }
  auto join_loader = [&loader] {
    if (loader.joinable()) loader.join();
  };
  std::function<WalkedFiles()> walk;
  if (early_walk.valid()) walk = [&early_walk] { return early_walk.get(); };
  PlanRequest plan_request{
      manifest, request.game_dir, request.settings, request.mode, kLauncherVersion, {}, join_loader,
      walk};
  Result<UpdatePlan> plan = plan_update(plan_request, cache, progress, cancel);
  join_loader();
  if (!plan) {
    progress.set_phase(cancel.load() ? "cancelled" : "error");
    progress.stop();
    return plan.take_error();
  }
  save_cache(cache, cache_path);
  plan->game_dir = request.game_dir;
  Json summary = plan->summary;
  store_plan(state, std::move(*plan));
  events.emit("update:plan", summary);
  progress.set_phase("idle");
  progress.stop();
  return summary;
}

Result<Json> peek_update(std::string_view manifest_url, const std::filesystem::path& cache_dir,
                         const CheckServices& services) {
  std::string url = trim_copy(manifest_url);
  Json out = Json::object();
  if (url.empty()) {
    out["releaseChanged"] = false;
    out["overlayChanged"] = false;
    out["version"] = "";
    return out;
  }
  std::vector<std::string> warnings;
  auto manifest = effective_manifest(url, cache_dir, services, warnings, nullptr);
  if (!manifest) return manifest.take_error();
  Cache cache = load_cache(cache_file_path(cache_dir));
  out["releaseChanged"] = cache.version != manifest->version;
  out["overlayChanged"] = cache.overlay != manifest->overlay_stamp;
  out["version"] = manifest->version;
  return out;
}

void clear_cache(const std::filesystem::path& cache_dir) {
  clear_cache_file(cache_file_path(cache_dir));
}

void game_folder_changed(UpdateState& state, const std::filesystem::path& cache_dir) {
  forget_plan(state);
  clear_cache(cache_dir);
}

}  // namespace tl::update
