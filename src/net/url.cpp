/*
 * Splits absolute URL text into the parts of a Url, writes those parts back as text, and resolves
 * references against a base. Text is first refused for blanks and control bytes, then cut into
 * scheme, authority and the rest; the host is percent-decoded and normalised, while user
 * information and query stay as written. Relative references are merged with the base path and go
 * through the same path, query and fragment splitting as absolute ones, so dot segments are
 * resolved one way.
 */
#include "net/url.hpp"

#include <array>
#include <vector>

#include "base/strings.hpp"
#include "net/ip_address.hpp"

namespace tl::net {

namespace {

bool url_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool url_digit(char c) {
  return c >= '0' && c <= '9';
}

// Accepts hex digits whatever base the caller works in: 'a' gives 10, and ipv4_number compares
// that with its own base. -1 marks any other byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of a numeric IPv4 host as inet_aton reads it: "0x" hex, a leading "0" octal, else
// decimal. None when it is not a number of that form or passes 2^32.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned base = 10;
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    if (part.empty()) return std::uint64_t{0};  // "0x" alone is zero, as inet_aton reads it
  } else if (part.size() > 1 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    // Checked after each digit, so the value is at most 0xffffffff before the next multiplication
    // and the 64-bit product cannot wrap, however long the part is.
    if (value > 0xffffffffULL) return std::nullopt;
  }
  return value;
}

enum class Ipv4Form { kName, kAddress, kBad };

// True when the last label is a number (decimal, or hex after "0x"): the host is then meant as an
// IPv4 address, as browsers read it.
bool ends_in_number(std::string_view last) {
  if (last.empty()) return false;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (hex_value(c) < 0) return false;
    }
    return true;
  }
  for (char c : last) {
    if (!url_digit(c)) return false;
  }
  return true;
}

// Reads a host whose last label is a number as the IPv4 address it names ("10.5" is 10.0.0.5),
// the way a system resolver and a browser would. kName for any other host; kBad when such a host
// is no valid address ("1.2.3.4.5", "256.1.1.1", "a.1").
Ipv4Form normalise_ipv4(std::string& host) {
  std::vector<std::string> parts = split(host, '.');
  // The last label alone decides: "1.a" stays a name, while "a.1" goes on and fails in
  // ipv4_number.
  if (parts.empty() || !ends_in_number(parts.back())) return Ipv4Form::kName;
  if (parts.size() > 4) return Ipv4Form::kBad;
  std::vector<std::uint64_t> numbers;
  for (const auto& part : parts) {
    auto n = ipv4_number(part);
    if (!n) return Ipv4Form::kBad;
    numbers.push_back(*n);
  }
  std::uint64_t address = 0;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Ipv4Form::kBad;
    address |= numbers[i] << (8 * (3 - i));
  }
  std::uint64_t last = numbers.back();
  // The last part fills all bytes the earlier ones leave: "10.5" has two parts, so 10 goes to the
  // top byte and 5 may use three bytes, staying below 1 << 24. A single part has four bytes and
  // skips the check, as ipv4_number already caps it at 0xffffffff.
  std::size_t last_bytes = 5 - numbers.size();
  if (last_bytes < 4 && last >= (1ULL << (8 * last_bytes))) return Ipv4Form::kBad;
  address |= last;
  host = std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
  return Ipv4Form::kAddress;
}

bool host_name_byte(char c) {
  return url_alpha(c) || url_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool parse_host(std::string_view raw, std::string& host) {
  if (raw.empty()) return true;
  if (raw.front() == '[') {
    // A lone "[" fails here, so there are two brackets to cut off below.
    if (raw.back() != ']') return false;
    auto inner = raw.substr(1, raw.size() - 2);
    auto address = parse_ip_address(inner);
    if (!address || !address->v6) return false;
    host = "[" + std::string(inner) + "]";
    return true;
  }
  // Decoding comes before the byte check, so "%2F" is refused as the "/" it stands for, and "%31"
  // takes part in the IPv4 reading as "1".
  auto decoded = percent_decode(raw);
  if (!decoded || decoded->empty()) return false;
  for (char c : *decoded) {
    if (!host_name_byte(c)) return false;
  }
  host = std::move(*decoded);
  return normalise_ipv4(host) != Ipv4Form::kBad;
}

// Removes "." and ".." segments of an absolute path.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 1;  // after the leading "/"
  bool trailing_slash = false;
  // The "<=" lets the empty segment after a final "/" be seen: "/a/" yields "a" and "", which join
  // back to "/a/".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    bool last = end == path.size();
    if (segment == "." || segment == "%2e" || segment == "%2E") {
      trailing_slash = last;
    } else if (segment == ".." || iequals_ascii(segment, "%2e%2e") ||
               iequals_ascii(segment, ".%2e") || iequals_ascii(segment, "%2e.")) {
      // At the root there is nothing to pop and the ".." is dropped. As the last segment it leaves
      // a folder, so "/a/b/.." becomes "/a/", not "/a".
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      out.push_back(segment);
      trailing_slash = false;
    }
    start = end + 1;
  }
  std::string result;
  for (auto segment : out) {
    result += '/';
    result.append(segment);
  }
  if (trailing_slash || result.empty()) result += '/';
  return result;
}

