// Start-up in real folder trees: where the launcher finds the game and keeps its data, the
// remembered folder, the launcher copy, the configuration repair, the release notes and the
// once-per-version work.

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/launcher_fixture.hpp"
#include "base/config.hpp"
#ifndef _WIN32
#include "platform/linux/desktop_entry.hpp"
#endif

namespace tl::test {
namespace {

// The launcher sits in `Game/launcher`, and an empty `tidal` folder beside that is enough for
// `Game` to count as the game. Data then stays in the launcher's own folder, and the game's path
// goes into the configuration and the remembered entry.
TEST_F(LauncherTest, FindsTheGameAboveItsLauncherFolder) {
  fs::path game = sandbox_.root() / "Game";
  fs::create_directories(game / "tidal");
  fs::path exe = sandbox_.install_launcher(game / "launcher");
  auto session = start(exe);
  Json boot = bootstrap(*session);
  EXPECT_EQ(boot["paths"], paths(game, game / "launcher", game / "launcher", true));
  EXPECT_EQ(boot["gameFound"], true);
  EXPECT_EQ(boot["installSuggestion"], game.string());
  EXPECT_EQ(boot["config"]["game"]["dir"], game.string());
  EXPECT_TRUE(fs::is_regular_file(game / "launcher" / "data" / "config.json"));
  EXPECT_EQ(remembered(), game.string());
  EXPECT_TRUE(logged("папка игры запомнена: " + game.string()));
  EXPECT_EQ(session->finish(), 0);
  // The launcher already runs from the game's launcher folder, so no copy may be logged. The log
  // is read after the process has ended, when nothing more can be added to it.
  EXPECT_EQ(log().find("лаунчер положен"), std::string::npos);
}

TEST_F(LauncherTest, ADownloadedLauncherWithNothingAroundSuggestsAFolder) {
  // This folder is only named, never created, so the remembered entry is stale from the start. The
  // launcher must drop it, not just ignore it, as the last two checks show.
  fs::path gone = sandbox_.root() / "Uninstalled Game";
  remember(gone);
  fs::path downloads = sandbox_.home() / "Downloads";
  fs::path exe = sandbox_.install_launcher(downloads);
  auto session = start(exe);
  Json boot = bootstrap(*session);
  // With no game found, the launcher's own folder stands in for the game folder, and the data goes
  // into a `launcher` folder below it: `Downloads` gives `Downloads/launcher`.
  EXPECT_EQ(boot["paths"], paths(downloads, downloads / "launcher", downloads, true));
  EXPECT_EQ(boot["gameFound"], false);
#ifdef _WIN32
  fs::path root = downloads.root_path();  // the drive the launcher was started from
#else
  fs::path root = sandbox_.home();  // the home folder that holds the launcher
#endif
  EXPECT_EQ(boot["installSuggestion"], (root / "Tarvel Grey Harbor 1.4.2").string());
  EXPECT_TRUE(logged("в запомненной папке игры нет: " + gone.string() + ", запись удалена"));
  EXPECT_EQ(remembered(), std::nullopt);
}

// Root ignores permission bits, so the game folder is made read-only for real: a read-only bind
// mount in a mount namespace of the launcher's own (unshare -rm).
TEST_F(LauncherTest, AReadOnlyGameFolderKeepsTheDataInTheUsersDataFolder) {
#ifdef _WIN32
  GTEST_SKIP()
      << "Linux only: the read-only folder is a bind mount in a namespace of its own (unshare)";
#else
  fs::path game = sandbox_.root() / "Program Files" / "Tarvel";
  fs::create_directories(game / "tidal");
  fs::path exe = sandbox_.install_launcher(game / "launcher");
  // The folder is first bound onto itself, then remounted read-only, because the first bind alone
  // keeps the original mount's writable state. The `touch` probe ends with code 3 if writing still
  // works, so the test cannot pass on a writable folder. `exec` lets the launcher take the shell's
  // place, with its standard input and exit code.
  const std::string script =
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && "
      "if touch \"$1/launcher/w\" 2>/dev/null; then echo still-writable; exit 3; fi; "
      "exec \"$2\" --stdio";
  // After `-c script`, the word `sh` fills `$0`, so `game` becomes `$1` and `exe` becomes `$2`.
  // Passing them as arguments keeps the space in `Program Files` from splitting the path.
  auto run = run_process("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script, "sh", game, exe},
                         sandbox_.env(), sandbox_.home(), "{\"id\":1,\"cmd\":\"bootstrap\"}\n");
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  auto line = parse_json(run.out);
  ASSERT_TRUE(line && line->contains("ok")) << run.out << run.err;
  fs::path data = sandbox_.data_home() / "Tarvel Launcher";
  // Only the data folder moves to the user's data home; the game folder and the launcher's folder
  // are still reported where they are.
  EXPECT_EQ((*line)["ok"]["paths"], paths(game, data, game / "launcher", true));
  EXPECT_EQ((*line)["ok"]["gameFound"], true);
  EXPECT_TRUE(fs::is_regular_file(data / "data" / "config.json"));
  EXPECT_FALSE(fs::exists(game / "launcher" / "data"));
#endif
}

// The launcher starts in `Downloads`, but the remembered entry leads it to `Game`. Settings, the
// launcher copy and the desktop shortcut must then all belong to `Game`, with no configuration
// left beside the downloaded program.
TEST_F(LauncherTest, UsesTheRememberedGameAndPlacesItsCopyThere) {
  fs::path game = sandbox_.root() / "Game";
  fs::create_directories(game / "tidal");
  remember(game);
  fs::path downloads = sandbox_.home() / "Downloads";
  fs::path exe = sandbox_.install_launcher(downloads);
  auto session = start(exe);
  Json boot = bootstrap(*session);  // answered after the copy's 2-second check

  fs::path copy = game / "launcher" / kLauncherName;
  EXPECT_EQ(boot["paths"], paths(game, game / "launcher", downloads, false));
  EXPECT_EQ(boot["gameFound"], true);
  EXPECT_EQ(boot["config"]["game"]["dir"], game.string());
  // The answer above shows only what the running launcher holds, so the saved file is read as well
  // to prove that the folder reached the disk.
  auto saved = parse_json(read_text(game / "launcher" / "data" / "config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["game"]["dir"], game.string());
  EXPECT_FALSE(fs::exists(downloads / "launcher" / "data" / "config.json"));

  EXPECT_TRUE(same_file(copy, exe));
  EXPECT_EQ(shortcut_target(desktop_shortcut()), copy.string());
  EXPECT_FALSE(fs::exists(start_menu_shortcut()));

  EXPECT_TRUE(logged("лаунчер 1.2.17 запущен из " + downloads.string() + ", игра установлена в " +
                     game.string()));
  EXPECT_TRUE(logged("лаунчер положен в папку игры: " + copy.string()));
  // One of one: only the desktop shortcut is made here, which fits the missing start menu entry
  // checked above. It leads to the copy, not to the downloaded program.
  EXPECT_TRUE(logged("ярлыки: 1 из 1, ведут на " + copy.string()));
  EXPECT_EQ(session->finish(), 0);
}

// A launcher started elsewhere that finds the remembered game continues with the game's own
// settings and accounts: its fresh defaults are never written over them.
TEST_F(LauncherTest, TheRememberedGameKeepsItsOwnSettingsAndAccounts) {
  fs::path game = sandbox_.root() / "Game";
  fs::create_directories(game / "tidal");
  fs::path data = game / "launcher" / "data";
  Config mine = default_config();
  // The saved folder is already the right one, so finding the game gives start-up nothing to
  // correct in this file. The byte comparison at the end depends on that.
  mine.game.dir = game.string();
  // The default language is `ru`, as the repair test below shows, so `en` in the answer can only
  // come from this saved file.
  mine.ui.lang = "en";
  // This is the value the repair tests find in a freshly rewritten configuration, so the saved
  // file already matches it.
  mine.ui.renderer_rev = 1;
  ASSERT_TRUE(save_config(game / "launcher", mine));
  const std::string accounts =
      R"({"installId":"0123456789abcdef-game","selected":["g1"],)"
      R"("accounts":[{"id":"g1","login":"gamer","nick":"","note":"","profile":"","class":"",)"
      R"("lastUsed":0}]})";
  write_text(data / "accounts.json", accounts);
  // The text is read back after saving, so the later comparison is with the exact bytes on disk,
  // not with a second rendering of `mine`.
  std::string config_before = read_text(data / "config.json");
  remember(game);

  fs::path downloads = sandbox_.home() / "Downloads";
  auto session = start(sandbox_.install_launcher(downloads));
  Json boot = bootstrap(*session);
  EXPECT_EQ(boot["paths"]["dataDir"], (game / "launcher").string());
  EXPECT_EQ(boot["config"]["ui"]["lang"], "en");
  ASSERT_EQ(boot["accounts"].size(), 1u);
  EXPECT_EQ(boot["accounts"][0]["login"], "gamer");
  EXPECT_EQ(session->finish(), 0);
  // Both files are compared after the process has ended, so a write made while shutting down would
  // be caught too.
  EXPECT_EQ(read_text(data / "config.json"), config_before);
  EXPECT_EQ(read_text(data / "accounts.json"), accounts);
}

TEST_F(LauncherTest, ADevelopmentCopyNeitherCopiesItselfNorReadsTheRememberedFolder) {
  fs::path game = sandbox_.root() / "Game";
  fs::create_directories(game / "tidal");
  // The folder `target/dev` is what sets this copy apart; the program installed in it is the same
  // as in the other tests.
  fs::path exe = sandbox_.install_launcher(sandbox_.root() / "target" / "dev");

  auto in_game = start(exe, game);  // found through the working folder
  EXPECT_EQ(bootstrap(*in_game)["gameFound"], true);
  EXPECT_EQ(in_game->finish(), 0);
  EXPECT_FALSE(fs::exists(game / "launcher" / kLauncherName));
  EXPECT_FALSE(fs::exists(desktop_shortcut()));

  // The entry is written only now, so the first session had to find the game without it. The
  // second session must not use it, and must also leave it in place, unlike the stale entry that
  // an ordinary launcher removes.
  remember(game);
  auto elsewhere = start(exe);
  EXPECT_EQ(bootstrap(*elsewhere)["gameFound"], false);
  EXPECT_EQ(elsewhere->finish(), 0);
  EXPECT_EQ(remembered(), game.string());
}

TEST_F(LauncherTest, RepairsAnUnusableConfigurationFile) {
  // `make` puts the unusable item at the configuration's path. `moved_aside` tells whether the
  // launcher can replace it: if so, a `.broken` file and a new configuration are expected,
  // otherwise the item must stay untouched.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool moved_aside;
  };
  const Case cases[] = {
      {"not-json", [](const fs::path& f) { write_text(f, "{ \"ui\": "); }, true},
      {"wrong-type", [](const fs::path& f) { write_text(f, "{\"ui\":{\"lang\":5}}"); }, true},
      {"empty", [](const fs::path& f) { write_text(f, ""); }, true},
      // Unreadable: the launcher runs on the defaults; the folder cannot be replaced by a file.
      {"folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }, false},
  };
  for (const auto& c : cases) {
    // Each case gets a folder of its own, so a `.broken` file or a rewritten configuration from
    // one cannot affect the next.
    fs::path dir = sandbox_.root() / c.name;
    fs::path file = dir / "launcher" / "data" / "config.json";
    c.make(file);
    std::string before = fs::is_regular_file(file) ? read_text(file) : "";
    auto session = start(sandbox_.install_launcher(dir));
    Json boot = bootstrap(*session);
    // Even `{"ui":{"lang":5}}`, which is valid JSON, must end in the defaults: one value of the
    // wrong type makes the file unusable.
    EXPECT_EQ(boot["config"]["ui"]["lang"], "ru") << c.name;
    EXPECT_EQ(boot["config"]["game"]["shortcutName"], "Tarvel GH 1.4.2") << c.name;
    EXPECT_EQ(session->finish(), 0) << c.name;
    std::string err = session->stderr_text();
    if (c.moved_aside) {
      EXPECT_EQ(read_text(file.string() + ".broken"), before) << c.name;
      auto rewritten = parse_json(read_text(file));
      ASSERT_TRUE(rewritten) << c.name;
      EXPECT_EQ((*rewritten)["ui"]["rendererRev"], 1) << c.name;
      // The reason between the parentheses differs from case to case, so only the fixed text
      // before and after it is checked.
      EXPECT_NE(err.find("config.json is not valid ("), std::string::npos) << c.name << err;
      EXPECT_NE(err.find("); regenerating from defaults\n"), std::string::npos) << c.name;
    } else {
      EXPECT_TRUE(fs::is_directory(file / "inside")) << c.name;
      EXPECT_FALSE(fs::exists(file.string() + ".broken")) << c.name;
    }
  }
}

// A configuration the launcher cannot read (not invalid: unreadable) is kept aside like an invalid
// one before the defaults are written. Root reads everything, so the file belongs to a user that
// does not exist inside the launcher's user namespace (unshare -r).
TEST_F(LauncherTest, AnUnreadableConfigurationIsKeptAside) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: an unreadable file needs a user namespace (unshare -r)";
#else
  fs::path dir = sandbox_.root() / "Unreadable";
  fs::path file = dir / "launcher" / "data" / "config.json";
  write_text(file, R"({"ui": {"lang": "en"}})");
  // Clearing all permission bits is enough to stop an ordinary user from reading the file. Root
  // needs the extra steps in the branch below.
  fs::permissions(file, fs::perms::none, fs::perm_options::replace);
  fs::path exe = sandbox_.install_launcher(dir);
  if (geteuid() == 0) {
    // A harmless `true` is tried first, so a system that forbids user namespaces skips the test
    // instead of failing it.
    if (run_process("/usr/bin/unshare", {"-r", "true"}, {{"PATH", "/usr/bin:/bin"}}, "/")
            .exit_code != 0) {
      GTEST_SKIP() << "unshare -r is not available here";
    }
    // `unshare -r` maps only the current user, to root. The owner 12345 has no mapping inside, so
    // the launcher's root there gains no power over this file's permission bits. The change of
    // owner itself needs real root, hence its place in this branch.
    ASSERT_EQ(chown(file.c_str(), 12345, 12345), 0);
    fs::path wrapper = sandbox_.root() / "unprivileged";
    // The wrapper passes its arguments on with `"$@"`, and `exec` leaves no shell between the
    // session and the launcher. The single quotes keep a path with spaces whole.
    write_text(wrapper, "#!/bin/sh\nexec /usr/bin/unshare -r '" + exe.string() + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms(0755), fs::perm_options::replace);
    exe = wrapper;
  }
  auto session = start(exe);
  Json boot = bootstrap(*session);
  EXPECT_EQ(boot["config"]["ui"]["lang"], "ru");
  EXPECT_EQ(session->finish(), 0);
  EXPECT_EQ(read_text(file.string() + ".broken"), R"({"ui": {"lang": "en"}})");
  auto rewritten = parse_json(read_text(file));
  ASSERT_TRUE(rewritten);
  EXPECT_EQ((*rewritten)["ui"]["rendererRev"], 1);
  // The message must say that the file cannot be read, not that it is invalid, although both cases
  // end with a `.broken` file and the defaults.
  EXPECT_NE(session->stderr_text().find("config.json cannot be read ("), std::string::npos);
#endif
}

TEST_F(LauncherTest, ShowsReleaseNotesOnlyOnceAndOnlyForThisVersion) {
  // The running version is 1.2.17. Only notes for that version with a text value are shown; notes
  // for 1.2.16, a number in place of the text and a file that is not JSON all give null.
  const std::pair<std::string, Json> cases[] = {
      {R"({"version":"1.2.17","notes":"Faster checks"})",
       Json{{"version", "1.2.17"}, {"notes", "Faster checks"}}},
      {R"({"version":"1.2.16","notes":"Old notes"})", Json(nullptr)},
      {R"({"version":"1.2.17","notes":5})", Json(nullptr)},
      {"not json", Json(nullptr)},
  };
  fs::path downloads = sandbox_.home() / "Downloads";
  fs::path exe = sandbox_.install_launcher(downloads);
  fs::path notes = downloads / "launcher" / "data" / "whatsnew.json";
  for (const auto& [text, expected] : cases) {
    // The file is written anew for each case because every start removes it, whether or not its
    // notes were shown.
    write_text(notes, text);
    auto session = start(exe);
    EXPECT_EQ(bootstrap(*session)["whatsNew"], expected) << text;
    EXPECT_FALSE(fs::exists(notes)) << text;
    // The second `bootstrap` goes to the same process, so the notes must be gone from its memory
    // as well as from the disk.
    EXPECT_EQ(bootstrap(*session)["whatsNew"], Json(nullptr)) << text;
    EXPECT_EQ(session->finish(), 0);
  }
}

TEST_F(LauncherTest, RefreshesShortcutIconsOnTheFirstStartOfAVersion) {
#ifdef _WIN32
  GTEST_SKIP()
      << "Linux only: .desktop entries; the Windows shortcuts take the executable's own icon";
#else
  fs::path downloads = sandbox_.home() / "Downloads";
  fs::path exe = sandbox_.install_launcher(downloads);
  // The `Exec` line tells the two entries apart: `mine` starts this launcher, `foreign` starts
  // another program. The foreign one sits where the launcher's own start menu entry would be, so
  // its place alone must not get it changed.
  fs::path mine = desktop_shortcut();
  fs::path foreign = start_menu_shortcut();
  write_text(mine, "[Desktop Entry]\nType=Application\nName=Mine\nExec=" + exe.string() +
                       "\nIcon=old-icon\n");
  write_text(foreign,
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n"
             "Icon=other-icon\n");
  fs::path icon = sandbox_.data_home() / "icons/hicolor/scalable/apps/net.tarvel.launcher.svg";
  fs::path lastrun = downloads / "launcher" / "data" / "lastrun.txt";

  // The same version, with a line break after it: nothing to do.
  write_text(lastrun, "1.2.17\n");
  auto same = start(exe);
  bootstrap(*same);
  EXPECT_EQ(same->finish(), 0);
  // Something that must not happen cannot be waited for, so a fixed pause gives late work a chance
  // to show before the checks.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read_text(lastrun), "1.2.17\n");
  EXPECT_FALSE(fs::exists(icon));
  EXPECT_EQ(platform::desktop::entry_value(read_text(mine), "Icon"), "old-icon");

  // A new version: the version is recorded and this launcher's shortcut gets the new icon.
  write_text(lastrun, "1.2.16");
  std::string foreign_before = read_text(foreign);
  auto next = start(exe);
  bootstrap(*next);
  // The version is read straight after the answer, so it must be recorded by then. The icon may
  // follow later, which is why the next check polls for it.
  EXPECT_EQ(read_text(lastrun), "1.2.17");
  EXPECT_TRUE(wait_until([&] {
    return platform::desktop::entry_value(read_text(mine), "Icon") == "net.tarvel.launcher";
  }));
  EXPECT_TRUE(fs::is_regular_file(icon));
  EXPECT_EQ(read_text(foreign), foreign_before);
  // The session ends only after the new icon has been seen, so closing the launcher cannot cut the
  // refresh short.
  EXPECT_EQ(next->finish(), 0);
#endif
}

}  // namespace
}  // namespace tl::test
