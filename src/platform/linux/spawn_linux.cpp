// Linux: starting a detached program with posix_spawn. The argument vector goes to the program
// as it is (no shell, no quoting); the child runs in a session of its own, so it outlives the
// launcher and no terminal signal of the launcher reaches it.

#include <spawn.h>

#include "platform/linux/spawn_setup.hpp"
#include "platform/processes.hpp"

namespace tl::platform {

std::error_code start_detached(const DetachedCommand& command) {
  if (command.program.empty()) return std::make_error_code(std::errc::invalid_argument);
  SpawnSetup setup(command.cwd);
  std::vector<std::string> args{command.program.string()};
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = spawn_vector(args);
  auto env = child_environment(command.env);
  std::vector<char*> envp = spawn_vector(env);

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
