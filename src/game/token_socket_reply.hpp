#pragma once
// The session token service's protocol: one request line from a running client, one reply line.
// A fresh game token goes only to a process this launcher started for an account with the
// requested login, while that process still runs the executable it was started with.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/config.hpp"
#include "base/guarded.hpp"
#include "game/client_registry.hpp"
#include "net/account_store.hpp"
#include "net/client_kinds.hpp"
#include "net/route.hpp"

namespace tl::game {

// What the service works with; the functions are called for every request, so a changed data
// folder or configuration takes effect at once. Every member may be used from any thread.
struct TokenServices {
  ClientRegistry& registry;
  Guarded<net::AccountStore>& accounts;  // its lock is never held across a request
  std::function<std::filesystem::path()> accounts_file;
  std::function<ServerConfig()> server;
  net::RouteState& routes;
  std::function<net::ClientEnvironment()> client_env;
};

// The login of a request line (the bytes before the line feed): decoded as UTF-8 (invalid
// sequences replaced), trimmed, it must begin with "TOKEN "; the rest, trimmed again. None for
// any other line.
std::optional<std::string> parse_token_request(std::string_view line);

// The reply, without its line feed, to `line` sent by the process `pid`. Blocking (a token
// request):
//   "ERR bad_request"  the line is not a token request;
//   "ERR unknown"      no registry entry for `pid` that find_same_process confirms (same start
//                      time, same executable), or it has no account, or another login (ASCII
//                      letter case ignored);
//   "ERR revoked"      the account has no usable secret, or the server revoked it (the secret is
//                      then cleared and the store saved, a save failure ignored);
//   "ERR code"         the server asks for a confirmation code (nothing is registered);
//   "ERR server"       the authentication client cannot be built, or any other failure;
//   "OK " + token      a fresh game token.
std::string token_reply(std::uint32_t pid, std::string_view line, const TokenServices& services);

}  // namespace tl::game
