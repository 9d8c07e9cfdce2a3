#pragma once
// The argument of `launch_game`: which profile to start and for which accounts.

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tl::game {

struct LaunchRequest {
  std::string profile;                // profile id; empty: the configured `ui.client`
  std::vector<std::string> accounts;  // account ids in launch order; empty: one client, no account
};

// Reads the request from an object {`profile`, `accounts`} or from the two-item array
// [profile, accounts]. Errors are the argument reader's plain messages ("missing field
// `profile`", "invalid length 3, expected struct LaunchRequest with 2 elements", ...).
Result<LaunchRequest> launch_request_from_json(const Json& value);

}  // namespace tl::game
