#pragma once
// IP addresses in text form, as connection routes give them.

#include <optional>
#include <string>
#include <string_view>

namespace tl::net {

struct IpAddress {
  bool v6 = false;
  std::string text;  // canonical: dotted quad, or lower-case hex groups with "::" for zeros
};

// Parses an IPv4 address (four decimal parts 0..255 without leading zeros) or an IPv6 address
// (RFC 4291 text: eight hex groups, one "::", an optional dotted IPv4 tail; no zone, no
// brackets). Anything else, surrounding white space included, gives none.
std::optional<IpAddress> parse_ip_address(std::string_view text);

}  // namespace tl::net
