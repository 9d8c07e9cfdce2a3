// Linux: starting a detached program with posix_spawn. The argument vector goes to the program
// as it is (no shell, no quoting); the child runs in a session of its own, so it outlives the
// launcher and no terminal signal of the launcher reaches it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <map>

#include "platform/platform.hpp"

extern char** environ;

namespace tl::platform {

namespace {

// The launcher's environment with `extra` added, a name given there replacing the inherited one.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> overrides;
  for (const auto& [name, value] : extra) overrides[name] = value;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    if (overrides.count(name) == 0) env.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// Releases the spawn attributes and file actions whatever happens.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::error_code start_detached(const DetachedCommand& command) {
  if (command.program.empty()) return std::make_error_code(std::errc::invalid_argument);
  SpawnSetup setup;
  // A new session; default signal handling and an empty signal mask whatever the launcher set.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The launcher's standard streams may be a pipe to its caller: the child must not hold them.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  if (!command.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd.c_str());
  }

  std::vector<std::string> args{command.program.string()};
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = child_environment(command.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  bool search_path = command.program.string().find('/') == std::string::npos;
  int rc = search_path ? posix_spawnp(&pid, args[0].c_str(), &setup.actions, &setup.attr,
                                      argv.data(), envp.data())
                       : posix_spawn(&pid, args[0].c_str(), &setup.actions, &setup.attr,
                                     argv.data(), envp.data());
  if (rc != 0) return {rc, std::generic_category()};
  return {};
}

}  // namespace tl::platform
