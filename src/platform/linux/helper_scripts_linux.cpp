// Linux: the helper scripts are POSIX sh texts built into the program, run by /bin/sh.

#include "platform/processes.hpp"

namespace tl::resources {
// Maps each HelperScript value to a file name and to its built-in sh text, and starts a script
// file as a detached process. Nothing here writes the text to disk, so the file must be in place
// before start_helper_script is called.
extern const char kSwapScriptSh[];
extern const unsigned long kSwapScriptShSize;
extern const char kCleanupScriptSh[];
extern const unsigned long kCleanupScriptShSize;
}  // namespace tl::resources

namespace tl::platform {

std::string_view helper_script_name(HelperScript script) {
  switch (script) {
    case HelperScript::kSwap:
      return "apply-update.sh";
    case HelperScript::kCleanup:
      return "cleanup.sh";
  }
  return "helper.sh";
}

std::string_view helper_script_text(HelperScript script) {
  switch (script) {
    case HelperScript::kSwap:
      // The explicit size builds the view without searching for a NUL, so it must match the array.
      return {resources::kSwapScriptSh, resources::kSwapScriptShSize};
    case HelperScript::kCleanup:
      return {resources::kCleanupScriptSh, resources::kCleanupScriptShSize};
  }
  return {};
}

std::error_code start_helper_script(const fs::path& script, const fs::path& cwd,
                                    std::vector<std::pair<std::string, std::string>> env) {
  DetachedCommand command;
  command.program = "/bin/sh";
  // The path goes to sh as an argument, so the script needs no execute bit.
  command.args = {script.string()};
  command.cwd = cwd;
  command.env = std::move(env);
  return start_detached(command);
}

}  // namespace tl::platform
