#include "support/links.hpp"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>
#endif

namespace tl::test {

#ifdef _WIN32
namespace {

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

[[noreturn]] void fail(const fs::path& target, const fs::path& link, DWORD error) {
  throw fs::filesystem_error("cannot create a link", target, link,
                             std::error_code(static_cast<int>(error), std::system_category()));
}

// The Linux path wine gives a Windows path (its last component need not exist).
std::string unix_name(const fs::path& path, const fs::path& link) {
  using Convert = char*(CDECL*)(LPCWSTR);
  auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) fail(path, link, ERROR_NOT_SUPPORTED);
  char* name = convert(fs::absolute(path).c_str());
  if (name == nullptr) fail(path, link, ERROR_PATH_NOT_FOUND);
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Quotes one argument of a Linux program wine starts (it splits the line as Windows does).
std::string shell_argument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Runs a shell script as a Linux program through wine, with `args` as $0, $1, ...: its exit
// status. Wine gives no handle of a Linux process to wait on, so the script also writes its
// status to a file of its own (renamed into place whole) and that file is waited for.
int run_linux_script(const std::string& script, const std::vector<std::string>& args,
                     const fs::path& about) {
  static std::atomic<unsigned> counter{0};
  fs::path status =
      fs::temp_directory_path() /
      ("tarvel-sh-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
  std::string command =
      "\"Z:\\bin\\sh\" -c " +
      shell_argument("(" + script + "); echo $? > \"$S.part\" && mv \"$S.part\" \"$S\"");
  for (const std::string& arg : args) command += " " + shell_argument(arg);
  std::wstring wide = fs::path(command).wstring();
  std::wstring environment = L"S=" + fs::path(unix_name(status, about)).wstring();
  environment.push_back(L'\0');
  environment.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                      &si, &pi)) {
    fail(about, about, GetLastError());
  }
  // What wine returns for a Linux process is no handle: it is not closed or waited on.
  const ULONGLONG deadline = GetTickCount64() + 20000;
  std::error_code ec;
  while (!fs::exists(status, ec)) {
    if (GetTickCount64() > deadline) fail(about, about, ERROR_TIMEOUT);
    Sleep(2);
  }
  std::ifstream in(status);
  int code = -1;
  in >> code;
  in.close();
  fs::remove(status, ec);
  return code;
}

// A Linux link made by ln; a relative target stays relative.
std::atomic<bool> linux_links_made{false};

void make_linux_link(const fs::path& target, const fs::path& link) {
  linux_links_made = true;
  std::string to = target.is_absolute() ? unix_name(target, link) : target.generic_string();
  if (run_linux_script("ln -s -- \"$0\" \"$1\"", {to, unix_name(link, link)}, link) != 0)
    fail(target, link, ERROR_GEN_FAILURE);
}

// Removes `path` with everything in it, a reparse point as itself (never entered).
void remove_native(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") remove_native(path + L"\\" + name);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  RemoveDirectoryW(path.c_str());
}

void make_link(const fs::path& target, const fs::path& link, DWORD flags) {
  if (under_wine()) return make_linux_link(target, link);
  // Developer mode (or the privilege) allows links without elevation.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    fail(target, link, GetLastError());
  }
}

}  // namespace

void make_file_link(const fs::path& target, const fs::path& link) {
  make_link(target, link, 0);
}

void make_directory_link(const fs::path& target, const fs::path& link) {
  make_link(target, link, SYMBOLIC_LINK_FLAG_DIRECTORY);
}

bool links_show_as_links() {
  return !under_wine();
}

void remove_tree(const fs::path& path) {
  // Under wine a Linux link is neither seen as a link everywhere nor removable as one.
  if (linux_links_made) {
    run_linux_script("chmod -R u+w -- \"$0\" 2>/dev/null; rm -rf -- \"$0\"",
                     {unix_name(path, path)}, path);
    return;
  }
  remove_native(fs::absolute(path).wstring());
}
#else
void make_file_link(const fs::path& target, const fs::path& link) {
  fs::create_symlink(target, link);
}

void make_directory_link(const fs::path& target, const fs::path& link) {
  fs::create_directory_symlink(target, link);
}

bool links_show_as_links() {
  return true;
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}
#endif

}  // namespace tl::test
