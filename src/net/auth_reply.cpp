/*
 * Turns an answer body into a `Reply`, all or nothing: the readers of single values give none on a
 * wrong type, and that none travels up through read_member and require_member until parse_reply
 * rejects the whole answer. A parsed reply is only well formed. Whether a token, ticket or opening
 * time in it is usable is decided by the separate is_* checks, which the code using the text has
 * to call first. refusal_error serves the answers whose status reports a failure.
 */
#include "net/auth_reply.hpp"

#include <array>

#include "net/http_headers.hpp"

namespace tl::net {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads member `key` of `object` into `out` with `read`; absent and null leave `out` empty.
// False when the member is there with the wrong type.
template <class T, class Read>
bool read_member(const Json& object, std::string_view key, std::optional<T>& out, Read read) {
  const Json* v = json_member(object, key);
  if (v == nullptr || v->is_null()) return true;
  auto value = read(*v);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

std::optional<std::string> string_of(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::int64_t> integer_of(const Json& v) {
  // The error is dropped, because the callers only need to know that the value did not fit.
  auto r = as_i64(v, "");
  if (!r) return std::nullopt;
  return *r;
}

std::optional<std::uint64_t> unsigned_of(const Json& v) {
  auto r = as_u64(v, "");
  if (!r) return std::nullopt;
  return *r;
}

// A required member of a nested object.
template <class T, class Read>
bool require_member(const Json& object, std::string_view key, T& out, Read read) {
  std::optional<T> value;
  // read_member also succeeds for an absent or null member, so the second test is what makes the
  // member required. `out` is written only on success.
  if (!read_member(object, key, value, read) || !value) return false;
  out = std::move(*value);
  return true;
}

std::optional<Challenge> challenge_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  Challenge c;
  if (!require_member(v, "ticket", c.ticket, string_of)) return std::nullopt;
  if (!require_member(v, "reason", c.reason, string_of)) return std::nullopt;
  // An unknown reason fails the whole answer, not just the challenge, so code that receives a
  // challenge has two reasons to handle.
  if (c.reason != "newDevice" && c.reason != "newIp") return std::nullopt;
  return c;
}

std::optional<Role> role_of(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  Role r;
  if (!require_member(v, "id", r.id, integer_of) || !require_member(v, "name", r.name, string_of) ||
      !require_member(v, "cls", r.cls, integer_of) ||
      !require_member(v, "level", r.level, integer_of)) {
    return std::nullopt;
  }
  return r;
}

std::optional<std::vector<Role>> roles_of(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<Role> roles;
  roles.reserve(v.size());
  for (const Json& item : v) {
    auto role = role_of(item);
    // One malformed role discards the list and with it the answer. An empty array is fine and
    // gives an empty list, which stays distinct from an absent `roles`.
    if (!role) return std::nullopt;
    roles.push_back(std::move(*role));
  }
  return roles;
}

}  // namespace

std::optional<Reply> parse_reply(std::string_view body) {
  auto json = parse_json(body);
  if (!json || !json->is_object()) return std::nullopt;
  const Json& o = *json;
  Reply r;
  // The chain stops at the first member of the wrong type. `r` may be partly filled by then, but
  // it is not returned.
  bool ok =
      read_member(o, "deviceToken", r.device_token, string_of) &&
      read_member(o, "account", r.account, string_of) &&
      read_member(o, "challenge", r.challenge, challenge_of) &&
      read_member(o, "token", r.token, string_of) && read_member(o, "roles", r.roles, roles_of) &&
      read_member(o, "pass", r.pass, string_of) && read_member(o, "error", r.error, string_of) &&
      read_member(o, "opens", r.opens, string_of) &&
      read_member(o, "retryAfter", r.retry_after, unsigned_of);
  if (!ok) return std::nullopt;
  return r;
}

Error refusal_error(const Reply& reply) {
  // A missing `error` becomes "", which matches no code below and ends at "err.auth.server".
  const std::string code = reply.error.value_or("");
  if (code == "bad_credentials") return key_error("err.auth.badCredentials");
  if (code == "banned") return key_error("err.auth.banned");
  if (code == "captcha_failed") return key_error("err.auth.captcha");
  if (code == "rate_limited") {
    // The 60 stands in only for an absent value: a `retryAfter` of 0 is passed on as "0".
    return key_error("err.auth.rateLimited", std::to_string(reply.retry_after.value_or(60)));
  }
  if (code == "not_open") {
    // The server's text becomes part of the error string, so it is checked first; a text that
    // fails the check is left out and the plain closed error is given.
    if (reply.opens && is_opens_text(*reply.opens)) {
      return key_error("err.auth.notOpenAt", *reply.opens);
    }
    return key_error("err.auth.closed");
  }
  if (code == "code_expired") return key_error("err.auth.codeExpired");
  if (code == "bad_code") return key_error("err.auth.badCode");
  if (code == "revoked") return key_error("err.auth.revoked");
  return key_error("err.auth.server");
}

std::string class_name(std::int64_t cls) {
  static constexpr std::array<const char*, 8> kNames = {
      "warrior", "mage", "shaman", "druid", "werebeast", "assassin", "archer", "cleric"};
  // The range is checked before the cast, which would turn a negative index into a huge one. Index
  // 7 gives "cleric"; 8 and -1 give "".
  if (cls < 0 || cls >= static_cast<std::int64_t>(kNames.size())) return "";
  return kNames[static_cast<std::size_t>(cls)];
}

bool is_device_token(std::string_view token) {
  // auth_request applies the same byte check to a bearer, so a secret accepted here is not refused
  // there.
  return token.size() == 43 && is_header_value(token);
}

bool is_game_token(std::string_view token) {
  if (token.size() != 20) return false;
  for (char c : token) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

bool is_download_ticket(std::string_view ticket) {
  // The prefix alone is enough: "dt=" has 3 bytes, all of them allowed.
  if (ticket.size() < 3 || ticket.size() > 200 || !ticket.starts_with("dt=")) return false;
  for (char c : ticket) {
    if (!is_ascii_alnum(c) && c != '=' && c != '&' && c != '_' && c != '-') return false;
  }
  return true;
}

bool is_opens_text(std::string_view opens) {
  // Checks length and alphabet, not that the text is a real time: "12.05 18:00" has 11 bytes and
  // passes.
  if (opens.empty() || opens.size() > 32) return false;
  for (char c : opens) {
    if (!(c >= '0' && c <= '9') && c != ' ' && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace tl::net
