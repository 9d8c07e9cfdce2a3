#pragma once
// A plain loopback HTTP server whose whole setup is data (folders it serves, fixed answers,
// faults), so that one test source drives it on every system: on Linux the fixture server runs
// in the test program; under wine the fixture host (a Linux process) runs it, and the test's
// folders reach it by their Linux paths. Requests are recorded either way.
//
// Thread safety: every method may be called from any thread while the server runs.
// Errors (the host missing or failing) throw std::runtime_error: a test cannot go on without
// its server.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fixture/http_types.hpp"

namespace tl::fixture {
class HttpServer;
}  // namespace tl::fixture

namespace tl::test {

class LoopbackServer {
 public:
  // kNearest: in-process where the fixture servers are built (Linux), else the fixture host.
  // kHost: the fixture host always (the host's own behaviour tested on Linux).
  enum class Place { kNearest, kHost };

  explicit LoopbackServer(Place place = Place::kNearest);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:port" + path.
  std::string url(std::string_view path = "/") const;

  // Serves the files below `folder` under `prefix` (GET and HEAD, single ranges).
  void serve_folder(std::string prefix, const std::filesystem::path& folder);
  // Answers every request whose path begins with `prefix` with `response` (the longest prefix of
  // folders and answers wins).
  void answer(std::string prefix, fixture::Response response);
  // The next GET of exactly `path` gets `response`; queued answers go one per request, then the
  // folders and answers above serve the path again.
  void answer_once(std::string path, fixture::Response response);
  void set_fault(std::string prefix, const fixture::Fault& fault);
  void clear_faults();

  std::vector<fixture::Request> requests() const;
  // How many requests named exactly `path` (any method).
  std::size_t requests_of(std::string_view path) const;
  void clear_requests();
  // Stops serving: later connections are refused.
  void stop();

 private:
  std::unique_ptr<fixture::HttpServer> local_;  // in-process; null when hosted
  int hosted_ = 0;                              // the host's number of the server
  std::uint16_t port_ = 0;
};

}  // namespace tl::test
