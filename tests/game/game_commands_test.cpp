// The game commands through a real launcher process (`--stdio`) in a sandbox, with the game
// folder found beside the launcher.

#include <gtest/gtest.h>

#include "base/config.hpp"
#include "game/game_settings.hpp"
#include "game/vulkan_loader.hpp"
#include "platform/system.hpp"
#include "support/game_tree.hpp"
#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

// The members initialise in declaration order, so `sandbox` has to stand before `game`, which is
// built from its root. The launcher goes into a subfolder of the game tree, which is how it finds
// the game beside itself. `extra` is filled here because session() reads the sandbox's environment
// when it starts the process.
struct Installed {
  Sandbox sandbox;
  fs::path game = sandbox.root() / "game";
  fs::path exe;
  explicit Installed(std::map<std::string, std::string> extra = {}) {
    make_game_tree(game);
    exe = sandbox.install_launcher(game / "launcher");
    sandbox.extra = std::move(extra);
  }
  StdioSession session() const { return StdioSession(exe, sandbox.env(), game); }
};

// A failed answer is reported with its error text, then replaced by null JSON so that the
// comparison at the call site can still run.
Json ok(const Answer& a) {
  EXPECT_TRUE(a.is_ok()) << a.err;
  return a.ok.value_or(Json());
}

TEST(GameCommands, SettingsResolutionsAndVulkan) {
  Installed app;
  fs::path file = game::game_settings_path(app.game);
  // 1024x600 is not among the 14 fixed resolutions, so the list below has 15 entries with this
  // pair first. Leaving out the Audio section makes soundVol read as its default, 1.
  write_text(file, "; mine\n[Video]\nRenderWid=1024\nRenderHei=600\nGamma=20\n");
  auto s = app.session();

  Json read = ok(s.call("game_settings_read"));
  EXPECT_EQ(read["available"], true);
  EXPECT_EQ(read["path"], file.string());
  EXPECT_EQ(read["gamma"], 20);
  EXPECT_EQ(read["soundVol"], 1);

  Json resolutions = ok(s.call("game_resolutions"));
  ASSERT_EQ(resolutions.size(), 15u);
  EXPECT_EQ(resolutions[0], Json::array({1024, 600}));

  // "available" and "path" are sent with false values on purpose: the answer must describe the
  // real file, not echo the request.
  Json written = ok(s.call("game_settings_write", {{"settings",
                                                    {{"available", false},
                                                     {"path", "/elsewhere"},
                                                     {"width", 1280},
                                                     {"height", 720},
                                                     {"fullScreen", true}}}}));
  EXPECT_EQ(written["available"], true);
  EXPECT_EQ(written["path"], file.string());
  EXPECT_EQ(written["width"], 1280);
  EXPECT_EQ(written["fullScreen"], true);
  EXPECT_EQ(written["gamma"], 0);  // missing numbers are written as 0
  // The comment on the first line survives the rewrite, while the line feeds become CR LF and the
  // entry gets spaces around its equals sign.
  EXPECT_TRUE(read_text(file).starts_with("; mine\r\n[Video]\r\nRenderWid = 1280\r\n"));

  EXPECT_EQ(s.call("game_settings_write", Json::object()).err, "missing field `settings`");
  EXPECT_EQ(s.call("game_settings_write", {{"settings", {{"width", "wide"}}}}).err,
            "invalid type: string \"wide\", expected an integer for `width`");

  // The session sees the system's own loader (Windows: under the system's SystemRoot).
  EXPECT_EQ(ok(s.call("vulkan_available")).get<bool>(),
            game::vulkan_available(default_config().game.profiles));
  s.finish();

  // A second launcher gets a SystemRoot that lies inside the first sandbox, so `app` must outlive
  // this session. The library file holds a single "x", so its being there is enough for the answer
  // to be true.
  Installed with_root({{"SystemRoot", (app.sandbox.root() / "Windows").string()}});
  write_text(app.sandbox.root() / "Windows" / "System32" / "vulkan-1.dll", "x");
  auto s2 = with_root.session();
  EXPECT_EQ(ok(s2.call("vulkan_available")), true);
}

TEST(GameCommands, ClientsListStopAndBootstrapCount) {
  Installed app;
  auto s = app.session();
  EXPECT_EQ(ok(s.call("bootstrap"))["clientsRunning"], 0);

  FakeClient client(app.game / "tidal/tidalclient.exe");
  // Same file name but another game tree: this process must not show up in the count or in the
  // list.
  FakeClient elsewhere(shared_game_tree() / "tidal/tidalclient.exe");
  EXPECT_EQ(ok(s.call("bootstrap"))["clientsRunning"], 1);
  Json list = ok(s.call("clients_list"));
  // This client was not started by the launcher, so there is no account data for it and those
  // fields are empty strings rather than missing.
  EXPECT_EQ(
      list.dump(),
      Json::array({Json({{"pid", client.pid()}, {"account", ""}, {"login", ""}, {"nick", ""}})})
          .dump());

  EXPECT_EQ(s.call("stop_clients", Json::object()).err, "missing field `pids`");
  EXPECT_EQ(s.call("stop_clients", {{"pids", {-1}}}).err,
            "invalid value: integer `-1`, expected an unsigned integer for `pids`");
  // An id that is not a client of this game folder is no error; it just adds nothing to the count.
  // An empty array, in contrast, means every detected client.
  EXPECT_EQ(ok(s.call("stop_clients", {{"pids", {elsewhere.pid()}}})), 0);
  EXPECT_EQ(ok(s.call("stop_clients", {{"pids", Json::array()}})), 1);
  // Exit code 0 shows that the client closed on request and was not killed.
  EXPECT_EQ(client.wait(), 0);
  EXPECT_TRUE(elsewhere.running());
  EXPECT_EQ(ok(s.call("clients_list")), Json::array());
  EXPECT_EQ(ok(s.call("bootstrap"))["clientsRunning"], 0);
}

}  // namespace
}  // namespace tl::test
