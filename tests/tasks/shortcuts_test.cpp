/*
 * Checks which name a shortcut gets from the configuration, and which files a write leaves on
 * disk. The name table needs nothing but a fresh Config per row. The other tests share a fixture
 * that redirects the environment to a sandbox before the code runs, then compare the returned
 * count, the program each shortcut starts and the install log. Paths and shortcut parsing differ
 * by platform, so the fixture hides them behind the same helper names.
 */
#include "tasks/shortcuts.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/linux/desktop_entry.hpp"
#endif
#include "platform/shortcuts.hpp"
#include "support/env_override.hpp"
#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::tasks {
namespace {

using test::read_text;
using test::write_text;

struct NameCase {
  const char* shortcut_name;
  const char* brand_name;
  const char* expected;
};

// The shortcut name is tried first, then the brand name, then "Launcher". A candidate has its
// forbidden characters turned into blanks and is then trimmed, and an empty result passes the turn
// on. With an empty shortcut name and the brand "***", the brand becomes three blanks, trims to
// nothing, and "Launcher" is left.
TEST(ShortcutName, FollowsTheNameRules) {
  const NameCase cases[] = {
      {"Tarvel GH 1.4.2", "Tarvel", "Tarvel GH 1.4.2"},
      {"  Tarvel GH  ", "Tarvel", "Tarvel GH"},
      {"Tarvel: /GH", "Tarvel", "Tarvel   GH"},  // colon, blank, slash: three blanks, kept
      {"a\\b/c:d*e?f\"g<h>i|j", "", "a b c d e f g h i j"},
      {"<Tarvel>", "", "Tarvel"},  // trimmed again after the replacement
      {"Тарвел\u00a0ГХ", "", "Тарвел\u00a0ГХ"},
      {"", "Brand", "Brand"},
      {" \t ", " Brand ", "Brand"},
      {"", "", "Launcher"},
      {"|:|", "Brand", "Brand"},  // nothing left after the replacement: next fallback
      {"", "***", "Launcher"},
  };
  for (const auto& c : cases) {
    Config config;
    config.game.shortcut_name = c.shortcut_name;
    config.branding.name = c.brand_name;
    EXPECT_EQ(shortcut_display_name(config), c.expected)
        << c.shortcut_name << " / " << c.brand_name;
    EXPECT_EQ(shortcut_file_name(config), c.expected + platform::shortcut_extension());
  }
}

class ShortcutsTest : public ::testing::Test {
 protected:
  // The name set here is spelled out again in desktop_file() and menu_file(), so the three must
  // change together.
  void SetUp() override {
    env_.use(sandbox_);
    config_.game.shortcut_name = "Tarvel GH 1.4.2";
  }
  fs::path desktop_file() const {
    return sandbox_.home() / "Desktop" / ("Tarvel GH 1.4.2" + platform::shortcut_extension());
  }
#ifdef _WIN32
  fs::path menu_file() const {
    return sandbox_.data_home() / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
           "Tarvel GH 1.4.2.lnk";
  }
  // The program a .lnk starts, as the shell reads it.
  std::string exec_of(const fs::path& file) const {
    return test::shortcut_target(file).value_or("");
  }
#else
  fs::path menu_file() const {
    return sandbox_.data_home() / "applications" / "Tarvel GH 1.4.2.desktop";
  }
  // The value's string escapes are undone before the command line is split, because the desktop
  // entry format applies them outside the Exec quoting. A missing key or a failed split ends as an
  // empty string, which fails the comparison instead of dereferencing nothing.
  std::string exec_of(const fs::path& file) const {
    auto value = platform::desktop::entry_value(read_text(file), "Exec");
    auto argv =
        platform::desktop::split_exec(platform::desktop::unescape_value(value.value_or("")));
    return argv && !argv->empty() ? (*argv)[0] : std::string();
  }
#endif

  test::Sandbox sandbox_;
  // Declared after sandbox_, so it is destroyed first, while the sandbox it was given still
  // exists.
  test::EnvOverride env_;
  Config config_;
};

TEST_F(ShortcutsTest, WritesTheDesktopEntryAndTheApplicationsEntryWhenAskedOrPresent) {
  fs::path target = sandbox_.root() / "Game" / "launcher" / "tarvel-launcher";
  EXPECT_EQ(write_shortcuts(config_, target, false), 1);
  EXPECT_EQ(exec_of(desktop_file()), target.string());
  EXPECT_FALSE(fs::exists(menu_file()));
#ifndef _WIN32  // Windows shortcuts show the executable's own icon
  EXPECT_EQ(read_text(sandbox_.data_home() / "icons/hicolor/scalable/apps/net.tarvel.launcher.svg"),
            std::string(app_icon_svg()));
#endif

  EXPECT_EQ(write_shortcuts(config_, target, true), 2);
  EXPECT_EQ(exec_of(menu_file()), target.string());

  // An existing applications entry is rewritten even when none is asked for.
  fs::path other = sandbox_.root() / "Other Place" / "tarvel-launcher";
  // Relies on the applications entry left by the call before: with none there, the same arguments
  // gave 1 at the start.
  EXPECT_EQ(write_shortcuts(config_, other, false), 2);
  EXPECT_EQ(exec_of(menu_file()), other.string());
  EXPECT_EQ(exec_of(desktop_file()), other.string());

  // The log keeps a line per call, so the three are looked for together; the last two differ only
  // in the target path.
  std::string log = read_text(sandbox_.install_log());
  EXPECT_NE(log.find(" ярлыки: 1 из 1, ведут на " + target.string() + "\n"), std::string::npos);
  EXPECT_NE(log.find(" ярлыки: 2 из 2, ведут на " + target.string() + "\n"), std::string::npos);
  EXPECT_NE(log.find(" ярлыки: 2 из 2, ведут на " + other.string() + "\n"), std::string::npos);
}

TEST_F(ShortcutsTest, CountsOnlyTheFilesThatExistAfterwards) {
  // A plain file in the folder's place makes the desktop shortcut impossible to create, while the
  // applications entry still succeeds: 1 of 2.
  write_text(sandbox_.home() / "Desktop", "a file where the desktop folder should be");
  fs::path target = sandbox_.root() / "tarvel-launcher";
  EXPECT_EQ(write_shortcuts(config_, target, true), 1);
  EXPECT_TRUE(fs::exists(menu_file()));
  EXPECT_NE(read_text(sandbox_.install_log()).find("ярлыки: 1 из 2, ведут на " + target.string()),
            std::string::npos);
}

}  // namespace
}  // namespace tl::tasks
