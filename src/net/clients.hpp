#pragma once
// Building the clients the rest of the launcher uses. Clients are not cached: each operation
// builds its own, and a client keeps the route overrides in force when it was built.

#include <memory>
#include <string>

#include "base/config.hpp"
#include "base/guarded.hpp"
#include "base/result.hpp"
#include "net/account_store.hpp"
#include "net/auth_context.hpp"
#include "net/client_kinds.hpp"
#include "net/http.hpp"
#include "net/route.hpp"

namespace tl::net {

struct GeneralClient {
  HttpClient client;
  std::shared_ptr<AccountContext> account;  // absent: no signed-in account to act for
};

// The general client for `config` (a copy the caller took under the configuration's lock): runs
// `select_route`, then builds the client with the route's overrides, the launcher's User-Agent,
// `server.headers`, connect time-out 15 s and max(`update.concurrency`, 1) idle connections.
// This form has no account context. Error: "err.httpClient".
Result<GeneralClient> build_http_client(
    const Config& config, RouteState& routes,
    const ClientEnvironment& env = process_client_environment());

// The same, with the account context chosen from `accounts` (see context_account_id; its secret
// read with read_secret under the store's lock, which is not held while the client is built).
// No context when no account qualifies or its secret reads as empty. The context shares `ticket`
// (the process's download ticket) and refers to `routes`.
Result<GeneralClient> build_http_client(
    const Config& config, RouteState& routes, const Guarded<AccountStore>& accounts,
    std::shared_ptr<DownloadTicketSlot> ticket,
    const ClientEnvironment& env = process_client_environment());

// The account a general client acts for: the first id of `selected` whose account has a stored
// secret, else the first account in list order with one; "" when no account has one.
std::string context_account_id(const AccountStore& store);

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
