// The game launch command: launch_game.

#include <chrono>
#include <thread>

#include "app/command_table.hpp"
#include "game/clients.hpp"
#include "game/launch.hpp"
#include "game/launch_finish.hpp"
#include "game/launch_manifest.hpp"
#include "game/token_socket.hpp"
#include "net/clients.hpp"
#include "update/fetch_http.hpp"
#include "update/signature.hpp"

namespace tl::app {

namespace {

// After "close": every 5 seconds, while the window stays hidden, looks whether a client still
// runs; when none does, shows the window again. Ends when the window is gone or shown again.
// Holds copies only, so it never touches the application state.
void watch_hidden_window(const WindowHooks& window, std::vector<Profile> profiles,
                         fs::path game_dir) {
  std::thread([show = window.show, shown = window.shown, profiles = std::move(profiles),
               game_dir = std::move(game_dir)] {
    while (true) {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      std::optional<bool> visible = shown ? shown() : std::nullopt;
      if (!visible || *visible) return;
      if (game::detect_clients(profiles, game_dir).empty()) {
        if (show) show();
        return;
      }
    }
  }).detach();
}

// `ui.afterLaunch` once a client started and no code is asked for. The headless shells have no
// window hooks: nothing happens there.
void after_launch(AppState& state, const Config& config, const fs::path& game_dir,
                  const game::LaunchOutcome& outcome) {
  if (outcome.challenge || outcome.started.empty()) return;
  const std::string& mode = config.ui.after_launch;
  if (mode == "minimize") {
    if (state.window.minimize) state.window.minimize();
  } else if (mode == "close" && state.window.hide) {
    state.window.hide();
    watch_hidden_window(state.window, config.game.profiles, game_dir);
  }
}

Result<Json> launch_game(AppState& state, const Json& args) {
  const Json* arg = json_member(args, "request");
  if (arg == nullptr) return plain_error("missing field `request`");
  auto request = game::launch_request_from_json(*arg);
  if (!request) return request.take_error();

  Config config = state.config.copy();
  auto client = net::build_http_client(config, state.routes);
  if (!client) return client.take_error();
  auto manifest = game::launch_manifest(state.update, config.server.manifest_url,
                                        update::http_fetch_text(client->client, state.routes),
                                        update::manifest_key_text());
  if (!manifest) return manifest.take_error();
  net::AccountStore before = state.accounts.copy();
  PathsRef paths = state.paths();

  game::LaunchContext context;
  context.game_dir = paths->game_dir;
  context.data_dir = paths->data_dir;
  context.settings = game::launch_settings(config);
  context.manifest = std::move(*manifest);
  context.accounts = before;
  context.server = config.server;
  context.routes = &state.routes;
  context.client_env = net::process_client_environment();
  if (!state.token_socket.empty()) {
    context.client_vars.emplace_back(game::kTokenSocketVariable, state.token_socket.string());
  }
  context.registry = &state.clients;

  auto outcome = game::run_launch(*request, std::move(context));
  if (!outcome) return outcome.take_error();
  // The clients run already: a failed save must not hide that from the page.
  (void)game::finish_launch(
      *outcome, before, {state.accounts, net::accounts_path(paths->data_dir), state.auth.pending});
  after_launch(state, config, paths->game_dir, *outcome);
  return game::launch_result_json(*outcome);
}

}  // namespace

void add_launch_commands(CommandTable& table) {
  table.add("launch_game", launch_game);
}

}  // namespace tl::app
