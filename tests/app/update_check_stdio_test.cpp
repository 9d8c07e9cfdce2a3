// The update check through the headless shell against a real signed release on loopback.

#include <gtest/gtest.h>

#include "fixture/http_server.hpp"  // IWYU pragma: keep
#include "support/launcher_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

struct CheckWorld {
  Sandbox sandbox;
  fs::path game = sandbox.root() / "Game";
  fs::path tree = sandbox.root() / "tree";
  fs::path out = sandbox.root() / "server";
  fixture::HttpServer server;
  SigningKey key = make_signing_key(sandbox.root() / "keys");

  CheckWorld() {
    write_text(tree / "tidal/tidalclient.exe", pseudo_random_bytes(5000, 1));
    write_text(tree / "tidal/data/a.pck", pseudo_random_bytes(3000, 2));
    write_text(tree / "tidal/data/b.pck", "bbb");
    publish_release(tree, out, key, "1.4.2");
    server.serve_folder("/", out);
    fs::create_directories(game / "tidal");
    fs::path config = write_server_config(sandbox.root() / "server.json",
                                          Json{{"manifestUrl", server.url("/manifest.json")}});
    sandbox.extra = dev_env(config, key.public_b64);
  }

  StdioSession start() {
    fs::path exe = sandbox.install_launcher(game / "launcher");
    return StdioSession(exe, sandbox.env(), sandbox.root());
  }
};

TEST(UpdateCheckStdio, NormalCheckPlansDownloadsAndReportsProgress) {
  CheckWorld w;
  // One file already in place and correct, one wrong, one missing.
  write_text(w.game / "tidal/data/b.pck", "bbb");
  write_text(w.game / "tidal/data/a.pck", "stale");
  auto s = w.start();
  auto plan = s.call("check_updates", Json{{"mode", "normal"}});
  ASSERT_TRUE(plan.is_ok()) << plan.err;
  EXPECT_EQ((*plan.ok)["upToDate"], false);
  EXPECT_EQ((*plan.ok)["version"], "1.4.2");
  EXPECT_EQ((*plan.ok)["files"], 2);
  EXPECT_EQ((*plan.ok)["bytes"], 8000);
  EXPECT_EQ((*plan.ok)["bytesHuman"], "7.8 KB");
  EXPECT_EQ((*plan.ok)["releasePending"], true);

  bool saw_scan = false;
  bool saw_plan = false;
  for (const auto& [name, payload] : s.events()) {
    if (name == "update:progress" && payload["phase"] == "scan") saw_scan = true;
    if (name == "update:plan") {
      saw_plan = true;
      EXPECT_EQ(payload, *plan.ok);
    }
  }
  EXPECT_TRUE(saw_scan);
  EXPECT_TRUE(saw_plan);

  // The cache now vouches for b.pck: a cleared cache and a quick check report the release as new.
  EXPECT_TRUE(s.call("clear_cache").is_ok());
  auto peek = s.call("peek_update");
  ASSERT_TRUE(peek.is_ok()) << peek.err;
  EXPECT_EQ((*peek.ok)["releaseChanged"], true);
  EXPECT_EQ((*peek.ok)["version"], "1.4.2");
}

TEST(UpdateCheckStdio, ArgumentAndServerErrors) {
  CheckWorld w;
  auto s = w.start();
  EXPECT_EQ(s.call("check_updates", Json{{"mode", "fast"}}).err,
            "unknown variant `fast`, expected one of `quick`, `normal`, `full`");
  fixture::Fault unavailable;
  unavailable.status = 503;
  w.server.set_fault("/manifest.json", unavailable);
  EXPECT_EQ(s.call("check_updates", Json{{"mode", "quick"}}).err,
            "err.httpStatus|" + w.server.url("/manifest.json") + "|503");
  w.server.clear_faults();
  fixture::Fault missing;
  missing.status = 404;
  w.server.set_fault("/manifest.json.sig", missing);
  EXPECT_EQ(s.call("check_updates", Json{{"mode", "quick"}}).err, "err.noSignature");
}

}  // namespace
}  // namespace tl::test
