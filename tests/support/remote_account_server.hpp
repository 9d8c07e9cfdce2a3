#pragma once
// The fixture account server (fixture/account_server.hpp) behind one interface on every system:
// in the test program where the fixture servers are built (Linux), in the fixture host
// (support/fixture_host.hpp) where they are not (the Windows tests under wine). Over TLS its
// certificate comes from a test CA that the launcher under test must be told to trust: ca_pem()
// for a client built by the test, write_ca() for a launcher process (TARVEL_DEV_CA_FILE).
//
// Thread safety: every method may be called from any thread while the server runs.
// Errors (the host missing or failing) throw std::runtime_error: a test cannot go on without
// its server.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixture/account_types.hpp"

namespace tl::test {

class RemoteAccountServer {
 public:
  // kNearest: in-process where the fixture servers are built (Linux), else the fixture host.
  // kHost: the fixture host always (the host's own behaviour tested on Linux).
  enum class Place { kNearest, kHost };
  struct Options {
    bool tls = true;  // false: plain HTTP
    Place place = Place::kNearest;
  };

  RemoteAccountServer();
  explicit RemoteAccountServer(Options options);
  ~RemoteAccountServer();
  RemoteAccountServer(const RemoteAccountServer&) = delete;
  RemoteAccountServer& operator=(const RemoteAccountServer&) = delete;

  // The API base, e.g. "https://127.0.0.1:40123/api/launcher": the launcher's `authUrl`.
  std::string base_url() const { return base_url_; }
  std::uint16_t port() const { return port_; }
  // The CA that issued the server's certificate, as PEM text and as a file.
  const std::string& ca_pem() const { return ca_pem_; }
  void write_ca(const std::filesystem::path& file) const;

  void add_account(fixture::FixtureAccount account);
  void require_sign_in_challenge(const std::string& login, std::string reason = "newDevice");
  void require_launch_challenge(const std::string& login, std::string reason = "newIp");
  void set_code(std::string code);
  std::string code() const;
  void require_captcha(std::optional<std::string> captcha);

  void script(fixture::AuthAction action, fixture::ScriptedAnswer answer);
  void set_fault(fixture::AuthAction action, const fixture::Fault& fault);
  void clear_scripts();
  // Answers every request whose path begins with `prefix` with `response`, in place of the API.
  void answer(std::string prefix, fixture::Response response);

  std::vector<fixture::AuthExchange> received() const;
  std::vector<fixture::AuthExchange> received(fixture::AuthAction action) const;
  std::size_t count(fixture::AuthAction action) const;
  void clear_received();

  std::map<std::string, std::string> sessions() const;
  bool session_live(const std::string& device_token) const;
  void revoke_sessions(const std::string& login);
  std::optional<std::string> consume_game_token(const std::string& token);
  bool issued_ticket(std::string_view ticket) const;

  // Connections accepted so far.
  std::uint64_t connections() const;
  // Stops serving: later connections are refused.
  void stop();

 private:
  struct Local;
  std::unique_ptr<Local> local_;  // in-process; null when hosted
  int hosted_ = 0;                // the host's number of the server
  std::uint16_t port_ = 0;
  std::string base_url_;
  std::string ca_pem_;
};

// A CA certificate (PEM) that issued none of the fixture servers' certificates.
std::string stranger_ca_pem();

}  // namespace tl::test
