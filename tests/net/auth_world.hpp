#pragma once
// What the account protocol tests share: the fixture account server over TLS with a test CA, an
// account store saved in a temporary folder, the route state and the pending sign-ins, wired into
// an AuthScope as the account commands wire them.

#include <string>

#include "net/account_store.hpp"
#include "net/auth_request.hpp"
#include "net/auth_scope.hpp"
#include "net/clients.hpp"
#include "net/pending_signins.hpp"
#include "net_test_env.hpp"
#include "support/remote_account_server.hpp"
#include "support/sandbox.hpp"

namespace tl::test {

inline constexpr const char* kLogin = "Alice";
inline constexpr const char* kPassword = "correct horse battery staple";

struct AuthWorld {
  RemoteAccountServer server;
  TempDir dir;
  net::RouteState routes;
  Guarded<net::AccountStore> accounts;
  net::PendingSignIns pending;
  fs::path file = dir.path() / "data" / "accounts.json";
  ServerConfig config;
  net::ClientEnvironment env = trusting(server.ca_pem());

  AuthWorld() {
    net::AccountStore store;
    store.install_id = "install-0123456789abcdef";
    store.protector = net::SecretProtector(dir.path() / "keys" / "secret.key");
    accounts.replace(std::move(store));
    save();
    config.auth_url = server.base_url();
    server.add_account({kLogin, kPassword, {{11, "Ann", 1, 40}, {12, "Bob", 8, 3}}});
  }

  net::AuthScope scope() { return net::AuthScope{config, routes, accounts, file, pending, env}; }
  net::AuthClient client() {
    auto built = net::build_auth_client(config, routes, env);
    EXPECT_TRUE(built) << built.error();
    return *built;
  }
  void save() {
    accounts.with([&](const net::AccountStore& s) { ASSERT_TRUE(net::save_accounts(s, file)); });
  }
  // The store in memory and on disk, to show that a failure changed nothing.
  std::string snapshot() const {
    return accounts.with([](const net::AccountStore& s) { return net::accounts_file_text(s); }) +
           "\n--- disk ---\n" + read_text(file);
  }
  net::AccountStore store() const { return accounts.copy(); }
  // Adds a signed-in account with `secret` and saves.
  std::string add_signed_in(const std::string& login, const std::string& secret) {
    std::string id;
    accounts.with([&](net::AccountStore& s) {
      id = net::upsert_account(s, net::AccountInput{}, login, secret).value();
    });
    save();
    return id;
  }
  std::string secret_of(const std::string& id) const {
    return accounts.with([&](const net::AccountStore& s) { return net::read_secret(s, id); });
  }
  // A live session of the fixture server for kLogin, made directly over the wire.
  std::string live_session() {
    Json body = Json::object();
    body["login"] = kLogin;
    body["password"] = kPassword;
    body["installId"] = "install";
    body["deviceName"] = "test";
    body["captcha"] = nullptr;
    auto reply = net::auth_request(client(), routes, "signin", body);
    EXPECT_TRUE(reply && reply->device_token) << (reply ? "no token" : reply.error().wire());
    server.clear_received();
    return reply && reply->device_token ? *reply->device_token : std::string();
  }
};

}  // namespace tl::test
