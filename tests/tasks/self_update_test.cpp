// The self-update's pieces: the swap plan, the checksum rule, and the swap script run for real.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/crypto.hpp"
#include "platform/processes.hpp"
#include "support/sandbox.hpp"
#include "tasks/self_update.hpp"

namespace tl::test {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] bool wait_until_done(const std::function<bool()>& done,
                                      std::chrono::milliseconds limit = 15s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

TEST(SelfUpdate, SwapPlanNamesTheTargetBesideTheRunningFile) {
  auto same = tasks::plan_swap("/g/launcher/tarvel-launcher", "/d/cache/update/launcher-new",
                               "tarvel-launcher");
  EXPECT_EQ(same.target, "/g/launcher/tarvel-launcher");
  EXPECT_TRUE(same.old.empty());
  EXPECT_EQ(same.script, fs::path("/d/cache/update") /
                             platform::helper_script_name(platform::HelperScript::kSwap));

  auto renamed = tasks::plan_swap("/home/u/Downloads/setup (2)", "/d/cache/update/launcher-new",
                                  "tarvel-launcher");
  EXPECT_EQ(renamed.target, "/home/u/Downloads/tarvel-launcher");
  EXPECT_EQ(renamed.old, "/home/u/Downloads/setup (2)");
}

TEST(SelfUpdate, ChecksumIgnoresLetterCaseAndNeverMatchesEmpty) {
  TempDir dir;
  fs::path file = dir.path() / "launcher-new";
  write_text(file, "new launcher");
  Sha256 sha;
  sha.update(std::string_view("new launcher"));
  std::string hex = sha.finish_hex();
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_TRUE(tasks::launcher_checksum_matches(file, hex));
  EXPECT_TRUE(tasks::launcher_checksum_matches(file, upper));
  EXPECT_FALSE(tasks::launcher_checksum_matches(file, ""));
  EXPECT_FALSE(tasks::launcher_checksum_matches(file, std::string(64, '0')));
  EXPECT_FALSE(tasks::launcher_checksum_matches(dir.path() / "missing", hex));
}

// A placing killed before its rename leaves "<target>.tmp" (and the target of an earlier swap may
// be there too): the next placing goes through all the same.
TEST(SelfUpdate, PlacingTheTargetReplacesALeftoverTemporaryCopy) {
  TempDir dir;
  fs::path staged = dir.path() / "cache/launcher-new";
  write_text(staged, "new launcher");
  fs::path running = dir.path() / "Downloads/setup (2)";
  write_text(running, "old launcher");
  auto plan = tasks::plan_swap(running, staged, kLauncherName);
  fs::path tmp = plan.target.string() + ".tmp";
  write_text(tmp, "half a copy");
  write_text(plan.target, "an earlier launcher");

  ASSERT_TRUE(tasks::place_target(plan));
  EXPECT_EQ(read_text(plan.target), "new launcher");
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_EQ(read_text(running), "old launcher");
}

// The script waits a second, copies the staged file over the target (executable), deletes the
// old file, starts the target in its folder without the TL_ variables, and tidies up.
TEST(SelfUpdate, SwapScriptReplacesStartsAndTidiesUp) {
#ifdef _WIN32
  GTEST_SKIP()
      << "Linux only: runs the sh script; the cmd script's text is checked by HelperScriptsWindows";
#else
  TempDir dir;
  fs::path cache = dir.path() / "data/cache/update";
  fs::path game = dir.path() / "Game dir/launcher";
  fs::create_directories(cache);
  fs::path staged = cache / "launcher-new";
  write_text(staged, "#!/bin/sh\n{ pwd; env | grep '^TL_'; } > started.txt\n");
  fs::path old = game / "setup file";
  write_text(old, "old launcher");

  auto plan = tasks::plan_swap(old, staged, "tarvel-launcher");
  ASSERT_TRUE(tasks::start_swap(plan)) << "the script did not start";
  fs::path started = game / "started.txt";
  ASSERT_TRUE(wait_until_done([&] { return fs::exists(started) && !fs::exists(plan.script); }));
  ASSERT_TRUE(wait_until_done([&] { return read_text(started).find('\n') != std::string::npos; }));

  EXPECT_EQ(read_text(started), game.string() + "\n");  // its own folder, no TL_ variable
  EXPECT_EQ(read_text(plan.target).substr(0, 9), "#!/bin/sh");
  EXPECT_NE(fs::status(plan.target).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(game / "tarvel-launcher.swap"));
#endif
}

}  // namespace
}  // namespace tl::test
