#include "update/ticket_scope.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "net/http.hpp"
#include "update/manifest_rules.hpp"

namespace tl::update {

namespace {

// "scheme://host:port" with the scheme's port when the address names none; none for an address
// that is not an http or https address with a host.
std::optional<std::string> origin_of(std::string_view url) {
  auto parts = net::parse_url(url);
  if (!parts || parts->host.empty()) return std::nullopt;
  std::uint16_t port = 0;
  if (parts->scheme == "https") {
    port = parts->port.value_or(443);
  } else if (parts->scheme == "http") {
    port = parts->port.value_or(80);
  } else {
    return std::nullopt;
  }
  return parts->scheme + "://" + parts->host + ":" + std::to_string(port);
}

}  // namespace

TicketScope::TicketScope(const Manifest& manifest) {
  std::set<std::string> origins;
  std::set<std::string_view> bases;  // every entry of one document shares its base
  for (const FileEntry& e : manifest.files) {
    if (e.overlay) continue;
    std::optional<std::string> origin;
    if (!e.url().empty()) {
      origin = origin_of(file_url(e.file_base(), e.url()));
    } else if (bases.insert(e.file_base()).second) {
      origin = origin_of(file_url(e.file_base(), "file"));
    }
    if (origin) origins.insert(std::move(*origin));
  }
  origins_.assign(origins.begin(), origins.end());
}

bool TicketScope::allows(std::string_view url) const {
  auto origin = origin_of(url);
  return origin && std::binary_search(origins_.begin(), origins_.end(), *origin);
}

}  // namespace tl::update
