// Signing in and confirming challenges against the fixture account server, with a real account
// store saved in a temporary folder: what is sent, what is stored, what a failure leaves behind.

#include <gtest/gtest.h>

#include "auth_world.hpp"
#include "net/auth_signin.hpp"
#include "net/auth_tokens.hpp"

namespace tl::net {
namespace {

using fixture::AuthAction;
using fixture::ScriptedAnswer;
using test::AuthWorld;
using test::kLogin;
using test::kPassword;

// The blanks around the default login and nick are there to show trimming: " alice " goes out as
// "alice" and " Ann " ends up stored as "Ann". The password is handed on exactly as given, so a
// test can pass one with blanks that must survive.
AccountInput sign_in_input(std::string login = " alice ", std::string password = kPassword) {
  AccountInput in;
  in.login = std::move(login);
  in.nick = " Ann ";
  in.class_name = "mage";
  in.note = "main";
  in.password = std::move(password);
  in.captcha = "captcha-token";
  return in;
}

// How many received bodies hold `text`, and whether all of those came over TLS.
std::pair<std::size_t, bool> sightings(const test::RemoteAccountServer& server,
                                       const std::string& text) {
  std::size_t n = 0;
  // Starts true and is and-ed per hit, so no hit at all gives {0, true}. Callers therefore compare
  // the count together with the flag.
  bool tls = true;
  for (const auto& e : server.received()) {
    if (e.request.body.find(text) == std::string::npos) continue;
    ++n;
    tls = tls && e.request.tls;
  }
  return {n, tls};
}

TEST(SignIn, StoresTheSessionUnderTheServersSpellingAndSendsThePasswordOnce) {
  AuthWorld w;
  w.server.add_account({"Bob", "  spaced password ", {}});
  AuthScope scope = w.scope();
  auto outcome = sign_in(scope, sign_in_input());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->challenge);
  // The outcome names the login as typed, less its blanks, while the stored account below takes
  // the spelling the server knows, "Alice".
  EXPECT_EQ(outcome->login, "alice");
  ASSERT_EQ(outcome->accounts.size(), 1u);
  EXPECT_EQ(outcome->accounts[0]["login"], "Alice");
  EXPECT_EQ(outcome->accounts[0]["nick"], "Ann");
  EXPECT_EQ(outcome->accounts[0]["signedIn"], true);

  AccountStore store = w.store();
  ASSERT_EQ(store.accounts.size(), 1u);
  // The new account is also the selected one, by its id and not by its login.
  EXPECT_EQ(store.selected, std::vector<std::string>{store.accounts[0].id});
  std::string secret = read_secret(store, store.accounts[0].id);
  EXPECT_TRUE(w.server.session_live(secret));
  // Loading the file again gives the same `device` value as the store in memory, so the session
  // was saved and not just kept.
  EXPECT_EQ(load_accounts(w.file, store.protector).accounts[0].device, store.accounts[0].device);

  auto sent = w.server.received(AuthAction::kSignIn);
  ASSERT_EQ(sent.size(), 1u);
  Json body = Json::parse(sent[0].request.body);
  // The keys are gathered in the order of the body, so the comparison fixes their order as well as
  // their names. A key too many, such as the nick or the note, would fail it too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"login", "password", "installId", "deviceName", "captcha"}));
  EXPECT_EQ(body["login"], "alice");
  EXPECT_EQ(body["password"], kPassword);
  EXPECT_EQ(body["installId"], "install-0123456789abcdef");
#ifdef _WIN32
  // Only the ending is compared, because the part before the separator is not fixed by the test.
  EXPECT_TRUE(body["deviceName"].get<std::string>().ends_with(" \xC2\xB7 Windows"));
#else
  EXPECT_TRUE(body["deviceName"].get<std::string>().ends_with(" \xC2\xB7 Linux"));
#endif
  EXPECT_EQ(body["captcha"], "captcha-token");
  EXPECT_EQ(sightings(w.server, kPassword), std::make_pair(std::size_t{1}, true));
  // Neither the request log nor the accounts file may hold more of the password than the one
  // sign-in needs: one body over TLS, nothing on disk.
  EXPECT_EQ(test::read_text(w.file).find(kPassword), std::string::npos);

