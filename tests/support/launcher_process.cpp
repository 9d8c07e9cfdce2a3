#include "support/launcher_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tl::test {

namespace {

struct Spawned {
  int pid;
  int in;
  int out;
  int err;
};

std::vector<std::string> env_strings(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

Spawned spawn(const fs::path& exe, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const fs::path& cwd) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_s = env_strings(env);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  return {pid, in[1], out[0], err[0]};
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for `pid` up to `timeout`; kills it when the time is up.
int wait_pid(int pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    int r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return decode_status(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

RunResult run_process(const fs::path& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const fs::path& cwd,
                      const std::string& input, std::chrono::milliseconds timeout) {
  Spawned p = spawn(exe, args, env, cwd);
  std::thread writer([fd = p.in, input] {
    std::size_t off = 0;
    while (off < input.size()) {
      ssize_t n = write(fd, input.data() + off, input.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  RunResult result;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
    close(fd);
  };
  std::thread out_reader(drain, p.out, std::ref(result.out));
  std::thread err_reader(drain, p.err, std::ref(result.err));
  result.exit_code = wait_pid(p.pid, timeout);
  writer.join();
  out_reader.join();
  err_reader.join();
  return result;
}

StdioSession::StdioSession(const fs::path& exe, const std::map<std::string, std::string>& env,
                           const fs::path& cwd) {
  Spawned p = spawn(exe, {"--stdio"}, env, cwd);
  pid_ = p.pid;
  in_fd_ = p.in;
  out_fd_ = p.out;
  err_fd_ = p.err;
  reader_ = std::thread([this] { read_loop(); });
  err_reader_ = std::thread([this] { read_err_loop(); });
}

StdioSession::~StdioSession() {
  if (!exit_code_) finish(10s);
  if (reader_.joinable()) reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void StdioSession::read_loop() {
  std::string buffer;
  char buf[65536];
  while (true) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return !held_; });
    }
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    buffer.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      auto parsed = parse_json(line);
      std::lock_guard lock(mutex_);
      if (!parsed) {
        lines_.push_back(Json{{"unparsable", line}});
      } else if (parsed->contains("event")) {
        events_.emplace_back((*parsed)["event"].get<std::string>(), (*parsed)["payload"]);
      } else {
        lines_.push_back(std::move(*parsed));
      }
      cv_.notify_all();
    }
  }
  close(out_fd_);
  std::lock_guard lock(mutex_);
  eof_ = true;
  cv_.notify_all();
}

void StdioSession::read_err_loop() {
  char buf[4096];
  ssize_t n;
  while ((n = read(err_fd_, buf, sizeof buf)) > 0) {
    std::lock_guard lock(mutex_);
    err_text_.append(buf, static_cast<std::size_t>(n));
  }
  close(err_fd_);
}

void StdioSession::send_raw(const std::string& line) {
  std::string text = line + "\n";
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = write(in_fd_, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

int StdioSession::send(const std::string& cmd, const Json& args) {
  int id = next_id_++;
  send_raw(dump_json(Json{{"id", id}, {"cmd", cmd}, {"args", args}}));
  return id;
}

Json StdioSession::wait_line_with_id(const Json& id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->contains("id") && (*it)["id"] == id) {
        Json line = std::move(*it);
        lines_.erase(it);
        return line;
      }
    }
    if (eof_) return Json{{"err", "<launcher ended: " + err_text_ + ">"}};
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return Json{{"err", "<no answer in time>"}};
    }
  }
}

Answer StdioSession::wait(int id, std::chrono::milliseconds timeout) {
  Json line = wait_line_with_id(Json(id), timeout);
  Answer a;
  if (line.contains("ok")) {
    a.ok = line["ok"];
  } else if (line.contains("err") && line["err"].is_string()) {
    a.err = line["err"].get<std::string>();
  } else {
    a.err = "<malformed answer " + dump_json(line) + ">";
  }
  return a;
}

Answer StdioSession::call(const std::string& cmd, const Json& args,
                          std::chrono::milliseconds timeout) {
  return wait(send(cmd, args), timeout);
}

std::vector<std::pair<std::string, Json>> StdioSession::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

int StdioSession::finish(std::chrono::milliseconds timeout) {
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
  return wait_exit(timeout);
}

int StdioSession::wait_exit(std::chrono::milliseconds timeout) {
  if (!exit_code_) exit_code_ = wait_pid(pid_, timeout);
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
  return *exit_code_;
}

void StdioSession::hold_output() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void StdioSession::release_output() {
  std::lock_guard lock(mutex_);
  held_ = false;
  cv_.notify_all();
}

namespace {

std::size_t pipe_fill(int fd) {
  int n = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace

std::size_t StdioSession::unread_output() const {
  return pipe_fill(out_fd_);
}

std::size_t StdioSession::unread_input() const {
  return pipe_fill(in_fd_);
}

std::vector<std::string> StdioSession::unparsable_lines() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Json& line : lines_) {
    if (line.contains("unparsable")) out.push_back(line["unparsable"].get<std::string>());
  }
  return out;
}

std::string StdioSession::stderr_text() {
  std::lock_guard lock(mutex_);
  return err_text_;
}

}  // namespace tl::test
