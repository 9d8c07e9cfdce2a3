// Commands of the update check: check_updates, peek_update, cancel_update, clear_cache.

#include "app/command_table.hpp"
#include "base/strings.hpp"
#include "net/clients.hpp"
#include "update/check.hpp"
#include "update/fetch_http.hpp"
#include "update/signature.hpp"

namespace tl::app {

namespace {

// Looks for game updates, cancels that work and empties the hash cache. A full check takes the
// task guard, gets its fetcher and key text from services_for, and passes them to run_check with
// the shared update state and the event sink. The guard's cancel flag goes to both the fetcher and
// run_check, so a cancel reaches a download as well as the work around it. A peek takes neither
// guard nor flag and may overlap a running check.
std::filesystem::path cache_dir(const AppState& state) {
  return state.paths()->data_dir / "cache";
}

// `cancel`: the flag that ends the fetches (none for a peek, which nothing cancels).
Result<update::CheckServices> services_for(AppState& state, const Config& config,
                                           const std::atomic<bool>* cancel) {
  auto client = net::build_http_client(config, state.routes);
  if (!client) return client.take_error();
  update::CheckServices services;
  services.fetch = update::http_fetch_text(client->client, state.routes, cancel);
  services.key_text = update::manifest_key_text();
  return services;
}

Result<Json> check_updates(AppState& state, const Json& args) {
  auto mode_text = json_string(args, "mode");
  if (!mode_text) return mode_text.take_error();
  // Parsed before the guard is taken, so an unknown mode is reported as such even while another
  // task runs.
  auto mode = update::parse_check_mode(*mode_text);
  if (!mode) {
    return plain_error("unknown variant `" + *mode_text +
                       "`, expected one of `quick`, `normal`, `full`");
  }
  auto lease = state.guard.take();
  if (!lease) return lease.take_error();

  Config config = state.config.copy();
  // Trimmed for this test only; a URL of blanks counts as missing, and any other is passed on as
  // stored.
  if (trim(config.server.manifest_url).empty()) return key_error("err.noManifestUrl");
  auto services = services_for(state, config, &state.guard.cancel_flag());
  if (!services) return services.take_error();
  PathsRef paths = state.paths();
  update::CheckRequest request;
  request.manifest_url = config.server.manifest_url;
  request.game_dir = paths->game_dir;
  request.cache_dir = paths->data_dir / "cache";
  request.settings = update::plan_settings(config.update);
  request.mode = *mode;
  return update::run_check(request, *services, state.update, state.events,
                           state.guard.cancel_flag());
}

Result<Json> peek_update(AppState& state, const Json&) {
  Config config = state.config.copy();
  update::CheckServices services;
  // Unlike a check, a peek without a manifest URL is no error here: update::peek_update is still
  // called, with default services and the cache folder.
  if (!trim(config.server.manifest_url).empty()) {
    auto built = services_for(state, config, nullptr);
    if (!built) return built.take_error();
    services = std::move(*built);
  }
  return update::peek_update(config.server.manifest_url, cache_dir(state), services);
}

// Sets the flag without taking the guard, which the running task holds. start_update and the
// launcher download watch the same flag, so this ends them too, and the answer does not wait for
// it.
Result<Json> cancel_update(AppState& state, const Json&) {
  state.guard.request_cancel();
  return Json(nullptr);
}

// Under the task guard: a check or run in progress would write its cache back over the cleared one.
Result<Json> clear_cache(AppState& state, const Json&) {
  auto lease = state.guard.take();
  if (!lease) return lease.take_error();
  update::clear_cache(cache_dir(state));
  return Json(nullptr);
}

}  // namespace

void add_update_commands(CommandTable& table) {
  table.add("check_updates", check_updates);
  table.add("peek_update", peek_update);
  table.add_quick("cancel_update", cancel_update);
  table.add("clear_cache", clear_cache);
}

}  // namespace tl::app
