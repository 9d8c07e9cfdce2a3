// The launcher's self-update through the headless shell: a signed release on loopback offers a
// new launcher; the swap script runs for real on a copy of the binary.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "base/version.hpp"
#include "support/build_paths.hpp"
#include "support/fixture_host.hpp"
#include "support/fixture_host_server.hpp"
#include "support/launcher_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

using namespace std::chrono_literals;

// What the swap leaves in cache/update while it has not finished, and the name a launcher
// started under another name updates into.
#ifdef _WIN32
constexpr const char* kSwapScript = "apply-update.cmd";
constexpr const char* kSetupName = "Tarvel setup.exe";
#else
constexpr const char* kSwapScript = "apply-update.sh";
constexpr const char* kSetupName = "Tarvel setup";
#endif

bool wait_until_done(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

struct SelfUpdateWorld : LoopbackRelease {
  fs::path launcher_dir = game / "launcher";
  fs::path offers = sandbox.root() / "offers";
  LoopbackServer server;
  std::string marker = "\n#offered build\n";  // the offered build's last bytes
  std::uintmax_t new_size = 0;                // and its size

  // `launcher` is the offer without `url`; `file` names a file of `offers` to hash. The offered
  // build is this launcher with bytes appended when `real_build` (always on Windows, where a
  // program cannot be a script), else a tiny script that ends.
  SelfUpdateWorld(Json launcher, [[maybe_unused]] bool real_build) {
    write_text(tree / "tidal/tidalclient.exe", "client");
    fs::create_directories(offers);
#ifdef _WIN32
    real_build = true;
#endif
    if (real_build) {
      fs::copy_file(kLauncherBin, offers / "new-build");
      std::ofstream(offers / "new-build", std::ios::binary | std::ios::app) << marker;
    } else {
      write_text(offers / "new-build", "#!/bin/sh\nexit 0" + marker);
    }
    new_size = fs::file_size(offers / "new-build");
    launcher["url"] = server.url("/offers/new-build");
    Json extras = Json::object();
    extras["launcher"] = launcher;
    write_text(offers / "extras.json", extras.dump());
    publish("2.0.0", {"--extras", (offers / "extras.json").string()});
    server.serve_folder("/offers/", offers);
    server.serve_folder("/", out);
    fs::create_directories(game / "tidal");
    point_at(server.url("/manifest.json"));
  }

  // The file holds the offered build: its size and its last bytes.
  bool is_new_build(const fs::path& file) const {
    std::error_code ec;
    if (fs::file_size(file, ec) != new_size || ec) return false;
    std::ifstream in(file, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(marker.size()), std::ios::end);
    std::string tail(marker.size(), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return tail == marker;
  }

  StdioSession start(const fs::path& exe) {
    return StdioSession(exe, sandbox.env(), sandbox.root());
  }
};

Json offer(const std::string& notes) {
  return Json{{"version", kLauncherVersion}, {"notes", notes}, {"file", "new-build"}};
}

TEST(SelfUpdateStdio, SwapsInTheNewBuildWhichShowsItsNotesOnce) {
  if (running_under_wine())
    GTEST_SKIP() << "wine's cmd does not leave a `for /l` loop on `goto`: the helper script runs "
                    "all 40 rounds (about 100 s under wine) before it goes on";
  SelfUpdateWorld w(offer("Faster start"), true);
  fs::path exe = w.sandbox.install_launcher(w.launcher_dir);
  {
    auto s = w.start(exe);
    auto check = s.call("check_updates", Json{{"mode", "quick"}});
    ASSERT_TRUE(check.is_ok()) << check.err;
    s.send("update_launcher");
    EXPECT_EQ(s.wait_exit(60s), 0);  // ends at once, answering nothing
    bool saw_download = false;
    for (const auto& [name, payload] : s.events()) {
      if (name == "update:progress" && payload["phase"] == "download" &&
          payload["file"] == "launcher") {
        saw_download = true;
      }
    }
    EXPECT_TRUE(saw_download);
  }
  fs::path update_dir = w.launcher_dir / "cache/update";
  // The script removes the staged file last, then itself (except under wine, whose cmd cannot
  // delete the script it runs).
  ASSERT_TRUE(wait_until_done([&] {
    return !fs::exists(update_dir / "launcher-new") &&
           (running_under_wine() || !fs::exists(update_dir / kSwapScript));
  }));
  EXPECT_TRUE(w.is_new_build(exe));
#ifndef _WIN32
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
  EXPECT_FALSE(fs::exists(update_dir / "launcher-new"));

  // The swap started the new build (without arguments it prints its usage and ends), which
  // left the notes for the first start of the window.
  auto s = w.start(exe);
  auto first = s.call("bootstrap");
  ASSERT_TRUE(first.is_ok()) << first.err;
  EXPECT_EQ((*first.ok)["whatsNew"],
            (Json{{"version", kLauncherVersion}, {"notes", "Faster start"}}));
  auto second = s.call("bootstrap");
  EXPECT_EQ((*second.ok)["whatsNew"], nullptr);
}

TEST(SelfUpdateStdio, ALauncherUnderAnotherNameUpdatesIntoTheLauncherName) {
  if (running_under_wine())
    GTEST_SKIP() << "wine's cmd does not leave a `for /l` loop on `goto`: the helper script runs "
                    "all 40 rounds (about 100 s under wine) before it goes on";
  SelfUpdateWorld w(offer("Renamed"), false);
  fs::path setup = w.sandbox.install_launcher(w.launcher_dir, kSetupName);
  {
    auto s = w.start(setup);
    ASSERT_TRUE(s.call("check_updates", Json{{"mode", "quick"}}).is_ok());
    s.send("update_launcher");
    EXPECT_EQ(s.wait_exit(60s), 0);
  }
  fs::path target = w.launcher_dir / kLauncherName;
  ASSERT_TRUE(wait_until_done([&] { return !fs::exists(setup) && fs::exists(target); }));
  EXPECT_TRUE(w.is_new_build(target));
  // The desktop shortcut already starts the new name.
  bool found = false;
  for (const auto& item : fs::directory_iterator(w.sandbox.home() / "Desktop")) {
    if (shortcut_target(item.path()) == target.string()) found = true;
  }
  EXPECT_TRUE(found);
}

// The shortcuts of a launcher started under another name point at the launcher name only once a
// launcher is there: when the swap script cannot even start, they still start the new build.
TEST(SelfUpdateStdio, ShortcutsNeverPointAtAMissingLauncher) {
  SelfUpdateWorld w(offer("Renamed"), false);
  fs::path setup = w.sandbox.install_launcher(w.launcher_dir, kSetupName);
  fs::create_directories(w.launcher_dir / "cache/update" / kSwapScript / "blocked");
  auto s = w.start(setup);
  ASSERT_TRUE(s.call("check_updates", Json{{"mode", "quick"}}).is_ok());
  auto refused = s.call("update_launcher");
  ASSERT_FALSE(refused.is_ok());
  EXPECT_TRUE(s.call("bootstrap").is_ok()) << "still running";

  bool found = false;
  for (const auto& item : fs::directory_iterator(w.sandbox.home() / "Desktop")) {
    auto exec = shortcut_target(item.path());
    ASSERT_TRUE(exec) << item.path();
    EXPECT_TRUE(fs::is_regular_file(*exec)) << *exec;
    found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(fs::exists(setup));
  EXPECT_TRUE(w.is_new_build(w.launcher_dir / kLauncherName));
}

TEST(SelfUpdateStdio, RefusalsLeaveTheLauncherRunning) {
  Json bad = offer("Broken");
  bad.erase("file");
  bad["sha256"] = std::string(64, 'a');
  bad["size"] = 0;
  SelfUpdateWorld w(bad, false);
  fs::path exe = w.sandbox.install_launcher(w.launcher_dir);
  auto s = w.start(exe);
  auto none = s.call("update_launcher");
  EXPECT_EQ(none.err, "err.noLauncherUpdate");

  ASSERT_TRUE(s.call("check_updates", Json{{"mode", "quick"}}).is_ok());
  auto mismatch = s.call("update_launcher");
  EXPECT_EQ(mismatch.err, "err.launcherChecksum");
  EXPECT_FALSE(fs::exists(w.launcher_dir / "cache/update/launcher-new"));
  EXPECT_FALSE(fs::exists(w.launcher_dir / "data/whatsnew.json"));

  fixture::Fault unavailable;
  unavailable.status = 503;
  w.server.set_fault("/offers/", unavailable);
  auto status = s.call("update_launcher");
  EXPECT_EQ(status.err, "err.httpStatus|" + w.server.url("/offers/new-build") + "|503");
  // A download that stalls ends at once on cancel_update; a second start meanwhile is busy.
  fixture::Fault stall;
  stall.stall_after = 4;
  w.server.set_fault("/offers/", stall);
  int id = s.send("update_launcher");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s.call("update_launcher").err, "err.busy");
  ASSERT_TRUE(s.call("cancel_update").is_ok());
  EXPECT_EQ(s.wait(id, 10s).err, "err.cancelled");
  EXPECT_FALSE(fs::exists(w.launcher_dir / "cache/update/launcher-new"));
  // Still serving, and the guard was released each time.
  EXPECT_TRUE(s.call("bootstrap").is_ok());
  EXPECT_EQ(fs::file_size(exe), fs::file_size(kLauncherBin));
}

}  // namespace
}  // namespace tl::test