  // The password goes as typed (not trimmed); no captcha goes as null.
  AccountInput bob = sign_in_input("Bob", "  spaced password ");
  bob.captcha.reset();
  ASSERT_TRUE(sign_in(scope, bob));
  Json second = Json::parse(w.server.received(AuthAction::kSignIn).at(1).request.body);
  EXPECT_EQ(second["password"], "  spaced password ");
  EXPECT_TRUE(second["captcha"].is_null());
  // The second login is added beside the first instead of replacing it.
  EXPECT_EQ(w.store().accounts.size(), 2u);
}

TEST(SignIn, ChallengeThenWrongCodeThenRightCode) {
  AuthWorld w;
  w.server.require_sign_in_challenge(kLogin, "newIp");
  AuthScope scope = w.scope();
  // The snapshot joins the store in memory with the text on disk, so one comparison covers both.
  std::string before = w.snapshot();

  auto outcome = sign_in(scope, sign_in_input());
  ASSERT_TRUE(outcome) << outcome.error();
  // A challenge is a successful result and not an error. Callers have to look at `challenge`
  // before they use `accounts`, which is empty in this case.
  ASSERT_TRUE(outcome->challenge);
  EXPECT_EQ(outcome->challenge->reason, "newIp");
  EXPECT_EQ(outcome->login, "alice");
  EXPECT_TRUE(outcome->accounts.empty());
  EXPECT_EQ(w.snapshot(), before);
  std::string ticket = outcome->challenge->ticket;
  // What waits under the ticket is the input needed to finish the sign-in later. The login is
  // already trimmed here, the nick is not: it becomes "Ann" only when the account is stored.
  auto entry = w.pending.find(ticket);
  ASSERT_TRUE(entry && entry->sign_in);
  EXPECT_EQ(entry->sign_in->login, "alice");
  EXPECT_EQ(entry->sign_in->nick, " Ann ");
  EXPECT_FALSE(entry->sign_in->password) << "the password is never kept";
  EXPECT_FALSE(entry->sign_in->captcha);

  EXPECT_EQ(verify_code(scope, ticket, "000000").error(), "err.auth.badCode");
  EXPECT_EQ(w.snapshot(), before);
  // A second wrong code in a row, so that the ticket has to outlive more than one bad try.
  EXPECT_EQ(verify_code(scope, ticket, "111111").error(), "err.auth.badCode");
  ASSERT_TRUE(w.pending.find(ticket)) << "a wrong code keeps the ticket";

  // The right code finishes the sign-in: the session comes from the answer, the nick and the class
  // from the pending entry, as the code request carries neither.
  auto views = verify_code(scope, ticket, w.server.code());
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 1u);
  EXPECT_EQ((*views)[0]["login"], "Alice");
  EXPECT_EQ((*views)[0]["nick"], "Ann");
  EXPECT_EQ((*views)[0]["class"], "mage");
  EXPECT_EQ((*views)[0]["signedIn"], true);
  EXPECT_TRUE(w.server.session_live(w.secret_of((*views)[0]["id"].get<std::string>())));
  EXPECT_FALSE(w.pending.find(ticket));

  // The used ticket is no longer pending, so verify_code answers by itself. The count is taken
  // first to show that the server is not asked again.
  std::size_t verifies = w.server.count(AuthAction::kVerify);
  EXPECT_EQ(verify_code(scope, ticket, w.server.code()).error(), "err.auth.codeExpired");
  EXPECT_EQ(w.server.count(AuthAction::kVerify), verifies) << "answered without a request";
  // Taken over the whole flow, the password was in the first sign-in body only; none of the code
  // requests repeated it.
  EXPECT_EQ(sightings(w.server, kPassword), std::make_pair(std::size_t{1}, true));
}

TEST(SignIn, AnyRefusalButABadCodeDropsTheTicket) {
  struct Case {
    ScriptedAnswer answer;
    const char* error;
  };
  const Case cases[] = {
      {{400, R"({"error":"code_expired"})"}, "err.auth.codeExpired"},
      {{429, R"({"error":"rate_limited","retryAfter":5})"}, "err.auth.rateLimited|5"},
      {{500, "oops"}, "err.auth.server"},
  };
  AuthWorld w;
  AuthScope scope = w.scope();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Registered again in every round, because the round before has dropped the same ticket.
    register_challenge(w.pending, "ch-x", sign_in_input());
    w.server.script(AuthAction::kVerify, c.answer);
    EXPECT_EQ(verify_code(scope, "ch-x", "1").error(), c.error);
    EXPECT_FALSE(w.pending.find("ch-x"));
    // The error alone would not tell the two calls apart in the first case, where the server says
    // code_expired as well. The unchanged count shows that the second call is answered locally.
    std::size_t sent = w.server.count(AuthAction::kVerify);
    EXPECT_EQ(verify_code(scope, "ch-x", "1").error(), "err.auth.codeExpired");
    EXPECT_EQ(w.server.count(AuthAction::kVerify), sent);
  }
  EXPECT_TRUE(w.store().accounts.empty());
}

