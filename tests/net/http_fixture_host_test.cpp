// The HTTP layer against the fixture host's servers (a separate process reached over loopback):
// the behaviour every transport must show, checked where the in-process servers cannot run (the
// Windows build under wine) and, against the same process, on Linux.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/client_kinds.hpp"
#include "net/http.hpp"
#include "net/root_certificates.hpp"
#include "support/fixture_host.hpp"

namespace tl::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Drives HttpClient and HttpSession over real loopback sockets and checks what reaches the server,
// how answers come back, and which HttpErrorKind each failure gets. SetUp looks up the server
// process and puts its CA into env, and the settings builders then read env, so a test that
// changes env must do so before it builds the client concerned. Requests are made by get and sent
// through a client or session. Tests about what was sent use /echo, whose JSON answer describes
// the request as the server received it. When the host is not available, the tests are skipped.
class HttpFixtureHostTest : public ::testing::Test {
 protected:
  const test::FixtureHost* host = nullptr;
  ClientEnvironment env;

  void SetUp() override {
    std::string why_not;
    host = test::fixture_host(why_not);
    // GTEST_SKIP returns from SetUp and GoogleTest then leaves out the test body, so the tests can
    // use host without a null check.
    if (host == nullptr) GTEST_SKIP() << "the fixture host is not available: " << why_not;
    env.roots_pem = std::make_shared<const std::string>(host->ca_pem);
  }
  HttpClient client(HttpClientSettings settings) {
    auto built = HttpClient::build(std::move(settings));
    EXPECT_TRUE(built) << built.error();
    return *built;
  }
  // Builds a fresh client from env as it is at the time of the call, so any change to env.proxy
  // has to come first.
  HttpClient general() { return client(general_client_settings({}, 2, env)); }
  static HttpRequest get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
  }
  // Reads the server's connection count through the caller's session. A new session would open a
  // connection of its own and so change the number being measured. On failure it records a
  // non-fatal error and returns 0, because ASSERT macros cannot be used in a function that returns
  // a value.
  std::uint64_t connections(HttpSession& session, bool tls) {
    auto stats = session.fetch(get(host->url(tls, "/stats")));
    EXPECT_TRUE(stats) << stats.error().text;
    return stats ? nlohmann::json::parse(stats->body).at("connections").get<std::uint64_t>() : 0;
  }
  // The fields the server received, from /echo's answer.
  static std::map<std::string, std::string> fields_of(const nlohmann::json& echo) {
    std::map<std::string, std::string> out;
    for (const auto& pair : echo.at("headers")) {
      std::string name = pair.at(0).get<std::string>();
      // Field names are case-insensitive in HTTP, so lookups here use lower case throughout. The
      // cast to unsigned char matters because std::tolower is undefined for negative values.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Assignment overwrites, so a field sent twice keeps only its last value here.
      out[name] = pair.at(1).get<std::string>();
    }
    return out;
  }
};

