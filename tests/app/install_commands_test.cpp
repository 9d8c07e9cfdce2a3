// The installation dialog's commands end to end: probe, choose, finish, shortcuts.

#include "app/launcher_fixture.hpp"

namespace tl::test {
namespace {

// One session goes through a whole installation, and the order of the steps matters: the probe
// must come before the folder is chosen, since choosing creates it, and the bootstrap is asked
// both before and after finishing to show when the data folder changes.
TEST_F(LauncherTest, InstallsIntoAChosenFolder) {
  fs::path downloads = sandbox_.home() / "Downloads";
  fs::path exe = sandbox_.install_launcher(downloads);
  auto session = start(exe);

  fs::path wanted = sandbox_.root() / "Games" / "Tarvel GH";
  // The path goes in with a space on both sides and comes back without them, so the launcher trims
  // it before it looks at the disk.
  auto fresh = session->call("probe_game_dir", {{"path", " " + wanted.string() + " "}});
  ASSERT_TRUE(fresh.is_ok()) << fresh.err;
  EXPECT_EQ((*fresh.ok)["exists"], false);
  // A folder that does not exist yet already counts as writable and empty, and its free space is
  // above zero, so a new name can be offered as it is.
  EXPECT_EQ((*fresh.ok)["writable"], true);
  EXPECT_EQ((*fresh.ok)["empty"], true);
  EXPECT_EQ((*fresh.ok)["hasClient"], false);
  EXPECT_GT((*fresh.ok)["free"].get<std::uint64_t>(), 0u);
  EXPECT_EQ((*fresh.ok)["path"], wanted.string());

  // The launcher's own file and a protected launcher folder still count as empty.
  fs::path almost = sandbox_.root() / "Almost Empty";
  write_text(almost / kLauncherName, "x");
  fs::create_directories(almost / "launcher" / "data");
  EXPECT_EQ((*session->call("probe_game_dir", {{"path", almost.string()}}).ok)["empty"], true);

  // A folder of the player's own files is refused: the update would prune them.
  write_text(sandbox_.home() / "Documents" / "letter.txt", "keep me");
  auto refused = session->call("set_game_dir", {{"dir", (sandbox_.home() / "Documents").string()}});
  EXPECT_EQ(refused.err, "err.dirNotEmpty");

  // Choosing trims the path too, answers with the trimmed one and creates the folder.
  auto chosen = session->call("set_game_dir", {{"dir", "  " + wanted.string() + "  "}});
  ASSERT_TRUE(chosen.is_ok()) << chosen.err;
  EXPECT_EQ(*chosen.ok, wanted.string());
  EXPECT_TRUE(fs::is_directory(wanted));
  Json boot = bootstrap(*session);
  // At this point just the game folder has changed. The data folder is still the one beside the
  // downloaded launcher, because nothing has been copied yet.
  EXPECT_EQ(boot["paths"], paths(wanted, downloads / "launcher", downloads, false));
  EXPECT_EQ(boot["config"]["game"]["dir"], wanted.string());

  // (the update engine would download the client here)
  auto finished = session->call("finish_install", {{"startMenu", true}});
  ASSERT_TRUE(finished.is_ok()) << finished.err;
  fs::path copy = wanted / "launcher" / kLauncherName;
  Json expected;
  expected["copied"] = true;
  expected["launcher"] = copy.string();
  // Two shortcuts: the desktop one and, because of `startMenu`, the one in the start menu.
  expected["shortcuts"] = 2;
  EXPECT_EQ(*finished.ok, expected);
  EXPECT_TRUE(same_file(copy, exe));
  EXPECT_EQ(remembered(), wanted.string());

  boot = bootstrap(*session);
  // The data folder now lies inside the game, while `exeDir` stays with the download: the running
  // process is still the downloaded one.
  EXPECT_EQ(boot["paths"], paths(wanted, wanted / "launcher", downloads, false));
  auto saved = parse_json(read_text(wanted / "launcher" / "data" / "config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["game"]["dir"], wanted.string());
  // The configuration must not be left in two places, or a later start of the download would find
  // its own.
  EXPECT_FALSE(fs::exists(downloads / "launcher" / "data" / "config.json"));
  EXPECT_TRUE(fs::is_regular_file(desktop_shortcut()));
  EXPECT_TRUE(fs::is_regular_file(start_menu_shortcut()));

  // Both shortcuts exist already, and making them again still reports two.
  auto made = session->call("make_shortcuts");
  ASSERT_TRUE(made.is_ok()) << made.err;
  EXPECT_EQ(*made.ok, 2);
  // The headless shell has no dialog to show, so the answer is null: no folder picked.
  EXPECT_EQ(*session->call("pick_game_dir").ok, Json(nullptr));
  EXPECT_EQ(session->finish(), 0);
}

// Finishing an installation into a folder that already holds the launcher's data (a game
// installed before) continues with that data: the accounts in memory are never saved over the
// game's own.
TEST_F(LauncherTest, FinishingIntoAGameWithDataContinuesWithItsData) {
  fs::path game = sandbox_.root() / "Game";
  fs::create_directories(game / "tidal");
  fs::path data = game / "launcher" / "data";
  write_text(data / "config.json", R"({"ui": {"lang": "en", "rendererRev": 1}})");
  write_text(data / "accounts.json", R"({"installId":"0123456789abcdef-game","selected":[],)"
                                     R"("accounts":[{"id":"g1","login":"gamer"}]})");
  fs::path downloads = sandbox_.home() / "Downloads";
  auto session = start(sandbox_.install_launcher(downloads));
  // The folder is not empty, yet it is accepted, unlike the Documents folder in the test above:
  // what it holds is a `tidal` folder and the launcher's own.
  ASSERT_TRUE(session->call("set_game_dir", {{"dir", game.string()}}).is_ok());
  auto finished = session->call("finish_install", {{"startMenu", false}});
  ASSERT_TRUE(finished.is_ok()) << finished.err;

  auto listed = session->call("accounts_list");
  ASSERT_TRUE(listed.is_ok());
  ASSERT_EQ(listed.ok->size(), 1u);
  EXPECT_EQ((*listed.ok)[0]["login"], "gamer");
  // Selecting an account makes the launcher save its list. Were the list from before the
  // installation still in memory, this save would replace the game's account, and the checks of
  // the file below would fail.
  ASSERT_TRUE(session->call("accounts_select", {{"ids", Json::array({"g1"})}}).is_ok());
  auto saved = parse_json(read_text(data / "accounts.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ((*saved)["accounts"].size(), 1u);
  EXPECT_EQ((*saved)["accounts"][0]["login"], "gamer");
  EXPECT_EQ((*saved)["selected"], Json::array({"g1"}));

  Json boot = bootstrap(*session);
  EXPECT_EQ(boot["paths"]["dataDir"], (game / "launcher").string());
  EXPECT_EQ(boot["config"]["ui"]["lang"], "en");
  // The game's own configuration names no folder, so this value was filled in when the
  // installation took that configuration over.
  EXPECT_EQ(boot["config"]["game"]["dir"], game.string());
  EXPECT_EQ(session->finish(), 0);
}

}  // namespace
}  // namespace tl::test
