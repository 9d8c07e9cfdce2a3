// Signing in through the real launcher (--stdio) against the fixture account server over TLS:
// the launcher reads the server's address from TARVEL_DEV_SERVER_CONFIG and trusts only the test
// CA named by TARVEL_DEV_CA_FILE.

#include <gtest/gtest.h>

#include "base/config.hpp"
#include "support/launcher_process.hpp"
#include "support/remote_account_server.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

using fixture::AuthAction;

// Two tests sign in to a fixture server that runs beside the launcher process, then check both
// sides: what the launcher answers and stores, and which requests the server received. One goes
// through a challenge, a wrong and a right code, the roles and a sign-out; the other deletes an
// account that is still signed in. Each ends the session with finish before expect_password_kept,
// because only finish adds the events and error output to the text being searched.
constexpr const char* kSignInPassword = "Tr0ub4dor&3-only-once";

// The constructor registers the account and writes the server address and CA file, so it must be
// complete before a StdioSession is started with the sandbox's environment.
struct AuthLauncher {
  Sandbox box;
  RemoteAccountServer server;
  fs::path exe = box.install_launcher(box.root() / "Game" / "launcher");
  fs::path accounts = box.root() / "Game" / "launcher" / "data" / "accounts.json";
  std::string seen;  // everything the launcher printed: answers, events, standard error

  AuthLauncher() {
    server.add_account({"Alice", kSignInPassword, {{11, "Ann", 6, 52}}});
    ServerConfig config;
    // The added slash makes the launcher work with an address that ends in one.
    config.auth_url = server.base_url() + "/";
    write_text(box.root() / "server.json", server_config_to_json(config).dump());
    server.write_ca(box.root() / "ca.pem");
    box.extra["TARVEL_DEV_SERVER_CONFIG"] = (box.root() / "server.json").string();
    box.extra["TARVEL_DEV_CA_FILE"] = (box.root() / "ca.pem").string();
  }

  Answer call(StdioSession& s, const std::string& cmd, const Json& args) {
    Answer a = s.call(cmd, args);
    // Errors are recorded as well as results, since a secret could slip out in either.
    seen += (a.is_ok() ? a.ok->dump() : a.err) + "\n";
    return a;
  }
  void finish(StdioSession& s) {
    EXPECT_EQ(s.finish(), 0);
    for (const auto& [name, payload] : s.events()) seen += name + payload.dump() + "\n";
    seen += s.stderr_text();
  }

  // The password went out exactly once, over TLS, and never came back out of the launcher.
  void expect_password_kept() const {
    std::size_t sent = 0;
    // Requests without the password are skipped. The count must be one even after a challenge,
    // because the code is sent with the ticket and the password is not needed again.
    for (const auto& e : server.received()) {
      if (e.request.body.find(kSignInPassword) == std::string::npos) continue;
      ++sent;
      EXPECT_TRUE(e.request.tls);
      EXPECT_EQ(e.action, AuthAction::kSignIn);
    }
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(seen.find(kSignInPassword), std::string::npos);
    EXPECT_EQ(read_text(accounts).find(kSignInPassword), std::string::npos);
    for (const auto& [token, login] : server.sessions()) {
      EXPECT_EQ(seen.find(token), std::string::npos) << "a session secret was printed";
    }
  }
};

Json sign_in_args(const std::string& login) {
  // An empty id asks for a new account instead of an edit of a stored one.
  Json account = {{"id", ""},
                  {"login", login},
                  {"nick", ""},
                  {"class", ""},
                  {"note", ""},
                  {"profile", ""},
                  {"password", kSignInPassword},
                  {"captcha", nullptr}};
  return {{"account", account}};
}

