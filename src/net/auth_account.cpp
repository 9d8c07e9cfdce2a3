/*
 * Fetches the characters of an account and signs accounts out, both locally and on the server.
 * Each account call copies what it needs out of the guarded store, releases the lock and only then
 * contacts the server, so a slow request does not block other users of the store.
 */
#include "net/auth_account.hpp"

#include "net/auth_request.hpp"

namespace tl::net {

namespace {

// Login and secret are copied under one lock, so they belong together, and the login is still at
// hand for the error text after the request.
struct SecretOf {
  std::string login;
  std::string secret;
};

}  // namespace

Result<std::vector<Role>> account_roles(AuthScope& scope, const std::string& id) {
  SecretOf held = scope.accounts.with([&](const AccountStore& store) {
    const Account* account = find_account(store, id);
    return SecretOf{account ? account->login : std::string(), read_secret(store, id)};
  });
  if (held.secret.empty()) return key_error("err.auth.revoked", held.login);
  auto client = build_auth_client(scope.server, scope.routes, scope.env);
  if (!client) return client.take_error();

  auto reply = auth_request(*client, scope.routes, "roles", Json::object(), held.secret);
  if (reply) {
    // A reply without a role list is a server error, which keeps it distinct from an account with
    // no characters.
    if (!reply->roles) return key_error("err.auth.server");
    return std::move(*reply->roles);
  }
  if (!reply.error().is("err.auth.revoked")) return reply.take_error();
  // The session ended on the server. Only that session is dropped: a sign-in that completed
  // meanwhile keeps its new secret.
  auto saved = scope.accounts.with([&](AccountStore& store) -> Status {
    if (read_secret(store, id) != held.secret) return ok_status();
    (void)take_secret(store, id);
    return save_accounts(store, scope.accounts_file);
  });
  // A failed save is reported in place of the revoked error, though the account is already signed
  // out in memory.
  if (!saved) return saved.take_error();
  return key_error("err.auth.revoked", held.login);
}

Json role_views(const std::vector<Role>& roles) {
  Json out = Json::array();
  for (const Role& role : roles) {
    Json view = Json::object();
    view["id"] = role.id;
    view["name"] = role.name;
    view["class"] = class_name(role.cls);
    view["level"] = role.level;
    out.push_back(std::move(view));
  }
  return out;
}

Result<Json> account_sign_out(AuthScope& scope, const std::string& id) {
  std::string secret;
  auto views = scope.accounts.with([&](AccountStore& store) -> Result<Json> {
    secret = take_secret(store, id);
    if (auto saved = save_accounts(store, scope.accounts_file); !saved) return saved.take_error();
    return account_views(store);
  });
  if (!views) return views;
  // The local sign-out is saved by now, so it stands even if the server cannot be reached; the
  // result of that request is dropped.
  if (!secret.empty()) end_session(scope.server, scope.routes, scope.env, secret);
  return views;
}

void sign_out(const AuthClient& client, RouteState& routes, std::string_view secret) {
  (void)auth_request(client, routes, "signout", Json::object(), secret);
}

void end_session(const ServerConfig& server, RouteState& routes, const ClientEnvironment& env,
                 std::string_view secret) {
  auto client = build_auth_client(server, routes, env);
  if (client) sign_out(*client, routes, secret);
}

}  // namespace tl::net
