// Windows: .lnk shortcuts written through the shell's IShellLinkW and IPersistFile (the same
// objects a PowerShell script would drive through WScript.Shell, without starting PowerShell or
// putting paths into script text). Each shortcut is saved to a sibling temporary file and renamed
// over its place.

#include <windows.h>  // first: the headers below depend on it

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/shortcuts.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

// COM for the calling thread while it lives (apartment threaded, as the shell's objects want).
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  // A thread already in another apartment can still use the objects.
  bool ok() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

std::error_code hr_error(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return win::error_from(HRESULT_CODE(hr));
  return {static_cast<int>(hr), std::system_category()};
}

std::error_code save_link(IShellLinkW* link, const fs::path& file) {
  ComPtr<IPersistFile> persist;
  HRESULT hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.out()));
  if (FAILED(hr)) return hr_error(hr);
  fs::path temp = file;
  temp += L".tmp";
  hr = persist->Save(temp.c_str(), TRUE);
  if (FAILED(hr)) return hr_error(hr);
  if (!MoveFileExW(temp.c_str(), file.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::error_code ec = win::last_error();
    DeleteFileW(temp.c_str());
    return ec;
  }
  return {};
}

}  // namespace

std::string shortcut_extension() {
  return ".lnk";
}

std::error_code write_shortcut(const fs::path& file, const Shortcut& shortcut) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec;
  ComScope com;
  if (!com.ok()) return std::make_error_code(std::errc::operation_not_supported);
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.out()));
  if (FAILED(hr)) return hr_error(hr);
  link->SetPath(shortcut.target.c_str());
  if (!shortcut.workdir.empty()) link->SetWorkingDirectory(shortcut.workdir.c_str());
  link->SetIconLocation(shortcut.target.c_str(), 0);
  std::wstring description = win::widen(shortcut.name);
  link->SetDescription(description.c_str());
  return save_link(link.get(), file);
}

std::error_code refresh_shortcut_icon(const fs::path& file, const fs::path& exe, std::string_view) {
  ComScope com;
  if (!com.ok()) return std::make_error_code(std::errc::operation_not_supported);
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.out()));
  if (FAILED(hr)) return hr_error(hr);
  ComPtr<IPersistFile> persist;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.out()));
  if (FAILED(hr)) return hr_error(hr);
  hr = persist->Load(file.c_str(), STGM_READ);
  if (FAILED(hr)) return hr_error(hr);
  wchar_t target[MAX_PATH * 4] = {};
  hr = link->GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH);
  if (FAILED(hr)) return hr_error(hr);
  std::error_code ec;
  if (!fs::equivalent(fs::path(target), exe, ec)) return {};  // another program's shortcut
  link->SetIconLocation(exe.c_str(), 0);
  return save_link(link.get(), file);
}

std::error_code install_app_icon(std::string_view, std::string_view) {
  // Shortcuts show the executable's own icon.
  return {};
}

void notify_shortcuts_changed() {
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace tl::platform
