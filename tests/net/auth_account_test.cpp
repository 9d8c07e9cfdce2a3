// Requests for a signed-in account against the fixture account server: characters, sign-out,
// game tokens, download tickets with their shared slot, and the account context of the general
// client.

#include <gtest/gtest.h>

#include <thread>

#include "auth_world.hpp"
#include "net/auth_account.hpp"
#include "net/auth_tokens.hpp"

namespace tl::net {
namespace {

using fixture::AuthAction;
using fixture::ScriptedAnswer;
using std::chrono::milliseconds;
using test::AuthWorld;
using test::kLogin;

// A ready-made world with one account already signed in for kLogin. The server holds a live
// session for the secret, and the local store holds an account with the same secret, so a test can
// compare what was sent, what was stored and what the server still honours.
struct SignedIn : AuthWorld {
  std::string secret = live_session();
  // Members initialise in declaration order, so secret has to stay above id: the account is stored
  // with the session string made on the line before.
  std::string id = add_signed_in(kLogin, secret);
};

TEST(AccountRoles, ServersOrderWithClassNames) {
  SignedIn w;
  AuthScope scope = w.scope();
  auto roles = account_roles(scope, w.id);
  ASSERT_TRUE(roles) << roles.error();
  // Bob's empty class shows that a role whose class has no name is still listed, not dropped.
  EXPECT_EQ(dump_json(role_views(*roles)), R"([{"id":11,"name":"Ann","class":"mage","level":40},)"
                                           R"({"id":12,"name":"Bob","class":"","level":3}])");
  auto sent = w.server.received(AuthAction::kRoles);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request.header("Authorization"), "Bearer " + w.secret);

  // A 200 answer without a roles member counts as a server error, not as an empty list. The check
  // after it matters as much: such an error must leave the stored secret alone, since only a
  // revoked session signs the account out.
  w.server.script(AuthAction::kRoles, ScriptedAnswer{200, "{}"});
  EXPECT_EQ(account_roles(scope, w.id).error(), "err.auth.server");
  EXPECT_EQ(w.secret_of(w.id), w.secret);
}

// Three ways to have no secret to send: none stored, one stored that cannot be read, and an id
// that is not in the store. The login follows the bar in the error, so the unknown id leaves that
// part empty.
TEST(AccountRoles, WithoutAUsableSecretFailAtOnce) {
  SignedIn w;
  std::string signed_out = w.add_signed_in("Dave", "");
  std::string unreadable = w.add_signed_in("Erin", "");
  w.accounts.with([&](AccountStore& s) { find_account(s, unreadable)->device = "dpapi:AAAAAAAA"; });
  AuthScope scope = w.scope();
  EXPECT_EQ(account_roles(scope, signed_out).error(), "err.auth.revoked|Dave");
  EXPECT_EQ(account_roles(scope, unreadable).error(), "err.auth.revoked|Erin");
  EXPECT_EQ(account_roles(scope, "no-such-id").error(), "err.auth.revoked|");
  // No request at all reached the server, so the three refusals were decided locally.
  EXPECT_EQ(w.server.received().size(), 0u);
}

TEST(AccountRoles, RevokedSessionSignsTheAccountOutAndSaves) {
  SignedIn w;
  w.server.revoke_sessions(kLogin);
  AuthScope scope = w.scope();
  // This call does reach the server, and the refusal it gets back is what clears the secret in
  // memory and in the file.
  EXPECT_EQ(account_roles(scope, w.id).error(), "err.auth.revoked|Alice");
  EXPECT_EQ(w.secret_of(w.id), "");
  // The key is left out of the saved file altogether, not written as an empty string.
  EXPECT_EQ(Json::parse(test::read_text(w.file))["accounts"][0].count("device"), 0u);
  EXPECT_EQ(account_roles(scope, w.id).error(), "err.auth.revoked|Alice");
  // The second call above found no secret and failed before sending, so the count stays at one.
  EXPECT_EQ(w.server.count(AuthAction::kRoles), 1u);
}

TEST(AccountSignOut, TakesTheSecretSavesThenTellsTheServerOnce) {
  SignedIn w;
  AuthScope scope = w.scope();
  // The result is the refreshed account list, ready for display, which is why the signed-out entry
  // can be checked in it directly.
  auto views = account_sign_out(scope, w.id);
  ASSERT_TRUE(views) << views.error();
  EXPECT_EQ((*views)[0]["signedIn"], false);
  EXPECT_EQ((*views)[0]["login"], "Alice") << "the account stays in the list";
  EXPECT_EQ(Json::parse(test::read_text(w.file))["accounts"][0].count("device"), 0u);
  auto sent = w.server.received(AuthAction::kSignOut);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request.header("Authorization"), "Bearer " + w.secret);
  // The secret travels in the header alone; the body is an empty object.
  EXPECT_EQ(sent[0].request.body, "{}");
  EXPECT_FALSE(w.server.session_live(w.secret));

