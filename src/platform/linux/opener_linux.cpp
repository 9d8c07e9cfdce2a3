// Linux: the desktop's default handler for an address or a folder. GIO's `gio open` asks the
// desktop which application handles the target (as the file manager does); `xdg-open` is the
// fall-back where GIO's tool is missing. Neither is run through a shell.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/platform.hpp"

extern char** environ;

namespace tl::platform {

namespace {

// Starts `argv[0]` (looked up on PATH) in a session of its own with the null device for its
// standard streams, and hands it to a thread that waits for its end, so no finished opener is
// left behind as a zombie. Returns the spawn error.
std::error_code spawn_reaped(std::vector<std::string> args) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {rc, std::generic_category()};
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

std::error_code open_with_desktop(const std::string& target) {
  if (target.empty() || target.front() == '-') {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::error_code ec = spawn_reaped({"gio", "open", target});
  if (ec != std::errc::no_such_file_or_directory) return ec;
  return spawn_reaped({"xdg-open", target});
}

}  // namespace tl::platform