TEST_F(HttpFixtureHostTest, SendsTheRequestAsGivenOverTls) {
  ServerConfig config;
  config.headers = {{"X-Channel", "beta"}, {"X-Empty", ""}};
  HttpSession session = client(general_client_settings(config, 2, env)).session();

  HttpRequest request = get(host->url(true, "/echo?q=1"));
  request.headers.set("Authorization", "Bearer s3cret");
  auto got = session.fetch(request);
  ASSERT_TRUE(got) << got.error().text;
  auto echo = nlohmann::json::parse(got->body);
  auto fields = fields_of(echo);
  EXPECT_EQ(echo.at("method"), "GET");
  EXPECT_EQ(echo.at("target"), "/echo?q=1");
  EXPECT_TRUE(echo.at("tls").get<bool>());
  EXPECT_EQ(fields["user-agent"], "TarvelLauncher/1.2.17");
  EXPECT_EQ(fields["x-channel"], "beta");
  // Presence is checked with count, because fields["x-empty"] would insert an empty string and
  // compare equal to "" even if the field had never been sent.
  EXPECT_TRUE(fields.count("x-empty"));
  EXPECT_EQ(fields["authorization"], "Bearer s3cret");
  EXPECT_EQ(fields["host"], "127.0.0.1:" + std::to_string(host->tls_port));

  HttpRequest post = get(host->url(true, "/echo"));
  post.method = HttpMethod::kPost;
  // The body is large enough to matter for the Expect check below: some transports, libcurl among
  // them, add "Expect: 100-continue" to larger posts and then wait for an interim answer.
  post.body = std::string(5000, 'p');
  post.headers.set("Content-Type", "application/json");
  auto posted = session.fetch(post);
  ASSERT_TRUE(posted) << posted.error().text;
  auto post_echo = nlohmann::json::parse(posted->body);
  EXPECT_EQ(post_echo.at("method"), "POST");
  EXPECT_EQ(post_echo.at("bodyLength"), 5000);
  EXPECT_EQ(fields_of(post_echo)["content-type"], "application/json");
  EXPECT_FALSE(fields_of(post_echo).count("expect"));

  HttpRequest head = get(host->url(true, "/file"));
  head.method = HttpMethod::kHead;
  auto h = session.fetch(head);
  ASSERT_TRUE(h) << h.error().text;
  EXPECT_EQ(h->status, 200);
  // An answer to HEAD states the length a GET would deliver, while the body itself must stay
  // empty.
  EXPECT_EQ(h->headers.value("Content-Length"), "300000");
  EXPECT_TRUE(h->body.empty());
  EXPECT_EQ(post_echo.at("connection"), echo.at("connection"));  // one session, one connection
}

TEST_F(HttpFixtureHostTest, RedirectsAndHttpsOnly) {
  auto followed = general().fetch(get(host->url(true, "/from")));
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  // The response carries the address it finally came from, not the one that was asked for.
  EXPECT_EQ(followed->url, host->url(true, "/to"));

  // Auth clients follow no redirects, so the 302 comes back as an ordinary successful result and
  // the caller sees its location unchanged.
  auto kept = client(auth_client_settings(false, env)).fetch(get(host->url(true, "/from")));
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->headers.value("location"), "/to");

  // The counts are read on one session's connection, which the second reading reuses.
  HttpSession stats = general().session();
  std::uint64_t before = connections(stats, false);
  for (auto settings : {auth_client_settings(true, env), probe_client_settings(env)}) {
    // The URL is plain http and both kinds of settings demand https, so the request has to fail
    // before a socket is opened. The connection count around the loop proves that; the error kind
    // alone would not.
    auto refused = client(settings).fetch(get(host->url(false, "/echo")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::kTransfer);
  }
  EXPECT_EQ(connections(stats, false), before);
}

