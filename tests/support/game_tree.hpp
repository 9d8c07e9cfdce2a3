#pragma once
// Game trees holding the fake game client (tests/fake_client) under the names the launch
// profiles expect, and fake clients started by a test itself (as a player would, outside the
// launcher).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/json.hpp"
#include "support/sandbox.hpp"

namespace tl::test {

namespace fs = std::filesystem;

// The game-relative executables of the built-in profiles.
std::vector<std::string> profile_client_names();

// The built-in profiles "x86" and "x64" with their executables and nothing else set.
std::vector<Profile> builtin_profiles();

// Copies the fake client to `root`/NAME for every game-relative NAME (folders created, the
// copies executable) and returns their full paths in the same order.
std::vector<fs::path> make_game_tree(
    const fs::path& root, const std::vector<std::string>& names = profile_client_names());

// A game tree made by the build (the built-in profiles' clients), outside every test's folders:
// "another installation" for the tests.
fs::path shared_game_tree();

// The report the fake client `pid` writes into `folder` when its FAKE_CLIENT_REPORT is
// "`folder`/{pid}.json": PID.json, plus `suffix` (".exec": the report of the program it replaced
// itself with). Polls until the file holds complete JSON; nullopt after `timeout`.
std::optional<Json> await_client_report(const fs::path& folder, std::uint32_t pid,
                                        const std::string& suffix,
                                        std::chrono::milliseconds timeout);
// How many reports `folder` holds.
std::size_t client_report_count(const fs::path& folder);

// A fake client process started by the test. Its report goes to a file of its own unless `env`
// names one in FAKE_CLIENT_REPORT.
class FakeClient {
 public:
  // Starts `exe` with `args` in `cwd` (empty: the executable's folder) and this process's
  // environment plus `env`, and waits until the client is ready (its report is written).
  // Throws std::runtime_error when it cannot be started or is not ready within 10 s.
  explicit FakeClient(const fs::path& exe, const std::vector<std::string>& args = {},
                      const std::map<std::string, std::string>& env = {}, const fs::path& cwd = {});
  ~FakeClient();  // kills and reaps a client that still runs
  FakeClient(const FakeClient&) = delete;
  FakeClient& operator=(const FakeClient&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  const Json& report() const { return report_; }
  // True while the process has not ended (a zombie counts as ended).
  bool running() const;
  // Waits for the end and reaps it: the exit status, 128 + the signal that ended it, or -1 when
  // it did not end within `timeout`.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  TempDir dir_;
  int pid_ = -1;
  bool reaped_ = false;
  Json report_;
};

}  // namespace tl::test
