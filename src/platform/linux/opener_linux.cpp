// Linux: the desktop's default handler for an address or a folder. GIO's `gio open` asks the
// desktop which application handles the target (as the file manager does); `xdg-open` is the
// fall-back where GIO's tool is missing. Neither is run through a shell.

#include <spawn.h>
#include <unistd.h>  // environ

#include "platform/linux/spawn_setup.hpp"
#include "platform/processes.hpp"

namespace tl::platform {

namespace {

// Starts `argv[0]` (looked up on PATH) in a session of its own with the null device for its
// standard streams, and hands it to a thread that waits for its end, so no finished opener is
// left behind as a zombie. Returns the spawn error.
std::error_code spawn_reaped(std::vector<std::string> args) {
  SpawnSetup setup({});
  std::vector<char*> argv = spawn_vector(args);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return {rc, std::generic_category()};
  reap_when_done(pid);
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
