/*
 * Runs a real launcher inside a temporary home for each test and gives the test the means to look
 * at what it left behind. A test installs the binary into `sandbox_`, starts a session on it,
 * sends commands, and then compares the answers with `paths()` and the disk with `remembered()`,
 * the shortcut paths and the install log. Sessions share the sandbox, so what one of them saves is
 * there for the next.
 */
#pragma once
// A launcher binary copied into a sandbox and driven through --stdio.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::test {

class LauncherTest : public ::testing::Test {
 protected:
  // The environment is read at this moment, so a change made to the sandbox later reaches just the
  // sessions started after it.
  std::unique_ptr<StdioSession> start(const fs::path& exe, const fs::path& cwd) {
    return std::make_unique<StdioSession>(exe, sandbox_.env(), cwd);
  }
  std::unique_ptr<StdioSession> start(const fs::path& exe) { return start(exe, sandbox_.home()); }

  // The bootstrap result; an empty object (and a test failure) when it failed.
  static Json bootstrap(StdioSession& session) {
    auto answer = session.call("bootstrap");
    EXPECT_TRUE(answer.is_ok()) << answer.err;
    // The fallback lets a test go on indexing the result after a failure: a missing key reads as
    // null.
    return answer.ok.value_or(Json::object());
  }

  static Json paths(const fs::path& game, const fs::path& data, const fs::path& exe_dir,
                    bool detected) {
    Json p;
    p["gameDir"] = game.string();
    p["dataDir"] = data.string();
    p["exeDir"] = exe_dir.string();
    p["detected"] = detected;
    return p;
  }

  std::optional<std::string> remembered() const { return remembered_game_dir(sandbox_); }
  void remember(const fs::path& game) const { remember_game_dir(sandbox_, game); }

  // The shortcuts of the default configuration on the desktop and in the start menu.
#ifdef _WIN32
  fs::path desktop_shortcut() const {
    return sandbox_.home() / "Desktop" / "Tarvel GH 1.4.2.lnk";
  }
  fs::path start_menu_shortcut() const {
    return sandbox_.data_home() / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
           "Tarvel GH 1.4.2.lnk";
  }
#else
  fs::path desktop_shortcut() const {
    return sandbox_.home() / "Desktop" / "Tarvel GH 1.4.2.desktop";
  }
  fs::path start_menu_shortcut() const {
    return sandbox_.data_home() / "applications" / "Tarvel GH 1.4.2.desktop";
  }
#endif
  std::string log() const {
    return read_text(sandbox_.install_log());
  }
  bool logged(const std::string& message) const {
    // The text before and the line end after the message tie it to a whole entry, so a longer
    // message that merely contains this one does not count.
    return log().find(" UTC " + message + "\n") != std::string::npos;
  }

  // Byte-for-byte equality of two (large) files, read in blocks.
  static bool same_file(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    // A file that cannot be opened counts as different, so a missing copy fails the test.
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 20);
    std::vector<char> bb(1 << 20);
    while (fa && fb) {
      fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
      fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
      // The lengths are compared first, so the bytes compared were read from both files. With 2.5
      // MiB the third read brings half a block, which is still compared before the loop ends.
      if (fa.gcount() != fb.gcount() ||
          std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) {
        return false;
      }
    }
    // Reading must have stopped at the end of both files; a read error also ends the loop, but
    // without the end-of-file mark.
    return fa.eof() && fb.eof();
  }

  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      // The deadline is looked at after a failed try, so `done` runs at least once even with a
      // zero timeout.
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // As a member it outlives the sessions a test keeps in local variables, so they end before their
  // folders go.
  Sandbox sandbox_;
};

}  // namespace tl::test
