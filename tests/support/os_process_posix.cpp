// POSIX: child processes of the tests through posix_spawn and waitpid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/os_process.hpp"

// Starts children with posix_spawn, moves bytes over their pipes and collects them with waitpid.
// The pid is the only link between these calls: the kernel keeps the exit status until
// wait_process or kill_process takes it. A status can be taken once, so waiting again on a
// collected child gives -1.
extern char** environ;

namespace tl::test {

namespace {

// Exit code 3 gives 3; a child ended by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Spawned spawn_process(const fs::path& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const fs::path& cwd,
                      bool pipes) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of started programs; dup2 clears the flag on the copies
  // at 0, 1 and 2.
  if (pipes &&
      (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipes) {
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<std::string> argv_s{exe.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // The pointers lead into argv_s, which must not grow from here until posix_spawn returns; the
  // same holds for env_s.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held out[1] or err[1] open, read_pipe would never reach the end of the
  // output.
  if (pipes) {
    close(in[0]);
    close(out[1]);
    close(err[1]);
  }
  if (rc != 0) {
    if (pipes) {
      close(in[1]);
      close(out[0]);
      close(err[0]);
    }
    throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
  }
  if (!pipes) return {pid, kNoPipe, kNoPipe, kNoPipe};
  return {pid, in[1], out[0], err[0]};
}

std::size_t read_pipe(PipeEnd end, void* buffer, std::size_t size) {
  while (true) {
    ssize_t n = read(static_cast<int>(end), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

bool write_pipe(PipeEnd end, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A write may be partial: of 70000 bytes with 65536 taken, 4464 go in the next round.
    ssize_t n = write(static_cast<int>(end), p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void close_pipe(PipeEnd end) {
  if (end >= 0) close(static_cast<int>(end));
}

std::size_t pipe_fill(PipeEnd end) {
  int n = 0;
  if (end < 0 || ioctl(static_cast<int>(end), FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

int wait_process(int pid, std::chrono::milliseconds timeout, bool kill_on_timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    // Polled because waitpid has no time-out; checking before the deadline lets a zero timeout
    // still collect an ended child.
    int r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return decode_status(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      if (kill_on_timeout) {
        kill(pid, SIGKILL);
        // Blocks until the killed child is reaped, so no zombie stays.
        waitpid(pid, &status, 0);
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool process_running(int pid) {
  if (pid <= 0) return false;
  siginfo_t info{};
  // Looks without reaping, so a later wait can still collect the status.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // With WNOHANG, waitid also succeeds when the child is still running, leaving si_pid 0.
  return info.si_pid == 0;
}

void kill_process(int pid) {
  // To kill(), 0 means the caller's process group and -1 every process it may signal.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    // Splits at the first '=', so "A=b=c" gives A the value "b=c".
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return vars;
}

}  // namespace tl::test
