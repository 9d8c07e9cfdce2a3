/*
 * Controls an account server that lives either in this process or in a separate fixture host. The
 * constructor chooses once, and from then on a non-null local_ means a direct call, while null
 * means a JSON command that names the server by the number in hosted_. Replies from the host are
 * turned back into the types the direct call returns, so tests see no difference. The filtering
 * and counting queries are built on the full lists and need no commands of their own.
 */
#include "support/remote_account_server.hpp"

#include <fstream>
#include <stdexcept>

#include "fixture/host_protocol.hpp"
#include "support/fixture_host.hpp"

#ifndef _WIN32
#include "fixture/account_server.hpp"
#include "fixture/test_ca.hpp"
#endif

namespace tl::test {

#ifndef _WIN32
// The order of the members matters: ca is constructed before server, whose constructor takes it,
// and is destroyed after it.
struct RemoteAccountServer::Local {
  explicit Local(bool tls) : server(ca, fixture::AccountServerOptions{.tls = tls}) {}
  fixture::TestCa ca;
  fixture::AccountServer server;
};
#else
// The servers are not built here; the pointer to one stays null.
struct RemoteAccountServer::Local {};
#endif

namespace {

// Builds the part that commands to an existing server share; callers add their own members to the
// result. `server` is the number the host gave out when it started that server.
nlohmann::json account_command(std::string op, int server) {
  return {{"op", std::move(op)}, {"account", server}};
}

}  // namespace

// Every method goes to the in-process server when there is one, else to the host.
#ifndef _WIN32
#define TL_LOCAL_OR_HOST(local_call) \
  if (local_) return local_->server.local_call
#else
// Without a local server the macro is an empty statement, so control runs on to the host code
// below each use.
#define TL_LOCAL_OR_HOST(local_call) (void)0
#endif

// The defaults give a TLS server in the nearest place.
RemoteAccountServer::RemoteAccountServer() : RemoteAccountServer(Options{}) {}

RemoteAccountServer::RemoteAccountServer(Options options) {
#ifndef _WIN32
  // A local server fills in the same three fields as a hosted one and returns early, leaving
  // hosted_ at 0. Place::kHost skips this block, which is how the host gets used on a system that
  // could do without it.
  if (options.place == Place::kNearest) {
    local_ = std::make_unique<Local>(options.tls);
    port_ = local_->server.http().port();
    base_url_ = local_->server.base_url();
    ca_pem_ = local_->ca.cert_pem();
    return;
  }
#endif
  // The host picks the port and answers with the server's number and address. The number must be
  // kept, as later commands have no other way to name this server. at() throws if a member is
  // absent, so a half-filled object is never handed out.
  auto started = fixture_host_command({{"op", "account_server"}, {"tls", options.tls}});
  hosted_ = started.at("account").get<int>();
  port_ = started.at("port").get<std::uint16_t>();
  base_url_ = started.at("baseUrl").get<std::string>();
  std::string why_not;
  // The certificate comes from the host itself, not from the reply to the command, and is read
  // after the command above has succeeded.
  ca_pem_ = fixture_host(why_not)->ca_pem;
}

RemoteAccountServer::~RemoteAccountServer() {
  if (local_) return;
  // A hosted server outlives this object unless it is closed by command. The command can throw,
  // and an exception leaving a destructor would end the whole test program.
  try {
    fixture_host_command(account_command("account_close", hosted_));
  } catch (const std::exception&) {
    // The host is gone; so is the server.
  }
}

void RemoteAccountServer::write_ca(const std::filesystem::path& file) const {
  // Binary mode keeps the PEM line ends unchanged on Windows.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << ca_pem_;
  // Flushing before the check brings out write errors that buffering would otherwise hide until
  // the stream is closed.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

void RemoteAccountServer::add_account(fixture::FixtureAccount account) {
  // The macro returns from the method when a local server exists, and the move happens just on
  // that path. On the host path `account` is therefore still intact when it is serialised below;
  // the other methods that move an argument here rely on the same thing.
  TL_LOCAL_OR_HOST(add_account(std::move(account)));
  auto c = account_command("account_add", hosted_);
  c["user"] = fixture::account_to_json(account);
  fixture_host_command(c);
}

void RemoteAccountServer::require_sign_in_challenge(const std::string& login, std::string reason) {
  TL_LOCAL_OR_HOST(require_sign_in_challenge(login, std::move(reason)));
  auto c = account_command("account_challenge", hosted_);
  c["login"] = login;
  c["reason"] = std::move(reason);
  // Sign-in and launch challenges share one command and differ in this flag alone.
  c["launch"] = false;
  fixture_host_command(c);
}

void RemoteAccountServer::require_launch_challenge(const std::string& login, std::string reason) {
  TL_LOCAL_OR_HOST(require_launch_challenge(login, std::move(reason)));
  auto c = account_command("account_challenge", hosted_);
  c["login"] = login;
  c["reason"] = std::move(reason);
  c["launch"] = true;
  fixture_host_command(c);
}

void RemoteAccountServer::set_code(std::string code) {
  TL_LOCAL_OR_HOST(set_code(std::move(code)));
  // The same command reads or sets the code: with a "code" member it sets, and without one, as in
  // code(), it asks for the current value.
  auto c = account_command("account_code", hosted_);
  c["code"] = std::move(code);
  fixture_host_command(c);
}

std::string RemoteAccountServer::code() const {
  TL_LOCAL_OR_HOST(code());
  return fixture_host_command(account_command("account_code", hosted_))
      .at("code")
      .get<std::string>();
}

void RemoteAccountServer::require_captcha(std::optional<std::string> captcha) {
  TL_LOCAL_OR_HOST(require_captcha(std::move(captcha)));
  auto c = account_command("account_captcha", hosted_);
  // An absent captcha is sent as an explicit null, so the member is present in both cases.
  c["captcha"] = captcha ? nlohmann::json(*captcha) : nlohmann::json(nullptr);
  fixture_host_command(c);
}

void RemoteAccountServer::script(fixture::AuthAction action, fixture::ScriptedAnswer answer) {
  TL_LOCAL_OR_HOST(script(action, std::move(answer)));
  auto c = account_command("account_script", hosted_);
  // Actions travel by name, so both sides need the same names rather than the same enum values.
  c["action"] = fixture::action_name(action);
  c["answer"] = fixture::scripted_to_json(answer);
  fixture_host_command(c);
}

void RemoteAccountServer::set_fault(fixture::AuthAction action, const fixture::Fault& fault) {
  TL_LOCAL_OR_HOST(set_fault(action, fault));
  auto c = account_command("account_fault", hosted_);
  c["action"] = fixture::action_name(action);
  c["fault"] = fixture::fault_to_json(fault);
  fixture_host_command(c);
}

void RemoteAccountServer::clear_scripts() {
  TL_LOCAL_OR_HOST(clear_scripts());
  fixture_host_command(account_command("account_clear_scripts", hosted_));
}

void RemoteAccountServer::answer(std::string prefix, fixture::Response response) {
#ifndef _WIN32
  // The handler owns the response and returns a copy for each request, so one call here can serve
  // repeated requests.
  if (local_) {
    return local_->server.http().handle(
        std::move(prefix),
        [response = std::move(response)](const fixture::Request&) { return response; });
  }
#endif
  // The path has to be converted before the response is serialised, because the host receives
  // whatever it holds at that moment.
  if (response.file) response.file->path = path_for_host(response.file->path);
  auto c = account_command("account_answer", hosted_);
  c["prefix"] = std::move(prefix);
  c["response"] = fixture::response_to_json(response);
  fixture_host_command(c);
}

std::vector<fixture::AuthExchange> RemoteAccountServer::received() const {
  TL_LOCAL_OR_HOST(received());
  std::vector<fixture::AuthExchange> out;
  auto answer = fixture_host_command(account_command("account_received", hosted_));
  for (const auto& e : answer.at("received")) out.push_back(fixture::exchange_from_json(e));
  return out;
}

std::vector<fixture::AuthExchange> RemoteAccountServer::received(fixture::AuthAction action) const {
  std::vector<fixture::AuthExchange> out;
  // received() returns a list of its own, whose lifetime the loop extends, so its elements can be
  // moved out without touching the server's record.
  for (fixture::AuthExchange& e : received()) {
    if (e.action == action) out.push_back(std::move(e));
  }
  return out;
}

std::size_t RemoteAccountServer::count(fixture::AuthAction action) const {
  // This fetches and filters the complete record on each call, which over the host means one round
  // trip carrying all exchanges.
  return received(action).size();
}

void RemoteAccountServer::clear_received() {
  TL_LOCAL_OR_HOST(clear_received());
  fixture_host_command(account_command("account_clear_received", hosted_));
}

std::map<std::string, std::string> RemoteAccountServer::sessions() const {
  TL_LOCAL_OR_HOST(sessions());
  return fixture_host_command(account_command("account_sessions", hosted_))
      .at("sessions")
      .get<std::map<std::string, std::string>>();
}

bool RemoteAccountServer::session_live(const std::string& device_token) const {
  // The map is keyed by device token. It is fetched anew each time, so a session revoked just
  // before is already missing.
  return sessions().count(device_token) > 0;
}

void RemoteAccountServer::revoke_sessions(const std::string& login) {
  TL_LOCAL_OR_HOST(revoke_sessions(login));
  auto c = account_command("account_revoke", hosted_);
  c["login"] = login;
  fixture_host_command(c);
}

std::optional<std::string> RemoteAccountServer::consume_game_token(const std::string& token) {
  TL_LOCAL_OR_HOST(consume_game_token(token));
  auto c = account_command("account_consume", hosted_);
  c["token"] = token;
  // Plain auto copies the value; a reference would dangle, since the reply is a temporary that
  // ends with this statement.
  const auto login = fixture_host_command(c).at("login");
  // The host answers null when the token yields no login.
  if (login.is_null()) return std::nullopt;
  return login.get<std::string>();
}

bool RemoteAccountServer::issued_ticket(std::string_view ticket) const {
  TL_LOCAL_OR_HOST(issued_ticket(ticket));
  auto c = account_command("account_issued", hosted_);
  c["ticket"] = ticket;
  return fixture_host_command(c).at("issued").get<bool>();
}

std::uint64_t RemoteAccountServer::connections() const {
  TL_LOCAL_OR_HOST(http().connections());
  return fixture_host_command(account_command("account_connections", hosted_))
      .at("connections")
      .get<std::uint64_t>();
}

void RemoteAccountServer::stop() {
  // Stopping does not release a hosted server: its number stays in hosted_, and the destructor
  // still sends the close command.
  TL_LOCAL_OR_HOST(http().stop());
  fixture_host_command(account_command("account_stop", hosted_));
}

#undef TL_LOCAL_OR_HOST

std::string stranger_ca_pem() {
#ifndef _WIN32
  // A separate CA is created under its own name for this call and takes no part in setting up a
  // server.
  return fixture::TestCa("Stranger CA").cert_pem();
#else
  return fixture_host_command({{"op", "account_stranger_ca"}}).at("pem").get<std::string>();
#endif
}

}  // namespace tl::test
