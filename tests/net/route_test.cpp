// Connection routes on one machine: loopback has many addresses, so a route maps a service host
// to 127.0.0.2 (the mirror) while "plain DNS" is either /etc/hosts' localhost (reaching 127.0.0.1)
// or a name under .invalid, which no resolver answers. Both servers listen on the same port, so
// an override only changes the address.

#include <gtest/gtest.h>

#include <thread>

#include "app/command_table.hpp"
#include "fixture/http_server.hpp"
#include "net/clients.hpp"
#include "net/ip_address.hpp"
#include "net/route.hpp"
#include "net_test_env.hpp"

namespace tl::net {
namespace {

using fixture::HttpServer;
using fixture::Request;
using fixture::TestCa;

// Checks how routes are parsed, ordered, probed, remembered and forgotten, and how the general and
// auth clients are built on top of them. The RouteRules tests call plain functions and need no
// server. The RouteTest tests pass a shared RouteState to the client builders, which keep the
// chosen route there, and count the HEAD requests at each server to see which candidates were
// tried. Once a record is decided, later builds reuse it until forget_route clears the flag, so
// the order of builds, forget_route calls and counts within a test matters.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

// Plain DNS is the candidate with an empty id; it gets a visible label so that expected lists and
// failure messages stay readable.
std::vector<std::string> ids(const std::vector<RouteCandidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.id.empty() ? "(dns)" : c.id);
  return out;
}

TEST(RouteRules, AddressesOfRoutesParseStrictlyAndUnparsableOnesAreSkipped) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: not an address
  };
  const Case cases[] = {
      {"127.0.0.2", "127.0.0.2"},
      {"0.0.0.0", "0.0.0.0"},
      {"::1", "::1"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"::ffff:192.0.2.1", "::ffff:c000:201"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1.2.3", nullptr},
      {"256.1.1.1", nullptr},
      {"01.2.3.4", nullptr},
      {" 1.2.3.4", nullptr},
      {"[::1]", nullptr},
      {"fe80::1%eth0", nullptr},
      {"1::2::3", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"mirror.example", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_ip_address(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(parsed);
    } else {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->text, c.canonical);
    }
  }
  RouteConfig route{"eu",
                    {{"Patch.Tarvel.Test", "10.1.2.3"},
                     {"auth.tarvel.test", "nope"},
                     {"cdn.tarvel.test", "::1"}}};
  // Host names are lowered, and the entry with the unusable address is dropped by itself while the
  // rest of the route stays in force.
  std::vector<HostOverride> want = {{"patch.tarvel.test", "10.1.2.3"}, {"cdn.tarvel.test", "::1"}};
  EXPECT_EQ(route_overrides(route), want);
}

TEST(RouteRules, CandidatesTryThePreviousRouteThenDnsThenTheRest) {
  std::vector<RouteConfig> routes = {{"eu", {}}, {"ru", {}}, {"asia", {}}};
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(route_candidates(routes, "")), (V{"(dns)", "eu", "ru", "asia"}));
  // The previous route moves to the front and is not listed again later; the others keep their
  // configured order.
  EXPECT_EQ(ids(route_candidates(routes, "ru")), (V{"ru", "(dns)", "eu", "asia"}));
  // An id that is no longer configured counts as no previous route.
  EXPECT_EQ(ids(route_candidates(routes, "gone")), (V{"(dns)", "eu", "ru", "asia"}));
  EXPECT_EQ(ids(route_candidates({}, "")), (V{"(dns)"}));
}

TEST(RouteRules, ProbeTargetsAreTheHttpsHostsSortedOnce) {
  ServerConfig server;
  server.manifest_url = "  https://Patch.Tarvel.Test/release/manifest.json ";
  server.auth_url = "https://auth.tarvel.test:8443/api";
  server.content_url = "https://patch.tarvel.test/content.json";
  // The manifest and content addresses name the same host once spaces are trimmed and case is
  // lowered, so they give one target, with port 443 filled in. The auth host keeps its explicit
  // 8443 and sorts first.
  std::vector<ProbeTarget> want = {{"auth.tarvel.test", 8443}, {"patch.tarvel.test", 443}};
  EXPECT_EQ(probe_targets(server), want);
  server.auth_url = "http://auth.tarvel.test/api";
  server.content_url = "not a url";
  // An http address and a text that is no URL add no target and do not disturb the remaining one.
  EXPECT_EQ(probe_targets(server), (std::vector<ProbeTarget>{{"patch.tarvel.test", 443}}));
}

