// The update run command: start_update (cancel_update is with the check commands).

#include "app/command_table.hpp"
#include "game/clients.hpp"
#include "net/clients.hpp"
#include "update/run.hpp"

namespace tl::app {

namespace {

// Starts the update run under the task guard, with folders and limits taken from one copy of the
// configuration and paths. The run gets its outside needs as callbacks: one refuses to go on while
// clients run, the other builds an HTTP client with the accounts and download ticket.
Result<Json> start_update(AppState& state, const Json& args) {
  bool overlay_only = false;
  // Absent and null both mean false; any other value that is not a boolean is an error.
  if (const Json* arg = json_member(args, "overlayOnly"); arg != nullptr && !arg->is_null()) {
    auto value = as_bool(*arg, "overlayOnly");
    if (!value) return value.take_error();
    overlay_only = *value;
  }
  auto lease = state.guard.take();
  if (!lease) return lease.take_error();

  Config config = state.config.copy();
  PathsRef paths = state.paths();
  update::RunRequest request;
  request.game_dir = paths->game_dir;
  request.data_dir = paths->data_dir;
  request.overlay_only = overlay_only;
  request.concurrency = config.update.concurrency;
  request.speed_limit = config.update.speed_limit;

  update::RunServices services;
  services.refuse_running_clients = [profiles = config.game.profiles, folder = paths->game_dir] {
    return game::refuse_while_clients_run(profiles, folder);
  };
  // Captures the local `config` by reference, so this callback must not outlive the call.
  services.build_client = [&state, &config] {
    return net::build_http_client(config, state.routes, state.accounts, state.auth.download_ticket);
  };
  services.routes = &state.routes;
  return update::start_update(request, services, state.update, state.events,
                              state.guard.cancel_flag());
}

}  // namespace

void add_update_run_commands(CommandTable& table) {
  table.add("start_update", start_update);
}

}  // namespace tl::app
