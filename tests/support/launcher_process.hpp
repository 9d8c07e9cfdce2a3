#pragma once
// Drives a real launcher process: one-shot runs (`call`, cli verbs) and a long-lived `--stdio`
// session with requests, answers and events.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "support/os_process.hpp"
#include "support/sandbox.hpp"

namespace tl::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `exe args...` in `cwd` with exactly `env`, feeding `input` on stdin, and waits for it.
// Lines of its output end in LF (CR LF as a Windows program writes them is read as LF).
RunResult run_process(const fs::path& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const fs::path& cwd,
                      const std::string& input = "",
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The game folder the launchers of `sandbox` remember (the value GameDir of the sandbox's registry
// key on Windows, of the settings file on Linux); none when no value is stored.
std::optional<std::string> remembered_game_dir(const Sandbox& sandbox);
// Stores `dir` as that remembered folder, as an earlier launcher would have.
void remember_game_dir(const Sandbox& sandbox, const fs::path& dir);

// The program a shortcut file starts (a .lnk as the shell reads it on Windows, the Exec line of a
// .desktop entry on Linux); none when the file cannot be read as one.
std::optional<std::string> shortcut_target(const fs::path& file);

// The answer of one command: either `ok` holds the result or `err` the error string.
struct Answer {
  std::optional<Json> ok;
  std::string err;
  bool is_ok() const { return ok.has_value(); }
};

class StdioSession {
 public:
  StdioSession(const fs::path& exe, const std::map<std::string, std::string>& env,
               const fs::path& cwd);
  ~StdioSession();

  // Sends a request and returns its id.
  int send(const std::string& cmd, const Json& args = Json::object());
  // Waits for the answer of `id`.
  Answer wait(int id, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  Answer call(const std::string& cmd, const Json& args = Json::object(),
              std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Sends a raw line.
  void send_raw(const std::string& line);
  // Waits for the next unanswered raw line whose "id" equals `id` (any JSON value).
  Json wait_line_with_id(const Json& id, std::chrono::milliseconds timeout = 10s);

  // Events received so far (name, payload), in order.
  std::vector<std::pair<std::string, Json>> events();
  // Closes stdin and waits for the process; returns its exit code.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Exit code once the process ended by itself (e.g. after window_close); -1 on time-out.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string stderr_text();  // lines end in LF, as for run_process
  int pid() const { return pid_; }

  // While held, the session reads nothing more of the launcher's output: its pipe fills and the
  // launcher's writes block, as they do for a caller that does not read.
  void hold_output();
  void release_output();
  // Bytes waiting in the pipe of the launcher's output, and in that of its input (not yet read by
  // the launcher).
  std::size_t unread_output() const;
  std::size_t unread_input() const;
  // Lines that are not JSON (a line cut short would be one).
  std::vector<std::string> unparsable_lines();

 private:
  void read_loop();
  void read_err_loop();

  int pid_ = -1;
  PipeEnd in_fd_ = kNoPipe;
  PipeEnd out_fd_ = kNoPipe;
  PipeEnd err_fd_ = kNoPipe;
  int next_id_ = 1;
  std::optional<int> exit_code_;
  std::thread reader_;
  std::thread err_reader_;
  std::mutex mutex_;  // guards lines_, events_, err_text_, eof_
  std::condition_variable cv_;
  std::deque<Json> lines_;
  std::vector<std::pair<std::string, Json>> events_;
  std::string err_text_;
  bool eof_ = false;
  bool held_ = false;  // guarded by mutex_
};

}  // namespace tl::test