// Gives each test two TLS servers on one port and an undecided RouteState. Members are initialised
// in the order they are declared, so ca must stay ahead of env and servers, which use it, and
// servers ahead of the references into it.
class RouteTest : public ::testing::Test {
 protected:
  TestCa ca;
  ClientEnvironment env = test::trusting(ca);
  std::vector<std::unique_ptr<HttpServer>> servers = fixture::servers_on_one_port(
      {"127.0.0.1", "127.0.0.2"},
      ca.issue({"localhost", "patch.tarvel.invalid", "auth.tarvel.invalid"}));
  HttpServer& dns = *servers[0];     // what plain DNS reaches (localhost)
  HttpServer& mirror = *servers[1];  // what the good route reaches
  RouteState state;

  // The port is the one both servers share, so a URL made here is valid whichever address the host
  // name leads to.
  std::string at(const char* host, const char* path) const {
    return "https://" + std::string(host) + ":" + std::to_string(dns.port()) + path;
  }
  std::string route_target(const char* host) const {
    return std::string(host) + ":" + std::to_string(dns.port());
  }
  // Probes (HEAD /) each server received.
  static std::size_t probes(const HttpServer& server) {
    // Only HEAD requests for "/" count, which keeps the GET requests that tests make themselves
    // out of the number.
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += (r.method == "HEAD" && r.path == "/");
    return n;
  }
  RouteRecord record() const { return state.record.copy(); }
};

TEST_F(RouteTest, EmptyRoutesNeverProbe) {
  Config config;
  config.server.manifest_url = at("localhost", "/manifest.json");
  auto client = build_http_client(config, state, env);
  ASSERT_TRUE(client) << client.error();
  EXPECT_FALSE(client->account);
  // With no routes there is nothing to choose between, so building the client sends nothing, and
  // the record stays undecided.
  EXPECT_EQ(dns.request_count() + mirror.request_count(), 0u);
  EXPECT_EQ(current_route(state), "");
  EXPECT_FALSE(record().decided);

  // This AppState has its own route record, separate from the fixture's state, so the answer
  // starts out empty.
  app::AppState app;
  auto answer = app::dispatch(app::command_table(), app, "connection_route", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(""));
  app.routes.record.replace(RouteRecord{"eu", {}, true});
  // The command takes null arguments as well as an empty object.
  EXPECT_EQ(*app::dispatch(app::command_table(), app, "connection_route", nullptr), Json("eu"));
}

TEST_F(RouteTest, PlainDnsComesFirstAndAnyAnswerPasses) {
  Config config;
  config.server.manifest_url = at("localhost", "/manifest.json");
  // Both candidates would work here, so the result depends on order alone: DNS is tried first and
  // its success ends the run before the mirror is asked.
  config.server.routes = {{"eu", {{"localhost", "127.0.0.2"}}}};
  auto client = build_http_client(config, state, env);
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(probes(dns), 1u);  // answered 404: a response all the same
  EXPECT_EQ(probes(mirror), 0u);
  EXPECT_EQ(current_route(state), "");
  // An empty route id is also what an untouched state reports; the decided flag is what tells a
  // choice of DNS from no choice yet.
  EXPECT_TRUE(record().decided);
  EXPECT_TRUE(record().overrides.empty());

  ASSERT_TRUE(build_http_client(config, state, env));  // decided: no second probe run
  EXPECT_EQ(probes(dns), 1u);
}

