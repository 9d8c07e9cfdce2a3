// Windows: the launcher's settings in the registry, values of type REG_SZ under
// HKEY_CURRENT_USER\Software\Tarvel\Launcher. A build with the development overrides takes
// another key below HKEY_CURRENT_USER from TARVEL_DEV_REGISTRY_KEY, so tests never touch the
// player's settings.

#include "platform/settings_store.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

std::wstring key_path() {
#ifdef TARVEL_DEV_OVERRIDES
  auto key = get_env("TARVEL_DEV_REGISTRY_KEY");
  if (key && !key->empty()) return win::widen(*key);
#endif
  return L"Software\\Tarvel\\Launcher";
}

}  // namespace

std::optional<std::string> registry_read(std::string_view name) {
  // 4096 bytes of value, as the launcher has always read it.
  wchar_t buffer[2048] = {};
  DWORD size = sizeof buffer;
  std::wstring key = key_path();
  std::wstring value_name = win::widen(name);
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), RRF_RT_REG_SZ,
                                nullptr, buffer, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::wstring value(buffer);
  if (value.empty()) return std::nullopt;
  return win::narrow(value);
}

std::error_code registry_write(std::string_view name, std::string_view value) {
  std::wstring key = key_path();
  std::wstring value_name = win::widen(name);
  std::wstring data = win::widen(value);
  LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), REG_SZ, data.c_str(),
                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return win::error_from(static_cast<DWORD>(status));
  return {};
}

std::error_code registry_delete(std::string_view name) {
  std::wstring key = key_path();
  std::wstring value_name = win::widen(name);
  LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return win::error_from(static_cast<DWORD>(status));
  return {};
}

}  // namespace tl::platform
