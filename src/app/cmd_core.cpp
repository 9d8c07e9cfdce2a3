// Commands of start-up, the window and the configuration: bootstrap, ui_ready,
// window_minimize, window_close, save_config, reset_config.

#include "app/command_table.hpp"
#include "base/files.hpp"
#include "base/remembered_folder.hpp"
#include "base/resources.hpp"
#include "base/strings.hpp"
#include "base/version.hpp"
#include "game/clients.hpp"
#include "platform/known_folders.hpp"
#include "update/cache.hpp"

namespace tl::app {

namespace fs = std::filesystem;

namespace {

// The game version recorded in the hash cache; null when none is known.
Json local_version(const fs::path& data_dir) {
  update::Cache cache = update::load_cache(update::cache_file_path(data_dir / "cache"));
  if (cache.version.empty()) return nullptr;
  return cache.version;
}

// data/whatsnew.json is read and deleted; its notes are shown only by the version they describe.
Json take_whats_new(const fs::path& data_dir) {
  fs::path file = data_dir / "data" / "whatsnew.json";
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // present and is removed below.
  if (!fs::exists(fs::symlink_status(file, ec))) return nullptr;
  auto text = read_file(file);
  // Removed before the text is even checked: an unreadable or malformed file is not met again at
  // the next start. A failed removal is ignored.
  fs::remove(file, ec);
  if (!text) return nullptr;
  auto json = parse_json(*text);
  if (!json || !json->is_object()) return nullptr;
  const Json* version = json_member(*json, "version");
  const Json* notes = json_member(*json, "notes");
  if (version == nullptr || notes == nullptr || !version->is_string() || !notes->is_string()) {
    return nullptr;
  }
  // The match is exact. Notes for 1.3.0 found while 1.2.0 is still running are dropped, and by now
  // their file is deleted.
  if (version->get<std::string>() != kLauncherVersion) return nullptr;
  return Json{{"version", *version}, {"notes", *notes}};
}

// Proposes a folder for the installation. The current game folder stays the answer when a client
// was found there, when the paths were not detected, or when the configured folder name is blank.
// Otherwise the trimmed name is appended to the install root of the program's folder: root R and
// name " Game " give R/Game.
std::string install_suggestion(const AppPaths& paths, bool game_found, const Config& config) {
  if (game_found || !paths.detected) return path_text(paths.game_dir);
  std::string name = trim_copy(config.game.folder_name);
  if (name.empty()) return path_text(paths.game_dir);
  return path_text(platform::install_root_for(paths.exe_dir) / name);
}

// Gathers the start-up state into one answer. Paths and configuration are taken once at the top,
// so the fields built from them agree even if another command replaces either meanwhile. The call
// is not repeatable in full: reading the release notes deletes them.
Result<Json> bootstrap(AppState& state, const Json&) {
  PathsRef paths = state.paths();
  Config config = state.config.copy();
  bool game_found = is_client_folder(paths->game_dir);
  // Remembered only when a client is really there, so a folder without one never replaces an
  // earlier good entry.
  if (game_found) remember_game_dir(paths->game_dir);

  // First line is the mark, second the site. The size checks cover a text with fewer lines: one
  // line alone gives a mark and an empty site, and a blank first line falls back to the product
  // name.
  auto brand = split(brand_text(), '\n');
  std::string mark = brand.size() > 0 ? trim_copy(brand[0]) : std::string();
  std::string site = brand.size() > 1 ? trim_copy(brand[1]) : std::string();
  if (mark.empty()) mark = kProductName;

  Json result;
  result["config"] = Json(config_to_json(config, true));
  result["paths"] = paths_json(*paths);
  // Views and selection are read inside one `with` call, so both come from the same state of the
  // store.
  state.accounts.with([&](const net::AccountStore& store) {
    result["accounts"] = net::account_views(store);
    Json selected = Json::array();
    for (const auto& id : store.selected) selected.push_back(id);
    result["selected"] = std::move(selected);
  });
  result["launcherVersion"] = kLauncherVersion;
  result["localVersion"] = local_version(paths->data_dir);
  result["gameFound"] = game_found;
  result["installSuggestion"] = install_suggestion(*paths, game_found, config);
  result["clientsRunning"] = game::detect_clients(config.game.profiles, paths->game_dir).size();
  result["whatsNew"] = take_whats_new(paths->data_dir);
  result["brandMark"] = mark;
  result["brandSite"] = site;
  return result;
}

// A hook may be unset, and calling an empty std::function throws; the command then does nothing
// and still answers null.
Result<Json> window_action(const std::function<void()>& action) {
  if (action) action();
  return Json(nullptr);
}

Result<Json> save_config_command(AppState& state, const Json& args) {
  const Json* arg = json_member(args, "config");
  if (arg == nullptr) return plain_error("missing field `config`");
  auto incoming = config_from_json(*arg);
  if (!incoming) return incoming.take_error();
  // The merge starts from the configuration in memory, since the page's copy need not be the whole
  // of it.
  Config merged = state.config.with(
      [&](const Config& current) { return merge_saved_config(current, *incoming); });
  // Disk first, memory second: if the save fails, the running configuration stays as it was.
  if (auto st = save_config(state.paths()->data_dir, merged); !st) return st.take_error();
  state.config.replace(std::move(merged));
  return Json(nullptr);
}

Result<Json> reset_config_command(AppState& state, const Json&) {
  Config fresh = default_config();
  if (auto st = save_config(state.paths()->data_dir, fresh); !st) return st.take_error();
  // Copied rather than moved, because `fresh` is still needed for the answer.
  state.config.replace(fresh);
  return Json(config_to_json(fresh, true));
}

}  // namespace

void add_core_commands(CommandTable& table) {
  table.add("bootstrap", bootstrap);
  table.add_quick("ui_ready",
                  [](AppState& s, const Json&) { return window_action(s.window.show); });
  const auto minimize = [](AppState& s, const Json&) { return window_action(s.window.minimize); };
  table.add_quick("window_minimize", minimize, Access::kReads);
  table.add_quick("window_close",
                  [](AppState& s, const Json&) { return window_action(s.window.close); });
  table.add("save_config", save_config_command);
  table.add("reset_config", reset_config_command);
}

}  // namespace tl::app