TEST_F(RouteTest, ARouteIsChosenOnlyWhenDnsFailsForSomeHost) {
  Config config;
  config.server.manifest_url = at("localhost", "/manifest.json");
  // A candidate has to reach every target host. DNS finds localhost but cannot resolve this name,
  // so plain DNS fails as a whole.
  config.server.auth_url = at("auth.tarvel.invalid", "/api");
  config.server.routes = {
      {"dead", {{"auth.tarvel.invalid", "127.0.0.3"}}},  // nothing listens there
      {"eu", {{"auth.tarvel.invalid", "127.0.0.2"}, {"localhost", "not-an-address"}}},
  };
  mirror.handle("/api/ping", [](const Request& r) {
    // Echoing the Host field shows both which server answered and that the request still names the
    // service host.
    return fixture::Response::text(200, "mirror " + r.header("Host"));
  });
  auto client = build_http_client(config, state, env);
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(current_route(state), "eu");
  // The unusable address for localhost is missing from the stored overrides, so that host goes on
  // using DNS under the chosen route.
  EXPECT_EQ(record().overrides, (std::vector<HostOverride>{{"auth.tarvel.invalid", "127.0.0.2"}}));
  EXPECT_TRUE(record().decided);
  // localhost went by DNS for every candidate; the auth host reached only the mirror.
  EXPECT_EQ(probes(dns), 3u);
  ASSERT_EQ(probes(mirror), 1u);
  EXPECT_EQ(mirror.requests().at(0).header("Host"), route_target("auth.tarvel.invalid"));

  auto answer = client->client.fetch(get(at("auth.tarvel.invalid", "/api/ping")));
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->body, "mirror " + route_target("auth.tarvel.invalid"));
}

TEST_F(RouteTest, OnlyConnectionFailuresAndTimeOutsForgetTheDecision) {
  Config config;
  config.server.manifest_url = at("localhost", "/manifest.json");
  config.server.routes = {{"eu", {{"localhost", "127.0.0.2"}}}};
  fixture::Fault stall;
  stall.stall_after = 1;
  dns.handle("/file", [](const Request&) { return fixture::Response::text(200, "0123456789"); });
  dns.set_fault("/file", stall);
  fixture::Fault unavailable;
  unavailable.status = 503;
  dns.set_fault("/busy", unavailable);

  auto built = build_http_client(config, state, env);
  ASSERT_TRUE(built) << built.error();
  ASSERT_TRUE(record().decided);
  HttpClient client = built->client;

  auto busy = client.fetch(get(at("localhost", "/busy")));
  ASSERT_TRUE(busy);  // a 503 is an answer: nothing to hand to forget_route
  EXPECT_EQ(busy->status, 503);
  // A cap of two bytes makes the fetch fail although the connection worked, which gives a real
  // client error that must not cost the route.
  auto capped = client.fetch(get(at("localhost", "/manifest.json")), 2);
  ASSERT_FALSE(capped);
  for (const HttpError& error :
       {capped.error(), HttpError{HttpErrorKind::kTransfer, "reset"},
        HttpError{HttpErrorKind::kStopped, "stop"}, HttpError{HttpErrorKind::kCancelled, "c"}}) {
    forget_route(state, error);
    EXPECT_TRUE(record().decided) << error.text;
  }
  ASSERT_TRUE(build_http_client(config, state, env));
  // Still one probe: the errors above left the decision in place, so the second build did not
  // select again.
  EXPECT_EQ(probes(dns), 1u);

  HttpRequest stalled = get(at("localhost", "/file"));
  // The fault set on /file stops the data partway, so the fetch ends at this limit with an error
  // that does count against the route.
  stalled.stall_limit = std::chrono::seconds(1);
  auto timed_out = client.fetch(stalled);
  ASSERT_FALSE(timed_out);
  forget_route(state, timed_out.error());
  EXPECT_FALSE(record().decided);
  EXPECT_EQ(current_route(state), "");  // the previous choice is still named until re-selection
  for (HttpErrorKind kind : {HttpErrorKind::kConnect, HttpErrorKind::kTls}) {
    // The flag is set again by hand for each kind; otherwise the second pass would succeed merely
    // because the first had already cleared it.
    state.record.with([](RouteRecord& r) { r.decided = true; });
    forget_route(state, HttpError{kind, "x"});
    EXPECT_FALSE(record().decided);
  }
  ASSERT_TRUE(build_http_client(config, state, env));
  // The first build made one probe and the selection after forgetting made the second.
  EXPECT_EQ(probes(dns), 2u);
  EXPECT_TRUE(record().decided);
}

