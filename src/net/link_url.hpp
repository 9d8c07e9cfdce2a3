#pragma once
// Addresses the player may open from the page (links, mail addresses), parsed before anything
// decides whether to open them.

#include <optional>
#include <string>
#include <string_view>

namespace tl::net {

struct LinkUrl {
  std::string scheme;         // ASCII lower case
  std::string host;           // ASCII lower case; empty for an address without one ("mailto:")
  bool has_user = false;      // the address names a user (even an empty one: "https://@host")
  bool has_password = false;  // the address carries a password
  // What to hand to an opener: the normal form of an address with an authority ("scheme://...",
  // net/url.hpp), so that whoever opens it reads the host that was checked; otherwise the
  // trimmed input.
  std::string text;
};

// Parses an absolute address: "scheme://authority..." with the launcher's URL parser (any scheme),
// "scheme:rest" (a mail address) by the generic syntax: a letter, then letters, digits, "+", "-"
// or "."; then ":" and at least one more character. Addresses of the schemes that always have an
// authority (http, https, ftp, ws, wss, file) are read as browsers read them: any slashes or
// backslashes after the ":" (none included) lead to the authority. Surrounding white space is
// dropped. None when it does not parse, or when it holds a control character, or (without an
// authority) a blank.
std::optional<LinkUrl> parse_link(std::string_view url);

}  // namespace tl::net
