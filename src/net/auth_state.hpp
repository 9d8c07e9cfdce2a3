#pragma once
// The account protocol's part of the application state.

#include <memory>

#include "net/auth_context.hpp"
#include "net/pending_signins.hpp"

namespace tl::net {

struct AuthState {
  PendingSignIns pending;  // challenges waiting for their code
  // The download ticket shared by every download task and every update run of the process.
  std::shared_ptr<DownloadTicketSlot> download_ticket = std::make_shared<DownloadTicketSlot>();
};

}  // namespace tl::net
