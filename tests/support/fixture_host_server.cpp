/*
 * Gives tests one HTTP server interface over two back ends: an HttpServer in this process, or a
 * server inside the fixture host that is driven by JSON commands. The constructor chooses, and the
 * other methods tell the two apart by whether local_ is set. On Windows the in-process branches
 * are compiled out, so the calls go to the host.
 */
#include "support/fixture_host_server.hpp"

#include <stdexcept>

#include "fixture/host_protocol.hpp"
#include "support/fixture_host.hpp"

#ifndef _WIN32
#include "fixture/http_server.hpp"
#else
namespace tl::fixture {
// The servers are not built here; the pointer to one stays null.
class HttpServer {};
}  // namespace tl::fixture
#endif

namespace tl::test {

namespace {

nlohmann::json server_command(std::string op, int server) {
  return {{"op", std::move(op)}, {"server", server}};
}

}  // namespace

LoopbackServer::LoopbackServer(Place place) {
#ifndef _WIN32
  // Returns before any host command, so in-process servers work without a fixture host.
  if (place == Place::kNearest) {
    local_ = std::make_unique<fixture::HttpServer>();
    port_ = local_->port();
    return;
  }
#else
  (void)place;
#endif
  auto started = fixture_host_command({{"op", "server"}});
  // The host may run several servers; this number goes into each later command to say which one is
  // meant.
  hosted_ = started.at("server").get<int>();
  port_ = started.at("port").get<std::uint16_t>();
}

// An in-process server goes with local_. A hosted one must be closed by command, because the host
// outlives this object. Exceptions are caught since one leaving a destructor would end the
// program.
LoopbackServer::~LoopbackServer() {
  if (local_) return;
  try {
    fixture_host_command(server_command("close", hosted_));
  } catch (const std::exception&) {
    // The host is gone; so is the server.
  }
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::serve_folder(std::string prefix, const std::filesystem::path& folder) {
#ifndef _WIN32
  if (local_) return local_->serve_folder(std::move(prefix), folder);
#endif
  auto c = server_command("folder", hosted_);
  c["prefix"] = std::move(prefix);
  // The host opens the folder itself, so it needs the name the folder has on the host's system.
  c["folder"] = path_for_host(folder);
  fixture_host_command(c);
}

void LoopbackServer::answer(std::string prefix, fixture::Response response) {
#ifndef _WIN32
  if (local_) {
    // The handler owns its response and returns a copy for each request, so the same answer can be
    // given any number of times.
    return local_->handle(std::move(prefix), [response = std::move(response)](
                                                 const fixture::Request&) { return response; });
  }
#endif
  // The response was taken by value, so rewriting its file path leaves the caller's object as it
  // was.
  if (response.file) response.file->path = path_for_host(response.file->path);
  auto c = server_command("answer", hosted_);
  c["prefix"] = std::move(prefix);
  c["response"] = fixture::response_to_json(response);
  fixture_host_command(c);
}

void LoopbackServer::answer_once(std::string path, fixture::Response response) {
#ifndef _WIN32
  if (local_) return local_->answer_once(std::move(path), std::move(response));
#endif
  if (response.file) response.file->path = path_for_host(response.file->path);
  auto c = server_command("answer_once", hosted_);
  c["path"] = std::move(path);
  c["response"] = fixture::response_to_json(response);
  fixture_host_command(c);
}

void LoopbackServer::set_fault(std::string prefix, const fixture::Fault& fault) {
#ifndef _WIN32
  if (local_) return local_->set_fault(std::move(prefix), fault);
#endif
  auto c = server_command("fault", hosted_);
  c["prefix"] = std::move(prefix);
  c["fault"] = fixture::fault_to_json(fault);
  fixture_host_command(c);
}

void LoopbackServer::clear_faults() {
#ifndef _WIN32
  if (local_) return local_->clear_faults();
#endif
  fixture_host_command(server_command("clear_faults", hosted_));
}

std::vector<fixture::Request> LoopbackServer::requests() const {
#ifndef _WIN32
  if (local_) return local_->requests();
#endif
  std::vector<fixture::Request> out;
  auto answer = fixture_host_command(server_command("requests", hosted_));
  for (const auto& r : answer.at("requests")) out.push_back(fixture::request_from_json(r));
  return out;
}

std::size_t LoopbackServer::requests_of(std::string_view path) const {
  std::size_t n = 0;
  // Counts in a fresh copy of the whole record, which for a hosted server costs one command. The
  // match is exact: "/a" does not count "/a/b".
  for (const fixture::Request& r : requests()) n += r.path == path ? 1 : 0;
  return n;
}

void LoopbackServer::clear_requests() {
#ifndef _WIN32
  if (local_) return local_->clear_requests();
#endif
  fixture_host_command(server_command("clear_requests", hosted_));
}

// A hosted server keeps its number after this, and the destructor still sends its "close".
void LoopbackServer::stop() {
#ifndef _WIN32
  if (local_) return local_->stop();
#endif
  fixture_host_command(server_command("stop", hosted_));
}

}  // namespace tl::test
