/*
 * Turns the text of an IP address into an IpAddress with one canonical spelling, or into nothing
 * when the text is not a valid address. A colon decides the family. IPv4 text is accepted only in
 * its canonical form and kept as it is, while IPv6 text is parsed into eight 16-bit groups and
 * written anew, so different spellings of one address give the same text.
 */
#include "net/ip_address.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "base/strings.hpp"

namespace tl::net {

namespace {

std::optional<std::array<std::uint8_t, 4>> parse_v4(std::string_view text) {
  auto parts = split(text, '.');
  if (parts.size() != 4) return std::nullopt;
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part.size() > 3) return std::nullopt;
    // A leading zero is refused, so "01" fails while "0" passes. Each accepted address thus has
    // exactly one spelling.
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

std::optional<std::uint16_t> parse_group(std::string_view group) {
  // Four hex digits at most keep the value within 16 bits.
  if (group.empty() || group.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : group) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return static_cast<std::uint16_t>(value);
}

// Parses a run of ':'-separated groups (possibly empty); the last one may be a dotted IPv4
// address when `allow_v4_tail`.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view text, bool allow_v4_tail) {
  std::vector<std::uint16_t> out;
  // No groups is a valid result, needed for "::1" or "1::", where one side of the gap is empty.
  if (text.empty()) return out;
  auto parts = split(text, ':');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (last && allow_v4_tail && parts[i].find('.') != std::string::npos) {
      auto v4 = parse_v4(parts[i]);
      if (!v4) return std::nullopt;
      out.push_back(static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
      out.push_back(static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
      continue;
    }
    auto group = parse_group(parts[i]);
    if (!group) return std::nullopt;
    out.push_back(*group);
  }
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_v6(std::string_view text) {
  std::array<std::uint16_t, 8> out{};
  auto gap = text.find("::");
  if (gap == std::string_view::npos) {
    auto groups = parse_groups(text, true);
    if (!groups || groups->size() != 8) return std::nullopt;
    std::copy(groups->begin(), groups->end(), out.begin());
    return out;
  }
  // Searching from gap + 1 finds a second gap as well as an overlapping one, as in ":::".
  if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
  std::string_view head = text.substr(0, gap);
  std::string_view tail = text.substr(gap + 2);
  // The head takes no dotted part, because IPv4 notation may only end the address.
  auto front = parse_groups(head, false);
  auto back = parse_groups(tail, true);
  // At most 7 explicit groups, so "::" stands for at least one zero group and the two copies
  // cannot overlap.
  if (!front || !back || front->size() + back->size() > 7) return std::nullopt;
  std::copy(front->begin(), front->end(), out.begin());
  // The back groups are aligned to the end; the zeros between stay from the initialisation.
  std::copy(back->begin(), back->end(), out.end() - static_cast<std::ptrdiff_t>(back->size()));
  return out;
}

std::string v6_text(const std::array<std::uint16_t, 8>& groups) {
  // RFC 5952: the longest run of two or more zero groups (the first on a tie) becomes "::".
  int best = -1;
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (groups[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[static_cast<std::size_t>(j)] == 0) ++j;
    // Starting at 1 with a strict comparison skips single zeros and keeps the first of equal runs:
    // 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own increment adds the last step over the run.
      i += best_len - 1;
      continue;
    }
    // No separator follows "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    std::uint16_t g = groups[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (g >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is always written, so 0x0102 gives "102" and
      // 0 gives "0".
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      out += kHex[digit];
    }
  }
  return out;
}

}  // namespace

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    auto v4 = parse_v4(text);
    if (!v4) return std::nullopt;
    return IpAddress{false, std::string(text)};
  }
  auto v6 = parse_v6(text);
  if (!v6) return std::nullopt;
  return IpAddress{true, v6_text(*v6)};
}

}  // namespace tl::net
