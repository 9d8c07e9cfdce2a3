// Commands of the installation dialog and the shortcuts: pick_game_dir, probe_game_dir,
// set_game_dir, finish_install, make_shortcuts.

#include "app/command_table.hpp"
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

Result<Json> set_game_dir(AppState& state, const Json& args) {
  auto dir = json_string(args, "dir");
  if (!dir) return dir.take_error();
  auto change =
      tasks::set_game_dir(*dir, state.config, *state.paths(), state.exe.filename().string());
  if (!change) return change.take_error();
  state.set_paths(std::move(change->paths));
  // The hash cache and the last check describe the previous folder.
  update::game_folder_changed(state.update, state.paths()->data_dir / "cache");
  return Json(change->stored);
}

Result<Json> finish_install(AppState& state, const Json& args) {
  auto start_menu = json_bool(args, "startMenu");
  if (!start_menu) return start_menu.take_error();
  PathsRef paths = state.paths();
  auto finish = tasks::finish_install(state.exe, *paths, state.config.copy(), *start_menu);
  state.set_paths(finish.paths);
  return tasks::finish_json(finish);
}

Result<Json> make_shortcuts(AppState& state, const Json&) {
  return Json(tasks::make_shortcuts(state.exe, state.paths()->game_dir, state.config.copy()));
}

}  // namespace

void add_install_commands(CommandTable& table) {
  table.add("pick_game_dir", pick_game_dir);
  table.add("probe_game_dir", probe_game_dir);
  table.add("set_game_dir", set_game_dir);
  table.add("finish_install", finish_install);
  table.add("make_shortcuts", make_shortcuts);
}

}  // namespace tl::app
