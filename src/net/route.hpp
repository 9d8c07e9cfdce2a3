#pragma once
// Connection routes: named sets of host overrides (a mirror reached by fixed addresses instead of
// DNS). The process decides by probing which route, or plain DNS, its clients use, keeps that
// decision, and drops it again when a request fails at the connection level.

#include <compare>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.hpp"
#include "base/guarded.hpp"
#include "net/client_kinds.hpp"
#include "net/http.hpp"

namespace tl::net {

struct RouteRecord {
  std::string chosen_id;                // the route in use; "" for plain DNS
  std::vector<HostOverride> overrides;  // the chosen route's overrides; none for plain DNS
  bool decided = false;  // a probe run has chosen; false at start and after forgetting
};

// One per process, created undecided, never stored.
struct RouteState {
  Guarded<RouteRecord> record;  // held only to copy or replace the record
  std::mutex selection;         // serialises `select_route`; held for one whole probe run
};

// A host the probes must reach: the host of an https address of the server settings, with the
// port that address names (443 when it names none).
struct ProbeTarget {
  std::string host;
  std::uint16_t port = 443;
  auto operator<=>(const ProbeTarget&) const = default;
};

struct RouteCandidate {
  std::string id;  // "" for plain DNS
  std::vector<HostOverride> overrides;
};

// The overrides of a route: one per `hosts` entry whose value is an IPv4 or IPv6 address (others
// are skipped), the host name in ASCII lower case.
std::vector<HostOverride> route_overrides(const RouteConfig& route);

// The hosts of `manifestUrl`, `authUrl` and `contentUrl` that are https addresses, sorted (host
// bytes, then port) without duplicates.
std::vector<ProbeTarget> probe_targets(const ServerConfig& server);

// The order in which a selection tries: the route named `chosen_id` (when one is), plain DNS, then
// every other route in list order.
std::vector<RouteCandidate> route_candidates(const std::vector<RouteConfig>& routes,
                                             std::string_view chosen_id);

// HEAD https://host[:port]/ with a probe client carrying only the candidate's override of that
// host (if it has one). True when any response arrives, whatever its status; false when the
// client cannot be built, the connection or TLS handshake fails, or 4 seconds pass.
bool probe_host(const ProbeTarget& target, const std::vector<HostOverride>& candidate_overrides,
                const ClientEnvironment& env);

// Makes sure the route state is decided: with no routes configured it does nothing; otherwise,
// unless decided already, it probes the candidates in order (all targets of one candidate at the
// same time) and takes the first that reaches every target. When none does, the state is left
// undecided with no overrides. Never fails; blocks while another thread selects.
void select_route(const ServerConfig& server, RouteState& state, const ClientEnvironment& env);

// Adds every override of the route state to the settings of a client being built.
void apply_route(const RouteState& state, HttpClientSettings& settings);

// Drops the decision (keeping the chosen id and overrides, tried first next time) when `error` is
// a connection failure or a time-out; any other error leaves the state alone.
void forget_route(RouteState& state, const HttpError& error);

// The chosen route id: "" for plain DNS, before the first selection and after a selection in
// which every candidate failed. Never probes.
std::string current_route(const RouteState& state);

}  // namespace tl::net
