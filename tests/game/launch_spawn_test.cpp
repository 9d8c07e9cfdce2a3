// Starting clients: what runs is the file that was checked, a change on disk after the check
// stops the batch, start failures are reported, and finished clients are reaped.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "launch_world.hpp"
#include "platform/client_start.hpp"
#include "platform/processes.hpp"
#include "support/links.hpp"

namespace tl::test {
namespace {

bool proc_entry_gone(std::uint32_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ClientStart, RunsTheHeldFileNotWhatThePathNamesLater) {
  TempDir dir;
  fs::path exe = make_game_tree(dir.path(), {"client.exe"})[0];
  auto opened = platform::HeldExecutable::open(exe);
  ASSERT_TRUE(opened) << opened.error().message();
  platform::HeldExecutable held = std::move(*opened);
  EXPECT_TRUE(held.unchanged());

  // Another program renamed over the path after the check.
  write_text(dir.path() / "other.exe",
             "#!/bin/sh\ntouch " + (dir.path() / "marker").string() + "\n");
  fs::permissions(dir.path() / "other.exe", fs::perms::owner_all);
  fs::rename(dir.path() / "other.exe", exe);
  EXPECT_FALSE(held.unchanged());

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

  // Killed, it is reaped by the launcher and does not linger as a zombie.
  ::kill(static_cast<pid_t>(started->pid), SIGKILL);
  EXPECT_TRUE(proc_entry_gone(started->pid, std::chrono::seconds(5)));
}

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

TEST(ClientStart, ScriptClientsRunByTheirPathOnlyWhileItNamesTheCheckedFile) {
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
    out.seekp(100);
    out.put(bytes[100]);  // the same byte written again: the file was still written
  }
  EXPECT_FALSE(held.unchanged());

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

  // Written in place while the token request is under way: nothing starts.
  slow_token();
  std::thread writer = when_asked(1, [&] { write_text(w.x64, bytes); });
  EXPECT_EQ(w.launch("x64", {a}).error(), "err.clientModified|tidal/x64/tidalclient64.exe");
  writer.join();
  EXPECT_EQ(w.report_count(), 0u);

  // Another file renamed over it after the first client started: the batch ends there.
  slow_token();
  slow_token();
  std::thread swapper = when_asked(3, [&] {
    write_text(w.game / "swap.tmp", bytes);
    fs::rename(w.game / "swap.tmp", w.x64);
  });
  auto outcome = w.launch("x64", {a, b});
  swapper.join();
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_EQ(outcome->started.size(), 1u);
  EXPECT_EQ(outcome->started[0].login, "Ann");
  EXPECT_EQ(failure_texts(*outcome),
            std::vector<std::string>{"err.clientModified|tidal/x64/tidalclient64.exe"});
}

TEST(LaunchSpawn, StartFailuresAreListedWithTheSystemsText) {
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
