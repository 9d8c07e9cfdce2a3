// The HTTP layer against real loopback servers: the settings of the client kinds, TLS trust,
// host overrides, proxies, body caps, cancellation, stalls, connection reuse and the
// classification of failures.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture/http_server.hpp"
#include "fixture/proxy_server.hpp"
#include "net/client_kinds.hpp"
#include "net/http.hpp"
#include "net/root_certificates.hpp"
#include "net_test_env.hpp"
#include "support/sandbox.hpp"

namespace tl::net {
namespace {

using fixture::Fault;
using fixture::HttpServer;
using fixture::Request;
using fixture::Response;
using fixture::ServerOptions;
using fixture::TestCa;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Each test gets its own test CA and an environment that trusts it. A server that uses a
// certificate from `ca` is accepted by the clients made here, one from elsewhere is not.
class HttpClientTest : public ::testing::Test {
 protected:
  TestCa ca;
  ClientEnvironment env = test::trusting(ca);

  HttpClient client(HttpClientSettings settings) {
    auto built = HttpClient::build(std::move(settings));
    EXPECT_TRUE(built) << built.error();
    return *built;
  }
  // Reads `env` at the time of the call, so a test that changes the environment, such as its
  // proxies, must do so before making the client.
  HttpClient general(const ServerConfig& server = {}) {
    return client(general_client_settings(server, 6, env));
  }
  static HttpRequest get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
  }
};

TEST_F(HttpClientTest, SendsUserAgentAndValidatedDeDuplicatedHeaders) {
  HttpServer server;
  ServerConfig config;
  // "Bad Name" has a blank in its name and X-Ctl a line break in its value, so both are left out,
  // while an empty value is allowed. X-Dup and x-dup are one header, and the later one wins.
  config.headers = {
      {"X-Channel", "beta"},         {"Bad Name", "x"}, {"X-Dup", "one"},  {"x-dup", "two"},
      {"X-Ctl", "a\r\nInjected: 1"}, {"X-Empty", ""},   {"X-Keep", "keep"}};
  HttpRequest request = get(server.url("/h"));
  // Set on the request itself, it takes the place of the configured X-Keep instead of being sent
  // beside it.
  request.headers.set("X-Keep", "request wins");
  request.headers.set("Authorization", "Bearer s3cret");
  auto result = general(config).fetch(request);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 404);  // not an error of the layer

  Request got = server.requests().at(0);
  EXPECT_EQ(got.header("User-Agent"), "TarvelLauncher/1.2.17");
  EXPECT_EQ(got.header("X-Channel"), "beta");
  EXPECT_EQ(got.header("X-Keep"), "request wins");
  EXPECT_EQ(got.header("Authorization"), "Bearer s3cret");
  EXPECT_TRUE(got.has_header("X-Empty"));
  EXPECT_FALSE(got.has_header("Bad Name"));
  EXPECT_FALSE(got.has_header("X-Ctl"));
  EXPECT_FALSE(got.has_header("Injected"));
  // header() gives a single value and would hide a repeated line, so the lines are counted here.
  int dups = 0;
  for (const auto& [name, value] : got.headers) {
    if (fixture::iequals(name, "X-Dup")) {
      ++dups;
      EXPECT_EQ(value, "two");
    }
  }
  EXPECT_EQ(dups, 1);
}

