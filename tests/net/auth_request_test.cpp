// The common request of the account API over the wire, against the fixture account server: what
// goes out, how every kind of answer maps to a result, and what the failures of the transport
// give (and do to the route decision).

#include <gtest/gtest.h>

#include <chrono>

#include "auth_world.hpp"
#include "fixture/http_wire.hpp"
#include "net/auth_request.hpp"

namespace tl::net {
namespace {

using fixture::AuthAction;
using fixture::ScriptedAnswer;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test::AuthWorld;

Result<Reply> roles(AuthWorld& w, std::string_view bearer = "session") {
  return auth_request(w.client(), w.routes, "roles", Json::object(), bearer);
}

void decide(RouteState& routes) {
  routes.record.replace(RouteRecord{"eu", {}, true});
}
bool decided(const RouteState& routes) {
  return routes.record.copy().decided;
}

TEST(AuthRequest, PostsJsonToBasePlusActionWithTheBearerOnlyWhenGiven) {
  AuthWorld w;
  w.config.auth_url = "  " + w.server.base_url() + "/// ";
  Json body = Json::object();
  body["ticket"] = "ch-1";
  body["code"] = "0042";
  ASSERT_FALSE(auth_request(w.client(), w.routes, "verify", body));  // unknown ticket
  ASSERT_FALSE(roles(w, "S3cret"));                                  // unknown session

  auto got = w.server.received();
  ASSERT_EQ(got.size(), 2u);
  const fixture::Request& verify = got[0].request;
  EXPECT_EQ(got[0].action, AuthAction::kVerify);
  EXPECT_EQ(verify.method, "POST");
  EXPECT_EQ(verify.target, "/api/launcher/verify");
  EXPECT_TRUE(verify.tls);
  EXPECT_EQ(verify.header("Content-Type"), "application/json");
  EXPECT_EQ(verify.header("User-Agent"), "TarvelLauncher/1.2.17");
  EXPECT_EQ(verify.body, R"({"ticket":"ch-1","code":"0042"})");
  EXPECT_FALSE(verify.has_header("Authorization"));

  const fixture::Request& r = got[1].request;
  EXPECT_EQ(r.target, "/api/launcher/roles");
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(r.header("Authorization"), "Bearer S3cret");

  // A secret that cannot be a header value is never sent.
  EXPECT_EQ(roles(w, "a\r\nX-Injected: 1").error(), "err.auth.server");
  EXPECT_EQ(w.server.received().size(), 2u);
}

TEST(AuthRequest, StatusAndBodyMapping) {
  struct Case {
    int status;
    const char* body;
    const char* error;  // nullptr: the reply is returned
  };
  const Case cases[] = {
      {401, R"({"error":"bad_credentials"})", "err.auth.badCredentials"},
      {200, R"({"error":"bad_credentials"})", nullptr},  // 2xx: `error` is not looked at
      {403, R"({"error":"banned"})", "err.auth.banned"},
      {400, R"({"error":"captcha_failed"})", "err.auth.captcha"},
      {429, R"({"error":"rate_limited","retryAfter":90})", "err.auth.rateLimited|90"},
      {429, R"({"error":"rate_limited"})", "err.auth.rateLimited|60"},
      {503, R"({"error":"not_open","opens":"05.03 18:00"})", "err.auth.notOpenAt|05.03 18:00"},
      {503, R"({"error":"not_open","opens":"tomorrow"})", "err.auth.closed"},
      {503, R"({"error":"not_open","opens":""})", "err.auth.closed"},
      {400, R"({"error":"code_expired"})", "err.auth.codeExpired"},
      {400, R"({"error":"bad_code"})", "err.auth.badCode"},
      {401, R"({"error":"revoked"})", "err.auth.revoked"},
      {418, R"({"error":"teapot"})", "err.auth.server"},
      {500, R"({})", "err.auth.server"},
      {502, "<html>Bad Gateway</html>", "err.auth.server"},
      {200, "<html>maintenance</html>", "err.auth.server"},
      {200, "", "err.auth.server"},
      {200, R"(["deviceToken"])", "err.auth.server"},
      {200, R"({"roles":"many"})", "err.auth.server"},
      {200, R"({"challenge":{"ticket":"t","reason":"newPhone"}})", "err.auth.server"},
      {429, R"({"error":"rate_limited","retryAfter":"soon"})", "err.auth.server"},
      {201, R"({"token":"x"})", nullptr},
  };
  AuthWorld w;
  for (const Case& c : cases) {
    w.server.script(AuthAction::kRoles, ScriptedAnswer{c.status, c.body});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto result = roles(w);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_EQ(w.server.count(AuthAction::kRoles), std::size(cases));
}

TEST(AuthRequest, RedirectIsAnAnswerNotFollowed) {
  AuthWorld w;
  fixture::Response moved = fixture::Response::json(302, "{}");
  moved.headers.emplace_back("Location", "/api/launcher/download");
  w.server.answer("/api/launcher/roles", moved);
  EXPECT_EQ(roles(w).error(), "err.auth.server");
  ASSERT_EQ(w.server.received().size(), 1u);
}

TEST(AuthRequest, AnswerBodyIsCappedAtOneMebibyteCountedAsItArrives) {
  AuthWorld w;
  auto padded = [](std::size_t total) {
    std::string head = R"({"pad":")";
    return head + std::string(total - head.size() - 2, 'x') + "\"}";
  };
  w.server.script(AuthAction::kRoles, ScriptedAnswer{200, padded(kAuthBodyCap)});
  w.server.script(AuthAction::kRoles, ScriptedAnswer{200, padded(kAuthBodyCap + 1)});
  EXPECT_TRUE(roles(w));
  EXPECT_EQ(roles(w).error(), "err.auth.server");

  // Counted after decoding: a small gzip body that unpacks to 8 MiB is refused too.
  std::string bomb = fixture::gzip(padded(8 * kAuthBodyCap));
  ASSERT_LT(bomb.size(), 64u * 1024);
  fixture::Response packed = fixture::Response::json(200, bomb);
  packed.headers.emplace_back("Content-Encoding", "gzip");
  w.server.answer("/api/launcher/download", packed);
  auto unpacked = auth_request(w.client(), w.routes, "download", Json::object(), "s");
  EXPECT_EQ(unpacked.error(), "err.auth.server");
}

TEST(AuthRequest, TransportFailuresGiveServerErrorAndOnlyConnectionFailuresForgetTheRoute) {
  AuthWorld w;
  w.env.auth_timeout_override = milliseconds(1500);

  // Accepts, never answers: the total time-out ends it.
  fixture::Fault hang;
  hang.hang = true;
  hang.times = 1;
  w.server.set_fault(AuthAction::kRoles, hang);
  decide(w.routes);
  auto start = steady_clock::now();
  EXPECT_EQ(roles(w).error(), "err.auth.server");
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(decided(w.routes));

  // The connection closes without an answer, or in the middle of one: not a route problem.
  fixture::Fault dropped;
  dropped.close_without_answer = true;
  dropped.times = 1;
  w.server.set_fault(AuthAction::kRoles, dropped);
  decide(w.routes);
  EXPECT_EQ(roles(w).error(), "err.auth.server");
  w.server.script(AuthAction::kRoles, ScriptedAnswer{200, R"({"roles":[]})", {}, true});
  EXPECT_EQ(roles(w).error(), "err.auth.server");
  EXPECT_TRUE(decided(w.routes));

  // A slow answer within the time-out is an answer.
  w.server.script(AuthAction::kRoles, ScriptedAnswer{200, R"({"roles":[]})", milliseconds(100)});
  EXPECT_TRUE(roles(w));

  // A certificate from another authority: the handshake fails, no request is made.
  w.env = test::trusting(test::stranger_ca_pem());
  std::size_t before = w.server.received().size();
  EXPECT_EQ(roles(w).error(), "err.auth.server");
  EXPECT_EQ(w.server.received().size(), before);
  EXPECT_FALSE(decided(w.routes));

  // Nothing listens on the port any more: the connection is refused.
  std::string url = w.server.base_url();
  w.server.stop();
  decide(w.routes);
  w.env = test::trusting(w.server.ca_pem());
  w.config.auth_url = url;
  EXPECT_EQ(roles(w).error(), "err.auth.server");
  EXPECT_FALSE(decided(w.routes));
}

}  // namespace
}  // namespace tl::net
