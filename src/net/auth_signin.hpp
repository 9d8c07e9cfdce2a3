#pragma once
// Signing in to an account (the sign-in form of `account_save`) and confirming a challenge with
// its code (`account_verify`). The password lives only for the one sign-in request: it is never
// stored, never kept in a pending entry, never part of an error.

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "net/account_store.hpp"
#include "net/auth_reply.hpp"
#include "net/auth_scope.hpp"

namespace tl::net {

struct SignInOutcome {
  Json accounts;                       // the account views (unchanged when a challenge came)
  std::optional<Challenge> challenge;  // the server wants a code first
  std::string login;                   // the trimmed login
};

// Sends "signin" (`login` trimmed, `password` as typed, `installId`, `deviceName`, `captcha` or
// null) and stores the session: the account whose id is `input.id` or whose login matches is
// updated, else one is added; the login stored is the server's spelling (`account`) when it
// gives a non-empty one. A challenge is registered in `scope.pending` without password and
// captcha, and nothing is stored. Errors: "err.needLogin" (blank login), the errors of
// build_auth_client and auth_request, "err.auth.server" (no usable `deviceToken`),
// "err.write|" + key file (the session's secret cannot be sealed: the new session is signed out
// again), or the save's text. Nothing is stored after a failure other than the save's.
Result<SignInOutcome> sign_in(AuthScope& scope, AccountInput input);

// Confirms the pending challenge `ticket` with `code` ("verify"). Unknown ticket:
// "err.auth.codeExpired" without a request. A refusal beginning "err.auth.badCode" keeps the
// ticket for another try; any other refusal drops it. On success the entry is dropped and a
// pending sign-in is stored as `sign_in` does; a launch challenge, or an answer without a
// `deviceToken` or with a new challenge, stores nothing. Returns the account views.
Result<Json> verify_code(AuthScope& scope, const std::string& ticket, const std::string& code);

}  // namespace tl::net