  // The account has no secret left, so this succeeds locally and sends nothing.
  ASSERT_TRUE(account_sign_out(scope, w.id));
  EXPECT_EQ(w.server.count(AuthAction::kSignOut), 1u) << "nothing to end the second time";
}

// Signing out must work locally whatever the server does. The first half has the server answer
// with 500, the second never gets as far as a request; both must report success and leave no
// secret behind.
TEST(AccountSignOut, ServerFailuresAreIgnored) {
  SignedIn w;
  w.server.script(AuthAction::kSignOut, ScriptedAnswer{500, "down"});
  AuthScope scope = w.scope();
  ASSERT_TRUE(account_sign_out(scope, w.id));
  EXPECT_EQ(w.secret_of(w.id), "");

  std::string other = w.add_signed_in("Frank", std::string(43, 'F'));
  w.config.auth_url = "http://127.0.0.1:1/api";  // refused before anything is sent
  // The scope is taken after the address changes, so that this sign-out is aimed at the
  // unreachable server.
  AuthScope unreachable = w.scope();
  auto views = account_sign_out(unreachable, other);
  ASSERT_TRUE(views) << views.error();
  EXPECT_EQ(w.secret_of(other), "");
}

TEST(GameToken, OnlyTwentyLettersAndDigits) {
  SignedIn w;
  auto token = request_game_token(w.client(), w.routes, w.secret);
  ASSERT_TRUE(token) << token.error();
  EXPECT_FALSE(token->challenge);
  // The fixture hands back the login a token was issued for and forgets the token, so the same
  // call on the next line finds nothing.
  EXPECT_EQ(w.server.consume_game_token(token->token), kLogin);
  EXPECT_FALSE(w.server.consume_game_token(token->token)) << "one-time";

  struct Case {
    ScriptedAnswer answer;
    const char* error;
  };
  // The first token has the right length of 20 but ends in a hyphen, and the second is all letters
  // and digits but only 19 long, so each breaks exactly one rule. The revoked error carries no
  // login here because the call is given a bare secret, not an account.
  const Case cases[] = {
      {{200, R"({"token":"abcDEF0123456789wxy-"})"}, "err.auth.server"},
      {{200, R"({"token":"abcDEF0123456789wxy"})"}, "err.auth.server"},
      {{200, R"({})"}, "err.auth.server"},
      {{401, R"({"error":"revoked"})"}, "err.auth.revoked"},
  };
  for (const Case& c : cases) {
    w.server.script(AuthAction::kGameToken, c.answer);
    EXPECT_EQ(request_game_token(w.client(), w.routes, w.secret).error(), c.error) << c.answer.body;
  }
  // A challenge is looked at first, even beside a token.
  w.server.script(
      AuthAction::kGameToken,
      {200, R"({"token":"abcDEF0123456789wxyz","challenge":{"ticket":"c","reason":"newDevice"}})"});
  auto challenged = request_game_token(w.client(), w.routes, w.secret);
  ASSERT_TRUE(challenged);
  EXPECT_EQ(challenged->challenge, (Challenge{"c", "newDevice"}));
}

// Adds the download ticket slot. The slot belongs to the world, not to a context, so contexts
// built one after another share the same ticket.
struct Ticketed : SignedIn {
  std::shared_ptr<DownloadTicketSlot> slot = std::make_shared<DownloadTicketSlot>();
  // Builds a new client on each call, so the account is chosen afresh from the current store. The
  // returned pointer keeps the context alive after the client goes out of scope. Null with no
  // failed expectation means the client was built but no account could be used.
  std::shared_ptr<AccountContext> context() {
    Config general;
    general.server = config;
    auto built = build_http_client(general, routes, accounts, slot, env);
    EXPECT_TRUE(built) << built.error();
    return built ? built->account : nullptr;
  }
};

