// Windows: the user's known folders from the shell. A build with the development overrides takes
// APPDATA, LOCALAPPDATA and USERPROFILE from the environment first, so a test isolates itself the
// way it does with the XDG variables on Linux.

#include <windows.h>  // first: the headers below depend on it

#include <shlobj.h>

#include "platform/known_folders.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<fs::path> out;
  if (SUCCEEDED(hr) && path != nullptr && path[0] != L'\0') out = fs::path(path);
  CoTaskMemFree(path);
  return out;
}

#ifdef TARVEL_DEV_OVERRIDES
std::optional<fs::path> env_folder(const char* name) {
  auto value = get_env(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path = fs::path(win::widen(*value));
  if (!path.is_absolute()) return std::nullopt;
  return path;
}
#endif

}  // namespace

std::optional<fs::path> roaming_data_dir() {
#ifdef TARVEL_DEV_OVERRIDES
  if (auto dir = env_folder("APPDATA")) return dir;
#endif
  return known_folder(FOLDERID_RoamingAppData);
}

std::optional<fs::path> local_data_dir() {
#ifdef TARVEL_DEV_OVERRIDES
  if (auto dir = env_folder("LOCALAPPDATA")) return dir;
#endif
  return known_folder(FOLDERID_LocalAppData);
}

std::optional<fs::path> desktop_dir() {
#ifdef TARVEL_DEV_OVERRIDES
  if (auto dir = env_folder("USERPROFILE")) return *dir / "Desktop";
#endif
  return known_folder(FOLDERID_Desktop);
}

std::optional<fs::path> start_menu_dir() {
#ifdef TARVEL_DEV_OVERRIDES
  if (auto dir = env_folder("APPDATA"))
    return *dir / "Microsoft" / "Windows" / "Start Menu" / "Programs";
#endif
  return known_folder(FOLDERID_Programs);
}

std::optional<fs::path> runtime_dir() {
  // Local connections are named pipes: their names live in the pipe namespace, not in a folder.
  return fs::path(L"\\\\.\\pipe");
}

fs::path temp_dir() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buffer, n));
}

fs::path install_root_for(const fs::path& exe_dir) {
  // The root of the volume that holds the folder ("D:\", or the mount folder of a volume mounted
  // in a folder).
  std::wstring path = win::file_api_path(exe_dir);
  wchar_t volume[MAX_PATH + 1] = {};
  if (GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1)) {
    return fs::path(strip_long_prefix(win::narrow(volume)));
  }
  return exe_dir.root_path();
}

}  // namespace tl::platform
