// Commands of the installation dialog and the shortcuts: pick_game_dir, probe_game_dir,
// set_game_dir, finish_install, make_shortcuts.

#include "app/command_table.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "net/account_store.hpp"
#include "tasks/install.hpp"
#include "update/check.hpp"

namespace tl::app {

namespace {

Result<Json> pick_game_dir(AppState& state, const Json&) {
  // Without a window there is no dialog: the answer is that of a cancelled one.
  if (!state.window.pick_folder) return Json(nullptr);
  auto chosen = state.window.pick_folder();
  if (!chosen) return Json(nullptr);
  return Json(*chosen);
}

Result<Json> probe_game_dir(AppState& state, const Json& args) {
  auto path = json_string(args, "path");
  if (!path) return path.take_error();
  auto protect = state.config.copy().update.protect;
  auto probe = tasks::probe_game_dir(*path, protect, state.exe.filename().string());
  if (!probe) return probe.take_error();
  return tasks::probe_json(*probe);
}

// Under the task guard: a check or update run of the current folder must not store or carry
// out its plan after the folder changed.
Result<Json> set_game_dir(AppState& state, const Json& args) {
  auto dir = json_string(args, "dir");
  if (!dir) return dir.take_error();
  auto lease = state.guard.take();
  if (!lease) return lease.take_error();
  auto change =
      tasks::set_game_dir(*dir, state.config, *state.paths(), state.exe.filename().string());
  if (!change) return change.take_error();
  state.set_paths(std::move(change->paths));
  // The hash cache and the last check describe the previous folder.
  update::game_folder_changed(state.update, state.paths()->data_dir / "cache");
  return Json(change->stored);
}

// Under the task guard: the data folder changes, and a check or run in progress writes its cache
// there.
Result<Json> finish_install(AppState& state, const Json& args) {
  auto start_menu = json_bool(args, "startMenu");
  if (!start_menu) return start_menu.take_error();
  auto lease = state.guard.take();
  if (!lease) return lease.take_error();
  PathsRef paths = state.paths();
  auto finish = tasks::finish_install(state.exe, *paths, state.config.copy(), *start_menu);
  if (!same_path(finish.paths.data_dir, paths->data_dir)) {
    // The new data folder's settings and accounts are the ones to go on with: those just carried
    // there, or the game's own from an earlier installation. What is in memory now belongs to the
    // old folder and must never be saved over them.
    Config config = load_config(finish.paths.data_dir);
    if (std::string stored = trim_copy(config.game.dir);
        stored.empty() || !same_path(stored, finish.paths.game_dir)) {
      config.game.dir = path_text(finish.paths.game_dir);
      (void)save_config(finish.paths.data_dir, config);
    }
    state.config.replace(std::move(config));
    state.accounts.replace(net::load_accounts(net::accounts_path(finish.paths.data_dir)));
  }
  state.set_paths(finish.paths);
  return tasks::finish_json(finish);
}

Result<Json> make_shortcuts(AppState& state, const Json&) {
  return Json(tasks::make_shortcuts(state.exe, state.paths()->game_dir, state.config.copy()));
}

}  // namespace

void add_install_commands(CommandTable& table) {
  table.add("pick_game_dir", pick_game_dir, Access::kReads);
  table.add("probe_game_dir", probe_game_dir, Access::kReads);
  table.add("set_game_dir", set_game_dir);
  table.add("finish_install", finish_install);
  table.add("make_shortcuts", make_shortcuts);
}

}  // namespace tl::app
