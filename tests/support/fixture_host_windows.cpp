// The fixture host's process and control connection under wine: the host is a Linux program,
// started through CreateProcessW (wine runs Linux programs that way) with Linux paths as its
// arguments; wine shows the Linux file system as drive Z:.
#ifdef _WIN32

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <filesystem>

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
  static std::atomic<int> counter{0};
  std::string dir = "/tmp/tarvel-fixture-host-w" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(counter++);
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
  return true;  // the socket stays open until the program ends
}

}  // namespace tl::test::fixture_host_detail

#endif
