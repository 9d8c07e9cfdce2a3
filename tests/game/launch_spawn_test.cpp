// Starting clients: what runs is the file that was checked, a change on disk after the check
// stops the batch, start failures are reported, and finished clients are reaped.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <fstream>
#include <functional>
#include <sstream>

#include "launch_world.hpp"
#include "platform/client_start.hpp"
#include "platform/processes.hpp"
#include "support/links.hpp"

namespace tl::test {
namespace {

// True once the system has forgotten the process `pid`: on Linux its /proc entry (a zombie keeps
// it), on Windows the process object (an open handle keeps it).
bool process_gone(std::uint32_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
#ifdef _WIN32
    if (!platform::process_start_time(pid)) return true;
#else
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Replaces `path` by renaming another file over it; false when the system refuses.
bool rename_over(const fs::path& from, const fs::path& path) {
  std::error_code ec;
  fs::rename(from, path, ec);
  return !ec;
}

// Writes `bytes` into `path` in place; false when the file cannot be opened for writing.
bool write_in_place(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return false;
  out << bytes;
  return static_cast<bool>(out.flush());
}

// Where a held file stays as it was: Windows, whose held file shares only reading (the path names
// the checked file until the start); elsewhere the file may change and the launcher notices.
#ifdef _WIN32
constexpr bool kHeldFileLocked = true;
#else
constexpr bool kHeldFileLocked = false;
#endif

TEST(ClientStart, RunsTheHeldFileNotWhatThePathNamesLater) {
  TempDir dir;
  fs::path exe = make_game_tree(dir.path(), {"client.exe"})[0];
  auto opened = platform::HeldExecutable::open(exe);
  ASSERT_TRUE(opened) << opened.error().message();
  platform::HeldExecutable held = std::move(*opened);
  EXPECT_TRUE(held.unchanged());

  // Another program renamed over the path after the check (refused where the held file is
  // locked).
  write_text(dir.path() / "other.exe",
             "#!/bin/sh\ntouch " + (dir.path() / "marker").string() + "\n");
  fs::permissions(dir.path() / "other.exe", fs::perms::owner_all);
  EXPECT_EQ(rename_over(dir.path() / "other.exe", exe), !kHeldFileLocked);
  EXPECT_EQ(held.unchanged(), kHeldFileLocked);

  platform::ClientCommand command;
  command.args = {"one", "two words"};
  command.cwd = dir.path();
  command.env = {{"FAKE_CLIENT_REPORT", (dir.path() / "report.json").string()}};
  auto started = platform::start_client(held, command);
  ASSERT_TRUE(started) << started.error().message();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir.path() / "report.json") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Json report = Json::parse(read_text(dir.path() / "report.json"));
  EXPECT_EQ(report["pid"], started->pid);
  EXPECT_EQ(report["program"], exe.string());
  EXPECT_EQ(report["args"], Json::array({"one", "two words"}));
  EXPECT_FALSE(fs::exists(dir.path() / "marker"));
  EXPECT_EQ(started->start_time, platform::process_start_time(started->pid).value_or(0));

  // Killed, it is reaped by the launcher and does not linger (a zombie; a process object held
  // by a handle the launcher forgot to close).
  kill_client(started->pid);
  EXPECT_TRUE(process_gone(started->pid, std::chrono::seconds(5)));
}

#ifndef _WIN32
// A "#!" client that writes its $0, its arguments and the descriptors its shell holds to
// `report` (atomically), and touches `marker` when given one.
void write_script_client(const fs::path& path, const fs::path& report, const std::string& marker) {
  std::string body = "#!/bin/sh\n";
  if (!marker.empty()) body += "touch '" + marker + "'\n";
  body += "{ printf '%s\\n' \"$0\" \"$@\"; ls /proc/$$/fd; } > '" + report.string() +
          ".tmp'\nmv '" + report.string() + ".tmp' '" + report.string() + "'\n";
  write_text(path, body);
  fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> report_lines(const fs::path& report) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(report) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::istringstream in(read_text(report));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
#endif

TEST(ClientStart, ScriptClientsRunByTheirPathOnlyWhileItNamesTheCheckedFile) {
#ifdef _WIN32
  GTEST_SKIP() << "\"#!\" scripts and inherited descriptors are Linux's";
#else
  TempDir dir;
  fs::path exe = dir.path() / "tidal/client.exe";
  fs::create_directories(exe.parent_path());
  fs::path report = dir.path() / "report.txt";
  write_script_client(exe, report, "");
  // A descriptor the launcher holds without close-on-exec must not reach the client.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_EQ(::dup2(stray, 251), 251);
  ::close(stray);

  auto opened = platform::HeldExecutable::open(exe);
  ASSERT_TRUE(opened) << opened.error().message();
  platform::HeldExecutable held = std::move(*opened);
  platform::ClientCommand command;
  command.args = {"one", "two words"};
  command.cwd = dir.path();
  auto started = platform::start_client(held, command);
  ASSERT_TRUE(started) << started.error().message();
  std::vector<std::string> lines = report_lines(report);
  ::close(251);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], exe.string()) << "the script sees its own path";
  EXPECT_EQ(lines[1], "one");
  EXPECT_EQ(lines[2], "two words");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "251"), 0);

  // Another script renamed over the path after the check is not started.
  fs::path marker = dir.path() / "swapped-ran";
  write_script_client(dir.path() / "other.exe", dir.path() / "other.txt", marker.string());
  auto reopened = platform::HeldExecutable::open(exe);
  ASSERT_TRUE(reopened);
  held = std::move(*reopened);
  fs::rename(dir.path() / "other.exe", exe);
  auto refused = platform::start_client(held, command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::make_error_code(std::errc::text_file_busy));
  EXPECT_FALSE(fs::exists(marker));