TEST_F(RouteTest, ReselectionTriesThePreviousRouteThenDnsThenTheRest) {
  Config config;
  config.server.manifest_url = at("localhost", "/manifest.json");
  config.server.routes = {{"eu", {{"localhost", "127.0.0.2"}}},
                          {"ru", {{"localhost", "127.0.0.3"}}}};

  // "eu" was chosen before and then forgotten: it is probed first and wins although DNS works.
  state.record.replace(RouteRecord{"eu", {{"localhost", "127.0.0.2"}}, true});
  // Forgetting clears only the decision. The id stays in the record, and that is what lets the
  // next selection start with the previous route.
  forget_route(state, HttpError{HttpErrorKind::kTimeout, "timed out"});
  EXPECT_EQ(current_route(state), "eu");
  ASSERT_TRUE(build_http_client(config, state, env));
  EXPECT_EQ(current_route(state), "eu");
  EXPECT_EQ(probes(mirror), 1u);
  EXPECT_EQ(probes(dns), 0u);

  // "ru" was chosen before but no longer answers: DNS comes next and wins before "eu".
  state.record.replace(RouteRecord{"ru", {{"localhost", "127.0.0.3"}}, false});
  ASSERT_TRUE(build_http_client(config, state, env));
  EXPECT_EQ(current_route(state), "");
  EXPECT_EQ(probes(dns), 1u);
  // The count is still the one from the first half, so "eu" was not asked again.
  EXPECT_EQ(probes(mirror), 1u);
}

TEST_F(RouteTest, WhenEveryCandidateFailsTheStateStaysUndecided) {
  Config config;
  // This host resolves nowhere and the route's address has no listener, so both DNS and "ru" must
  // fail.
  config.server.auth_url = at("auth.tarvel.invalid", "/api");
  config.server.routes = {{"ru", {{"auth.tarvel.invalid", "127.0.0.3"}}}};
  state.record.replace(RouteRecord{"ru", {{"auth.tarvel.invalid", "127.0.0.3"}}, false});
  auto client = build_http_client(config, state, env);
  ASSERT_TRUE(client);  // requests then go by DNS
  // The earlier choice and its overrides are wiped, not kept as a fallback, and the undecided
  // record makes a later build probe again.
  EXPECT_EQ(record().chosen_id, "");
  EXPECT_TRUE(record().overrides.empty());
  EXPECT_FALSE(record().decided);
}

TEST_F(RouteTest, ConcurrentBuildsProbeOnce) {
  Config config;
  config.server.manifest_url = at("localhost", "/manifest.json");
  // The second URL has the same host and port as the first, so it adds no probe of its own.
  config.server.content_url = at("localhost", "/content.json");
  config.server.routes = {{"eu", {{"localhost", "127.0.0.2"}}}};
  std::vector<std::thread> builders;
  std::atomic<int> built{0};
  for (int i = 0; i < 4; ++i) {
    // The counter is atomic because four threads add to it. Everything is captured by reference,
    // so the threads must be joined before the locals go away.
    builders.emplace_back([&] { built += build_http_client(config, state, env).ok() ? 1 : 0; });
  }
  for (auto& t : builders) t.join();
  EXPECT_EQ(built.load(), 4);
  // One build does the probing and the other three use its decision; selecting independently could
  // have produced up to four probes.
  EXPECT_EQ(probes(dns), 1u);  // one host, one probe run
}

TEST_F(RouteTest, AProbeGivesUpAfterFourSeconds) {
  fixture::Fault hang;
  hang.hang = true;
  dns.set_fault("/", hang);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_host(ProbeTarget{"localhost", dns.port()}, {}, env));
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the probe really waited and did not fail at once, with some room
  // for timer inaccuracy. The upper bound is loose so that a busy machine does not break the test.
  EXPECT_GE(took, std::chrono::milliseconds(3500));
  EXPECT_LT(took, std::chrono::seconds(8));
  // The same host and port succeed once the override leads to the mirror, because the fault was
  // set on the other server only.
  EXPECT_TRUE(
      probe_host(ProbeTarget{"localhost", mirror.port()}, {{"localhost", "127.0.0.2"}}, env));
}

