// Windows: private per-user files. Folders and files created here get a protected access list
// that admits only the current user (and the system), instead of inheriting their folder's.

#include <windows.h>  // first: the headers below depend on it

#include <sddl.h>

#include <algorithm>

#include "platform/private_files.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

// Security attributes admitting only the current user and LocalSystem; freed with the object.
class PrivateSecurity {
 public:
  // Any step that fails returns early with descriptor_ still null, which get() reports as a null
  // pointer. Callers must check for that, because Windows takes null attributes as a request for
  // the default access list.
  PrivateSecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    UniqueHandle owned(token);
    DWORD size = 0;
    // The first call only fetches the size: a TOKEN_USER is followed by its SID, whose length
    // varies.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return;
    // The SID pointer leads into buffer, so buffer must outlive the conversion below.
    auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &sid)) return;
    // "P" blocks entries inherited from the parent folder; "OICI" passes these two on to files and
    // folders made inside later.
    std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
      descriptor_ = nullptr;
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  // A copy would free the same descriptor twice.
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

std::error_code make_private_dir(const fs::path& dir) {
  std::error_code ec;
  // A root is its own parent, so there is nothing to create above it.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  PrivateSecurity security;
  if (security.get() == nullptr) return std::make_error_code(std::errc::permission_denied);
  std::wstring text = win::file_api_path(dir);
  if (!CreateDirectoryW(text.c_str(), security.get()) && GetLastError() != ERROR_ALREADY_EXISTS)
    return win::last_error();
  DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_error();
  // The attributes are those of the entry itself, so a junction or link to a folder is refused
  // although it also carries the directory flag.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::make_error_code(std::errc::not_a_directory);
  return {};
}

// Returns at most max_bytes; a longer file is cut there without an error.
SystemResult<std::string> read_private_file(const fs::path& path, std::size_t max_bytes) {
  // Opens a link itself rather than its target, so the check below can refuse it. That check uses
  // the handle that is then read, so both concern the same file.
  UniqueHandle file(CreateFileW(win::file_api_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return win::last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return win::last_error();
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return std::make_error_code(std::errc::not_supported);
  std::string out;
  while (out.size() < max_bytes) {
    char buf[4096];
    // With max_bytes 5000, the first pass asks for 4096 bytes and the second for 904.
    DWORD want = static_cast<DWORD>(std::min(sizeof buf, max_bytes - out.size()));
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, want, &n, nullptr)) return win::last_error();
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

// Writes a temporary file beside the target and renames it once complete, so a reader of path
// never meets half-written content.
std::error_code create_private_file(const fs::path& path, std::string_view bytes) {
  PrivateSecurity security;
  if (security.get() == nullptr) return std::make_error_code(std::errc::permission_denied);
  fs::path temp = path;
  // Process and thread id keep simultaneous creators apart: "key" becomes "key.1234-5678.tmp".
  temp += L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetCurrentThreadId()) + L".tmp";
  std::wstring temp_text = win::file_api_path(temp);
  // The access list is applied at creation, so the file never exists with the folder's inherited
  // one.
  UniqueHandle file(CreateFileW(temp_text.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return win::last_error();
  std::error_code ec;
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size() || !FlushFileBuffers(file.get())) {
    ec = win::last_error();
  }
  // The handle shares nothing, so it must be closed before the rename and the delete can open the
  // file.
  file.reset();
  // Without MOVEFILE_REPLACE_EXISTING the rename never replaces a file: the first creator wins.
  if (!ec &&
      !MoveFileExW(temp_text.c_str(), win::file_api_path(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    ec = win::last_error();
  }
  // Cleans up after a failed write or rename; after a successful rename the name is gone and the
  // ignored result does no harm.
  DeleteFileW(temp_text.c_str());
  return ec;
}

}  // namespace tl::platform
