#pragma once
// The one request of the account server's launcher API: a POST of a JSON object to
// base + "/" + action with the authentication client, read back as a `Reply`.

#include <cstdint>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/auth_reply.hpp"
#include "net/clients.hpp"
#include "net/route.hpp"

namespace tl::net {

// The largest answer body read; a longer one is cut off as it arrives and gives "err.auth.server".
inline constexpr std::uint64_t kAuthBodyCap = 1024 * 1024;

// Sends `body` (a JSON object) as "application/json" to `client.base` + "/" + `action`, with the
// field Authorization "Bearer " + `bearer` when `bearer` is not empty (marked sensitive: it never
// appears in a log or an error). Blocks for up to the client's total time-out.
//
// Result: the answer as it is for a status of 200..299 (its `error` is not looked at); for any
// other status the error of `refusal_error`. "err.auth.server" when the request fails before an
// answer (the route decision is dropped first when that was a connection failure or a time-out),
// when the body passes kAuthBodyCap or is not a readable `Reply`, and, without sending anything,
// when `bearer` cannot be a header value.
Result<Reply> auth_request(const AuthClient& client, RouteState& routes, std::string_view action,
                           const Json& body, std::string_view bearer = {});

}  // namespace tl::net
