// Windows: the running program, the environment and the system description.

#include <cstdlib>
#include <vector>

#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

std::optional<fs::path> current_exe() {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::string launcher_file_name() {
  return "Tarvel Launcher.exe";
}

std::vector<std::string> launcher_companion_files() {
  return {"libgcrypt-20.dll", "libgpg-error-0.dll"};
}

std::string strip_long_prefix(std::string_view path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + std::string(path.substr(8));
  if (path.rfind("\\\\?\\", 0) == 0) return std::string(path.substr(4));
  return std::string(path);
}

std::string os_label() {
  return "Windows";
}

std::optional<std::string> get_env(const char* name) {
  std::wstring wide_name = win::widen(name);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) {
    // Missing, or set to the empty text.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  value.resize(n);
  return win::narrow(value);
}

std::string host_name() {
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buffer, &size)) return {};
  return win::narrow(std::wstring_view(buffer, size));
}

std::string os_description() {
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  std::string text;
  for (const wchar_t* value : {L"ProductName", L"DisplayVersion"}) {
    auto part = win::registry_string(HKEY_LOCAL_MACHINE, key, value);
    if (!part) continue;
    if (!text.empty()) text += ' ';
    text += win::narrow(*part);
  }
  if (auto build = win::registry_string(HKEY_LOCAL_MACHINE, key, L"CurrentBuild")) {
    text += " (" + win::narrow(*build) + ")";
  }
  return text;
}

std::uint32_t current_uid() {
  // Windows has no numeric user id; the session id stands for it where the launcher compares the
  // peer of a local connection with itself (the pipe's access list already admits only this
  // user).
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return 0;
  return session;
}

bool library_loadable(const std::string& name) {
  HMODULE module = LoadLibraryExW(win::widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return false;
  FreeLibrary(module);
  return true;
}

}  // namespace tl::platform