TEST_F(HttpClientTest, GeneralFollowsRedirectsAuthAndProbeDoNot) {
  HttpServer server;
  server.handle("/from", [&](const Request&) {
    Response r = Response::text(302, "moved");
    r.headers.emplace_back("Location", "/to");
    return r;
  });
  server.handle("/to", [](const Request&) { return Response::text(200, "arrived"); });

  auto followed = general().fetch(get(server.url("/from")));
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  // After a redirect the result carries the address that answered, not the one asked for.
  EXPECT_EQ(followed->url, server.url("/to"));

  // Forgets the two requests of the followed redirect, so that the count below belongs to the auth
  // client alone: one request, no second one to /to.
  server.clear_requests();
  auto kept = client(auth_client_settings(false, env)).fetch(get(server.url("/from")));
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->headers.value("location"), "/to");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(HttpClientTest, HttpsOnlyRefusesPlainHttpWithoutAConnection) {
  HttpServer server;
  // `true` makes the auth client refuse plain http; the redirect test passes `false` to reach its
  // plain server.
  for (auto settings : {auth_client_settings(true, env), probe_client_settings(env)}) {
    auto result = client(settings).fetch(get(server.url("/")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::kTransfer);
    // Refusing the scheme says nothing about whether the server can be reached, so it is not
    // reported as a connection failure.
    EXPECT_FALSE(result.error().is_connection_failure());
  }
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(HttpClientTest, GzipIsDecodedAndNotOfferedForRanges) {
  HttpServer server;
  std::string text(20000, 'g');
  server.handle("/z", [&](const Request&) {
    Response r = Response::text(200, fixture::gzip(text));
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  auto result = general().fetch(get(server.url("/z")));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->body, text);
  EXPECT_NE(server.requests().at(0).header("Accept-Encoding").find("gzip"), std::string::npos);

  HttpRequest ranged = get(server.url("/z"));
  // A range would count bytes of the coded body, and a piece from its middle cannot be decoded
  // alone. So no coding is offered with it.
  ranged.headers.set("Range", "bytes=10-");
  ASSERT_TRUE(general().fetch(ranged));
  EXPECT_FALSE(server.requests().at(1).has_header("Accept-Encoding"));
}

TEST_F(HttpClientTest, BodyCapEndsAHugeAnswerEarly) {
  HttpServer server;
  server.handle("/huge", [](const Request&) {
    Response r;
    // The body is read from a device, so neither the server nor the test holds 8 GiB.
    r.file = fixture::FileBody{"/dev/zero", 0, 8ULL << 30};  // 8 GiB of zeros
    return r;
  });
  auto start = steady_clock::now();
  // The cap of 1 << 20 is 1 MiB, a tiny part of the answer. The time check below shows that the
  // rest is not read to its end.
  auto result = general().fetch(get(server.url("/huge")), 1 << 20);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::kBodyTooLarge);
  // Going over the cap is the caller's limit and not a fault of the network, so it stays apart
  // from the transport errors.
  EXPECT_FALSE(result.error().is_transport());
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, CancelEndsAStalledRequestQuickly) {
  struct Case {
    const char* name;
    Fault fault;
  };
  Fault silent_body;
  // The answer starts and stops after 10 of its 1000 bytes; the other case never gets an answer at
  // all. Cancelling has to work in both phases.
  silent_body.stall_after = 10;
  Fault no_answer;
  no_answer.hang = true;
  for (const Case& c : {Case{"stalled body", silent_body}, Case{"no answer", no_answer}}) {
    SCOPED_TRACE(c.name);
    HttpServer server;
    server.handle("/", [](const Request&) { return Response::text(200, std::string(1000, 'b')); });
    // Handlers and faults set for "/" also apply to the paths below it, here /slow.
    server.set_fault("/", c.fault);
    std::atomic<bool> cancel{false};
    HttpRequest request = get(server.url("/slow"));
    request.cancel = &cancel;
    steady_clock::time_point cancelled_at;
    // The flag is raised from another thread, because fetch blocks this one until the request is
    // over.
    std::thread canceller([&] {
      std::this_thread::sleep_for(milliseconds(300));
      // Written by the canceller and read by the test only after the join, so it needs no lock.
      cancelled_at = steady_clock::now();
      cancel = true;
    });
    auto result = general().fetch(request);
    // Taken before the join, so that waiting for the thread does not count as time the request
    // took.
    auto ended = steady_clock::now();
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpErrorKind::kCancelled);
    EXPECT_LT(ended - cancelled_at, milliseconds(500));
  }
}

// Only body bytes count as progress: a server that is silent, trickles its head or repeats
// interim answers for ever stalls out like one that stops sending its body.
TEST_F(HttpClientTest, StallLimitFailsAsATimeOutWhateverTheServerSendsInsteadOfTheBody) {
  HttpServer server;
  server.handle("/", [](const Request&) { return Response::text(200, std::string(1000, 'b')); });
  struct Case {
    const char* name;
    Fault fault;
  };
  std::vector<Case> cases(4);
  cases[0].name = "silent after 100 body bytes";
  // The body starts and then stops, so the limit has to run again from the last byte that came and
  // not only up to the first.
  cases[0].fault.stall_after = 100;
  cases[1].name = "silent after accepting the request";
  cases[1].fault.hang = true;
  // Each header line arrives well within the limit, the whole head does not.
  cases[2].name = "the head one byte every 10 ms";
  cases[2].fault.head_byte_every = milliseconds(10);
  cases[3].name = "100 Continue every 50 ms for ever";
  // About twelve of these arrive within the limit of 600 ms. If one of them restarted the clock,
  // the request would never end.
  cases[3].fault.interim_every = milliseconds(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_fault("/", c.fault);
    HttpRequest request = get(server.url("/file"));
    request.stall_limit = milliseconds(600);
    // A request that never stalls out is ended by this watchdog, so the test fails instead of
    // hanging.
    std::atomic<bool> watchdog{false};
    request.cancel = &watchdog;
    // Polls every 10 ms instead of sleeping for 10 seconds, since the jthread is joined at the end
    // of each round and would hold it up that long.
    std::jthread timer([&](std::stop_token stop) {
      auto until = steady_clock::now() + std::chrono::seconds(10);
      while (!stop.stop_requested() && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      if (!stop.stop_requested()) watchdog = true;
    });
    auto start = steady_clock::now();
    auto result = general().fetch(request);
    auto took = steady_clock::now() - start;
    // Comes before the first ASSERT, which may leave the function; the watchdog then ends at once
    // in every case.
    timer.request_stop();
    ASSERT_FALSE(result);
    // Had the watchdog ended the request, the kind would be kCancelled, so this also proves that
    // the stall limit did it.
    EXPECT_EQ(result.error().kind, HttpErrorKind::kTimeout) << result.error().text;
    EXPECT_EQ(result.error().text, "no data arrived for 600 milliseconds");
    // A stall counts as a connection failure even when the server had accepted the request or sent
    // part of the body.
    EXPECT_TRUE(result.error().is_connection_failure());
    EXPECT_LT(took, std::chrono::seconds(3));
  }
}

TEST_F(HttpClientTest, ASessionReusesItsConnection) {
  HttpServer server;
  server.handle("/", [](const Request& r) { return Response::text(200, r.path); });
  HttpClient c = general();
  HttpSession session = c.session();
  for (const char* path : {"/a", "/b", "/c"}) {
    auto result = session.fetch(get(server.url(path)));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->body, path);
  }
  // Three requests went over one connection, which works only if the session keeps it open between
  // them.
  EXPECT_EQ(server.connections(), 1u);
  HttpSession other = c.session();
  ASSERT_TRUE(other.fetch(get(server.url("/d"))));
  EXPECT_EQ(server.connections(), 2u);  // each worker's session keeps its own connections
}

TEST_F(HttpClientTest, WorkersEachWithASessionShareOneClient) {
  HttpServer server(ServerOptions{"127.0.0.1", 0, ca.issue({"localhost"})});
  server.handle("/", [](const Request& r) { return Response::text(200, r.path + "!"); });
  HttpClient c = general();
  constexpr int kWorkers = 6;
  constexpr int kRequests = 5;
  // The workers only count their good answers; the check is made once, after all of them have been
  // joined.
  std::atomic<int> right{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // `w` is captured by value, because the loop changes it while the threads are running.
    workers.emplace_back([&, w] {
      HttpSession session = c.session();
      for (int i = 0; i < kRequests; ++i) {
        // Every path is unique, such as /w3/4, and is echoed in the body. An answer that reached
        // the wrong session would not match.
        std::string path = "/w" + std::to_string(w) + "/" + std::to_string(i);
        auto r = session.fetch(get(server.url_for("localhost", path)));
        if (r && r->body == path + "!") ++right;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(right.load(), kWorkers * kRequests);
  // 30 requests, 6 connections: each session made one and used it for all five of its requests.
  EXPECT_EQ(server.connections(), static_cast<std::uint64_t>(kWorkers));
}

TEST_F(HttpClientTest, TlsTrustsExactlyItsRoots) {
  HttpServer server(ServerOptions{"127.0.0.1", 0, ca.issue({"localhost", "127.0.0.1"})});
  server.handle("/", [](const Request& r) { return Response::text(200, r.tls ? "tls" : "plain"); });

  auto trusted = general().fetch(get(server.url("/")));
  ASSERT_TRUE(trusted) << trusted.error().text;
  EXPECT_EQ(trusted->body, "tls");

  TestCa other;
  auto builtin = trusted_roots();
  ASSERT_TRUE(builtin);
  // Two ways to lack the right root: another test CA and the built-in roots. The second shows that
  // the public roots do not come on top of a given set.
  for (const auto& roots : {std::make_shared<const std::string>(other.cert_pem()), *builtin}) {
    ClientEnvironment wrong;
    wrong.roots_pem = roots;
    auto refused = client(general_client_settings({}, 1, wrong)).fetch(get(server.url("/")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::kTls) << refused.error().text;
    // A failed handshake has its own kind, but counts as a connection failure just like a refused
    // connection.
    EXPECT_TRUE(refused.error().is_connection_failure());
  }
}

TEST_F(HttpClientTest, DevCaFileReplacesTheBuiltInRoots) {
  HttpServer server(ServerOptions{"127.0.0.1", 0, ca.issue({"127.0.0.1"})});
  test::TempDir dir;
  ca.write_cert(dir.path() / "ca.pem");
  {
    // Set for this block only. The variable is read when process_client_environment runs, not when
    // the client is built.
    test::ScopedEnv file("TARVEL_DEV_CA_FILE", (dir.path() / "ca.pem").string());
    ClientEnvironment dev = process_client_environment();
    auto result = client(general_client_settings({}, 1, dev)).fetch(get(server.url("/")));
    ASSERT_TRUE(result) << result.error().text;
    // No handler is set, so 404 is the expected answer; getting a status at all means that the
    // handshake succeeded.
    EXPECT_EQ(result->status, 404);
  }
  test::ScopedEnv missing("TARVEL_DEV_CA_FILE", (dir.path() / "none.pem").string());
  ClientEnvironment broken = process_client_environment();
  // A file that cannot be read does not lead back to the built-in roots: there are no roots at
  // all, and a client without roots cannot be built.
  EXPECT_FALSE(broken.roots_pem);
  EXPECT_FALSE(HttpClient::build(general_client_settings({}, 1, broken)));
}

TEST_F(HttpClientTest, HostOverrideKeepsTheTlsNameAndHostHeader) {
  HttpServer server(ServerOptions{"127.0.0.2", 0, ca.issue({"patch.tarvel.invalid"})});
  server.handle("/", [](const Request&) { return Response::text(200, "mirror"); });
  std::string url = server.url_for("patch.tarvel.invalid", "/m");

  auto direct = general().fetch(get(url));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, HttpErrorKind::kConnect);  // the name is unknown to DNS

  HttpClientSettings settings = general_client_settings({}, 1, env);
  // Changes just the address that is connected to. The URL, the name checked by TLS and the Host
  // header keep the original host.
  settings.overrides.push_back(HostOverride{"patch.tarvel.invalid", "127.0.0.2"});
  auto routed = client(settings).fetch(get(url));
  ASSERT_TRUE(routed) << routed.error().text;
  EXPECT_EQ(routed->body, "mirror");
  EXPECT_EQ(server.requests().at(0).header("Host"),
            "patch.tarvel.invalid:" + std::to_string(server.port()));
}

TEST_F(HttpClientTest, HostOverrideCoversTheSchemesOwnPort) {
  // An http address without a port goes to port 80 of the override's address.
  std::unique_ptr<HttpServer> server;
  try {
    // Binding a port this low often needs extra rights, and the port may be in use, so a failure
    // here skips the test.
    server = std::make_unique<HttpServer>(ServerOptions{"127.0.0.2", 80, std::nullopt});
  } catch (const std::exception& e) {
    GTEST_SKIP() << "port 80 cannot be bound here: " << e.what();
  }
  server->handle("/", [](const Request&) { return Response::text(200, "mirror on 80"); });
  HttpClientSettings settings = general_client_settings({}, 1, env);
  settings.overrides.push_back(HostOverride{"patch.tarvel.invalid", "127.0.0.2"});
  auto routed = client(settings).fetch(get("http://patch.tarvel.invalid/m"));
  ASSERT_TRUE(routed) << routed.error().text;
  EXPECT_EQ(routed->body, "mirror on 80");
  EXPECT_EQ(server->requests().at(0).header("Host"), "patch.tarvel.invalid");
}

TEST(ProxySettings, EitherLetterCaseLowerWins) {
  struct Case {
    std::map<std::string, std::string> env;
    ProxySettings want;
  };
  // The third case shows two rules at once: the lower-case http_proxy beats HTTP_PROXY, and a
  // value of blanks comes out empty.
  const Case cases[] = {
      {{}, {}},
      {{{"HTTP_PROXY", "http://up:1"}, {"HTTPS_PROXY", "http://up:2"}, {"NO_PROXY", "a,b"}},
       {"http://up:1", "http://up:2", "a,b"}},
      {{{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}, {"https_proxy", " "}},
       {"http://low:1", "", ""}},
      {{{"https_proxy", "http://low:2"}, {"no_proxy", "x"}, {"NO_PROXY", "y"}},
       {"", "http://low:2", "x"}},
  };
  for (const Case& c : cases) {
    // The lookup is passed in as a function, so the cases run on a map and never touch the
    // environment of the process.
    ProxySettings got = proxy_from_environment([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got.http, c.want.http);
    EXPECT_EQ(got.https, c.want.https);
    EXPECT_EQ(got.no_proxy, c.want.no_proxy);
  }
}

TEST_F(HttpClientTest, ProxiesFromTheEnvironmentCarryRequests) {
  HttpServer tls_server(ServerOptions{"127.0.0.1", 0, ca.issue({"patch.tarvel.invalid"})});
  tls_server.handle("/", [](const Request&) { return Response::text(200, "via tunnel"); });
  HttpServer plain;
  plain.handle("/", [](const Request& r) { return Response::text(200, "via proxy " + r.path); });
  fixture::ProxyServer proxy;
  // These names are unknown to DNS and only the proxy can map them, so an answer from either host
  // proves that the request went through it.
  proxy.map_host("patch.tarvel.invalid", "127.0.0.1");
  proxy.map_host("plain.tarvel.invalid", "127.0.0.1");

  // Upper-case names only: libcurl alone would ignore HTTP_PROXY.
  test::ScopedEnv lower_http("http_proxy", std::nullopt);
  // The lower-case names win over the upper-case ones, so values set on the test machine would
  // decide the outcome if they stayed.
  test::ScopedEnv lower_https("https_proxy", std::nullopt);
  test::ScopedEnv lower_no("no_proxy", std::nullopt);
  test::ScopedEnv upper_http("HTTP_PROXY", proxy.url());
  test::ScopedEnv upper_https("HTTPS_PROXY", proxy.url());
  test::ScopedEnv upper_no("NO_PROXY", "direct.tarvel.invalid");
  // Has to come after the variables are set and before general() copies the settings into the
  // client.
  env.proxy = process_proxy_settings();
  HttpClient c = general();

  auto tunnelled = c.fetch(get(tls_server.url_for("patch.tarvel.invalid", "/t")));
  ASSERT_TRUE(tunnelled) << tunnelled.error().text;
  EXPECT_EQ(tunnelled->body, "via tunnel");
  auto forwarded = c.fetch(get(plain.url_for("plain.tarvel.invalid", "/p")));
  ASSERT_TRUE(forwarded) << forwarded.error().text;
  EXPECT_EQ(forwarded->body, "via proxy /p");
  // NO_PROXY lists this host, so the client goes to it directly and fails on the unknown name.
  // That failure is the proof that the proxy was left out, as is the count of two below.
  auto direct = c.fetch(get(plain.url_for("direct.tarvel.invalid", "/d")));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, HttpErrorKind::kConnect);

  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 2u);
  // For https the proxy is told only the host and port to tunnel to; the path stays inside TLS.
  // For plain http it gets the whole URL in the request line.
  EXPECT_EQ(seen[0],
            "CONNECT patch.tarvel.invalid:" + std::to_string(tls_server.port()) + " HTTP/1.1");
  EXPECT_EQ(seen[1], "GET " + plain.url_for("plain.tarvel.invalid", "/p") + " HTTP/1.1");
}

TEST_F(HttpClientTest, FailuresAreClassifiedAtTheSource) {
  HttpServer server;
  server.handle("/", [](const Request&) { return Response::text(200, std::string(5000, 'x')); });
  Fault dropped;
  dropped.drop_after = 100;
  server.set_fault("/drop", dropped);
  Fault closed;
  closed.close_without_answer = true;
  server.set_fault("/close", closed);
  // An answer that announces a terabyte and ends early: the announcement is never believed as a
  // size to allocate.
  server.handle("/liar", [](const Request&) {
    Response r = Response::text(200, std::string(5000, 'x'));
    r.headers.emplace_back("Content-Length", "1000000000000");
    return r;
  });
  server.set_fault("/liar", dropped);
  std::uint16_t closed_port = [] {
    // Takes a free port and gives it up when the lambda returns, which leaves a port number with
    // nothing listening on it.
    HttpServer gone;
    return gone.port();
  }();

  struct Case {
    std::string url;
    HttpErrorKind kind;
    // True where no connection came about, false where one was made and then broke off. The
    // account requests forget their route on the first sort only.
    bool connection_failure;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", HttpErrorKind::kConnect, true},
      {"http://nowhere.tarvel.invalid/", HttpErrorKind::kConnect, true},
      {server.url("/drop"), HttpErrorKind::kTransfer, false},
      {server.url("/close"), HttpErrorKind::kTransfer, false},
      {server.url("/liar"), HttpErrorKind::kTransfer, false},
  };
  HttpClient c = general();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    auto result = c.fetch(get(k.url));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, k.kind) << result.error().text;
    EXPECT_TRUE(result.error().is_transport());
    EXPECT_EQ(result.error().is_connection_failure(), k.connection_failure);
    EXPECT_FALSE(result.error().text.empty());
  }
  Fault unavailable;
  // A complete answer with an error status is a result like any other; judging the status is left
  // to the caller.
  unavailable.status = 503;
  server.set_fault("/busy", unavailable);
  auto busy = c.fetch(get(server.url("/busy")));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
}

TEST_F(HttpClientTest, StreamingHandsTheHeadFirstAndCanStop) {
  HttpServer server;
  std::string content(300000, '\0');
  // The bytes run through all 256 values before they repeat, since 7 is odd. A body shifted by a
  // few bytes would not compare equal.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  server.handle("/f", [&](const Request&) {
    Response r = Response::text(200, content, "application/octet-stream");
    r.ranges = true;
    return r;
  });
  HttpSession session = general().session();

  HttpRequest ranged = get(server.url("/f"));
  ranged.headers.set("Range", "bytes=1000-");
  std::string received;
  int head_status = 0;
  std::string content_range;
  ResponseHandler handler;
  // The head comes before any of the body, so the caller can check the status and the range before
  // it takes a byte. Returning false ends the transfer.
  handler.on_head = [&](const HttpResponse& head) {
    head_status = head.status;
    content_range = head.headers.value("content-range");
    return true;
  };
  handler.on_body = [&](std::string_view piece) {
    received.append(piece);
    return true;
  };
  auto result = session.stream(ranged, handler);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(head_status, 206);
  EXPECT_EQ(content_range, "bytes 1000-299999/300000");
  EXPECT_EQ(received, content.substr(1000));
  // Streamed bytes go to on_body alone and are not collected in the result as well.
  EXPECT_TRUE(result->body.empty());

  std::size_t pieces = 0;
  // A missing on_head accepts every head, so the transfer goes straight on to the body.
  handler.on_head = nullptr;
  handler.on_body = [&](std::string_view) { return ++pieces < 2; };
  auto stopped = session.stream(get(server.url("/f")), handler);
  ASSERT_FALSE(stopped);
  // Stopped by the handler, which has its own kind and is not mixed up with kCancelled from the
  // cancel flag.
  EXPECT_EQ(stopped.error().kind, HttpErrorKind::kStopped);
  EXPECT_EQ(pieces, 2u);

  handler.on_head = [](const HttpResponse&) { return false; };
  // Must never run: once the head is refused, no part of the body may be handed over, even if it
  // has already arrived.
  handler.on_body = [&](std::string_view) {
    ADD_FAILURE() << "body after a refused head";
    return true;
  };
  auto refused = session.stream(get(server.url("/f")), handler);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::kStopped);
}

