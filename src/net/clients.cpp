/*
 * Builds ready-to-use clients: a route is selected first, then the settings are made, the route is
 * applied to them and the client is created. The general client can also carry an account context,
 * which fetch_download_ticket needs to obtain a ticket.
 */
#include "net/clients.hpp"

#include "base/strings.hpp"

namespace tl::net {

Result<GeneralClient> build_http_client(const Config& config, RouteState& routes,
                                        const ClientEnvironment& env) {
  select_route(config.server, routes, env);
  HttpClientSettings settings =
      general_client_settings(config.server, config.update.concurrency, env);
  apply_route(routes, settings);
  auto client = HttpClient::build(std::move(settings));
  if (!client) return key_error("err.httpClient");
  return GeneralClient{std::move(*client), nullptr};
}

// Selected accounts come first, in their selection order; unknown or signed-out ones are skipped.
// If B (signed out) and C (signed in) are selected, C wins even when a signed-in A stands first in
// the store. Without a match the first signed-in account is taken, else "".
std::string context_account_id(const AccountStore& store) {
  for (const std::string& id : store.selected) {
    const Account* account = find_account(store, id);
    if (account != nullptr && account->signed_in()) return account->id;
  }
  for (const Account& account : store.accounts) {
    if (account.signed_in()) return account.id;
  }
  return "";
}

Result<GeneralClient> build_http_client(const Config& config, RouteState& routes,
                                        const Guarded<AccountStore>& accounts,
                                        std::shared_ptr<DownloadTicketSlot> ticket,
                                        const ClientEnvironment& env) {
  auto built = build_http_client(config, routes, env);
  if (!built) return built;
  auto context = std::make_shared<AccountContext>();
  accounts.with([&](const AccountStore& store) {
    context->account_id = context_account_id(store);
    if (!context->account_id.empty()) context->secret = read_secret(store, context->account_id);
  });
  // No signed-in account, or a secret that reads as empty, is not an error: the client is returned
  // without a context.
  if (context->secret.empty()) return built;
  context->server = config.server;
  // Only the address is kept, so `routes` must outlive the client and each copy of its context.
  context->routes = &routes;
  context->env = env;
  // Without a shared slot the context gets its own, which keeps the pointer non-null.
  context->ticket = ticket ? std::move(ticket) : std::make_shared<DownloadTicketSlot>();
  built->account = std::move(context);
  return built;
}

Result<AuthClient> build_auth_client(const ServerConfig& server, RouteState& routes,
                                     const ClientEnvironment& env) {
  select_route(server, routes, env);
  // Trailing slashes go because auth_request adds its own "/": a path "/api//" becomes "/api", and
  // then "/api/signin".
  std::string base = trim_copy(server.auth_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto url = parse_url(base);
  if (!url) return key_error("err.auth.server");
  bool https_only;
  if (url->scheme == "https") {
    // Plain http needs `allow_http_auth`. With that flag set, even an https address gives a client
    // that is not limited to https.
    https_only = !server.allow_http_auth;
  } else if (url->scheme == "http" && server.allow_http_auth) {
    https_only = false;
  } else {
    return key_error("err.auth.insecure");
  }
  HttpClientSettings settings = auth_client_settings(https_only, env);
  apply_route(routes, settings);
  auto client = HttpClient::build(std::move(settings));
  if (!client) return key_error("err.httpClient");
  return AuthClient{std::move(*client), std::move(base)};
}

}  // namespace tl::net