TEST_F(RouteTest, AuthClientChecksItsAddressBeforeAnythingIsSent) {
  struct Case {
    const char* url;
    bool allow_http;
    const char* error;  // nullptr: built
    const char* base;
    bool https_only;
  };
  // Surrounding spaces and trailing slashes are removed from the base. Allowing http switches
  // https_only off even when the address is https, but it does not admit other schemes such as
  // ftp. A scheme that is not permitted gives err.auth.insecure, while a text without a usable
  // host gives err.auth.server.
  const Case cases[] = {
      {"https://auth.tarvel.test/api", false, nullptr, "https://auth.tarvel.test/api", true},
      {"  https://auth.tarvel.test/api/// ", false, nullptr, "https://auth.tarvel.test/api", true},
      {"https://auth.tarvel.test/api", true, nullptr, "https://auth.tarvel.test/api", false},
      {"http://auth.tarvel.test/api/", true, nullptr, "http://auth.tarvel.test/api", false},
      {"http://auth.tarvel.test/api", false, "err.auth.insecure", nullptr, false},
      {"ftp://auth.tarvel.test/api", true, "err.auth.insecure", nullptr, false},
      {"", false, "err.auth.server", nullptr, false},
      {"auth server", false, "err.auth.server", nullptr, false},
      {"https:///", false, "err.auth.server", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ServerConfig server;
    server.auth_url = c.url;
    server.allow_http_auth = c.allow_http;
    auto built = build_auth_client(server, state, env);
    if (c.error != nullptr) {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error(), c.error);
      continue;
    }
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->base, c.base);
    EXPECT_EQ(built->client.settings().https_only, c.https_only);
    EXPECT_EQ(built->client.settings().max_redirects, 0);
  }
  EXPECT_EQ(dns.connections() + mirror.connections(), 0u);

  ServerConfig server;
  server.auth_url = "https://auth.tarvel.test/api";
  // A default environment carries no root certificates, so building fails even for a valid
  // address, and the general client reports the same error.
  auto no_roots = build_auth_client(server, state, ClientEnvironment{});
  ASSERT_FALSE(no_roots);
  EXPECT_EQ(no_roots.error(), "err.httpClient");
  EXPECT_EQ(build_http_client(Config{}, state, ClientEnvironment{}).error(), "err.httpClient");
}

TEST_F(RouteTest, AuthOverPlainHttpWhenTheOperatorAllowsIt) {
  HttpServer plain;
  plain.handle("/api/roles", [](const Request& r) {
    return fixture::Response::json(200, r.tls ? "{\"tls\":true}" : "{\"tls\":false}");
  });
  ServerConfig server;
  // The configured address ends in a slash that the builder strips, so appending "/roles" below
  // gives /api/roles without a double slash.
  server.auth_url = plain.url("/api/");
  server.allow_http_auth = true;
  auto built = build_auth_client(server, state, env);
  ASSERT_TRUE(built) << built.error();
  HttpRequest request = get(built->base + "/roles");
  request.method = HttpMethod::kPost;
  request.body = "{}";
  auto answer = built->client.fetch(request);
  ASSERT_TRUE(answer) << answer.error().text;
  // The server reports whether the request arrived over TLS, which shows that plain http was
  // really used and not upgraded.
  EXPECT_EQ(answer->body, "{\"tls\":false}");
}

TEST_F(RouteTest, GeneralClientKeepsAtLeastOneIdleConnection) {
  Config config;
  config.update.concurrency = 0;
  auto built = build_http_client(config, state, env);
  ASSERT_TRUE(built);
  // A configured concurrency of 0 is raised to 1. The config has no routes either, so this build
  // needs no server.
  EXPECT_EQ(built->client.settings().max_idle_connections, 1u);
  EXPECT_EQ(built->client.settings().connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(built->client.settings().max_redirects, 10);
}

}  // namespace
}  // namespace tl::net