#endif
}

TEST(ClientStart, WritesIntoTheHeldFileAreNoticed) {
  TempDir dir;
  fs::path exe = make_game_tree(dir.path(), {"client.exe"})[0];
  auto opened = platform::HeldExecutable::open(exe);
  ASSERT_TRUE(opened);
  platform::HeldExecutable held = std::move(*opened);
  std::string bytes = read_text(exe);
  {
    std::ofstream out(exe, std::ios::binary | std::ios::in | std::ios::out);
    EXPECT_EQ(static_cast<bool>(out), !kHeldFileLocked);
    out.seekp(100);
    out.put(bytes[100]);  // the same byte written again: the file was still written
  }
  EXPECT_EQ(held.unchanged(), kHeldFileLocked);

  if (!links_show_as_links()) GTEST_SKIP() << kWineLinks;
  tl::test::make_directory_link(dir.path(), dir.path() / "link");
  EXPECT_TRUE(platform::HeldExecutable::open(dir.path() / "link" / "client.exe"))
      << "a link among the folders is fine";
  tl::test::make_file_link(exe, dir.path() / "alias.exe");
  EXPECT_FALSE(platform::HeldExecutable::open(dir.path() / "alias.exe"))
      << "a link as the file itself is refused";
}

TEST(LaunchSpawn, AChangeOnDiskAfterTheCheckStopsTheBatch) {
  LaunchWorld w;
  std::string a = w.add_account("Ann");
  std::string b = w.add_account("Bob");
  std::string bytes = read_text(w.x64);
  auto slow_token = [&] {
    fixture::ScriptedAnswer answer{200, R"({"token":"A1b2C3d4E5f6G7h8I9j0"})"};
    answer.delay = std::chrono::milliseconds(700);
    w.server.script(AuthAction::kGameToken, answer);
  };
  auto when_asked = [&](std::size_t count, const std::function<void()>& act) {
    return std::thread([&w, count, act] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (w.server.count(AuthAction::kGameToken) < count &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      act();
    });
  };

  // Written in place while the token request is under way: nothing starts (where the file is
  // locked, the write is refused and the checked file starts).
  slow_token();
  bool written = false;
  std::thread writer = when_asked(1, [&] { written = write_in_place(w.x64, bytes); });
  auto first = w.launch("x64", {a});
  writer.join();
  EXPECT_EQ(written, !kHeldFileLocked);
  if (kHeldFileLocked) {
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->started.size(), 1u);
  } else {
    EXPECT_EQ(first.error(), "err.clientModified|tidal/x64/tidalclient64.exe");
    EXPECT_EQ(w.report_count(), 0u);
  }

  // Another file renamed over it after the first client started: the batch ends there.
  slow_token();
  slow_token();
  bool swapped = false;
  std::thread swapper = when_asked(3, [&] {
    write_text(w.game / "swap.tmp", bytes);
    swapped = rename_over(w.game / "swap.tmp", w.x64);
  });
  auto outcome = w.launch("x64", {a, b});
  swapper.join();
  EXPECT_EQ(swapped, !kHeldFileLocked);
  ASSERT_TRUE(outcome) << outcome.error();
  if (kHeldFileLocked) {
    EXPECT_EQ(outcome->started.size(), 2u);
    EXPECT_TRUE(outcome->failed.empty());
    return;
  }
  ASSERT_EQ(outcome->started.size(), 1u);
  EXPECT_EQ(outcome->started[0].login, "Ann");
  EXPECT_EQ(failure_texts(*outcome),
            std::vector<std::string>{"err.clientModified|tidal/x64/tidalclient64.exe"});
}

TEST(LaunchSpawn, StartFailuresAreListedWithTheSystemsText) {
#ifdef _WIN32
  GTEST_SKIP() << "a checked client the system refuses to run is made by its permission bits, "
                  "which Windows does not have";
#endif
  LaunchWorld w;
  fs::permissions(w.x64, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_EQ(w.launch("x64", {}).error(), "err.launchFailed|tidalclient64.exe: Permission denied");
  std::string a = w.add_account("Ann");
  std::string b = w.add_account("Bob");
  EXPECT_EQ(w.launch("x64", {a, b}).error(),
            "err.launchFailed|Ann: Permission denied, Bob: Permission denied");
}

}  // namespace
}  // namespace tl::test
