#pragma once
// Where the download ticket may go. The ticket proves a signed-in player to the patch server, so
// it is appended only to addresses on the origins (scheme, host and port) of the signed release's
// own files; an overlay, whose addresses nobody signed, gets it only for files on those origins.

#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.hpp"

namespace tl::update {

class TicketScope {
 public:
  // Allows nothing.
  TicketScope() = default;
  // The origins of the addresses of the manifest's files that did not come from an overlay.
  explicit TicketScope(const Manifest& manifest);

  // True when `url` (an absolute address) lies on one of the origins.
  bool allows(std::string_view url) const;

 private:
  std::vector<std::string> origins_;  // "scheme://host:port", sorted, no duplicates
};

}  // namespace tl::update
