#pragma once
// Absolute addresses of the form "scheme://authority/path?query#fragment": the one parser of the
// launcher (requests, redirects, connection routes, links), the same on every system, so that
// every place that checks an address reads it as the place that uses it does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl::net {

struct Url {
  std::string scheme;  // ASCII lower case
  // The user information as written (percent-encoded), when the address has one (even an empty
  // one: "https://@host"). `options` is what follows the first ";" of the user part.
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> options;
  // Percent-decoded; letter case kept. A host whose last label is a number is an IPv4 address in
  // one of its forms ("10.5", "0x0a.0.0.5", "167772165") and is written as a dotted quad; an
  // IPv6 host keeps its brackets.
  // Empty only for an address without a host ("file:///x").
  std::string host;
  std::optional<std::uint16_t> port;    // only when the address names one
  std::string path = "/";               // begins with "/"; "." and ".." segments resolved
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // The normal form: every part above written back, the port only when the address named one.
  std::string text() const;
  // The path and query as the request line sends them.
  std::string target() const;
  // host[:port] as a Host header names it.
  std::string authority() const;
  // The port named, else the scheme's own (80 for http, 443 for https; 0 for another scheme).
  std::uint16_t effective_port() const;
};

// Parses "scheme://..." with any scheme. None when the text holds a control character or a
// blank, when the scheme, a percent escape, the host or the port is malformed, or when the host
// holds anything but letters, digits, "-", ".", "_", "~" and bytes of 0x80 and above (after
// percent-decoding). Backslashes are kept as they are (no browser-style reading here).
std::optional<Url> parse_absolute_url(std::string_view text);

// The address a redirect's Location names, resolved against the address of the request that
// received it: absolute ("https://..."), scheme-relative ("//host/..."), absolute-path ("/x"),
// relative ("x", "../x"), query-only ("?q") or empty. The fragment of `base` is dropped. None
// when the result does not parse.
std::optional<Url> resolve_reference(const Url& base, std::string_view reference);

// Decodes %XX escapes; none for an escape that is cut short or not hexadecimal.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace tl::net