TEST(DownloadTicket, RenewedOnlyWhenNeededAndValidated) {
  Ticketed w;
  auto context = w.context();
  ASSERT_TRUE(context);
  EXPECT_FALSE(fetch_download_ticket(nullptr, std::nullopt));

  // The second argument is the ticket the caller has seen refused; nullopt means it has none to
  // complain about.
  auto first = fetch_download_ticket(context.get(), std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_TRUE(w.server.issued_ticket(*first));
  EXPECT_EQ(w.server.received(AuthAction::kDownload).at(0).request.header("Authorization"),
            "Bearer " + w.secret);
  EXPECT_EQ(fetch_download_ticket(context.get(), std::nullopt), first);
  // The slot's ticket differs from the one reported as refused, so it is handed out without a
  // request. Only reporting the current ticket, as done below with first, forces a renewal.
  EXPECT_EQ(fetch_download_ticket(context.get(), "dt=someone-elses"), first)
      << "another task renewed it already";
  EXPECT_EQ(w.server.count(AuthAction::kDownload), 1u);

  auto renewed = fetch_download_ticket(context.get(), first);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed, first);
  EXPECT_EQ(w.server.count(AuthAction::kDownload), 2u);

  // Unusable answers and failures leave the shared ticket as it was, without an error.
  for (const char* body :
       {R"({"pass":"dt=abc def"})", R"({"pass":"abc=dt"})", R"({})", R"({"pass":"dt=a/b"})"}) {
    w.server.script(AuthAction::kDownload, ScriptedAnswer{200, body});
    // Passing the slot's current ticket makes each round really ask the server, so each scripted
    // body is used up by its own call.
    EXPECT_EQ(fetch_download_ticket(context.get(), renewed), renewed) << body;
  }
  w.server.script(AuthAction::kDownload, ScriptedAnswer{503, "{}"});
  EXPECT_EQ(fetch_download_ticket(context.get(), renewed), renewed);
  w.server.script(AuthAction::kDownload, ScriptedAnswer{200, R"({"pass":"dt=a&b=c_d-e"})"});
  EXPECT_EQ(fetch_download_ticket(context.get(), renewed), "dt=a&b=c_d-e");

  // An empty slot with a refused ticket: none, and nothing is asked.
  Ticketed fresh;
  auto empty = fresh.context();
  EXPECT_FALSE(fetch_download_ticket(empty.get(), "dt=refused"));
  EXPECT_EQ(fresh.server.count(AuthAction::kDownload), 0u);
  fresh.server.script(AuthAction::kDownload, ScriptedAnswer{200, R"({"pass":"nope"})"});
  // With no refused ticket the empty slot does lead to a request, but the answer lacks the dt=
  // prefix, so there is still no ticket to return.
  EXPECT_FALSE(fetch_download_ticket(empty.get(), std::nullopt));
}

TEST(DownloadTicket, ConcurrentCallersShareOneRenewal) {
  Ticketed w;
  auto context = w.context();
  ASSERT_TRUE(context);
  auto old = fetch_download_ticket(context.get(), std::nullopt);
  ASSERT_TRUE(old);
  // The first fetch was a download request too; clearing it lets the count below stand for the
  // renewal alone.
  w.server.clear_received();
  // The 300 ms delay keeps the renewal in flight long enough for the other threads to arrive and
  // wait on it. A thread that comes later finds dt=fresh in the slot, which is not the old ticket,
  // and takes it without asking.
  w.server.script(AuthAction::kDownload,
                  ScriptedAnswer{200, R"({"pass":"dt=fresh"})", milliseconds(300)});
  std::vector<std::optional<std::string>> got(6);
  std::vector<std::thread> tasks;
  // The vector has its full size before any thread starts, so the references stay valid and each
  // thread writes only its own element.
  for (auto& slot : got) {
    tasks.emplace_back([&] { slot = fetch_download_ticket(context.get(), old); });
  }
  for (auto& t : tasks) t.join();
  EXPECT_EQ(w.server.count(AuthAction::kDownload), 1u);
  for (const auto& ticket : got) EXPECT_EQ(ticket, "dt=fresh");
}

TEST(AccountContext, FirstSelectedSignedInElseFirstSignedIn) {
  Ticketed w;  // Alice, signed in
  std::string off = w.add_signed_in("Off", "");
  std::string carol = w.add_signed_in("Carol", "carol-secret");
  // Sets the selection, then builds a new context, because the account is picked when the client
  // is built. Gives "id:secret" for the chosen account, or "none".
  auto choose = [&](std::vector<std::string> selected) {
    w.accounts.with([&](AccountStore& s) { s.selected = std::move(selected); });
    auto context = w.context();
    return context ? context->account_id + ":" + context->secret : std::string("none");
  };
  // Off is skipped for want of a secret. Carol then wins over Alice because the order of the
  // selection counts, not the order of the store.
  EXPECT_EQ(choose({off, carol, w.id}), carol + ":carol-secret");
  EXPECT_EQ(choose({off}), w.id + ":" + w.secret);
  EXPECT_EQ(choose({}), w.id + ":" + w.secret);

  auto context = w.context();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->ticket, w.slot) << "every context shares the process's ticket";
  EXPECT_EQ(context->server.auth_url, w.config.auth_url);

  // A selected account whose secret cannot be read: no context (no fall-through).
  w.accounts.with([&](AccountStore& s) { find_account(s, carol)->device = "dpapi:AAAAAAAA"; });
  // Alice is selected and readable, yet the result is still none: the choice settles on Carol
  // because something is stored for her, and reading it comes afterwards.
  EXPECT_EQ(choose({carol, w.id}), "none");
  w.accounts.with([&](AccountStore& s) {
    for (auto& a : s.accounts) a.device.clear();
  });
  EXPECT_EQ(choose({w.id}), "none");
  Config general;
  // The overload without an account store never has an account context.
  auto plain = build_http_client(general, w.routes, w.env);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->account);
}

}  // namespace
}  // namespace tl::net
