#pragma once
// Short-lived tokens the account server issues for a session: the one-time game token a client
// logs in with, and the download ticket the patch server may demand.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/auth_context.hpp"
#include "net/auth_reply.hpp"
#include "net/clients.hpp"

namespace tl::net {

// Either a token or a challenge.
struct GameTokenAnswer {
  std::string token;                   // 20 ASCII letters and digits; empty with a challenge
  std::optional<Challenge> challenge;  // the device or address must be confirmed first
};

// Sends "game-token" with `secret` as bearer. A challenge in the answer is returned as such (it is
// looked at first); otherwise the answer must carry a usable token, else "err.auth.server".
// Other errors: those of auth_request ("err.auth.revoked" without a login: the caller adds it).
Result<GameTokenAnswer> request_game_token(const AuthClient& client, RouteState& routes,
                                           std::string_view secret);

// Sends "download" with the context's secret as bearer. The answer's `pass` when it is a usable
// ticket; none when it is not, when the request fails or when the client cannot be built (none of
// that is reported).
std::optional<std::string> request_download_ticket(const AccountContext& context);

// The ticket a download should use, renewing the shared one when needed. `refused` is the ticket
// the patch server just refused (none at the start of a run or when the refused request carried
// none). Without a context: none. When the shared slot holds a ticket other than `refused` (or
// `refused` is none), that ticket at once; when it holds none but `refused` is given, none.
// Otherwise one request renews it (a usable ticket replaces the shared one; a failure leaves it
// as it was) and the shared ticket is returned. The slot stays locked during that request, so
// concurrent callers wait for its result instead of sending their own.
std::optional<std::string> fetch_download_ticket(const AccountContext* context,
                                                 const std::optional<std::string>& refused);

}  // namespace tl::net
