#include "window/page_policy.hpp"

#include "base/strings.hpp"
#include "net/http.hpp"

namespace tl::window {

namespace {

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A domain name or an IPv4 address in the parser's lower case, or a bracketed IPv6 address. The
// text ends up inside the policy, so a separator (";", ",", blank, quote) must never pass.
bool plain_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
        return false;
      }
    }
    return true;
  }
  for (char c : host) {
    if (!host_char(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> https_origin(std::string_view url) {
  auto parts = net::parse_url(trim(url));
  if (!parts || parts->scheme != "https" || !plain_host(parts->host)) return std::nullopt;
  std::string origin = "https://" + parts->host;
  if (parts->port) origin += ":" + std::to_string(*parts->port);
  return origin;
}

std::string page_policy(std::string_view auth_url) {
  const std::string files(std::string(kFileScheme) + ":");
  const auto frames = https_origin(auth_url);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; img-src 'self' " +
         files + " data: blob: https: http:; media-src 'self' " + files +
         " https: http:; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-src " +
         (frames ? *frames : std::string("'none'")) + "; form-action 'none'";
}

}  // namespace tl::window