TEST_F(HttpFixtureHostTest, GzipDecodedRangesKeptAndStreamsStop) {
  auto zipped = general().fetch(get(host->url(true, "/gzip")));
  ASSERT_TRUE(zipped) << zipped.error().text;
  EXPECT_EQ(zipped->body, std::string(20000, 'g'));

  HttpRequest ranged = get(host->url(true, "/echo"));
  ranged.headers.set("Range", "bytes=10-");
  auto echo = general().fetch(ranged);
  ASSERT_TRUE(echo);
  // A ranged request must not offer compression: byte offsets would then count positions in the
  // encoded data, and a part from the middle could not be decoded by itself.
  EXPECT_FALSE(fields_of(nlohmann::json::parse(echo->body)).count("accept-encoding"));

  HttpRequest part = get(host->url(true, "/file"));
  part.headers.set("Range", "bytes=1000-");
  std::string received;
  int status = 0;
  ResponseHandler handler;
  handler.on_head = [&](const HttpResponse& head) {
    status = head.status;
    return true;
  };
  // A slow handler at first: the transport holds back (or buffers) what arrives meanwhile, and
  // every byte still comes once and in order.
  int pieces = 0;
  handler.on_body = [&](std::string_view piece) {
    // Only the first three pieces are delayed, which adds at most 450 milliseconds.
    if (++pieces <= 3) std::this_thread::sleep_for(milliseconds(150));
    received.append(piece);
    return true;
  };
  auto streamed = general().session().stream(part, handler);
  ASSERT_TRUE(streamed) << streamed.error().text;
  EXPECT_EQ(status, 206);
  // The file has 300000 bytes, so a range starting at 1000 leaves 299000.
  ASSERT_EQ(received.size(), 299000u);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    std::size_t at = 1000 + i;  // the fixture host's /file: byte i is i * 7 + i / 509
    // The first byte received has at = 1000, giving 7000 + 1 = 7001, whose low eight bits are 89.
    // Without the at / 509 term the pattern would repeat every 256 bytes, and data shifted by such
    // a step would go unnoticed. Mismatches are counted so that a bad transfer gives one failure
    // instead of thousands.
    if (received[i] != static_cast<char>(at * 7 + at / 509)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);

  // Returning false from on_head ends the transfer, and the caller gets kStopped, not a success
  // with an empty body.
  handler.on_head = [](const HttpResponse&) { return false; };
  auto refused = general().session().stream(get(host->url(true, "/file")), handler);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::kStopped);
}

TEST_F(HttpFixtureHostTest, BodyCapCancelAndStallEndRequestsQuickly) {
  // The cap is 1048576 bytes. Going over it is an error; the caller does not get a truncated body.
  auto capped = general().fetch(get(host->url(true, "/huge")), 1 << 20);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, HttpErrorKind::kBodyTooLarge);

  for (const char* path : {"/stall", "/hang"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> cancel{false};
    HttpRequest request = get(host->url(true, path));
    request.cancel = &cancel;
    steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
      std::this_thread::sleep_for(milliseconds(300));
      // The time is stored before the flag is set and read only after join, so the plain
      // time_point needs no lock.
      cancelled_at = steady_clock::now();
      cancel = true;
    });
    auto result = general().fetch(request);
    auto ended = steady_clock::now();
    // The join must come before any ASSERT: a failing one returns from the test, and destroying a
    // joinable std::thread terminates the process.
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::kCancelled);
    EXPECT_LT(ended - cancelled_at, milliseconds(500));
  }

  // The element type is std::string so that the comparison with "/continue" looks at the text and
  // not at pointers.
  for (std::string path : {"/stall", "/hang", "/head-trickle", "/continue"}) {
    SCOPED_TRACE(path);
    if (path == "/continue" && test::running_under_wine()) {
      // Wine's WinHTTP fails on the second interim answer (12152) instead of waiting on.
      continue;
    }
    HttpRequest request = get(host->url(true, path));
    request.stall_limit = milliseconds(600);
    std::atomic<bool> watchdog{false};  // ends a request that never stalls out
    request.cancel = &watchdog;
    // The loop sleeps in short steps so that request_stop is noticed within about 10 milliseconds.
    // Should the stall limit not work, the watchdog cancels after 10 seconds and the test fails
    // with kCancelled where kTimeout is expected, so it does not hang.
    std::jthread timer([&](std::stop_token stop) {
      auto until = steady_clock::now() + std::chrono::seconds(10);
      while (!stop.stop_requested() && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      if (!stop.stop_requested()) watchdog = true;
    });
    auto result = general().fetch(request);
    timer.request_stop();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::kTimeout) << result.error().text;
    EXPECT_EQ(result.error().text, "no data arrived for 600 milliseconds");
  }
}