TEST_F(HttpClientTest, HeadAndPostRequests) {
  HttpServer server;
  server.handle("/api", [](const Request& r) {
    return Response::json(
        200, "{\"method\":\"" + r.method + "\",\"len\":" + std::to_string(r.body.size()) + "}");
  });
  HttpSession session = general().session();
  HttpRequest head = get(server.url("/api"));
  head.method = HttpMethod::kHead;
  auto h = session.fetch(head);
  ASSERT_TRUE(h) << h.error().text;
  EXPECT_EQ(h->status, 200);
  // The head announces 25 bytes that never follow. The client must not wait for them, and the
  // session has to stay usable for the requests below.
  EXPECT_TRUE(h->body.empty());
  EXPECT_EQ(h->headers.value("Content-Length"), "25");  // {"method":"HEAD","len":0}
  // The parameter name is matched in any letter case, the quotes are taken off and the value comes
  // back in lower case.
  EXPECT_EQ(content_type_charset("application/json; Charset=\"UTF-8\""), "utf-8");

  HttpRequest post = get(server.url("/api"));
  post.method = HttpMethod::kPost;
  post.body = std::string(5000, 'p');  // large enough that libcurl would otherwise send Expect
  post.headers.set("Content-Type", "application/json");
  auto p = session.fetch(post);
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->body, "{\"method\":\"POST\",\"len\":5000}");
  Request got = server.requests().back();
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_FALSE(got.has_header("Expect"));

  auto after = session.fetch(get(server.url("/api")));  // a GET after a POST on one handle
  ASSERT_TRUE(after);
  // Neither the method nor the 5000 bytes of the POST before may stick to the session: the server
  // sees a GET with an empty body.
  EXPECT_EQ(after->body, "{\"method\":\"GET\",\"len\":0}");
}

}  // namespace
}  // namespace tl::net
