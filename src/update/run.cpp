/*
 * Carries out a stored update plan on the game folder. start_update() takes the plan, checks that
 * it can run and hands it to a Run, which downloads, then deletes, then records the new version.
 * Deletions and records come only after the downloads ended without an error or a cancel. The hash
 * cache is saved before the transfers, after them and after the deletions, so that an interrupted
 * run leaves a usable state on disk.
 */
#include "update/run.hpp"

#include <chrono>
#include <semaphore>

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "base/saturating.hpp"
#include "base/strings.hpp"
#include "net/auth_tokens.hpp"
#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "update/cache.hpp"
#include "update/run_tasks.hpp"
#include "update/safe_path.hpp"
#include "update/throttle.hpp"
#include "update/version_record.hpp"

namespace tl::update {

namespace {

namespace fs = std::filesystem;

Json run_result(std::uint64_t updated, std::uint64_t deleted, std::uint64_t bytes,
                const std::string& version, std::uint64_t elapsed_ms) {
  Json out = Json::object();
  out["updated"] = updated;
  out["deleted"] = deleted;
  out["bytes"] = bytes;
  out["version"] = version;
  out["elapsedMs"] = elapsed_ms;
  return out;
}

std::uint64_t transfer_total(const std::vector<DownloadItem>& items) {
  std::uint64_t total = 0;
  // A sum that wrapped round would look small and pass the free-space check in start_update().
  for (const DownloadItem& item : items) total = add_saturating(total, item.download_size);
  return total;
}

// Deletes the plan's obsolete files, one after another; failures are skipped. The plan holds
// canonical paths and the names a walk of the folder found, which may hold ":" or "\": each is
// deleted as exactly that file (reading "\" as a separator would name another file).
std::uint64_t apply_deletions(const std::vector<std::string>& deletes,
                              const platform::GameFolder& folder, Cache& cache,
                              ProgressReporter& progress) {
  SafeJoin join(folder.root());
  std::uint64_t deleted = 0;
  for (const std::string& path : deletes) {
    // A path that fails either test is left on disk, is not counted and keeps its cache entry.
    if (!is_found_game_path(path) || !join.allows(path)) continue;
    progress.set_file(path);
    // The branch runs when no error came back, so the cache forgets a file only once its removal
    // succeeded.
    if (!folder.remove_file(path)) {
      crash_point("run-delete");
      ++deleted;
      cache_remove(cache, path);
    }
  }
  return deleted;
}

// The part of a run after the checks that need no transfer: from the progress reporter on.
class Run {
 public:
  // Keeps references to `request`, `services` and `cancel`, which must outlive the object. The
  // clock for elapsedMs starts here, so the checks and the building of the client in
  // start_update() are not part of it.
  Run(const RunRequest& request, const RunServices& services, const EventSink& events,
      std::atomic<bool>& cancel, UpdatePlan plan, std::uint64_t bytes)
      : req_(request),
        services_(services),
        cancel_(cancel),
        plan_(std::move(plan)),
        bytes_(bytes),
        progress_(events, services.clock),
        started_(std::chrono::steady_clock::now()) {}