TEST_F(HttpFixtureHostTest, TrustsExactlyItsRootsAndChecksTheNameOfAnOverride) {
  auto builtin = trusted_roots();
  ASSERT_TRUE(builtin);
  ClientEnvironment wrong;
  wrong.roots_pem = *builtin;
  // The built-in roots do not include the fixture's CA, so the handshake must fail even though the
  // server is reachable.
  auto refused = client(general_client_settings({}, 1, wrong)).fetch(get(host->url(true, "/to")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::kTls) << refused.error().text;

  struct Case {
    const char* host;
    bool reached;
  };
  for (const Case& c : {Case{"patch.tarvel.invalid", true}, Case{"other.tarvel.invalid", false}}) {
    SCOPED_TRACE(c.host);
    HttpClientSettings settings = general_client_settings({}, 1, env);
    // Both names are sent to the same address, so both connections open and only the certificate
    // decides. It is checked against the host in the URL, not against the override's address,
    // which is why the second name is refused.
    settings.overrides.push_back(HostOverride{c.host, "127.0.0.1"});
    auto routed = client(settings).fetch(get(host->url(true, "/echo", c.host)));
    if (!c.reached) {
      ASSERT_FALSE(routed);
      EXPECT_EQ(routed.error().kind, HttpErrorKind::kTls) << routed.error().text;
      continue;
    }
    ASSERT_TRUE(routed) << routed.error().text;
    EXPECT_EQ(fields_of(nlohmann::json::parse(routed->body))["host"],
              std::string(c.host) + ":" + std::to_string(host->tls_port));
  }
}

TEST_F(HttpFixtureHostTest, ProxiesCarryRequestsExceptForNoProxyHosts) {
  env.proxy.http = host->proxy_url();
  env.proxy.https = host->proxy_url();
  env.proxy.no_proxy = "direct.tarvel.invalid";
  HttpClient c = general();
  // Names under .invalid never resolve, so an answer here can only have come through the proxy,
  // which was handed the name unresolved.
  auto tunnelled = c.fetch(get(host->url(true, "/to", "patch.tarvel.invalid")));
  ASSERT_TRUE(tunnelled) << tunnelled.error().text;
  EXPECT_EQ(tunnelled->body, "arrived");
  auto forwarded = c.fetch(get(host->url(false, "/to", "plain.tarvel.invalid")));
  ASSERT_TRUE(forwarded) << forwarded.error().text;
  EXPECT_EQ(forwarded->body, "arrived");
  // This host is on the no_proxy list, so the client tries to reach it directly, and the failed
  // lookup is the proof that the proxy was bypassed.
  auto direct = c.fetch(get(host->url(false, "/to", "direct.tarvel.invalid")));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, HttpErrorKind::kConnect);

  // The proxy is cleared before a new client is built, so that reading the log does not go through
  // the proxy itself.
  env.proxy = {};
  auto log = general().fetch(get(host->url(false, "/proxy-log")));
  ASSERT_TRUE(log);
  auto lines = nlohmann::json::parse(log->body).get<std::vector<std::string>>();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // An https request opens a tunnel with CONNECT and host:port, while plain http sends the proxy a
  // GET with the absolute URL.
  EXPECT_TRUE(has("CONNECT patch.tarvel.invalid:" + std::to_string(host->tls_port) + " HTTP/1.1"));
  EXPECT_TRUE(has("GET " + host->url(false, "/to", "plain.tarvel.invalid") + " HTTP/1.1"));
}

TEST_F(HttpFixtureHostTest, FailuresAreClassifiedAtTheSource) {
  struct Case {
    std::string url;
    HttpErrorKind kind;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/", HttpErrorKind::kConnect},
      {"http://nowhere.tarvel.invalid/", HttpErrorKind::kConnect},
      {host->url(true, "/drop"), HttpErrorKind::kTransfer},
      {host->url(true, "/close"), HttpErrorKind::kTransfer},
  };
  HttpClient c = general();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    auto result = c.fetch(get(k.url));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, k.kind) << result.error().text;
    EXPECT_FALSE(result.error().text.empty());
  }
  // A 503 is a complete HTTP answer, so the result is a success and the caller has to look at the
  // status.
  auto busy = c.fetch(get(host->url(true, "/busy")));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
}

}  // namespace
}  // namespace tl::net
