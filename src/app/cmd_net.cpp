// Commands of the network layer: connection_route.

#include "app/command_table.hpp"
#include "net/route.hpp"

namespace tl::app {

namespace {

// The route in use as a JSON string: "" for the direct connection. Never probes.
Result<Json> connection_route(AppState& state, const Json&) {
  return Json(net::current_route(state.routes));
}

}  // namespace

void add_net_commands(CommandTable& table) {
  table.add_quick("connection_route", connection_route, Access::kReads);
}

}  // namespace tl::app