  // Good for one call, since it moves the result out of a plan the object owns and ends its
  // reporter. Each return first stops the reporter, through fail() or directly, so the listener
  // gets a closing phase.
  Result<Json> execute(net::GeneralClient client, const EventSink& events) {
    // The totals come before the phase change, which sends an event at once: that first event
    // already shows the real amounts.
    progress_.set_totals(plan_.downloads.size(), bytes_);
    progress_.set_phase("download");
    progress_.start();

    std::error_code ignored;  // opening the folder tells whether it is there
    fs::create_directories(req_.game_dir, ignored);
    auto opened = platform::GameFolder::open(req_.game_dir);
    if (!opened) return fail(plain_error(error_text(opened.error())));
    platform::GameFolder folder = std::move(*opened);
    std::string norm;
    // A folder name that does not normalise is skipped, and a folder that cannot be made does not
    // end the run here.
    for (const std::string& dir : plan_.manifest->dirs) {
      if (normalize_game_path(dir, norm)) (void)folder.make_folders(norm);
    }

    Throttle throttle(req_.speed_limit);
    // The same number sets the permits and the worker threads. With 0 permits a task waiting for
    // one would never go on.
    std::uint64_t permits = req_.concurrency == 0 ? 1 : req_.concurrency;
    std::counting_semaphore<> semaphore(static_cast<std::ptrdiff_t>(permits));

    const fs::path cache_path = cache_file_path(req_.data_dir / "cache");
    Guarded<Cache> cache(load_cache(cache_path, plan_.manifest));
    cache.with([&](Cache& c) {
      // The entries of files about to be replaced are dropped and the cache saved before the first
      // transfer. If the process dies midway, the saved cache then holds no old hashes for files
      // that may have changed.
      for (const DownloadItem& item : plan_.downloads) cache_remove(c, *item.entry);
      save_cache(c, cache_path);
    });
    // The outcome of the ticket request below is ignored, so a failure there does not end the run.
    net::AccountContext* account = client.account.get();
    (void)net::fetch_download_ticket(account, std::nullopt);

    // The context points at locals of this function. That holds because run_download_tasks() joins
    // its threads before it returns.
    DownloadContext context;
    context.folder = &folder;
    context.permits = &semaphore;
    context.throttle = &throttle;
    context.account = account;
    context.ticket_scope = TicketScope(*plan_.manifest);
    context.cache = &cache;
    context.progress = &progress_;
    context.cancel = &cancel_;
    context.routes = services_.routes;
    context.timings = services_.timings;
    TasksResult tasks = run_download_tasks(plan_.downloads, context, client.client,
                                           static_cast<std::size_t>(permits));
    // Every task has ended: the cache has one owner again.
    Cache settled = cache.with([](Cache& c) { return std::move(c); });
    // Saved before the outcome is examined, so that what the tasks recorded is kept even when the
    // run failed or was cancelled.
    save_cache(settled, cache_path);
    // The error has to be tested before the flag: run_download_tasks() sets `cancel` itself when
    // an item fails, and in the other order that failure would be reported as a cancel. The phase
    // is named for the same reason, as fail() would otherwise pick "cancelled".
    if (tasks.error) return fail(plain_error(std::move(*tasks.error)), "error");
    if (cancel_.load()) return fail(key_error("err.cancelled"), "cancelled");

    // From here on the run completes: a cancel no longer has any effect.
    progress_.set_phase("apply");
    std::uint64_t deleted = apply_deletions(plan_.deletes, folder, settled, progress_);
    // An overlay-only run dropped the other downloads and the deletions, so it may record the
    // overlay stamp but not claim the manifest's version, here or in the version record.
    if (!req_.overlay_only) cache_set_version(settled, plan_.manifest->version);
    cache_set_overlay(settled, plan_.manifest->overlay_stamp);
    save_cache(settled, cache_path);
    if (!req_.overlay_only) {
      Json record = version_record(*plan_.manifest, tasks.installed, unix_now());
      if (auto written = write_version_record(req_.data_dir, record); !written) {
        return fail(written.take_error(), "error");
      }
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    Json result = run_result(tasks.installed, deleted, bytes_, plan_.manifest->version,
                             static_cast<std::uint64_t>(elapsed.count()));
    progress_.set_phase("done");
    // Joins the ticker, so no progress event can follow "update:done".
    progress_.stop();
    events.emit("update:done", result);
    return result;
  }

 private:
  // Closes the progress events and hands the error back for the caller to return. Without a phase,
  // the cancel flag chooses it.
  Error fail(Error error, std::string_view phase = {}) {
    if (phase.empty()) phase = cancel_.load() ? "cancelled" : "error";
    progress_.set_phase(phase);
    progress_.stop();
    return error;
  }

  const RunRequest& req_;
  const RunServices& services_;
  std::atomic<bool>& cancel_;
  UpdatePlan plan_;
  std::uint64_t bytes_;
  ProgressReporter progress_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

Result<Json> start_update(const RunRequest& request, const RunServices& services,
                          UpdateState& state, const EventSink& events, std::atomic<bool>& cancel) {
  std::optional<UpdatePlan> taken = take_plan(state);
  // A plan lists what to download and delete in one folder: in any other it would delete the
  // wrong files. The game folder changed since the check, so the check must be made again.
  if (!taken || !same_path(taken->game_dir, request.game_dir)) return key_error("err.checkFirst");
  UpdatePlan plan = std::move(*taken);
  if (request.overlay_only) {
    std::erase_if(plan.downloads, [](const DownloadItem& item) { return !item.entry->overlay; });
    plan.deletes.clear();
  }
  // Summed after the overlay filter, so the space check and the progress totals cover just what
  // this run fetches.
  std::uint64_t bytes = transfer_total(plan.downloads);
  if (plan.downloads.empty() && plan.deletes.empty()) {
    return run_result(0, 0, 0, plan.manifest->version, 0);
  }
  if (services.refuse_running_clients) {
    if (auto refused = services.refuse_running_clients(); !refused) return refused.take_error();
  }
  auto free = services.free_space ? services.free_space(request.game_dir)
                                  : platform::free_space(request.game_dir);
  // An unknown amount of free space does not stop the run, and exactly enough passes.
  if (free && *free < bytes) {
    return key_error("err.noSpace", human_size(bytes), human_size(*free));
  }
  if (!services.build_client) return plain_error("no HTTP client");
  auto client = services.build_client();
  if (!client) return client.take_error();
  Run run(request, services, events, cancel, std::move(plan), bytes);
  return run.execute(std::move(*client), events);
}

}  // namespace tl::update
