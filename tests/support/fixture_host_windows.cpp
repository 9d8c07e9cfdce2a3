// The fixture host's process and control connection under wine: the host is a Linux program,
// started through CreateProcessW (wine runs Linux programs that way) with Linux paths as its
// arguments; wine shows the Linux file system as drive Z:.
#ifdef _WIN32

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "support/fixture_host.hpp"

namespace tl::test {

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tl::test

namespace tl::test::fixture_host_detail {

namespace {

std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// "/a/b" as wine names it: "Z:\a\b".
std::string on_drive_z(const std::string& linux_path) {
  std::string out = "Z:" + linux_path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace

Folder make_folder() {
  // Wine's process ids are its own server's: two runs on one machine (two prefixes) reuse the
  // same numbers, so a random part keeps their folders apart.
  static const std::string run = std::to_string(std::random_device{}());
  static std::atomic<int> counter{0};
  std::string dir = "/tmp/tarvel-fixture-host-w" + std::to_string(GetCurrentProcessId()) + "-" +
                    run + "-" + std::to_string(counter++);
  std::error_code ec;
  std::filesystem::remove_all(on_drive_z(dir), ec);
  return Folder{dir, on_drive_z(dir)};
}

bool start(const std::string& exe, const std::string& out, std::string& why_not) {
  std::error_code ec;
  if (!std::filesystem::exists(on_drive_z(exe), ec)) {
    why_not = exe + " is missing: build the Linux dev preset first (it makes tarvel-fixture-host)";
    return false;
  }
  std::wstring command = L"\"" + wide(on_drive_z(exe)) + L"\" --out \"" + wide(out) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    why_not = exe + " could not be started (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

namespace {
SOCKET control_socket = INVALID_SOCKET;
std::string control_pending;  // bytes read past the last answer's line
}  // namespace

bool hold_control(std::uint16_t port, std::string& why_not) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    why_not = "Winsock could not start";
    return false;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET ||
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == SOCKET_ERROR) {
    why_not = "the fixture host's control port (error " + std::to_string(WSAGetLastError()) + ")";
    if (s != INVALID_SOCKET) closesocket(s);
    return false;
  }
  control_socket = s;  // stays open until the program ends
  return true;
}

bool exchange(const std::string& line, std::string& answer) {
  std::size_t sent = 0;
  while (sent < line.size()) {
    int n = send(control_socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  std::size_t end;
  while ((end = control_pending.find('\n')) == std::string::npos) {
    char buffer[65536];
    int n = recv(control_socket, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    control_pending.append(buffer, static_cast<std::size_t>(n));
  }
  answer = control_pending.substr(0, end);
  control_pending.erase(0, end + 1);
  return true;
}

// Wine names the Linux file behind any of its paths (drive C: lies in the prefix, Z: is "/").
std::string host_path(const std::filesystem::path& path) {
  using UnixName = char*(__cdecl*)(LPCWSTR);
  static auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) throw std::runtime_error("not running under wine: no Linux paths");
  std::wstring full = std::filesystem::absolute(path).wstring();
  char* name = unix_name(full.c_str());
  if (name == nullptr) {
    throw std::runtime_error("wine has no Linux path for " + std::filesystem::path(full).string());
  }
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

}  // namespace tl::test::fixture_host_detail

#endif
