// The account server run by the fixture host (a separate process reached over loopback), driven
// through the same interface as the in-process one: what the Windows tests rely on, checked on
// Linux against the same process.

#include <gtest/gtest.h>

#include "net/auth_request.hpp"
#include "net/clients.hpp"
#include "net_test_env.hpp"
#include "support/fixture_host.hpp"
#include "support/remote_account_server.hpp"

namespace tl::net {
namespace {

using fixture::AuthAction;
using fixture::ScriptedAnswer;
using test::RemoteAccountServer;

// Gives each test its own account server inside the fixture host, plus the client settings that
// point at it. The server is reached only through its base URL and its control interface, so the
// tests hold no pointer into the server's state.
class AccountServerInHost : public ::testing::Test {
 protected:
  std::unique_ptr<RemoteAccountServer> server;
  ServerConfig config;
  RouteState routes;

  void SetUp() override {
    std::string why_not;
    if (test::fixture_host(why_not) == nullptr) {
      // The skip returns from SetUp, leaving server null; gtest then does not run the test body,
      // which would dereference it.
      GTEST_SKIP() << "the fixture host is not available: " << why_not;
    }
    server = std::make_unique<RemoteAccountServer>(
        RemoteAccountServer::Options{.place = RemoteAccountServer::Place::kHost});
    // The address is known only once the server is running, so it has to be copied after the
    // server is made.
    config.auth_url = server->base_url();
  }
  // Builds a client per request from the current config, so a test may change auth_url between
  // calls. The client trusts the CA of this server only. A failure to build it comes back the same
  // way as a failed request; an empty bearer means no session.
  Result<Reply> ask(const std::string& action, const Json& body, std::string_view bearer = {}) {
    auto client = build_auth_client(config, routes, test::trusting(server->ca_pem()));
    if (!client) return client.error();
    return auth_request(*client, routes, action, body, bearer);
  }
  Result<Reply> sign_in(const std::string& login, const std::string& password) {
    Json body = Json::object();
    body["login"] = login;
    body["password"] = password;
    body["installId"] = "install";
    body["deviceName"] = "test";
    // The captcha member is sent as null, which is what a server that requires one refuses in the
    // next test.
    body["captcha"] = nullptr;
    return ask("signin", body);
  }
};

TEST_F(AccountServerInHost, AccountsSessionsChallengesAndTokensOverTls) {
  // The password holds a two-byte UTF-8 letter, to show that text beyond ASCII survives the
  // control channel and the sign-in request alike.
  server->add_account({"Alice", "pw \xc3\xa9", {{11, "Ann", 6, 52}}});
  auto signed_in = sign_in("alice", "pw \xc3\xa9");
  ASSERT_TRUE(signed_in && signed_in->device_token) << (signed_in ? "" : signed_in.error().wire());
  std::string secret = *signed_in->device_token;
  // The login was typed in lower case; the answer carries the spelling the account was added with.
  EXPECT_EQ(signed_in->account, "Alice");
  EXPECT_EQ(server->sessions(), (std::map<std::string, std::string>{{secret, "Alice"}}));
  EXPECT_TRUE(server->session_live(secret));

  auto roles = ask("roles", Json::object(), secret);
  ASSERT_TRUE(roles && roles->roles) << (roles ? "" : roles.error().wire());
  ASSERT_EQ(roles->roles->size(), 1u);
  EXPECT_EQ((*roles->roles)[0].name, "Ann");

  auto token = ask("game-token", Json::object(), secret);
  ASSERT_TRUE(token && token->token);
  EXPECT_EQ(server->consume_game_token(*token->token), "Alice");
  EXPECT_EQ(server->consume_game_token(*token->token), std::nullopt) << "one-time";
  auto pass = ask("download", Json::object(), secret);
  ASSERT_TRUE(pass && pass->pass);
  EXPECT_TRUE(server->issued_ticket(*pass->pass));
  EXPECT_FALSE(server->issued_ticket("dt=other"));

  // From here a game-token request is answered with a challenge instead of a token, and the code
  // set on the next line is the one that settles it.
  server->require_launch_challenge("Alice", "newIp");
  server->set_code("1357");
  EXPECT_EQ(server->code(), "1357");
  auto challenged = ask("game-token", Json::object(), secret);
  ASSERT_TRUE(challenged && challenged->challenge);
  EXPECT_EQ(challenged->challenge->reason, "newIp");
  Json verify = {{"ticket", challenged->challenge->ticket}, {"code", "1357"}};
  // No bearer is passed: the ticket in the body is what ties the code to the challenge.
  EXPECT_TRUE(ask("verify", verify));

  // What the server received, in order, with the action, the body and the transport.
  auto received = server->received();
  // The six are signin, roles, game-token, download, the challenged game-token and verify. The
  // control calls in between, such as set_code, are not counted.
  ASSERT_EQ(received.size(), 6u);
  EXPECT_EQ(received[0].action, AuthAction::kSignIn);
  EXPECT_NE(received[0].request.body.find("pw \xc3\xa9"), std::string::npos);
  EXPECT_TRUE(received[0].request.tls);
  EXPECT_EQ(received[1].request.header("Authorization"), "Bearer " + secret);
  EXPECT_EQ(server->count(AuthAction::kGameToken), 2u);
  EXPECT_EQ(server->received(AuthAction::kVerify).size(), 1u);
  server->clear_received();
  EXPECT_TRUE(server->received().empty());

  // The upper-case login still matches Alice, and her session is gone at once, so the old secret
  // is refused below.
  server->revoke_sessions("ALICE");
  EXPECT_TRUE(server->sessions().empty());
  EXPECT_EQ(ask("roles", Json::object(), secret).error(), "err.auth.revoked");
}

TEST_F(AccountServerInHost, ScriptsFaultsAnswersAndStop) {
  server->add_account({"Bob", "pw", {}});
  server->require_captcha("right");
  EXPECT_EQ(sign_in("Bob", "pw").error(), "err.auth.captcha");
  // Without a value the requirement is lifted, so that later sign-ins depend only on scripts and
  // faults.
  server->require_captcha(std::nullopt);

  // Scripted answers go out in order, their bodies byte for byte.
  server->script(AuthAction::kSignIn, ScriptedAnswer{403, R"({"error":"banned"})"});
  // The length is given because the body contains a zero byte, at which a plain literal would end.
  // The bytes are not JSON, so the client reports err.auth.server despite the status 200.
  server->script(AuthAction::kSignIn, ScriptedAnswer{200, std::string("\xff\x00", 2)});
  EXPECT_EQ(sign_in("Bob", "pw").error(), "err.auth.banned");
  EXPECT_EQ(sign_in("Bob", "pw").error(), "err.auth.server");
  // Both scripted answers are used up, so this sign-in gets the server's normal behaviour.
  EXPECT_TRUE(sign_in("Bob", "pw"));
  server->script(AuthAction::kSignIn, ScriptedAnswer{503, R"({"error":"busy"})"});
  server->clear_scripts();
  EXPECT_TRUE(sign_in("Bob", "pw"));

  fixture::Fault refused;
  refused.status = 429;
  refused.times = 1;
  server->set_fault(AuthAction::kSignIn, refused);
  EXPECT_FALSE(sign_in("Bob", "pw"));
  EXPECT_TRUE(sign_in("Bob", "pw")) << "the fault applied once";

  // A fixed answer for a path bypasses the session check, which is why a bearer that was never
  // issued gets an empty role list.
  server->answer("/api/launcher/roles", fixture::Response::json(200, R"({"roles":[]})"));
  auto roles = ask("roles", Json::object(), "no session needed now");
  ASSERT_TRUE(roles && roles->roles);
  EXPECT_TRUE(roles->roles->empty());

  // A certificate from another authority is refused; a stopped server refuses connections.
  auto client = build_auth_client(config, routes, test::trusting(test::stranger_ca_pem()));
  // Building the client succeeds with any readable authority; the mismatch shows only when the
  // request connects.
  ASSERT_TRUE(client);
  EXPECT_EQ(auth_request(*client, routes, "roles", Json::object(), "s").error(), "err.auth.server");
  // Taken before the stop, so the equality at the end shows that the last sign-in never connected.
  // The count stays readable after the server has stopped.
  std::uint64_t before = server->connections();
  EXPECT_GT(before, 0u);
  server->stop();
  EXPECT_FALSE(sign_in("Bob", "pw"));
  EXPECT_EQ(server->connections(), before);
}

TEST_F(AccountServerInHost, PlainServerAndItsOwnAddress) {
  RemoteAccountServer plain({.tls = false, .place = RemoteAccountServer::Place::kHost});
  EXPECT_TRUE(plain.base_url().starts_with("http://127.0.0.1:")) << plain.base_url();
  EXPECT_TRUE(server->base_url().starts_with("https://127.0.0.1:")) << server->base_url();
  // Both servers live in the same host at the same time, each on its own port.
  EXPECT_NE(plain.port(), server->port());
  config.auth_url = plain.base_url();
  // Bob was never added here, so the error cannot come from checking the login. With no connection
  // counted below, the plain address was refused before the password could be sent.
  EXPECT_EQ(sign_in("Bob", "pw").error(), "err.auth.insecure");
  EXPECT_EQ(plain.connections(), 0u);
}

}  // namespace
}  // namespace tl::net
