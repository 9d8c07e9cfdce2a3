#pragma once
// The account server's answer: the one `Reply` shape every action of the launcher API shares, its
// strict reading, the checks of the texts it carries, and the mapping of a refused request to the
// launcher's error strings ("err.auth.*").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tl::net {

// The server wants the device or address confirmed with a code before it goes on.
struct Challenge {
  std::string ticket;
  std::string reason;  // exactly "newDevice" or "newIp"
  bool operator==(const Challenge&) const = default;
};

// One character of an account.
struct Role {
  std::int64_t id = 0;
  std::string name;
  std::int64_t cls = 0;  // class index; see class_name
  std::int64_t level = 0;
  bool operator==(const Role&) const = default;
};

// Every member is optional; unknown members are ignored.
struct Reply {
  std::optional<std::string> device_token;  // the session secret; usable when is_device_token
  std::optional<std::string> account;       // the login as the server spells it
  std::optional<Challenge> challenge;
  std::optional<std::string> token;  // one-time game token; usable when is_game_token
  std::optional<std::vector<Role>> roles;
  std::optional<std::string> pass;           // download ticket; usable when is_download_ticket
  std::optional<std::string> error;          // read only on a status outside 200..299
  std::optional<std::string> opens;          // with error "not_open"
  std::optional<std::uint64_t> retry_after;  // seconds, with error "rate_limited"
};

// Reads an answer body. None when it is not a JSON object, or a known member has the wrong type
// (a string that is not a string, an integer that is not an integer, a `retryAfter` below 0, a
// challenge or role without all of its members, a challenge reason other than "newDevice" and
// "newIp"). A member that is null counts as absent.
std::optional<Reply> parse_reply(std::string_view body);

// The error string of a refused request (status outside 200..299), from the answer's `error`:
// "bad_credentials", "banned", "captcha_failed", "rate_limited" (with `retryAfter`, else 60),
// "not_open" (with a usable `opens`, else "err.auth.closed"), "code_expired", "bad_code" and
// "revoked" (without the login, which only the caller knows). Anything else: "err.auth.server".
Error refusal_error(const Reply& reply);

// Class index to class name: 0 "warrior" .. 7 "cleric"; any other index gives "".
std::string class_name(std::int64_t cls);

// Checks of the texts an answer carries.
// A session secret: exactly 43 bytes, each one a valid header-field byte (it is sent back in the
// Authorization field of every later request).
bool is_device_token(std::string_view token);
// A game token: exactly 20 ASCII letters and digits.
bool is_game_token(std::string_view token);
// A download ticket: 3 to 200 bytes, beginning with "dt=", only ASCII letters, digits, "=", "&",
// "_" and "-".
bool is_download_ticket(std::string_view ticket);
// The opening time of a closed server: 1 to 32 bytes of digits, space, "." and ":".
bool is_opens_text(std::string_view opens);

}  // namespace tl::net
