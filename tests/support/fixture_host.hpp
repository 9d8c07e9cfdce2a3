#pragma once
// The HTTP layer's loopback servers as a separate process (tools/fixture/host_main.cpp), for test
// programs that cannot hold them in-process: the Windows tests under wine start the Linux build's
// tarvel-fixture-host (wine starts Linux programs through CreateProcess) and reach its servers
// over loopback. The same tests run on Linux against the same process.
//
// The process is started by the first call and ends with the test program: it serves until the
// control connection this program holds closes.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tl::test {

struct FixtureHost {
  std::uint16_t tls_port = 0;  // certificate for localhost, 127.0.0.1, patch.tarvel.invalid
  std::uint16_t plain_port = 0;
  std::uint16_t proxy_port = 0;  // maps patch.tarvel.invalid and plain.tarvel.invalid
  std::string ca_pem;            // the test CA that issued the TLS certificate
  std::string ca_file;           // the same as a file (a path of this program's system)

  // "https://127.0.0.1:port" or "http://..." + path; `host` in place of the address when given.
  std::string url(bool tls, std::string_view path, std::string_view host = "127.0.0.1") const;
  std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(proxy_port); }
};

// The running host, started on the first call; null when it cannot be had (`why_not` says why:
// no Linux build's host program, or it did not start).
const FixtureHost* fixture_host(std::string& why_not);

// Sends one command to the running host over its control connection and returns the answer
// (fixture/host_protocol.hpp). Throws std::runtime_error when the host cannot be had or answers
// with an error. Commands from several threads take turns.
nlohmann::json fixture_host_command(const nlohmann::json& command);

// The host's name (a Linux path) for a path of this program's system.
std::string path_for_host(const std::filesystem::path& path);

// True when this Windows program runs under wine (whose WinHTTP lacks some behaviours).
bool running_under_wine();

// Platform parts (fixture_host_posix.cpp, fixture_host_windows.cpp).
namespace fixture_host_detail {
// A fresh folder for the host's files: its path as the host (a Linux program) names it, and as
// this program names it.
struct Folder {
  std::string for_host;
  std::string here;
};
Folder make_folder();
// Starts `exe` (a Linux path) with "--out" `out`; false with the reason when it cannot.
bool start(const std::string& exe, const std::string& out, std::string& why_not);
// Connects to the host's control port and keeps the connection for the life of the program.
bool hold_control(std::uint16_t port, std::string& why_not);
// Sends `line` (ending in a line feed) over the held connection and reads the answer's line
// (without its line feed). False when the connection failed.
bool exchange(const std::string& line, std::string& answer);
// `path` as the host names it.
std::string host_path(const std::filesystem::path& path);
}  // namespace fixture_host_detail

}  // namespace tl::test