TEST(SignIn, VerifiedAnswersThatStoreNothing) {
  AuthWorld w;
  AuthScope scope = w.scope();
  std::string before = w.snapshot();
  // A device token has to be 43 characters long. The last two cases send 42 and 44 and fail; the
  // two cases with a good token store nothing for other reasons: a challenge stands beside it, or
  // no sign-in waits for it.
  const std::string token43(43, 'T');
  struct Case {
    bool with_sign_in;
    std::string body;
    const char* error;  // nullptr: the unchanged views
  };
  const Case cases[] = {
      {true, "{}", nullptr},
      {true, R"({"deviceToken":")" + token43 + R"(","challenge":{"ticket":"t2","reason":"newIp"}})",
       nullptr},
      {false, R"({"deviceToken":")" + token43 + R"("})", nullptr},
      {true, R"({"deviceToken":")" + std::string(42, 'T') + R"("})", "err.auth.server"},
      {true, R"({"deviceToken":")" + std::string(44, 'T') + R"("})", "err.auth.server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Left empty, the entry is a ticket without a sign-in to finish, as a launch challenge
    // registers it.
    std::optional<AccountInput> entry;
    if (c.with_sign_in) entry = sign_in_input();
    register_challenge(w.pending, "ch-y", entry);
    w.server.script(AuthAction::kVerify, ScriptedAnswer{200, c.body});
    auto result = verify_code(scope, "ch-y", "1");
    if (c.error) {
      EXPECT_EQ(result.error(), c.error);
    } else {
      ASSERT_TRUE(result) << result.error();
      // Views of an empty store: this world never gets an account, so success gives an empty list.
      EXPECT_TRUE(result->empty());
    }
    EXPECT_EQ(w.snapshot(), before);
    // The ticket is gone in every case, whether the answer was accepted or refused.
    EXPECT_FALSE(w.pending.find("ch-y"));
  }
}

TEST(SignIn, LaunchChallengeConfirmedKeepsTheSessionAndTheNextLaunchAsksAgain) {
  AuthWorld w;
  std::string secret = w.live_session();
  std::string id = w.add_signed_in(kLogin, secret);
  std::string before = w.snapshot();
  // Set only after the session exists and the snapshot is taken, so that it concerns nothing but
  // the token requests below.
  w.server.require_launch_challenge(kLogin, "newIp");

  auto first = request_game_token(w.client(), w.routes, secret);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->challenge);
  EXPECT_EQ(first->challenge->reason, "newIp");
  // No input goes with the ticket, so confirming it cannot add or change an account.
  register_challenge(w.pending, first->challenge->ticket, std::nullopt);

  AuthScope scope = w.scope();
  auto views = verify_code(scope, first->challenge->ticket, w.server.code());
  ASSERT_TRUE(views) << views.error();
  EXPECT_EQ(w.snapshot(), before);
  EXPECT_EQ(w.secret_of(id), secret);

  // The same secret is used again and now gets a token at once: the server has kept the
  // confirmation with its own records, and nothing had to change on this side.
  auto second = request_game_token(w.client(), w.routes, secret);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->challenge);
  EXPECT_EQ(w.server.consume_game_token(second->token), kLogin);
}

// A key file that became unusable while another account's secret depends on it: the sign-in is
// refused with a clear error instead of being reported done with nothing stored, and the session
// the server just opened is signed out again.
TEST(SignIn, AnUnusableKeyFailsTheSignInAndEndsTheNewSession) {
#ifdef _WIN32
  GTEST_SKIP() << "the secrets' key file and its mode are Linux's (Windows protects them with "
                  "DPAPI)";
#endif
  AuthWorld w;
  // Carol has to be stored first. Protecting her secret makes the key file exist, which the change
  // of its mode below relies on, and makes it a file that may not simply be replaced.
  w.add_signed_in("Carol", std::string(43, 'C'));
  fs::path key = w.dir.path() / "keys" / "secret.key";
  // Only the mode changes, to one that lets other users read the key; the content stays as it was.
  // That is enough for the key to be refused.
  fs::permissions(key, fs::perms(0644));
  std::string before = w.snapshot();
  AuthScope scope = w.scope();
  auto result = sign_in(scope, sign_in_input());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "err.write|" + key.string());
  EXPECT_EQ(w.snapshot(), before);
  EXPECT_EQ(w.server.count(AuthAction::kSignIn), 1u);
  // The server had already opened a session when storing failed, so exactly one sign-out has to
  // follow the one sign-in.
  EXPECT_EQ(w.server.count(AuthAction::kSignOut), 1u);
  EXPECT_TRUE(w.server.sessions().empty()) << "the new session was ended";
  EXPECT_EQ(fs::status(key).permissions(), fs::perms(0644)) << "the key others depend on stays";
}

