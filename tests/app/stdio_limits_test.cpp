// The headless shell against a caller or a server that would hold it for ever: bounded request
// lines, bounded nesting, a bounded set of workers that still lets quick commands through, and
// an end that cuts no line.

#ifdef _WIN32
#include <windows.h>  // first: tlhelp32.h depends on it

#include <tlhelp32.h>
#endif
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/launcher_fixture.hpp"
#include "app/shells.hpp"
#include "support/fixture_host_server.hpp"
#include "support/release.hpp"

namespace tl::test {
namespace {

// Threads of a process: from a snapshot of the system's threads on Windows, from /proc elsewhere.
int thread_count(int pid) {
#ifdef _WIN32
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == static_cast<DWORD>(pid)) ++count;
  }
  CloseHandle(snapshot);
  return count;
#else
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
#endif
}

TEST_F(LauncherTest, OverlongRequestLinesAreAnsweredAndDropped) {
  fs::path exe = sandbox_.install_launcher(sandbox_.home() / "Downloads");
  auto session = start(exe);
  // Valid JSON, but longer than a request may be.
  std::string padding(app::kMaxRequestLine, 'x');
  session->send_raw(R"({"id":1,"cmd":"bootstrap","args":{"pad":")" + padding + R"("}})");
  Json refused = session->wait_line_with_id(nullptr);
  EXPECT_EQ(refused.value("err", ""),
            "a request line is longer than " + std::to_string(app::kMaxRequestLine) + " bytes");
  EXPECT_TRUE(session->call("bootstrap").is_ok());
  EXPECT_EQ(session->finish(), 0);
  EXPECT_TRUE(session->unparsable_lines().empty());
}

TEST_F(LauncherTest, DeeplyNestedRequestsAreRefusedAndTheShellServesOn) {
  fs::path exe = sandbox_.install_launcher(sandbox_.home() / "Downloads");
  auto session = start(exe);
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  session->send_raw(R"({"id":)" + deep + R"(,"cmd":"bootstrap"})");
  Json refused = session->wait_line_with_id(nullptr);
  EXPECT_EQ(refused.value("err", ""), "JSON nested more than 128 levels deep");
  session->send_raw(R"({"id":2,"cmd":"save_config","args":{"config":)" + deep + "}}");
  EXPECT_EQ(session->wait_line_with_id(nullptr).value("err", ""),
            "JSON nested more than 128 levels deep");
  EXPECT_TRUE(session->call("bootstrap").is_ok());
  EXPECT_EQ(session->finish(), 0);
}

TEST_F(LauncherTest, RequestsBeyondTheWorkersAreRefusedAndQuickCommandsStillAnswer) {
  LoopbackServer server;
  fixture::Fault silent;
  silent.hang = true;
  server.set_fault("/", silent);
  fs::path config = write_server_config(sandbox_.root() / "server.json",
                                        Json{{"manifestUrl", server.url("/manifest.json")}});
  sandbox_.extra = dev_env(config, std::string(43, 'A') + "=");
  fs::path exe = sandbox_.install_launcher(sandbox_.home() / "Downloads");
  auto session = start(exe);
  ASSERT_TRUE(session->call("bootstrap").is_ok());
  const int idle_threads = thread_count(session->pid());

  constexpr int kPeeks = 100;
  for (int i = 0; i < kPeeks; ++i) session->send("peek_update");
  // Eight run, sixteen wait (ids 2 to 25); the others are refused at once.
  constexpr int kFirstRefused = 2 + 24;
  for (int id = kFirstRefused; id < 2 + kPeeks; ++id) {
    EXPECT_EQ(session->wait(id, 10s).err, "err.busy") << id;
  }
  // Eight workers and a few of the runtime's own; on Windows, WinHTTP adds threads of its own
  // for the requests in flight.
#ifdef _WIN32
  constexpr int kOwnThreads = 2 + 8;
#else
  constexpr int kOwnThreads = 2;
#endif
  EXPECT_LE(thread_count(session->pid()), idle_threads + 8 + kOwnThreads);
  // Quick commands do not wait for a worker.
  auto cancel = session->call("cancel_update", Json::object(), 5s);
  EXPECT_TRUE(cancel.is_ok()) << cancel.err;
  auto route = session->call("connection_route", Json::object(), 5s);
  EXPECT_TRUE(route.is_ok()) << route.err;

  // The end of the input ends the shell once the peeks it took have answered: here when the
  // server goes away.
  int exit_code = -1;
  std::thread finisher([&] { exit_code = session->finish(30s); });
  ASSERT_TRUE(wait_until([&] { return server.requests().size() >= 8; }));
  server.stop();
  finisher.join();
  EXPECT_EQ(exit_code, 0);
  for (int id = 2; id < kFirstRefused; ++id) {
    EXPECT_EQ(session->wait(id, 1s).err, "err.connect|" + server.url("/manifest.json")) << id;
  }
}

TEST_F(LauncherTest, WindowCloseEndsTheShellBetweenTwoLines) {
  fs::path exe = sandbox_.install_launcher(sandbox_.home() / "Downloads");
  // The end races with the other writer; a few rounds catch an end that does not wait for it.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto session = start(exe);
    ASSERT_TRUE(session->call("bootstrap").is_ok());
    // An answer far longer than the output pipe holds, written while nobody reads: its writer is
    // held in the middle of the line when window_close comes.
    const std::string long_id(1 << 20, 'i');
    session->hold_output();
    session->send_raw(R"({"id":")" + long_id + R"(","cmd":"accounts_list"})");
    ASSERT_TRUE(wait_until([&] { return session->unread_output() >= 65536; }));
    int close_id = session->send("window_close");
    ASSERT_TRUE(wait_until([&] { return session->unread_input() == 0; }));
    session->release_output();

    EXPECT_EQ(session->wait_exit(10s), 0);
    // The lines are in the pipe once the process has ended (an incomplete one would show as the
    // end of the output at once); reading and parsing a megabyte may take a while on a busy
    // machine.
    Json long_answer = session->wait_line_with_id(long_id, 20s);
    EXPECT_EQ(long_answer.value("ok", Json(nullptr)), Json::array())
        << long_answer.dump().substr(0, 200);
    auto closed = session->wait(close_id, 20s);
    EXPECT_TRUE(closed.is_ok()) << closed.err;
    EXPECT_TRUE(session->unparsable_lines().empty());
  }
}

}  // namespace
}  // namespace tl::test
