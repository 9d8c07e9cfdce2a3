#pragma once
// The game launch: one client per selected account (or one without an account), each with a
// fresh one-time game token on its command line, started one after another from the checked
// executable.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/config.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "game/client_registry.hpp"
#include "game/launch_prepare.hpp"
#include "game/launch_request.hpp"
#include "net/account_store.hpp"
#include "net/auth_reply.hpp"
#include "net/client_kinds.hpp"
#include "net/route.hpp"
#include "update/manifest.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// What one batch works with. The account store is the batch's own snapshot; it comes back changed
// in the outcome (`lastUsed` of started clients, secrets the server revoked).
struct LaunchContext {
  fs::path game_dir;
  fs::path data_dir;  // DXVK's logs go to <data>/logs/graphics
  LaunchSettings settings;
  std::shared_ptr<const update::Manifest> manifest;
  net::AccountStore accounts;
  ServerConfig server;  // for the authentication client, built on first use
  net::RouteState* routes = nullptr;
  net::ClientEnvironment client_env;
  // Added to every client's environment (the token service's address).
  std::vector<std::pair<std::string, std::string>> client_vars;
  // Every client is entered here as soon as it has started, with the account it was started
  // for, so it can ask for a fresh token while the batch still runs.
  ClientRegistry* registry = nullptr;
};

struct StartedClient {
  std::string account_id;  // empty without an account
  std::string login;
  std::string nick;
  fs::path exe;  // the executable that was started
  ProcessIdentity process;
};

struct LaunchChallenge {
  net::Challenge challenge;
  std::string login;
  std::string account_id;
};

struct LaunchOutcome {
  std::vector<StartedClient> started;
  std::vector<Error> failed;
  std::vector<std::string> signed_out;  // account ids
  std::optional<LaunchChallenge> challenge;
  net::AccountStore accounts;  // the snapshot after the batch
};

// Blocking: hashes files, requests tokens, sleeps `multi_delay_ms` between clients. Preparation
// errors (prepare_launch) and, per account in order: an unknown id goes to `failed`; an account
// without a stored secret to `signed_out` and "err.auth.revoked|" + login to `failed`; the
// authentication client is built for the first token request (its error fails the call); a
// revoked session is cleared in the snapshot and reported like a missing one; another token error
// fails the call while nothing has started, else goes to `failed` and ends the batch; a challenge
// is recorded and ends the batch. A start that fails puts label + ": " + the system's text into
// `failed` (label: the login, else the executable's file name). When the executable changed on
// disk since its check, no further client starts: "err.clientModified|" + its relative path
// fails the call while nothing has started, else goes to `failed`.
// Finishing: the outcome when anything started or a challenge was recorded; else the single
// "err.auth.*" entry of `failed` as the error; else the outcome when `signed_out` is not empty;
// else "err.launchFailed|" + `failed` joined by ", ".
Result<LaunchOutcome> run_launch(const LaunchRequest& request, LaunchContext context);

// The error strings of `failed`, in order.
std::vector<std::string> failure_texts(const LaunchOutcome& outcome);

// The command's answer: `started` [{pid, account (login), nick}], `failed`, `signedOut`,
// `challenge` (null or {ticket, reason, login, account}).
Json launch_result_json(const LaunchOutcome& outcome);

}  // namespace tl::game
