#include "net/auth_signin.hpp"

#include "base/strings.hpp"
#include "net/auth_account.hpp"
#include "net/auth_device_label.hpp"
#include "net/auth_request.hpp"
#include "net/clients.hpp"

namespace tl::net {

namespace {

// The login to store: the server's spelling when it gives a non-empty one, else ours.
std::string login_to_store(const Reply& reply, const std::string& fallback) {
  if (reply.account && !trim(*reply.account).empty()) return *reply.account;
  return fallback;
}

// Stores a completed sign-in and saves, under the store's lock. Returns the views. A session whose
// secret cannot be sealed is not stored; the server is told to end it (after the lock is
// released), since no launcher could ever use or sign out a session it does not keep.
Result<Json> store_session(AuthScope& scope, const AccountInput& input, const std::string& login,
                           const std::string& token) {
  bool not_kept = false;
  auto stored = scope.accounts.with([&](AccountStore& store) -> Result<Json> {
    auto id = upsert_account(store, input, login, token);
    if (!id) {
      not_kept = true;
      return id.take_error();
    }
    if (auto saved = save_accounts(store, scope.accounts_file); !saved) return saved.take_error();
    return account_views(store);
  });
  if (not_kept) end_session(scope.server, scope.routes, scope.env, token);
  return stored;
}

Json current_views(AuthScope& scope) {
  return scope.accounts.with([](const AccountStore& store) { return account_views(store); });
}

}  // namespace

Result<SignInOutcome> sign_in(AuthScope& scope, AccountInput input) {
  input.login = trim_copy(input.login);
  if (input.login.empty()) return key_error("err.needLogin");
  std::string install_id =
      scope.accounts.with([](const AccountStore& store) { return store.install_id; });
  auto client = build_auth_client(scope.server, scope.routes, scope.env);
  if (!client) return client.take_error();

  Json body = Json::object();
  body["login"] = input.login;
  body["password"] = input.password.value_or("");
  body["installId"] = install_id;
  body["deviceName"] = device_label();
  body["captcha"] = input.captcha ? Json(*input.captcha) : Json(nullptr);
  auto reply = auth_request(*client, scope.routes, "signin", body);
  body = Json();
  input.password.reset();
  if (!reply) return reply.take_error();

  if (reply->challenge) {
    register_challenge(scope.pending, reply->challenge->ticket, input);
    return SignInOutcome{current_views(scope), reply->challenge, input.login};
  }
  if (!reply->device_token || !is_device_token(*reply->device_token)) {
    return key_error("err.auth.server");
  }
  auto views =
      store_session(scope, input, login_to_store(*reply, input.login), *reply->device_token);
  if (!views) return views.take_error();
  return SignInOutcome{std::move(*views), std::nullopt, input.login};
}

Result<Json> verify_code(AuthScope& scope, const std::string& ticket, const std::string& code) {
  auto entry = scope.pending.find(ticket);
  if (!entry) return key_error("err.auth.codeExpired");
  auto client = build_auth_client(scope.server, scope.routes, scope.env);
  if (!client) return client.take_error();

  Json body = Json::object();
  body["ticket"] = ticket;
  body["code"] = code;
  auto reply = auth_request(*client, scope.routes, "verify", body);
  if (!reply) {
    if (!reply.error().is("err.auth.badCode")) scope.pending.remove(ticket);
    return reply.take_error();
  }
  scope.pending.remove(ticket);
  if (!entry->sign_in || !reply->device_token || reply->challenge) return current_views(scope);
  if (!is_device_token(*reply->device_token)) return key_error("err.auth.server");
  const AccountInput& input = *entry->sign_in;
  return store_session(scope, input, login_to_store(*reply, input.login), *reply->device_token);
}

}  // namespace tl::net
