#pragma once
// Requests for a signed-in account: its characters (`account_roles`) and the end of its session
// (`account_sign_out`, and the sign-out of a deleted account).

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/auth_reply.hpp"
#include "net/auth_scope.hpp"
#include "net/clients.hpp"

namespace tl::net {

// The characters of account `id` ("roles", with its session secret), in the server's order.
// Errors: "err.auth.revoked|" + login without a request when the account has no usable secret
// (the login is empty for an unknown id); the errors of build_auth_client and auth_request;
// "err.auth.server" when the answer has no `roles`. When the server answers "revoked" the account
// is signed out and saved (a save failure gives its text), then "err.auth.revoked|" + login.
Result<std::vector<Role>> account_roles(AuthScope& scope, const std::string& id);

// The roles as the page receives them: `id`, `name`, `class` (the class name), `level`.
Json role_views(const std::vector<Role>& roles);

// Signs account `id` out: takes its secret and saves (a save failure gives its text and nothing
// is sent), then, when it had a secret, tells the server (outcome ignored). Returns the views.
Result<Json> account_sign_out(AuthScope& scope, const std::string& id);

// Sends "signout" with `secret` as bearer; every outcome is ignored.
void sign_out(const AuthClient& client, RouteState& routes, std::string_view secret);

// Builds the authentication client and signs `secret` out; a failure to build the client is
// ignored as well.
void end_session(const ServerConfig& server, RouteState& routes, const ClientEnvironment& env,
                 std::string_view secret);

}  // namespace tl::net
