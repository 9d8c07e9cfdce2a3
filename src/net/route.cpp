/*
 * Chooses between plain DNS and the configured routes by probing, and records the outcome in the
 * shared route state. A selection turns the server addresses into probe targets, lists the
 * candidates in order of preference and stores the first one whose probes all succeed. Clients
 * being built then copy the stored overrides into their settings. A connection failure clears the
 * decision, so the next selection probes again.
 */
#include "net/route.hpp"

#include <algorithm>
#include <future>
#include <system_error>

#include "base/strings.hpp"
#include "net/ip_address.hpp"

namespace tl::net {

std::vector<HostOverride> route_overrides(const RouteConfig& route) {
  std::vector<HostOverride> out;
  for (const auto& [host, value] : route.hosts) {
    auto address = parse_ip_address(value);
    if (!address) continue;
    out.push_back(HostOverride{ascii_lower(host), address->text});
  }
  return out;
}

std::vector<ProbeTarget> probe_targets(const ServerConfig& server) {
  std::vector<ProbeTarget> out;
  for (const std::string* url : {&server.manifest_url, &server.auth_url, &server.content_url}) {
    auto parts = parse_url(trim(*url));
    if (!parts || parts->scheme != "https" || parts->host.empty()) continue;
    out.push_back(ProbeTarget{parts->host, parts->port.value_or(443)});
  }
  // Sorting must come first, since std::unique drops only adjacent equals. Three addresses on one
  // host with port 443 leave a single target.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<RouteCandidate> route_candidates(const std::vector<RouteConfig>& routes,
                                             std::string_view chosen_id) {
  std::vector<RouteCandidate> out;
  bool chosen_first = false;
  if (!chosen_id.empty()) {
    auto it = std::find_if(routes.begin(), routes.end(),
                           [&](const RouteConfig& r) { return r.id == chosen_id; });
    if (it != routes.end()) {
      out.push_back(RouteCandidate{it->id, route_overrides(*it)});
      chosen_first = true;
    }
  }
  out.push_back(RouteCandidate{});
  // With routes a, b, c and b chosen, the order is b, plain DNS, a, c. A chosen id that is no
  // longer configured gives plain DNS, a, b, c.
  for (const auto& route : routes) {
    if (chosen_first && route.id == chosen_id) continue;
    out.push_back(RouteCandidate{route.id, route_overrides(route)});
  }
  return out;
}

bool probe_host(const ProbeTarget& target, const std::vector<HostOverride>& candidate_overrides,
                const ClientEnvironment& env) {
  HttpClientSettings settings = probe_client_settings(env);
  auto match =
      std::find_if(candidate_overrides.begin(), candidate_overrides.end(),
                   [&](const HostOverride& o) { return iequals_ascii(o.host, target.host); });
  if (match != candidate_overrides.end()) settings.overrides.push_back(*match);
  auto client = HttpClient::build(std::move(settings));
  if (!client) return false;
  HttpRequest request;
  request.method = HttpMethod::kHead;
  request.url = "https://";
  request.url += target.host;
  if (target.port != 443) {
    request.url += ':';
    request.url += std::to_string(target.port);
  }
  request.url += '/';
  return client->fetch(request, 0).ok();
}

namespace {

// Probes every target at the same time; true when all of them answer.
bool reaches_all(const std::vector<ProbeTarget>& targets, const RouteCandidate& candidate,
                 const ClientEnvironment& env) {
  std::vector<std::future<bool>> probes;
  probes.reserve(targets.size());
  bool all = true;
  for (const auto& target : targets) {
    // The probe holds references to the target, candidate and environment, so every started probe
    // must end before this function returns.
    auto probe = [&target, &candidate, &env] {
      return probe_host(target, candidate.overrides, env);
    };
    try {
      probes.push_back(std::async(std::launch::async, probe));
    } catch (const std::system_error&) {
      // The probe stands left of && so that it runs even when an earlier one has failed.
      all = probe() && all;  // no thread to spare: probe this one here
    }
  }
  // Waits for each probe in turn, even after a failure. With no targets the result stays true, so
  // the first candidate is taken unprobed.
  for (auto& probe : probes) all = probe.get() && all;
  return all;
}

}  // namespace

void select_route(const ServerConfig& server, RouteState& state, const ClientEnvironment& env) {
  if (server.routes.empty()) return;
  // Threads that waited here find the decision already made below and return without probing.
  std::lock_guard selection(state.selection);
  RouteRecord now = state.record.copy();
  if (now.decided) return;
  std::vector<ProbeTarget> targets = probe_targets(server);
  for (auto& candidate : route_candidates(server.routes, now.chosen_id)) {
    if (reaches_all(targets, candidate, env)) {
      state.record.replace(RouteRecord{candidate.id, std::move(candidate.overrides), true});
      return;
    }
  }
  // Clears the chosen id as well, so the next selection starts with plain DNS.
  state.record.replace(RouteRecord{});
}

void apply_route(const RouteState& state, HttpClientSettings& settings) {
  std::vector<HostOverride> overrides =
      state.record.with([](const RouteRecord& r) { return r.overrides; });
  settings.overrides.insert(settings.overrides.end(), overrides.begin(), overrides.end());
}

void forget_route(RouteState& state, const HttpError& error) {
  if (!error.is_connection_failure()) return;
  // Only the flag changes: until the next selection, new clients still get the old overrides.
  state.record.with([](RouteRecord& r) { r.decided = false; });
}

std::string current_route(const RouteState& state) {
  return state.record.with([](const RouteRecord& r) { return r.chosen_id; });
}

}  // namespace tl::net
