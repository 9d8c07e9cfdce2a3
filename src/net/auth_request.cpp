/*
 * Sends one POST and folds every way it can fail into a single error, so that callers see either a
 * parsed `Reply` or an error string.
 */
#include "net/auth_request.hpp"

namespace tl::net {

Result<Reply> auth_request(const AuthClient& client, RouteState& routes, std::string_view action,
                           const Json& body, std::string_view bearer) {
  HttpRequest request;
  request.method = HttpMethod::kPost;
  request.url = client.base + "/" + std::string(action);
  request.body = dump_json(body);
  request.headers.set("Content-Type", "application/json");
  if (!bearer.empty()) {
    if (!is_header_value(bearer)) return key_error("err.auth.server");
    request.headers.set("Authorization", "Bearer " + std::string(bearer), true);
  }
  HttpResult answer = client.client.fetch(request, kAuthBodyCap);
  if (!answer) {
    forget_route(routes, answer.error());
    return key_error("err.auth.server");
  }
  // The body is read before the status is looked at, so a 502 with an HTML page ends at the next
  // line and never reaches refusal_error.
  auto reply = parse_reply(answer->body);
  if (!reply) return key_error("err.auth.server");
  if (answer->status >= 200 && answer->status <= 299) return std::move(*reply);
  return refusal_error(*reply);
}

}  // namespace tl::net
