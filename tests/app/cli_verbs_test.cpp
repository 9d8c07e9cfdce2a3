// The command-line verbs through the real binary against a signed release on loopback: exit
// codes, the plain lines they print when the output is not a terminal, both languages, status,
// the one-instance rule and Ctrl-C during a stalled download or a manifest request.

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win_util.hpp"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <thread>

#include "app/command_table.hpp"
#include "support/fixture_host.hpp"
#include "support/fixture_host_server.hpp"
#include "support/launcher_process.hpp"
#include "support/os_process.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::test {
namespace {

struct VerbWorld : LoopbackRelease {
  fs::path data = game / "launcher";  // the data folder of a launcher that sits in the game
  LoopbackServer server;
  fs::path exe;

  VerbWorld() {
    write_text(tree / "tidal/tidalclient.exe", pseudo_random_bytes(5000, 1));
    write_text(tree / "tidal/data/a.pck", pseudo_random_bytes(3000, 2));
    write_text(tree / "tidal/data/b.pck", "bbb");
    // Large enough for the stalled-download test to stop in the middle of it.
    write_text(tree / "tidal/data/big.pck", pseudo_random_bytes(2 << 20, 3));
    publish("1.4.2");
    server.serve_folder("/", out);
    fs::create_directories(game / "tidal");
    point_at(server.url("/manifest.json"));
    exe = sandbox.install_launcher(game / "launcher");
  }