bool has_blank_or_control(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and UTF-8
    // text would count as control characters.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return true;
  }
  return false;
}

// Splits "path?query#fragment" into the URL's last three parts.
void set_path_query_fragment(Url& url, std::string_view rest) {
  // The "#" is cut before the "?" because a "?" after it belongs to the fragment: "/a#b?c" has the
  // fragment "b?c" and no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto mark = rest.find('?'); mark != std::string_view::npos) {
    url.query = std::string(rest.substr(mark + 1));
    rest = rest.substr(0, mark);
  }
  url.path = remove_dot_segments(rest.empty() ? std::string_view("/") : rest);
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<Url> parse_absolute_url(std::string_view text) {
  if (has_blank_or_control(text)) return std::nullopt;
  auto colon = text.find("://");
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  Url url;
  std::string_view scheme = text.substr(0, colon);
  if (!url_alpha(scheme[0])) return std::nullopt;
  for (char c : scheme) {
    if (!url_alpha(c) && !url_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  url.scheme = ascii_lower(scheme);
  std::string_view rest = text.substr(colon + 3);
  std::size_t authority_end = rest.find_first_of("/?#");
  if (authority_end == std::string_view::npos) authority_end = rest.size();
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  // The last "@" ends the user information, so "a@b@host" has user "a@b" and host "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    // The password is cut off before the options are looked for, so a ";" inside it stays there:
    // "u;o:p" gives user "u", options "o" and password "p".
    if (auto c = info.find(':'); c != std::string_view::npos) {
      url.password = std::string(info.substr(c + 1));
      info = info.substr(0, c);
    }
    if (auto semi = info.find(';'); semi != std::string_view::npos) {
      url.options = std::string(info.substr(semi + 1));
      info = info.substr(0, semi);
    }
    url.user = std::string(info);
  }

  std::string_view host = authority;
  std::size_t port_colon = authority.rfind(':');
  // A "]" after the last colon means that colon is part of an IPv6 address: "[::1]" has no port,
  // "[::1]:80" has one.
  if (port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    std::string_view port = authority.substr(port_colon + 1);
    host = authority.substr(0, port_colon);
    // "host:" is accepted and names no port. Otherwise the limit of five digits keeps the value at
    // 99999 or less, so it cannot overflow before the range check.
    if (!port.empty()) {
      if (port.size() > 5) return std::nullopt;
      unsigned value = 0;
      for (char c : port) {
        if (!url_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 65535) return std::nullopt;
      url.port = static_cast<std::uint16_t>(value);
    }
  }
  if (!parse_host(host, url.host)) return std::nullopt;
  set_path_query_fragment(url, rest);
  return url;
}

std::string Url::authority() const {
  if (!port) return host;
  return host + ":" + std::to_string(*port);
}

std::string Url::target() const {
  // A present but empty query still writes its "?", so "/x?" and "/x" stay distinct.
  return query ? path + "?" + *query : path;
}

std::string Url::text() const {
  std::string out = scheme + "://";
  if (user) {
    out += *user;
    // Options go before the password, since parse_absolute_url takes everything after the first
    // ":" as the password.
    if (options) out += ";" + *options;
    if (password) out += ":" + *password;
    out += '@';
  }
  out += authority();
  out += target();
  if (fragment) out += "#" + *fragment;
  return out;
}

std::uint16_t Url::effective_port() const {
  if (port) return *port;
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

std::optional<Url> resolve_reference(const Url& base, std::string_view reference) {
  if (has_blank_or_control(reference)) return std::nullopt;
  // "scheme:" at the start: an absolute address.
  std::size_t i = 0;
  while (i < reference.size() &&
         (url_alpha(reference[i]) || (i > 0 && (url_digit(reference[i]) || reference[i] == '+' ||
                                                reference[i] == '-' || reference[i] == '.')))) {
    ++i;
  }
  // "mailto:x" also ends here and gives none for want of "://", while "a/b:c" stops at the "/" and
  // stays relative.
  if (i > 0 && i < reference.size() && reference[i] == ':') return parse_absolute_url(reference);
  if (reference.starts_with("//"))
    return parse_absolute_url(base.scheme + ":" + std::string(reference));
  // The copy carries over the scheme, user information, host and port; the branches below change
  // only what follows them.
  Url out = base;
  out.fragment.reset();
  if (reference.empty()) return out;
  if (reference.front() == '#') {
    out.fragment = std::string(reference.substr(1));
    return out;
  }
  if (reference.front() == '?') {
    std::string_view rest = reference.substr(1);
    out.query.reset();
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
      out.fragment = std::string(rest.substr(hash + 1));
      rest = rest.substr(0, hash);
    }
    out.query = std::string(rest);
    return out;
  }
  // set_path_query_fragment writes a query only when it finds one, so the base's query would
  // otherwise survive.
  out.query.reset();
  if (reference.front() == '/') {
    set_path_query_fragment(out, reference);
    return out;
  }
  // Drops what follows the last "/" of the base path: "/a/b" with "../x" merges to "/a/../x",
  // which then resolves to "/x".
  std::string merged = base.path.substr(0, base.path.rfind('/') + 1);
  merged.append(reference);
  set_path_query_fragment(out, merged);
  return out;
}

}  // namespace tl::net
