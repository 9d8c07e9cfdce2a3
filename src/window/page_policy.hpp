#pragma once
// The content security policy sent with every page response. The page may load its own files,
// local files through the file scheme, images and media from the web; it may frame only the
// https origin of the account site in use (the origin of `server.authUrl`), and nothing at all
// when that address is not https.

#include <optional>
#include <string>
#include <string_view>

namespace tl::window {

// The scheme of the page's own files and the one of the player's local files.
inline constexpr std::string_view kPageScheme = "tarvel";
inline constexpr std::string_view kFileScheme = "tarvel-file";
// Where the page lives.
inline constexpr std::string_view kPageOrigin = "tarvel://app";
inline constexpr std::string_view kPageUrl = "tarvel://app/index.html";

// "https://host[:port]" of an https address with a host; none for anything else (another
// scheme, no host, a host with characters that have no place in an origin).
std::optional<std::string> https_origin(std::string_view url);

// The policy text for a page whose account site API address is `auth_url`.
std::string page_policy(std::string_view auth_url);

}  // namespace tl::window
