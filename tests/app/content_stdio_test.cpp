// fetch_content through the headless shell against a loopback server.

#include <gtest/gtest.h>

#include "support/fixture_host_server.hpp"
#include "support/launcher_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"
#ifndef _WIN32
#include "fixture/http_server.hpp"
#include "fixture/test_ca.hpp"
#endif

namespace tl::test {
namespace {

// Answers are compared as compact text, so the order of the keys matters as well as their values.
constexpr const char* kEmpty =
    R"({"slides":[],"tiles":[],"status":null,"notice":"","links":[],"socials":[]})";

// A server whose /content.json answers what the test last put there.
class ContentServer {
 public:
  // Faults are cleared first, so that an earlier endless answer does not get in the way of the new
  // body.
  void put(std::string body) {
    server_.clear_faults();
    server_.answer("/content.json", fixture::Response::json(200, std::move(body)));
  }
  // The answer never ends: filler bytes follow the body until the launcher hangs up.
  void endless() {
    fixture::Fault endless;
    endless.endless = true;
    server_.set_fault("/content.json", endless);
  }
  std::string url() const { return server_.url("/content.json"); }
  // Gives tests the server itself for faults that have no method here, such as a plain status
  // code.
  LoopbackServer& http() { return server_; }

 private:
  LoopbackServer server_;
};

// The order matters: the sandbox's extra variables must be set before its environment is read to
// start the session.
StdioSession start_with(Sandbox& sandbox, const std::string& content_url) {
  fs::path config =
      write_server_config(sandbox.root() / "server.json", Json{{"contentUrl", content_url}});
  sandbox.extra = dev_env(config, std::string(44, 'A'));
  fs::path exe = sandbox.install_launcher(sandbox.root() / "Game/launcher");
  return StdioSession(exe, sandbox.env(), sandbox.root());
}

TEST(ContentStdio, AnswersTheNormalisedDocumentOrTheRightError) {
  Sandbox sandbox;
  ContentServer server;
  // The address is padded with spaces on purpose. The error text at the end of this test holds it
  // without them, so the launcher must trim it.
  auto s = start_with(sandbox, "  " + server.url() + " ");
  struct Case {
    std::string body;
    std::string answer;  // the compact answer, or the error
  };
  // A notice may be one text or one per language, and each form is kept as it came. A status with
  // only "online" gains its other members with default values. A repeated key makes the document
  // invalid, although many JSON parsers would accept it.
  const Case cases[] = {
      {R"({"notice": "Servers restart at 5"})",
       R"({"slides":[],"tiles":[],"status":null,"notice":"Servers restart at 5","links":[],"socials":[]})"},
      {R"({"notice": {"ru": "Рестарт", "en": "Restart"}, "status": {"online": true}})",
       R"({"slides":[],"tiles":[],"status":{"online":true,"players":0,"label":"","stale":false},)"
       R"("notice":{"ru":"Рестарт","en":"Restart"},"links":[],"socials":[]})"},
      {"{}", kEmpty},
      {R"({"slides": [{"image": "a.jpg"}], "slides": []})", "content.json is not valid JSON"},
      {"<html>busy</html>", "content.json is not valid JSON"},
  };
  // One launcher process answers all the cases, so it has to ask the server again each time
  // instead of repeating an earlier answer.
  for (const Case& c : cases) {
    server.put(c.body);
    auto answer = s.call("fetch_content");
    EXPECT_EQ(answer.is_ok() ? dump_json(*answer.ok) : answer.err, c.answer) << c.body;
  }

  // An endless body ends the request instead of filling the memory; the server did answer, with
  // no usable document.
  server.endless();
  EXPECT_EQ(s.call("fetch_content").err, "content.json is not valid JSON");
  fixture::Fault status;
  status.status = 500;
  server.http().set_fault("/content.json", status);
  EXPECT_EQ(s.call("fetch_content").err, "err.httpStatus|" + server.url() + "|500");
}

TEST(ContentStdio, NoAddressGivesTheEmptyContent) {
  Sandbox sandbox;
  // A blank address counts as none, and the call succeeds with the empty document instead of
  // reporting an error.
  auto s = start_with(sandbox, " ");
  auto answer = s.call("fetch_content");
  ASSERT_TRUE(answer.is_ok()) << answer.err;
  EXPECT_EQ(dump_json(*answer.ok), kEmpty);
}

TEST(ContentStdio, ServersBelowTls12AreRefusedWhateverTheSystemAllows) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the TLS 1.1 server and its test CA live in the test program "
                  "(OpenSSL), and the system TLS settings it overrides are OpenSSL's";
#else
  Sandbox sandbox;
  fixture::TestCa ca;
  ca.write_cert(sandbox.root() / "ca.pem");
  fixture::ServerOptions options;
  // The certificate names the loopback address and the launcher is given its CA below, so neither
  // the name nor the trust can explain the refusal; that leaves the protocol version.
  options.tls = ca.issue({"127.0.0.1"});
  options.legacy_tls_only = true;
  fixture::HttpServer server(options);
  server.handle("/content.json", [](const fixture::Request&) {
    return fixture::Response::json(200, R"({"notice": "over TLS 1.1"})");
  });
  // A system TLS configuration that still accepts TLS 1.0 and 1.1.
  write_text(sandbox.root() / "openssl.cnf",
             "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n"
             "[sys]\nMinProtocol = TLSv1\nCipherString = DEFAULT:@SECLEVEL=0\n");
  fs::path config = write_server_config(sandbox.root() / "server.json",
                                        Json{{"contentUrl", server.url("/content.json")}});
  sandbox.extra = dev_env(config, std::string(44, 'A'), sandbox.root() / "ca.pem");
  // This has to follow the assignment above, which replaces the whole set of extra variables, and
  // come before the session reads the environment.
  sandbox.extra["OPENSSL_CONF"] = (sandbox.root() / "openssl.cnf").string();
  fs::path exe = sandbox.install_launcher(sandbox.root() / "Game/launcher");
  StdioSession s(exe, sandbox.env(), sandbox.root());
  EXPECT_EQ(s.call("fetch_content").err, "err.connect|" + server.url("/content.json"));
  // No request was counted, so the connection ended in the handshake, before any HTTP was
  // exchanged.
  EXPECT_EQ(server.request_count(), 0u);
#endif
}

}  // namespace
}  // namespace tl::test
