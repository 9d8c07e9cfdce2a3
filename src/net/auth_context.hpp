#pragma once
// The account a general client acts for when the patch server demands a download ticket, and the
// ticket itself, shared by every download of the process.

#include <memory>
#include <mutex>
#include <string>

#include "base/config.hpp"
#include "net/client_kinds.hpp"
#include "net/route.hpp"

namespace tl::net {

// The process's download ticket: empty at start, renewed when the patch server refuses it.
struct DownloadTicketSlot {
  // Guards `ticket`. Unlike the other locks of the launcher it is held across the one renewal
  // request (fetch_download_ticket), so that concurrent downloads wait for that renewal instead of
  // each sending their own.
  std::mutex mutex;
  std::string ticket;  // "" when none is held
};

// Built with a general client when an account is signed in (see build_http_client).
struct AccountContext {
  std::string account_id;
  std::string secret;            // the session secret in plain text; never logged or shown
  ServerConfig server;           // for building the authentication client
  RouteState* routes = nullptr;  // the process's route state; outlives every context
  ClientEnvironment env;
  std::shared_ptr<DownloadTicketSlot> ticket;  // the process's slot; never null
};

}  // namespace tl::net
