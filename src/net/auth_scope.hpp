#pragma once
// What the account commands work with: the pieces of the application state one command borrows.

#include <filesystem>

#include "base/config.hpp"
#include "base/guarded.hpp"
#include "net/account_store.hpp"
#include "net/client_kinds.hpp"
#include "net/pending_signins.hpp"
#include "net/route.hpp"

namespace tl::net {

struct AuthScope {
  ServerConfig server;  // a copy taken under the configuration's lock
  RouteState& routes;
  // The store; every change is saved to `accounts_file` while its lock is held, and the lock is
  // never held across a request.
  Guarded<AccountStore>& accounts;
  std::filesystem::path accounts_file;
  PendingSignIns& pending;
  ClientEnvironment env;
};

}  // namespace tl::net