  RunResult run(const std::vector<std::string>& args) {
    return run_process(exe, args, sandbox.env(), sandbox.root());
  }
};

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool start_update_built() {
  return app::command_table().find("start_update") != nullptr;
}

TEST(CliVerbs, CheckPrintsThePlanInEitherLanguage) {
  VerbWorld w;
  write_text(w.game / "tidal/data/b.pck", "bbb");  // one of four files already right
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const std::string size = "2.0 MB";
  const Case cases[] = {
      {{"check", "--lang", "en"},
       {"Release on the server: 1.4.2", "Update available: 3 files · " + size}},
      {{"check", "--mode", "full", "--lang", "ru"},
       {"Версия на сервере: 1.4.2", "Доступно обновление: 3 файла · " + size}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = w.run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(r.out, line)) << r.out;
    // Not a terminal: plain lines, no carriage returns or escape sequences.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  }
  RunResult bad = w.run({"check", "--mode", "fast"});
  EXPECT_NE(bad.exit_code, 0);
}

TEST(CliVerbs, LanguageComesFromTheConfigurationUnlessGiven) {
  VerbWorld w;
  write_text(w.data / "data/config.json", R"({"ui": {"lang": "en"}})");
  RunResult english = w.run({"check", "--mode", "quick"});
  EXPECT_EQ(english.exit_code, 0) << english.err;
  EXPECT_TRUE(has_line(english.out, "Release on the server: 1.4.2")) << english.out;
  RunResult russian = w.run({"check", "--mode", "quick", "--lang", "ru"});
  EXPECT_TRUE(has_line(russian.out, "Версия на сервере: 1.4.2")) << russian.out;
}

TEST(CliVerbs, ErrorsAreRenderedAndExitNonZero) {
  VerbWorld w;
  fixture::Fault unavailable;
  unavailable.status = 503;
  w.server.set_fault("/manifest.json", unavailable);
  RunResult en = w.run({"check", "--lang", "en"});
  EXPECT_EQ(en.exit_code, 1);
  EXPECT_TRUE(has_line(en.err, "Error: The server is temporarily unavailable (code 503)"))
      << en.err;
  RunResult ru = w.run({"update", "--lang", "ru"});
  EXPECT_EQ(ru.exit_code, 1);
  EXPECT_TRUE(has_line(ru.err, "Ошибка: Сервер временно недоступен (код 503)")) << ru.err;
  EXPECT_FALSE(fs::exists(w.game / "tidal/data/a.pck"));

  // Without a server address there is nothing to ask; the folders are still shown.
  w.point_at("");
  RunResult no_url = w.run({"status", "--lang", "en"});
  EXPECT_EQ(no_url.exit_code, 1);
  EXPECT_TRUE(has_line(no_url.err, "Error: The update server address is not set")) << no_url.err;
  EXPECT_TRUE(has_line(no_url.out, "Game folder: " + w.game.string())) << no_url.out;
}

TEST(CliVerbs, StatusShowsVersionFoldersAndWhatTheServerHas) {
  VerbWorld w;
  RunResult r = w.run({"status", "--lang", "en"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "Client version: unknown")) << r.out;
  EXPECT_TRUE(has_line(r.out, "Game folder: " + w.game.string())) << r.out;
  EXPECT_TRUE(has_line(r.out, "Data folder: " + w.data.string())) << r.out;
  EXPECT_TRUE(has_line(r.out, "New release on the server: 1.4.2")) << r.out;
}

TEST(CliVerbs, RefusedWhileAnotherLauncherRuns) {
  VerbWorld w;
  StdioSession serving(w.exe, w.sandbox.env(), w.sandbox.root());
  ASSERT_TRUE(serving.call("connection_route").is_ok());
  RunResult r = w.run({"update", "--lang", "en"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has_line(r.err, "Another launcher is running — close it and try again")) << r.err;
  EXPECT_FALSE(fs::exists(w.game / "tidal/data/a.pck"));
  EXPECT_EQ(serving.finish(), 0);
}

TEST(CliVerbs, UpdateInstallsTheReleaseAndVerifyFindsItCurrent) {
  if (!start_update_built()) GTEST_SKIP() << "start_update is not in the command table yet";
  VerbWorld w;
  RunResult update = w.run({"update", "--lang", "en"});
  ASSERT_EQ(update.exit_code, 0) << update.out << update.err;
  // Said once, by the verb, followed by what the run did.
  const auto done = update.out.find("\nUpdate complete\n");
  ASSERT_NE(done, std::string::npos) << update.out;
  EXPECT_EQ(update.out.find("Update complete", done + 2), std::string::npos) << update.out;
  EXPECT_EQ(update.out.find("Installed: 4 files (2.0 MB), deleted: 0 files, in 0:", done),
            done + 17)
      << update.out;
  for (const char* rel : {"tidal/tidalclient.exe", "tidal/data/a.pck", "tidal/data/big.pck"}) {
    EXPECT_EQ(read_text(w.game / rel), read_text(w.tree / rel)) << rel;
  }
  RunResult verify = w.run({"verify", "--lang", "en"});
  EXPECT_EQ(verify.exit_code, 0) << verify.err;
  EXPECT_TRUE(has_line(verify.out, "The game is up to date")) << verify.out;
  RunResult status = w.run({"status", "--lang", "en"});
  EXPECT_TRUE(has_line(status.out, "Client version: 1.4.2")) << status.out;
  EXPECT_TRUE(has_line(status.out, "No new release on the server")) << status.out;
}

#ifndef _WIN32
// The interrupts a command-line run takes: Ctrl-C and the polite end request.
const int kInterrupts[] = {SIGINT, SIGTERM};

// Starts the launcher with its output in files, so the test can interrupt it while it runs.
class BackgroundRun {
 public:
  BackgroundRun(const fs::path& exe, const std::vector<std::string>& args, const Sandbox& box)
      : out_(box.root() / "verb.out"), err_(box.root() / "verb.err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, box.root().c_str());
    std::vector<std::string> argv_text{exe.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : box.env()) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
  }
  ~BackgroundRun() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  std::string why_not() const { return "posix_spawn failed"; }
  void interrupt(int signo) const { kill(pid_, signo); }
  // The exit code (128 + signal when killed); -1 when it did not end within `timeout`.
  int wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *exit_code_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  std::string out() const { return read_text(out_); }
  std::string err() const { return read_text(err_); }

 private:
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};
#else
// Ctrl-Break: the console's interrupt that can be aimed at one process group (Ctrl-C always goes
// to the whole console). The launcher takes it as Ctrl-C.
const int kInterrupts[] = {CTRL_BREAK_EVENT};

// Starts the launcher with its output in files, attached to this program's console in a process
// group of its own, so the test can send it a console interrupt while it runs.
class BackgroundRun {
 public:
  BackgroundRun(const fs::path& exe, const std::vector<std::string>& args, const Sandbox& box)
      : out_(box.root() / "verb.out"), err_(box.root() / "verb.err") {
    if (!share_a_console()) {
      why_not_ = "no console to share (error " + std::to_string(GetLastError()) + ")";
      return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileW(out_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             0, nullptr);
    HANDLE err = CreateFileW(err_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             0, nullptr);
    std::wstring block = exact_environment_block(box.env());
    std::wstring line = platform::win::command_line(exe.native(), args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, block.data(),
                       box.root().c_str(), &startup, &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
    } else {
      why_not_ = "CreateProcessW failed (error " + std::to_string(GetLastError()) + ")";
    }
    for (HANDLE h : {in, out, err}) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  ~BackgroundRun() {
    if (process_ == nullptr) return;
    if (!exit_code_) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
  bool started() const { return process_ != nullptr; }
  const std::string& why_not() const { return why_not_; }
  void interrupt(int event) const { GenerateConsoleCtrlEvent(static_cast<DWORD>(event), pid_); }
  // The exit code; -1 when it did not end within `timeout`.
  int wait(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exit_code_ = static_cast<int>(code);
    return *exit_code_;
  }
  std::string out() const { return read_text(out_); }
  std::string err() const { return read_text(err_); }

 private:
  // A console for this program (a test under ctest has none), which its children then share.
  // This program's own standard streams stay where they were.
  static bool share_a_console() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    AllocConsole();  // fails when there is one already
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    // Interrupts sent to the children's groups never end this program.
    SetConsoleCtrlHandler(nullptr, TRUE);
    return GetConsoleCP() != 0;  // attached to a console
  }

  fs::path out_;
  fs::path err_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::string why_not_;
  std::optional<int> exit_code_;
};
#endif

// Wine gives a test program no console of its own to share with its children.
bool console_missing_under_wine(const BackgroundRun& run) {
#ifdef _WIN32
  return !run.started() && running_under_wine();
#else
  (void)run;
  return false;
#endif
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

TEST(CliVerbs, InterruptDuringAStalledDownloadKeepsThePartAndExitsNonZero) {
  if (!start_update_built()) GTEST_SKIP() << "start_update is not in the command table yet";
  VerbWorld w;
  fixture::Fault stall;
  stall.stall_after = 256 * 1024;
  w.server.set_fault("/files/tidal/data/big.pck", stall);
  const fs::path part = w.game / "tidal/data/big.pck.ghdl";
  for (int signo : kInterrupts) {
    SCOPED_TRACE(signo);
    // Each run asks for the file once its check is done (the first one from the start, the
    // second to resume the part the first one left); the server then sends 256 KiB within
    // moments on loopback and goes silent.
    const auto file_requests = [&w] {
      std::size_t n = 0;
      for (const auto& request : w.server.requests())
        n += request.path == "/files/tidal/data/big.pck";
      return n;
    };
    const std::size_t before = file_requests();
    BackgroundRun run(w.exe, {"update", "--lang", "en"}, w.sandbox);
    if (console_missing_under_wine(run)) GTEST_SKIP() << "under wine: " << run.why_not();
    ASSERT_TRUE(run.started()) << run.why_not();
    ASSERT_TRUE(wait_for([&] { return file_requests() > before && fs::exists(part); }, 30s))
        << run.out() << run.err();
    std::this_thread::sleep_for(1s);
    run.interrupt(signo);
#ifdef _WIN32
    EXPECT_EQ(run.wait(10s), 128 + SIGINT) << run.out() << run.err();
#else
    EXPECT_EQ(run.wait(10s), 128 + signo) << run.out() << run.err();
#endif
    EXPECT_TRUE(has_line(run.err(),
                         "Stopped. The downloaded parts are kept — the next update "
                         "carries on from them"))
        << run.err();
    EXPECT_GE(fs::file_size(part), 256u * 1024);
    EXPECT_FALSE(fs::exists(w.game / "tidal/data/big.pck"));
  }
  // Without the stall the next update finishes the file.
  w.server.clear_faults();
  RunResult again = w.run({"update", "--lang", "en"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(read_text(w.game / "tidal/data/big.pck"), read_text(w.tree / "tidal/data/big.pck"));
  EXPECT_FALSE(fs::exists(part));
}

// The first Ctrl-C reaches a check whose manifest request gets no answer at all.
TEST(CliVerbs, InterruptWhileTheManifestGetsNoAnswerEndsTheCheck) {
  VerbWorld w;
  fixture::Fault silent;
  silent.hang = true;
  w.server.set_fault("/manifest.json", silent);
  BackgroundRun run(w.exe, {"check", "--lang", "en"}, w.sandbox);
  if (console_missing_under_wine(run)) GTEST_SKIP() << "under wine: " << run.why_not();
  ASSERT_TRUE(run.started()) << run.why_not();
  ASSERT_TRUE(wait_for([&] { return w.server.requests().size() == 1; }, 30s)) << run.err();
  run.interrupt(kInterrupts[0]);
  EXPECT_EQ(run.wait(5s), 128 + SIGINT) << run.out() << run.err();
}

}  // namespace
}  // namespace tl::test
