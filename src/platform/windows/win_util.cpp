// Windows: text conversion, error codes, long paths and registry strings for the platform files.

#include "platform/windows/win_util.hpp"

#include <cerrno>

#include "platform/windows/unique_handle.hpp"

namespace tl::platform {

// Runs for the destructor and move assignment too. The old handle is closed first, and only when
// valid() accepts it, so null and INVALID_HANDLE_VALUE never reach CloseHandle.
void UniqueHandle::reset(void* handle) {
  if (valid()) CloseHandle(handle_);
  handle_ = handle;
}

}  // namespace tl::platform

namespace tl::platform::win {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. Because the length is passed explicitly, n counts no terminator
  // and the string ends up exactly as long as its text.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  // Same two passes as widen: measure, then fill. A failed measurement gives n = 0 and so an empty
  // string, with no error reported.
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

// Several Win32 codes fold into one errno value, so callers can test for a std::errc without
// knowing which variant the system chose.
std::error_code error_from(DWORD code) {
  int portable = 0;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      portable = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      portable = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      portable = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      portable = ENOSPC;
      break;
    case ERROR_DIR_NOT_EMPTY:
      portable = ENOTEMPTY;
      break;
    case ERROR_NOT_SAME_DEVICE:
      portable = EXDEV;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      portable = ENAMETOOLONG;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_PATHNAME:
      portable = EINVAL;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      portable = EBUSY;
      break;
    case ERROR_DIRECTORY:
      portable = ENOTDIR;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      portable = ENOMEM;
      break;
    case ERROR_INVALID_HANDLE:
      portable = EBADF;
      break;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
      portable = ETIMEDOUT;
      break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      portable = EPIPE;
      break;
    default:
      // A code without a mapping keeps its own number in the system category.
      return {static_cast<int>(code), std::system_category()};
  }
  return {portable, std::generic_category()};
}

std::error_code last_error() {
  // Call it right after the failing function: another API call in between may overwrite the
  // thread's error value.
  return error_from(GetLastError());
}

std::wstring file_api_path(const fs::path& path) {
  std::wstring text = path.native();
  if (text.rfind(L"\\\\?\\", 0) == 0 || text.rfind(L"\\\\.\\", 0) == 0) return text;
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  // MAX_PATH is 260, so up to 247 characters pass with only their slashes changed, and a relative
  // path stays relative; from 248 on the prefix is added.
  if (text.size() < MAX_PATH - 12) return text;  // room for a file name of 8.3 form
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(text), ec);
  if (ec) return text;
  // Windows does not resolve "." and ".." or convert "/" behind the prefix, so both are settled
  // before it goes on.
  std::wstring full = absolute.lexically_normal().native();
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  // A share loses its two leading backslashes: \\server\share\a becomes \\?\UNC\server\share\a,
  // while C:\a becomes \\?\C:\a.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring dev_instance_suffix() {
#ifdef TARVEL_DEV_OVERRIDES
  wchar_t buffer[128] = {};
  DWORD n = GetEnvironmentVariableW(L"TARVEL_DEV_INSTANCE_ID", buffer, 128);
  // For a value that does not fit, n is the size needed, at least 128, so it is ignored rather
  // than cut short.
  if (n > 0 && n < 128) return L"-" + std::wstring(buffer, n);
#endif
  return {};
}

std::optional<std::wstring> registry_string(HKEY root, const wchar_t* key, const wchar_t* value) {
  wchar_t buffer[2048] = {};
  // The size is in bytes, not characters. A value too long for the buffer fails the call and reads
  // as none.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Built up to the first null, so the byte count in size is not needed.
  std::wstring out(buffer);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<DWORD> attributes_of(HANDLE h) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof(basic))) return std::nullopt;
  return basic.FileAttributes;
}

}  // namespace tl::platform::win
