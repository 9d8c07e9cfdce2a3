// Windows: detached programs, the cmd helper scripts and the shell's open verb.

#include <windows.h>  // first: the headers below depend on it

#include <shellapi.h>

#include "platform/processes.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::resources {
extern const char kSwapScriptCmd[];
extern const unsigned long kSwapScriptCmdSize;
extern const char kCleanupScriptCmd[];
extern const unsigned long kCleanupScriptCmdSize;
}  // namespace tl::resources

namespace tl::platform {

namespace {

// Starts `program` with `args`: no console window, no handle of the launcher inherited, in a
// process group of its own so the launcher's console events do not reach it. Not waited for.
std::error_code create_detached(const fs::path& program, const std::vector<std::string>& args,
                                const fs::path& cwd,
                                const std::vector<std::pair<std::string, std::string>>& env) {
  std::wstring line = win::command_line(program.native(), args);
  std::wstring block = win::environment_block(env);
  std::wstring folder = cwd.empty() ? std::wstring() : win::file_api_path(cwd);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A program named without a folder is looked up on PATH by CreateProcessW itself (the
  // application name stays null then).
  const wchar_t* application = program.has_parent_path() ? program.c_str() : nullptr;
  if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP,
                      block.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    return win::last_error();
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

}  // namespace

std::error_code start_detached(const DetachedCommand& command) {
  return create_detached(command.program, command.args, command.cwd, command.env);
}

std::string_view helper_script_name(HelperScript script) {
  switch (script) {
    case HelperScript::kSwap:
      return "apply-update.cmd";
    case HelperScript::kCleanup:
      return "cleanup.cmd";
  }
  return "helper.cmd";
}

std::string_view helper_script_text(HelperScript script) {
  switch (script) {
    case HelperScript::kSwap:
      return {resources::kSwapScriptCmd, resources::kSwapScriptCmdSize};
    case HelperScript::kCleanup:
      return {resources::kCleanupScriptCmd, resources::kCleanupScriptCmdSize};
  }
  return {};
}

std::error_code start_helper_script(const fs::path& script, const fs::path& cwd,
                                    std::vector<std::pair<std::string, std::string>> env) {
  // cmd.exe from the system folder, never one found through PATH or the working folder.
  wchar_t system[MAX_PATH + 1] = {};
  UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return win::last_error();
  fs::path cmd = fs::path(std::wstring(system, n)) / L"cmd.exe";
  return create_detached(cmd, {"/c", win::narrow(script.native())}, cwd, env);
}

std::error_code open_with_desktop(const std::string& target) {
  if (target.empty() || target.front() == '-') {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::wstring wide = win::widen(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return win::last_error();
  return {};
}

}  // namespace tl::platform
