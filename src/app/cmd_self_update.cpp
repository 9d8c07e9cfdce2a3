// The launcher's self-update command: update_launcher.

#include <cstdio>
#include <cstdlib>

#include "app/command_table.hpp"
#include "net/clients.hpp"
#include "platform/system.hpp"
#include "tasks/self_update.hpp"
#include "tasks/shortcuts.hpp"

namespace tl::app {

namespace fs = std::filesystem;

namespace {

// On success the process ends here with code 0 and the call is never answered; on failure the
// guard is released and the program keeps running.
Result<Json> update_launcher(AppState& state, const Json&) {
  // Held to the end of the call, which keeps out the other commands that take this guard, such as
  // checks, update runs and folder changes.
  auto lease = state.guard.take();
  if (!lease) return lease.take_error();

  // The offer comes from the last manifest kept in memory; nothing is fetched for it here. Without
  // such a manifest, or with one that has no launcher part, the call ends before any download.
  auto manifest = state.update.last_manifest.copy();
  if (!manifest || !manifest->launcher) return key_error("err.noLauncherUpdate");
  const update::LauncherUpdate offer = *manifest->launcher;

  PathsRef paths = state.paths();
  fs::path dir = paths->data_dir / "cache" / "update";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path staged = dir / tasks::kStagedLauncherName;

  Config config = state.config.copy();
  auto client = net::build_http_client(config, state.routes);
  if (!client) return client.take_error();
  auto session = client->client.session();
  {
    update::ProgressReporter progress(state.events);
    progress.set_totals(1, offer.size);
    progress.set_file("launcher");
    progress.set_phase("download");
    progress.start();
    auto downloaded = tasks::download_launcher(offer, staged, session, state.routes,
                                               state.guard.cancel_flag(), progress);
    // Stopped before the result is looked at, so reporting ends on failure as well as on success.
    progress.stop();
    if (!downloaded) return downloaded.take_error();
  }
  // Must precede the swap: a file that does not match the offer is deleted and never placed or
  // started.
  if (!tasks::launcher_checksum_matches(staged, offer.sha256)) {
    fs::remove(staged, ec);
    return key_error("err.launcherChecksum");
  }
  (void)tasks::write_whats_new(paths->data_dir, offer);

  tasks::SwapPlan plan = tasks::plan_swap(state.exe, staged, platform::launcher_file_name());
  if (!plan.old.empty()) {
    // The target exists before any shortcut names it.
    if (auto placed = tasks::place_target(plan); !placed) return placed.take_error();
    tasks::write_shortcuts(config, plan.target, false);
  }
  // Started while this process still runs, so a failure can be answered.
  if (auto started = tasks::start_swap(plan); !started) return started.take_error();

  if (state.window.quit) state.window.quit();
  // _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit
  // flush.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

void add_self_update_commands(CommandTable& table) {
  table.add("update_launcher", update_launcher);
}

}  // namespace tl::app