TEST(AuthStdio, SignInChallengeWrongCodeRightCodeRolesSignOut) {
  AuthLauncher l;
  l.server.require_sign_in_challenge("Alice", "newDevice");
  StdioSession s(l.exe, l.box.env(), l.box.root());
  ASSERT_TRUE(l.call(s, "bootstrap", Json::object()).is_ok());

  // The blanks are trimmed, so the challenge names "alice"; once the code is accepted, the account
  // takes the server's spelling, "Alice".
  Answer challenged = l.call(s, "account_save", sign_in_args(" alice "));
  ASSERT_TRUE(challenged.is_ok()) << challenged.err;
  // Nothing is added to the list while the challenge is open.
  EXPECT_TRUE((*challenged.ok)["accounts"].empty());
  const Json& challenge = (*challenged.ok)["challenge"];
  EXPECT_EQ(challenge["reason"], "newDevice");
  EXPECT_EQ(challenge["login"], "alice");
  std::string ticket = challenge["ticket"];

  // A wrong code does not use up the ticket: the next call succeeds with the same one.
  Answer wrong = l.call(s, "account_verify", {{"ticket", ticket}, {"code", "000000"}});
  EXPECT_EQ(wrong.err, "err.auth.badCode");
  Answer right = l.call(s, "account_verify", {{"ticket", ticket}, {"code", l.server.code()}});
  ASSERT_TRUE(right.is_ok()) << right.err;
  ASSERT_EQ(right.ok->size(), 1u);
  EXPECT_EQ((*right.ok)[0]["login"], "Alice");
  EXPECT_EQ((*right.ok)[0]["signedIn"], true);
  std::string id = (*right.ok)[0]["id"];
  Json disk = Json::parse(read_text(l.accounts));
  EXPECT_TRUE(disk["accounts"][0]["device"].get<std::string>().starts_with("dpapi:"));
  // The new account is selected without a separate command.
  EXPECT_EQ(disk["selected"], Json::array({id}));
  ASSERT_EQ(l.server.sessions().size(), 1u);

  Answer roles = l.call(s, "account_roles", {{"id", id}});
  ASSERT_TRUE(roles.is_ok()) << roles.err;
  // The role registered with 6 and 52 comes back as class "archer" and level 52.
  EXPECT_EQ(roles.ok->dump(), R"([{"id":11,"name":"Ann","class":"archer","level":52}])");

  Answer out = l.call(s, "account_sign_out", {{"id", id}});
  ASSERT_TRUE(out.is_ok()) << out.err;
  EXPECT_EQ((*out.ok)[0]["signedIn"], false);
  EXPECT_EQ(l.server.count(AuthAction::kSignOut), 1u);
  EXPECT_TRUE(l.server.sessions().empty()) << "the server's session ended";
  // After the sign-out the launcher refuses by itself: the server's count of role requests stays
  // at the one made before.
  EXPECT_EQ(l.call(s, "account_roles", {{"id", id}}).err, "err.auth.revoked|Alice");
  EXPECT_EQ(l.server.count(AuthAction::kRoles), 1u);

  // The ticket was used up by the successful code, so it now counts as expired.
  EXPECT_EQ(l.call(s, "account_verify", {{"ticket", ticket}, {"code", "1"}}).err,
            "err.auth.codeExpired");
  l.finish(s);
  // Signing out keeps the account but removes its device field from the file.
  EXPECT_FALSE(Json::parse(read_text(l.accounts))["accounts"][0].contains("device"));
  l.expect_password_kept();
}

TEST(AuthStdio, DeletingASignedInAccountSendsExactlyOneSignOut) {
  AuthLauncher l;
  StdioSession s(l.exe, l.box.env(), l.box.root());
  Answer signed_in = l.call(s, "account_save", sign_in_args("Alice"));
  ASSERT_TRUE(signed_in.is_ok()) << signed_in.err;
  EXPECT_TRUE((*signed_in.ok)["challenge"].is_null());
  std::string id = (*signed_in.ok)["accounts"][0]["id"];
  ASSERT_EQ(l.server.sessions().size(), 1u);
  // The sessions are keyed by their secret. It is copied now because the deletion ends the session
  // and empties the map.
  std::string secret = l.server.sessions().begin()->first;

  Answer deleted = l.call(s, "account_delete", {{"id", id}});
  ASSERT_TRUE(deleted.is_ok()) << deleted.err;
  EXPECT_TRUE(deleted.ok->empty());
  auto sign_outs = l.server.received(AuthAction::kSignOut);
  ASSERT_EQ(sign_outs.size(), 1u);
  // The sign-out must carry this session's own secret, so the launcher has to use the stored one
  // before it is lost with the account.
  EXPECT_EQ(sign_outs[0].request.header("Authorization"), "Bearer " + secret);
  EXPECT_TRUE(l.server.sessions().empty());

  // The account is gone, so the call succeeds without another request to the server.
  ASSERT_TRUE(l.call(s, "account_delete", {{"id", id}}).is_ok());
  EXPECT_EQ(l.server.count(AuthAction::kSignOut), 1u) << "nothing to end the second time";
  l.finish(s);
  l.expect_password_kept();
}

}  // namespace
}  // namespace tl::test
