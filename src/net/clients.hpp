#pragma once
// Building the clients the rest of the launcher uses. Clients are not cached: each operation
// builds its own, and a client keeps the route overrides in force when it was built.

#include <memory>
#include <string>

#include "base/config.hpp"
#include "base/result.hpp"
#include "net/client_kinds.hpp"
#include "net/http.hpp"
#include "net/route.hpp"

namespace tl::net {

// The signed-in account whose session secret download tickets are requested with. Defined by the
// account protocol; until that exists no client carries one.
struct AccountContext;

struct GeneralClient {
  HttpClient client;
  std::shared_ptr<AccountContext> account;  // absent: no signed-in account to act for
};

// The general client for `config` (a copy the caller took under the configuration's lock): runs
// `select_route`, then builds the client with the route's overrides, the launcher's User-Agent,
// `server.headers`, connect time-out 15 s and max(`update.concurrency`, 1) idle connections.
// Error: "err.httpClient".
Result<GeneralClient> build_http_client(
    const Config& config, RouteState& routes,
    const ClientEnvironment& env = process_client_environment());

struct AuthClient {
  HttpClient client;
  std::string base;  // `server.authUrl` trimmed, without trailing "/"
};

// The authentication client for the account API. Runs `select_route`, then checks the address
// before anything is sent. Errors: "err.auth.server" (the address does not parse),
// "err.auth.insecure" (not https, unless it is http and `allowHttpAuth` is set),
// "err.httpClient".
Result<AuthClient> build_auth_client(const ServerConfig& server, RouteState& routes,
                                     const ClientEnvironment& env = process_client_environment());

}  // namespace tl::net