TEST(SignIn, FailuresLeaveTheStoreAndThePendingMapUnchanged) {
  AuthWorld w;
  // With one account already stored, the snapshot has something that a failing sign-in could
  // damage.
  w.add_signed_in("Carol", std::string(43, 'C'));
  test::RemoteAccountServer plain({.tls = false});
  std::string stranger = test::stranger_ca_pem();
  struct Case {
    const char* name;
    // Changes the world or the input for one case, just before the sign-in. Both are set back at
    // the start of each round.
    std::function<void(AuthWorld&, AccountInput&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"wrong password", [](AuthWorld&, AccountInput& in) { in.password = "nope"; },
       "err.auth.badCredentials"},
      {"200 carrying error",
       [](AuthWorld& w, AccountInput&) {
         // With status 200 the `error` field is not looked at. The answer then holds neither a
         // token nor a challenge, which makes it a server error and not bad credentials.
         w.server.script(AuthAction::kSignIn, {200, R"({"error":"bad_credentials"})"});
       },
       "err.auth.server"},
      {"token of 42",
       [](AuthWorld& w, AccountInput&) {
         w.server.script(AuthAction::kSignIn,
                         {200, R"({"deviceToken":")" + std::string(42, 'x') + "\"}"});
       },
       "err.auth.server"},
      {"token of 44",
       [](AuthWorld& w, AccountInput&) {
         w.server.script(AuthAction::kSignIn,
                         {200, R"({"deviceToken":")" + std::string(44, 'x') + "\"}"});
       },
       "err.auth.server"},
      {"token with a line break",
       [](AuthWorld& w, AccountInput&) {
         // The doubled backslashes put JSON escapes into the body, so the token decodes to 41 + 2
         // = 43 characters. Its length is right and only the line break can get it refused.
         w.server.script(AuthAction::kSignIn,
                         {200, R"({"deviceToken":")" + std::string(41, 'x') + "\\r\\n\"}"});
       },
       "err.auth.server"},
      {"not json",
       [](AuthWorld& w, AccountInput&) {
         w.server.script(AuthAction::kSignIn, {200, "ok"});
       },
       "err.auth.server"},
      {"banned",
       [](AuthWorld& w, AccountInput&) {
         w.server.script(AuthAction::kSignIn, {403, R"({"error":"banned"})"});
       },
       "err.auth.banned"},
      {"captcha missing",
       [](AuthWorld& w, AccountInput& in) {
         w.server.require_captcha("right");
         in.captcha.reset();
       },
       "err.auth.captcha"},
      {"blank login", [](AuthWorld&, AccountInput& in) { in.login = " \t "; }, "err.needLogin"},
      {"http without allowHttpAuth",
       [&](AuthWorld& w, AccountInput&) { w.config.auth_url = plain.base_url(); },
       "err.auth.insecure"},
      {"unparsable address", [](AuthWorld& w, AccountInput&) { w.config.auth_url = "::1 api"; },
       "err.auth.server"},
      {"wrong certificate authority",
       [&](AuthWorld& w, AccountInput&) { w.env = test::trusting(stranger); }, "err.auth.server"},
  };
  // Taken once for all cases, so a change left behind by any round fails that round and those
  // after it.
  std::string before = w.snapshot();
  ServerConfig config = w.config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.config = config;
    w.env = test::trusting(w.server.ca_pem());
    // Undoes the captcha case, whose demand would otherwise refuse the rounds that follow it.
    w.server.require_captcha(std::nullopt);
    AccountInput in = sign_in_input();
    c.arrange(w, in);
    // Built after `arrange`, which may have replaced the address or the trusted roots.
    AuthScope scope = w.scope();
    auto result = sign_in(scope, in);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // "nope" is the password of the first case: an error text must not repeat what was typed.
    EXPECT_EQ(result.error().wire().find("nope"), std::string::npos);
    EXPECT_EQ(w.snapshot(), before);
    EXPECT_EQ(w.pending.size(), 0u);
  }
  EXPECT_EQ(plain.connections(), 0u) << "no packet left for the plain-http server";
}

}  // namespace
}  // namespace tl::net
