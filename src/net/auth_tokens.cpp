/*
 * Fetches game tokens and download tickets through auth_request and passes on only those that pass
 * their format check. Game token failures are reported, while download ticket failures collapse to
 * none. Downloads share one ticket slot, whose lock spans test, request and update.
 */
#include "net/auth_tokens.hpp"

#include "net/auth_request.hpp"

namespace tl::net {

Result<GameTokenAnswer> request_game_token(const AuthClient& client, RouteState& routes,
                                           std::string_view secret) {
  auto reply = auth_request(client, routes, "game-token", Json::object(), secret);
  if (!reply) return reply.take_error();
  if (reply->challenge) return GameTokenAnswer{"", std::move(reply->challenge)};
  if (!reply->token || !is_game_token(*reply->token)) return key_error("err.auth.server");
  return GameTokenAnswer{std::move(*reply->token), std::nullopt};
}

std::optional<std::string> request_download_ticket(const AccountContext& context) {
  if (context.routes == nullptr) return std::nullopt;
  auto client = build_auth_client(context.server, *context.routes, context.env);
  if (!client) return std::nullopt;
  auto reply = auth_request(*client, *context.routes, "download", Json::object(), context.secret);
  if (!reply || !reply->pass || !is_download_ticket(*reply->pass)) return std::nullopt;
  return std::move(reply->pass);
}

std::optional<std::string> fetch_download_ticket(const AccountContext* context,
                                                 const std::optional<std::string>& refused) {
  if (context == nullptr || !context->ticket) return std::nullopt;
  DownloadTicketSlot& slot = *context->ticket;
  std::lock_guard lock(slot.mutex);
  // Say "dt=a" is held and two downloads had it refused. The first renews it to "dt=b"; the
  // second, waiting at the lock, then finds "dt=b" here and sends nothing.
  if (!slot.ticket.empty() && (!refused || slot.ticket != *refused)) return slot.ticket;
  if (slot.ticket.empty() && refused) return std::nullopt;
  if (auto fresh = request_download_ticket(*context)) slot.ticket = std::move(*fresh);
  // After a failed renewal a refused ticket is still in the slot and is returned again.
  if (slot.ticket.empty()) return std::nullopt;
  return slot.ticket;
}

}  // namespace tl::net
