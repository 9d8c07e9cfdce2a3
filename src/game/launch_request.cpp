/*
 * Decodes the launch argument from either of two JSON shapes and fills the request only after both
 * parts have been read without error.
 */
#include "game/launch_request.hpp"

namespace tl::game {

Result<LaunchRequest> launch_request_from_json(const Json& value) {
  LaunchRequest request;
  if (value.is_object()) {
    auto profile = json_string(value, "profile");
    if (!profile) return profile.take_error();
    auto accounts = json_strings(value, "accounts");
    if (!accounts) return accounts.take_error();
    request.profile = std::move(*profile);
    request.accounts = std::move(*accounts);
    return request;
  }
  // The array form goes by position: ["x64", ["a", "b"]] means profile "x64" and accounts "a" and
  // "b". The length is checked first, so both indexes below are in range.
  if (value.is_array()) {
    if (value.size() != 2) {
      return plain_error("invalid length " + std::to_string(value.size()) +
                         ", expected struct LaunchRequest with 2 elements");
    }
    auto profile = as_string(value[0], "profile");
    if (!profile) return profile.take_error();
    auto accounts = as_strings(value[1], "accounts");
    if (!accounts) return accounts.take_error();
    request.profile = std::move(*profile);
    request.accounts = std::move(*accounts);
    return request;
  }
  return plain_error("invalid type: " + describe_json(value) + ", expected struct LaunchRequest");
}

}  // namespace tl::game
