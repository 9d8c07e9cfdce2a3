#include "tasks/move_cleanup.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/processes.hpp"
#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::tasks {
namespace {

using test::read_text;
using test::write_text;

// A stand-in for the launcher at its new place: it records the folder it was started in.
[[maybe_unused]] fs::path write_recorder(const fs::path& exe, const fs::path& record) {
  write_text(exe, "#!/bin/sh\npwd > '" + record.string() + "'\n");
  fs::permissions(exe, fs::perms(0755), fs::perm_options::replace);
  return exe;
}

// Looks up to 1000 times with 10 ms pauses, about ten seconds in all, then once more for the
// result. The launcher may still be starting when the script has returned.
[[maybe_unused]] bool wait_for(const fs::path& path) {
  for (int i = 0; i < 1000 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

TEST(CleanupScript, AnOldFolderThatStaysIsLoggedAndTheLauncherStillStarts) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: runs the sh script in a mount namespace (unshare)";
#else
  test::TempDir dir;
  fs::path old_dir = dir.path() / "Old Game";
  write_text(old_dir / "tidal/tidalclient.exe", "client");
  // A shell that expanded this name would run the touch and leave a file called pwned, which is
  // looked for below. The spaces would also split an unquoted path.
  fs::path new_dir = dir.path() / "New $(touch pwned) Game" / "launcher";
  fs::path record = dir.path() / "started-in";
  fs::path exe = write_recorder(new_dir / "tarvel-launcher", record);
  fs::path script = new_dir / platform::helper_script_name(platform::HelperScript::kCleanup);
  write_text(script, std::string(platform::helper_script_text(platform::HelperScript::kCleanup)));
  fs::path log = dir.path() / "install.log";
  write_text(log, "2025-01-01 00:00:00 UTC earlier\n");

  // The old folder is a mount point in a namespace of the script's own, so it cannot go away:
  // its content is deleted, the folder itself stays.
  std::map<std::string, std::string> env{
      {"PATH", "/usr/bin:/bin"},        {"TL_OLD", old_dir.string()}, {"TL_NEW", exe.string()},
      {"TL_NEW_DIR", new_dir.string()}, {"TL_LOG", log.string()},     {"TL_ROUNDS", "2"}};
  // Option -m gives the separate mount namespace, and -r maps the user to root in it so that mount
  // is permitted. The script path arrives as $0, and exec makes its exit code the one checked
  // below.
  auto run = test::run_process(
      "/usr/bin/unshare",
      {"-rm", "sh", "-c", "mount -t tmpfs tmpfs \"$TL_OLD\" && exec sh \"$0\"", script.string()},
      env, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_TRUE(wait_for(record));
  EXPECT_EQ(read_text(record), new_dir.string() + "\n");
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(fs::exists(old_dir / "tidal/tidalclient.exe"));  // outside that namespace
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  std::string text = read_text(log);
  ASSERT_EQ(text.rfind("2025-01-01 00:00:00 UTC earlier\n", 0), 0u) << text;
  // The earlier line takes 32 bytes: 24 up to and including "UTC ", 7 for "earlier" and 1 for the
  // newline. The size check uses the same 24, so it holds for exactly one added line.
  std::string added = text.substr(32);
  EXPECT_EQ(added.size(), 24 + std::string("cleanup.sh: old folder stayed: ").size() +
                              old_dir.string().size() + 1)
      << added;
  EXPECT_NE(added.find(" UTC cleanup.sh: old folder stayed: " + old_dir.string() + "\n"),
            std::string::npos)
      << added;
#endif
}

}  // namespace
}  // namespace tl::tasks
