#pragma once
// What starting a detached program and starting a game client share: a child in a session of its
// own, with default signal handling, an empty signal mask, its standard streams on /dev/null, no
// other descriptor of the launcher (nor any it inherited from its own parent) and the launcher's
// environment plus the caller's additions.

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tl::platform {

// The spawn attributes and file actions of a detached child starting in `cwd` (empty: the
// launcher's own working folder); released whatever happens. Every descriptor above the standard
// streams is closed in the child before its exec, except `keep` (when it is 3 or more), which
// the exec itself needs; `keep` should be close-on-exec so the program never holds it.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;

  explicit SpawnSetup(const std::filesystem::path& cwd, int keep = -1);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The launcher's environment with `extra` added, a name given there replacing the inherited one.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra);

// The null-terminated pointer array posix_spawn takes; points into `strings`.
std::vector<char*> spawn_vector(std::vector<std::string>& strings);

// Hands `pid` to a thread of its own that waits for exactly that child, so the finished child is
// not left behind as a zombie. Nothing else of the launcher waits for it.
void reap_when_done(pid_t pid);

}  // namespace tl::platform
