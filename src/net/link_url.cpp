#include "net/link_url.hpp"

#include "base/strings.hpp"
#include "net/url.hpp"

namespace tl::net {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the scheme at the start of `text` when a valid one is followed by ":"; 0 otherwise.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool has_control(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// Schemes whose addresses always have an authority: what follows "scheme:" is the host part,
// with or without slashes before it.
bool has_authority_always(std::string_view scheme) {
  for (std::string_view s : {"http", "https", "ftp", "ws", "wss", "file"}) {
    if (scheme == s) return true;
  }
  return false;
}

// The authority form. The parts are read from the normal form parsed once more: the first parse
// decodes a percent-encoded host without normalising it ("10%2e5" gives "10.5", which the normal
// form then reads as 10.0.0.5), and the host checked must be the one that whoever opens the
// normal form reads.
std::optional<LinkUrl> parse_hierarchical(const std::string& text) {
  auto first = parse_absolute_url(text);
  if (!first) return std::nullopt;
  auto parsed = parse_absolute_url(first->text());
  if (!parsed || parsed->host.empty()) return std::nullopt;
  LinkUrl link;
  link.scheme = parsed->scheme;
  link.host = ascii_lower(parsed->host);
  link.has_user = parsed->user.has_value() || parsed->options.has_value();
  link.has_password = parsed->password.has_value();
  link.text = parsed->text();
  return link;
}

}  // namespace

std::optional<LinkUrl> parse_link(std::string_view url) {
  std::string text = trim_copy(url);
  if (has_control(text)) return std::nullopt;
  std::size_t colon = scheme_length(text);
  if (colon == 0) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(colon + 1);
  std::string scheme = ascii_lower(std::string_view(text).substr(0, colon));
  if (has_authority_always(scheme)) {
    // Browsers read "https:host", "https:/host" and "https:\\host" as "https://host": parse
    // them that way, so that user information written there is seen as such.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    return parse_hierarchical(scheme + "://" + std::string(rest));
  }
  if (rest.substr(0, 2) == "//") return parse_hierarchical(text);
  if (rest.empty() || rest.find(' ') != std::string_view::npos) return std::nullopt;
  LinkUrl link;
  link.scheme = std::move(scheme);
  link.text = std::move(text);
  return link;
}

}  // namespace tl::net
