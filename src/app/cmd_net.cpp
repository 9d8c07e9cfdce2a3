// Commands of the network layer: connection_route.

#include "app/command_table.hpp"
#include "net/route.hpp"

namespace tl::app {

void add_net_commands(CommandTable& table) {
  // The route in use as a JSON string: "" for the direct connection. Never probes.
  table.add_quick(
      "connection_route",
      [](AppState& state, const Json&) -> Result<Json> {
        return Json(net::current_route(state.routes));
      },
      Access::kReads);
}

}  // namespace tl::app
