/*
 * Turns one request line from a peer process into one reply line. The peer must match a registered
 * client, whose account secret is then exchanged for a game token over the network. The account
 * store is locked only for short steps before and after that request, so it may change in between.
 */
#include "game/token_socket_reply.hpp"

#include "base/strings.hpp"
#include "net/auth_tokens.hpp"
#include "net/clients.hpp"

namespace tl::game {

namespace {

constexpr std::string_view kVerb = "TOKEN ";

}  // namespace

std::optional<std::string> parse_token_request(std::string_view line) {
  std::string text = sanitize_utf8(line);
  std::string_view trimmed = trim(text);
  if (!trimmed.starts_with(kVerb)) return std::nullopt;
  // `trimmed` points into the local `text`, so a copy is returned. "TOKEN  Bob " gives "Bob"; a
  // bare "TOKEN " has already lost its space in the first trim and is no request.
  return trim_copy(trimmed.substr(kVerb.size()));
}

std::string token_reply(std::uint32_t pid, std::string_view line, const TokenServices& services) {
  auto login = parse_token_request(line);
  if (!login) return "ERR bad_request";
  auto client = services.registry.find_same_process(pid);
  if (!client || client->account_id.empty() || !iequals_ascii(client->login, *login)) {
    return "ERR unknown";
  }
  const std::string& id = client->account_id;
  std::string secret =
      services.accounts.with([&](const net::AccountStore& s) { return net::read_secret(s, id); });
  if (secret.empty()) return "ERR revoked";

  auto auth = net::build_auth_client(services.server(), services.routes, services.client_env());
  if (!auth) return "ERR server";
  auto answer = net::request_game_token(*auth, services.routes, secret);
  if (answer) return answer->challenge ? "ERR code" : "OK " + answer->token;
  if (!answer.error().is("err.auth.revoked")) return "ERR server";
  // The session ended on the server. Only that session is dropped: a sign-in completed
  // meanwhile keeps its new secret.
  std::filesystem::path file = services.accounts_file();
  services.accounts.with([&](net::AccountStore& s) {
    if (net::read_secret(s, id) != secret) return;
    (void)net::take_secret(s, id);
    (void)net::save_accounts(s, file);
  });
  return "ERR revoked";
}

}  // namespace tl::game
