/*
 * Exercises place_launcher_copy in a sandboxed home and game folder: the copy it makes, the cases
 * where it makes none, and its failures. The fixture builds a launcher with its companion
 * libraries, and each test passes an occasion and a settle hook. The hook runs between writing the
 * copy and checking it, so a test can use it to disturb the file at the target. Results are read
 * from the returned value, the target path and the install log.
 */
#include "tasks/launcher_copy.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "platform/system.hpp"
#include "support/env_override.hpp"
#include "support/sandbox.hpp"

namespace tl::tasks {
namespace {

using test::read_text;
using test::write_text;

// Settle hook that returns at once, for tests where nothing touches the copy before it is checked.
const SettleWait kNoWait = [] {};

class LauncherCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.use(sandbox_);
    exe_ = sandbox_.home() / "Downloads" / "tarvel-launcher";
    write_text(exe_, random_bytes(300 * 1024).value());
    // The libraries a launcher of this system needs beside it.
    for (const std::string& name : platform::launcher_companion_files())
      write_text(exe_.parent_path() / name, "library " + name);
    game_ = sandbox_.root() / "Game";
    fs::create_directories(game_ / "tidal");
  }
  fs::path target() const { return game_ / "launcher" / test::kLauncherName; }
  std::string log() const { return read_text(sandbox_.install_log()); }

  test::Sandbox sandbox_;
  test::EnvOverride env_;
  fs::path exe_;
  fs::path game_;
};

TEST_F(LauncherCopyTest, PlacesAnExecutableCopyAndKeepsAnExistingOneAtStart) {
  auto copy = place_launcher_copy(exe_, game_, CopyOccasion::kStartup, kNoWait);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_TRUE(copy->copied);
  EXPECT_EQ(copy->target, target());
  EXPECT_EQ(read_text(target()), read_text(exe_));
  EXPECT_NE(fs::status(target()).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(target().string() + ".tmp"));
  EXPECT_NE(log().find(" лаунчер положен в папку игры: " + target().string() + "\n"),
            std::string::npos);

  // Different content shows whether the next call wrote anything: kStartup leaves an existing
  // target alone even when it differs from exe_, while kInstall further down replaces it.
  write_text(target(), "an older launcher");
  auto at_start = place_launcher_copy(exe_, game_, CopyOccasion::kStartup, kNoWait);
  ASSERT_TRUE(at_start);
  EXPECT_FALSE(at_start->copied);
  EXPECT_EQ(read_text(target()), "an older launcher");

  auto at_install = place_launcher_copy(exe_, game_, CopyOccasion::kInstall, kNoWait);
  ASSERT_TRUE(at_install);
  EXPECT_TRUE(at_install->copied);
  EXPECT_EQ(read_text(target()), read_text(exe_));
}

TEST_F(LauncherCopyTest, DoesNothingForALauncherInsideTheGameFolder) {
  // The second folder is the one a copy would go to, but the file has another name there. Being
  // inside the game folder is what counts, not being the target itself.
  for (const fs::path& dir : {game_, game_ / "launcher"}) {
    fs::path inside = dir / "tarvel-launcher-x";
    write_text(inside, "x");
    auto copy = place_launcher_copy(inside, game_, CopyOccasion::kInstall, kNoWait);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->copied) << dir;
    EXPECT_FALSE(fs::exists(target()));
  }
}

TEST_F(LauncherCopyTest, DeletesACopyThatVanishesOrChangesWhileSettling) {
  const std::string expected_error =
      "копия " + target().string() + " пропала или не совпадает с оригиналом";
  // The copy is removed, grown by one byte, or given one flipped bit at the same size. The last
  // case would pass a size comparison, so the content has to be compared.
  const SettleWait scanners[] = {
      [this] { fs::remove(target()); },
      [this] { write_text(target(), read_text(exe_) + "!"); },
      [this] {
        std::string bytes = read_text(exe_);
        bytes[bytes.size() / 2] ^= 1;
        write_text(target(), bytes);
      },
  };
  for (const auto& scanner : scanners) {
    auto copy = place_launcher_copy(exe_, game_, CopyOccasion::kInstall, scanner);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), expected_error);
    EXPECT_FALSE(fs::exists(target()));
  }
  EXPECT_NE(log().find(" копия лаунчера в папку игры не удалась: " + expected_error + "\n"),
            std::string::npos);
}

TEST_F(LauncherCopyTest, NoExecutableIsPlacedWithoutItsLibraries) {
  const auto libraries = platform::launcher_companion_files();
  if (libraries.empty()) GTEST_SKIP() << "the launcher of this system needs no libraries beside it";
  // An executable placed without this library would be kept by later kStartup calls, so a failure
  // has to leave the target absent.
  fs::remove(exe_.parent_path() / libraries.back());
  auto copy = place_launcher_copy(exe_, game_, CopyOccasion::kInstall, kNoWait);
  ASSERT_FALSE(copy);
  EXPECT_FALSE(fs::exists(target()));
  // Nothing at the target: the next start tries again.
  write_text(exe_.parent_path() / libraries.back(), "library");
  auto again = place_launcher_copy(exe_, game_, CopyOccasion::kStartup, kNoWait);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->copied);
}

TEST_F(LauncherCopyTest, ReportsACopyThatCannotBeMade) {
  // A regular file sits where the folder must go, so the folder cannot be created. The call has to
  // report that and leave the file as it is.
  write_text(game_ / "launcher", "a file where the launcher folder should be");
  auto copy = place_launcher_copy(exe_, game_, CopyOccasion::kStartup, kNoWait);
  ASSERT_FALSE(copy);
  EXPECT_NE(log().find(" копия лаунчера в папку игры не удалась: "), std::string::npos);
  EXPECT_EQ(read_text(game_ / "launcher"), "a file where the launcher folder should be");
}

}  // namespace
}  // namespace tl::tasks
