// Commands of the game clients: game_settings_read, game_settings_write, game_resolutions,
// vulkan_available, clients_list, stop_clients.

#include "app/command_table.hpp"
#include "game/clients.hpp"
#include "game/game_settings.hpp"
#include "game/vulkan_loader.hpp"

namespace tl::app {

namespace {

// Serves the page's view of the installed game: its settings, resolutions and Vulkan support, and
// the clients now running. The handlers keep nothing between calls; they read the game folder and
// the profiles from the application state each time, so a changed folder counts from the next
// call. Arguments are converted in full before anything is written or stopped, and the game
// functions do the actual work.
Result<Json> game_settings_read_command(AppState& state, const Json&) {
  return game::game_settings_json(game::game_settings_read(state.paths()->game_dir));
}

Result<Json> game_settings_write_command(AppState& state, const Json& args) {
  const Json* arg = json_member(args, "settings");
  if (arg == nullptr) return plain_error("missing field `settings`");
  auto settings = game::game_settings_from_json(*arg);
  if (!settings) return settings.take_error();
  auto written = game::game_settings_write(state.paths()->game_dir, *settings);
  if (!written) return written.take_error();
  // Answers with the settings the write returned, not those sent in, so the page can take over any
  // difference.
  return game::game_settings_json(*written);
}

Result<Json> game_resolutions_command(AppState& state, const Json&) {
  Json out = Json::array();
  for (const auto& [w, h] : game::game_resolutions(state.paths()->game_dir)) {
    // Each pair becomes a two-element array: 1920 by 1080 is sent as [1920,1080].
    out.push_back(Json::array({w, h}));
  }
  return out;
}

Result<Json> vulkan_available_command(AppState& state, const Json&) {
  // The lambda returns the profiles by value, so the check runs on a copy after `with` has ended.
  auto profiles = state.config.with([](const Config& c) { return c.game.profiles; });
  return Json(game::vulkan_available(profiles));
}

Result<Json> clients_list_command(AppState& state, const Json&) {
  auto profiles = state.config.with([](const Config& c) { return c.game.profiles; });
  return game::clients_list(profiles, state.paths()->game_dir, state.clients);
}

Result<Json> stop_clients_command(AppState& state, const Json& args) {
  const Json* arg = json_member(args, "pids");
  if (arg == nullptr) return plain_error("missing field `pids`");
  if (!arg->is_array()) {
    return plain_error("invalid type: " + describe_json(*arg) +
                       ", expected a sequence of unsigned integers for `pids`");
  }
  // The whole list is converted before any client is stopped: [120, "x"] ends in an error with 120
  // untouched.
  std::vector<std::uint32_t> pids;
  for (const Json& item : *arg) {
    auto pid = as_u32(item, "pids");
    if (!pid) return pid.take_error();
    pids.push_back(*pid);
  }
  auto profiles = state.config.with([](const Config& c) { return c.game.profiles; });
  return Json(game::stop_clients(profiles, state.paths()->game_dir, pids));
}

}  // namespace

void add_game_commands(CommandTable& table) {
  table.add("game_settings_read", game_settings_read_command, Access::kReads);
  table.add("game_settings_write", game_settings_write_command);
  table.add("game_resolutions", game_resolutions_command, Access::kReads);
  table.add("vulkan_available", vulkan_available_command, Access::kReads);
  table.add("clients_list", clients_list_command, Access::kReads);
  table.add("stop_clients", stop_clients_command);
}

}  // namespace tl::app
