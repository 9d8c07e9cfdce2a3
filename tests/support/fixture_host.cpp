/*
 * Starts the fixture host at most once per test program and passes JSON commands to it. The first
 * caller launches the process, waits for host.json, reads the ports from it and opens the control
 * connection; later callers get the stored outcome. Commands go through fixture_host first, so the
 * connection is held before anything is sent over it.
 */
#include "support/fixture_host.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "support/build_paths.hpp"

namespace tl::test {

namespace {

std::string read_host_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<FixtureHost> start_host(std::string& why_not) {
  std::string exe = kFixtureHostBin;
  if (exe.empty()) {
    why_not = "no tarvel-fixture-host is known to this build";
    return std::nullopt;
  }
  auto folder = fixture_host_detail::make_folder();
  if (!fixture_host_detail::start(exe, folder.for_host, why_not)) return std::nullopt;
  // The host writes host.json last, by rename, once its servers listen.
  std::filesystem::path dir(folder.here);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With an error code, a failed look at the folder counts as "not there yet" and polling goes on
  // until the deadline.
  std::error_code ec;
  while (!std::filesystem::exists(dir / "host.json", ec)) {
    if (std::chrono::steady_clock::now() > until) {
      why_not = exe + " did not start its servers within 20 seconds";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FixtureHost host;
  // Bad JSON, a missing port and a port of the wrong type all throw here, and become the reason
  // given to the caller.
  try {
    auto ports = nlohmann::json::parse(read_host_file(dir / "host.json"));
    host.tls_port = ports.at("tls").get<std::uint16_t>();
    host.plain_port = ports.at("plain").get<std::uint16_t>();
    host.proxy_port = ports.at("proxy").get<std::uint16_t>();
    if (!fixture_host_detail::hold_control(ports.at("control").get<std::uint16_t>(), why_not)) {
      return std::nullopt;
    }
  } catch (const std::exception& e) {
    why_not = std::string("host.json: ") + e.what();
    return std::nullopt;
  }
  host.ca_file = (dir / "ca.pem").string();
  host.ca_pem = read_host_file(host.ca_file);
  return host;
}

}  // namespace

std::string FixtureHost::url(bool tls, std::string_view path, std::string_view host) const {
  std::string out = tls ? "https://" : "http://";
  out += host;
  out += ':';
  out += std::to_string(tls ? tls_port : plain_port);
  out += path;
  return out;
}

const FixtureHost* fixture_host(std::string& why_not) {
  static std::mutex mutex;
  static std::optional<FixtureHost> host;
  static std::string failure;
  static bool tried = false;
  // Held during the start as well, so threads that arrive meanwhile wait for its outcome instead
  // of starting a second host.
  std::lock_guard lock(mutex);
  if (!tried) {
    // Set before the attempt: a failed start is not repeated, and later callers get the same
    // reason without another 20-second wait.
    tried = true;
    host = start_host(failure);
  }
  why_not = failure;
  return host ? &*host : nullptr;
}

nlohmann::json fixture_host_command(const nlohmann::json& command) {
  std::string why_not;
  if (fixture_host(why_not) == nullptr) {
    throw std::runtime_error("the fixture host is not available: " + why_not);
  }
  static std::mutex turns;
  std::string answer;
  {
    // One exchange at a time, because an answer is matched to its command only by coming next on
    // the shared connection.
    std::lock_guard lock(turns);
    // dump() without indentation escapes line feeds inside strings, so the one added here is the
    // only one and ends the command.
    if (!fixture_host_detail::exchange(command.dump() + "\n", answer)) {
      throw std::runtime_error("the fixture host's control connection failed");
    }
  }
  auto parsed = nlohmann::json::parse(answer);
  if (parsed.contains("error")) {
    throw std::runtime_error("fixture host: " + parsed.at("error").get<std::string>());
  }
  return parsed;
}

std::string path_for_host(const std::filesystem::path& path) {
  return fixture_host_detail::host_path(path);
}

}  // namespace tl::test
