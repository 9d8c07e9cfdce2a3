/*
 * Exercises choosing a game folder and finishing an installation, on real files in a sandbox. The
 * first test runs a table of folder contents against the emptiness rule. The others share a
 * fixture that imitates a launcher sitting in a downloads folder with its data beside it, then
 * probe folders, switch the game folder, or move the launcher and its data into the game. Outcomes
 * are checked in the returned value, in the shared configuration, on disk and, for shortcuts, in
 * the install log.
 */
#include "tasks/install.hpp"

#include <gtest/gtest.h>

#include "base/config.hpp"
#include "base/remembered_folder.hpp"
#include "platform/system.hpp"
#include "support/env_override.hpp"
#include "support/sandbox.hpp"

namespace tl::tasks {
namespace {

using test::read_text;
using test::write_text;

// Protection patterns used where a test has no special list. They cover the launcher's folder as a
// whole, but of `tidal` just two subfolders, so a `tidal` folder still makes a place count as
// occupied.
const std::vector<std::string> kDefaultProtect = {
    "manifest.json", "manifest.json.sig", "overlay.json", "content.json",
    "**/*.ghdl",     "**/*.ghraw",        "**/*.orig",    "**/*.bak",
    "launcher/**",   "tidal/userdata/**", "tidal/logs/**"};

// One row of the table: what lies in the folder, which patterns protect it, and the expected
// verdict.
struct EmptyCase {
  std::vector<std::string> entries;  // "d:name" a folder, "f:name" a file
  std::vector<std::string> protect;
  bool empty;
};

TEST(FolderCountsAsEmpty, AllowsOnlyTheLauncherItselfAndProtectedEntries) {
  const EmptyCase cases[] = {
      {{}, kDefaultProtect, true},
      {{"f:tarvel-launcher", "d:launcher"}, kDefaultProtect, true},
      {{"f:tarvel-launcher", "d:launcher"}, {"launcher/*"}, true},
      {{"d:launcher"}, {"launcher/x/**"}, false},
      {{"d:Launcher"}, {"launcher/*"}, false},  // the folder rule compares exactly
      {{"d:Launcher"}, {"launcher/**"}, true},  // the pattern itself ignores ASCII case
      {{"f:launcher"}, {"launcher/*"}, false},  // the folder rule is for folders
      {{"f:a.BAK", "f:manifest.json", "f:x.ghdl"}, kDefaultProtect, true},
      {{"f:notes.txt"}, kDefaultProtect, false},
      {{"d:tarvel-launcher"}, kDefaultProtect, false},  // the launcher's name, but a folder
      {{"f:Tarvel-Launcher"}, kDefaultProtect, false},
      {{"d:tidal"}, kDefaultProtect, false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    // The rows have no names, so the list of entries is printed to identify a failing one.
    std::string listing;
    for (const auto& e : c.entries) {
      listing += e + " ";
      if (e[0] == 'd') {
        // substr(2) drops the "d:" or "f:" mark. The inner folder makes sure the entry is not
        // itself empty, so it cannot be passed over for that reason.
        fs::create_directories(dir.path() / e.substr(2) / "inside");
      } else {
        write_text(dir.path() / e.substr(2), "x");
      }
    }
    EXPECT_EQ(folder_counts_as_empty(dir.path(), c.protect, "tarvel-launcher"), c.empty) << listing;
  }
  // A folder that does not exist counts as empty, so a new path can be chosen.
  EXPECT_TRUE(folder_counts_as_empty("/no/such/folder/anywhere", kDefaultProtect, "x"));
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The code under test runs in this process, not in a child, so the sandbox has to be in force
    // before anything below is called.
    env_.use(sandbox_);
    paths_.exe_dir = sandbox_.home() / "Downloads";
    // At the start the game folder is the one the launcher lies in, and the data folder is
    // `launcher` below it. Tests that need a separate game folder change game_dir themselves.
    paths_.game_dir = paths_.exe_dir;
    paths_.data_dir = paths_.exe_dir / "launcher";
    paths_.detected = true;
    exe_ = paths_.exe_dir / "tarvel-launcher";
    write_text(exe_, "launcher bytes");
    // The libraries a launcher of this system needs beside it.
    for (const std::string& name : platform::launcher_companion_files())
      write_text(paths_.exe_dir / name, "library " + name);
    Config config = default_config();
    config.game.dir = paths_.game_dir.string();
    // The same configuration goes to disk and into config_, so a later difference in either shows
    // that the call under test changed it.
    ASSERT_TRUE(save_config(paths_.data_dir, config));
    config_.replace(config);
  }
  // Reads the file again instead of using config_, to prove that a change was really saved.
  Config saved_config() const {
    return parse_config(read_text(config_path(paths_.data_dir))).value();
  }

  // Members are destroyed in reverse order, so env_ goes before the sandbox whose folders it
  // refers to.
  test::Sandbox sandbox_;
  test::EnvOverride env_;
  AppPaths paths_;
  fs::path exe_;
  Guarded<Config> config_;
};

TEST_F(InstallTest, ProbesAFolderThatDoesNotExistYet) {
  fs::path wanted = sandbox_.root() / "Games" / "Tarvel";
  // The spaces and the line end around the path must be trimmed, as the expected JSON below holds
  // the plain path.
  auto probe = probe_game_dir("  " + wanted.string() + " \n", kDefaultProtect, "tarvel-launcher");
  ASSERT_TRUE(probe) << probe.error();
  // Comparing the whole text fixes the order of the members too. Free space varies between
  // machines, so the probe's own number is inserted here and checked separately to be above zero.
  EXPECT_EQ(dump_json(probe_json(*probe)),
            "{\"hasClient\":false,\"writable\":true,\"exists\":false,\"empty\":true,\"free\":" +
                std::to_string(probe->free) + ",\"path\":" + Json(wanted.string()).dump() + "}");
  EXPECT_GT(probe->free, 0u);
  // Probing answers "writable" for a missing folder without creating it.
  EXPECT_FALSE(fs::exists(wanted));

  // A bare `tidal` folder is enough to be taken for a client; no program file is needed.
  fs::create_directories(wanted / "tidal");
  auto game = probe_game_dir(wanted.string(), kDefaultProtect, "tarvel-launcher");
  ASSERT_TRUE(game);
  EXPECT_TRUE(game->has_client);
  EXPECT_TRUE(game->exists);
  EXPECT_FALSE(game->empty);

  // A path of whitespace alone is empty after trimming and gives an error code instead of a probe.
  auto blank = probe_game_dir(" \t", kDefaultProtect, "tarvel-launcher");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "err.noDir");
}

TEST_F(InstallTest, SetGameDirStoresTheTrimmedFolderAndCreatesIt) {
  fs::path wanted = sandbox_.root() / "New Game";
  auto change = set_game_dir("  " + wanted.string() + "  ", config_, paths_, "tarvel-launcher");
  ASSERT_TRUE(change) << change.error();
  EXPECT_EQ(change->stored, wanted.string());
  EXPECT_TRUE(fs::is_directory(wanted));
  EXPECT_EQ(change->paths.game_dir, wanted);
  EXPECT_EQ(change->paths.data_dir, paths_.data_dir);
  EXPECT_EQ(change->paths.exe_dir, paths_.exe_dir);
  // SetUp had this flag true; a folder chosen explicitly clears it, while the data and launcher
  // folders stay where they were.
  EXPECT_FALSE(change->paths.detected);
  EXPECT_EQ(config_.copy().game.dir, wanted.string());
  EXPECT_EQ(saved_config().game.dir, wanted.string());

  // A game folder that already holds a client and the player's files is fine.
  fs::path installed = sandbox_.root() / "Installed";
  // readme.txt is not protected and would get a folder refused on its own, as thesis.odt does in a
  // later test. The client beside it makes the folder acceptable.
  write_text(installed / "tidal" / "tidalclient.exe", "x");
  write_text(installed / "readme.txt", "x");
  EXPECT_TRUE(set_game_dir(installed.string(), config_, paths_, "tarvel-launcher"));
}

TEST_F(InstallTest, SetGameDirTakesARelativeFolderFromTheWorkingFolder) {
  fs::path before = fs::current_path();
  fs::current_path(sandbox_.root());
  auto change = set_game_dir(" Games/x/../Tarvel ", config_, paths_, "tarvel-launcher");
  // The working folder belongs to the whole process. It is restored before the first ASSERT, since
  // a failing ASSERT leaves the test at once and later tests would start in a deleted folder.
  fs::current_path(before);
  ASSERT_TRUE(change) << change.error();
  // The input is trimmed, joined to the working folder and normalised: Games/x/../Tarvel becomes
  // Games/Tarvel below the sandbox root, and that absolute path is what gets stored.
  fs::path wanted = sandbox_.root() / "Games" / "Tarvel";
  EXPECT_EQ(change->stored, wanted.string());
  EXPECT_EQ(change->paths.game_dir, wanted);
  EXPECT_EQ(saved_config().game.dir, wanted.string());
  EXPECT_TRUE(fs::is_directory(wanted));
}

TEST_F(InstallTest, SetGameDirRefusesFoldersItMustNotUse) {
  write_text(sandbox_.home() / "Documents" / "thesis.odt", "years of work");
  write_text(sandbox_.root() / "a-file", "x");
  // The home folder is refused because it already holds Downloads and Documents. The last path
  // lies below a regular file, so it can never be created and is reported as read-only.
  const std::pair<std::string, std::string> refused[] = {
      {(sandbox_.home() / "Documents").string(), "err.dirNotEmpty"},
      {sandbox_.home().string(), "err.dirNotEmpty"},
      {"   ", "err.noDir"},
      {(sandbox_.root() / "a-file" / "Game").string(), "err.dirReadOnly"},
  };
  for (const auto& [dir, error] : refused) {
    auto change = set_game_dir(dir, config_, paths_, "tarvel-launcher");
    ASSERT_FALSE(change) << dir;
    EXPECT_EQ(change.error(), error) << dir;
  }
  // After all the refusals the player's file and both copies of the configuration must be as
  // before.
  EXPECT_EQ(read_text(sandbox_.home() / "Documents" / "thesis.odt"), "years of work");
  EXPECT_EQ(config_.copy().game.dir, paths_.game_dir.string());
  EXPECT_EQ(saved_config().game.dir, paths_.game_dir.string());
}

TEST_F(InstallTest, SetGameDirChangesNothingWhenTheConfigurationCannotBeSaved) {
  // A regular file in place of the data folder makes saving fail even for a user whom permission
  // bits would not stop.
  fs::remove_all(paths_.data_dir / "data");
  write_text(paths_.data_dir / "data", "a file where the data folder should be");
  auto change = set_game_dir((sandbox_.root() / "G").string(), config_, paths_, "tarvel-launcher");
  ASSERT_FALSE(change);
  // rfind with position 0 tests the beginning alone: this error must not be one of the "err."
  // codes that refused folders give.
  EXPECT_EQ(change.error().wire().rfind("err.", 0), std::string::npos) << change.error();
  EXPECT_EQ(config_.copy().game.dir, paths_.game_dir.string());
}

TEST_F(InstallTest, FinishInstallCopiesLinksAndMovesTheDataIntoTheGame) {
  // Moving the game folder away from Downloads makes source and destination differ, so both the
  // copy and the data move have something to do.
  paths_.game_dir = sandbox_.root() / "Game";
  fs::create_directories(paths_.game_dir / "tidal");
  // With true two shortcuts are made; the next test passes false and gets one. The empty callback
  // leaves the copy alone.
  auto finish = finish_install(exe_, paths_, config_.copy(), true, [] {});
  fs::path copy = paths_.game_dir / "launcher" / test::kLauncherName;
  EXPECT_TRUE(finish.copied);
  EXPECT_EQ(finish.launcher, copy);
  EXPECT_EQ(finish.shortcuts, 2);
  EXPECT_EQ(dump_json(finish_json(finish)),
            "{\"copied\":true,\"launcher\":" + Json(copy.string()).dump() + ",\"shortcuts\":2}");
  EXPECT_EQ(read_text(copy), "launcher bytes");
  EXPECT_EQ(finish.paths.data_dir, paths_.game_dir / "launcher");
  EXPECT_EQ(finish.paths.game_dir, paths_.game_dir);
  EXPECT_TRUE(finish.paths.detected);
  EXPECT_TRUE(fs::exists(finish.paths.data_dir / "data" / "config.json"));
  // The configuration is moved, not duplicated: the old place no longer has it.
  EXPECT_FALSE(fs::exists(paths_.data_dir / "data" / "config.json"));
  EXPECT_EQ(read_remembered_game_dir(), paths_.game_dir.string());
  // exe_ is passed, yet the log line checked next names the copy, because a launcher in the game
  // folder is preferred when it exists. The Russian text reads "shortcuts: 2 of 2, lead to"
  // followed by the path.
  EXPECT_EQ(make_shortcuts(exe_, paths_.game_dir, config_.copy()), 2);
  EXPECT_NE(read_text(sandbox_.install_log()).find("ярлыки: 2 из 2, ведут на " + copy.string()),
            std::string::npos);
}

TEST_F(InstallTest, ShortcutsStartTheRunningLauncherWhenTheCopyFails) {
  paths_.game_dir = sandbox_.root() / "Game";
  fs::path copy = paths_.game_dir / "launcher" / test::kLauncherName;
  // The callback deletes the copy after it has been made and before it is accepted; run any
  // earlier, it would find nothing to delete and the copy would succeed. The running launcher then
  // takes its place as the shortcuts' target.
  auto finish = finish_install(exe_, paths_, config_.copy(), false, [&] { fs::remove(copy); });
  EXPECT_FALSE(finish.copied);
  EXPECT_EQ(finish.launcher, exe_);
  EXPECT_EQ(finish.shortcuts, 1);
  std::string log = read_text(sandbox_.install_log());
  // The expected Russian text says that copying the launcher into the game folder failed, and then
  // names the copy.
  EXPECT_NE(log.find("копия лаунчера в папку игры не удалась: копия " + copy.string()),
            std::string::npos);
  EXPECT_NE(log.find("ярлыки: 1 из 1, ведут на " + exe_.string()), std::string::npos);
  // Asked again later, make_shortcuts creates both and still leads them to exe_, since there is no
  // copy in the game folder.
  EXPECT_EQ(make_shortcuts(exe_, paths_.game_dir, config_.copy()), 2);
  EXPECT_NE(read_text(sandbox_.install_log()).find("ярлыки: 2 из 2, ведут на " + exe_.string()),
            std::string::npos);
}

}  // namespace
}  // namespace tl::tasks
