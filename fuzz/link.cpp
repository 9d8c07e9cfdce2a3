// Links from the page: a parsed address reads back as itself (what is opened is what was
// checked), and whatever the vetting lets through is an allowed kind of address on every later
// reading.

#include <cstdint>
#include <string>

#include "base/config.hpp"
#include "fuzz_support.hpp"
#include "net/link_url.hpp"
#include "tasks/open.hpp"

namespace {

bool has_control(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

tl::ServerConfig servers() {
  tl::ServerConfig s;
  s.manifest_url = "http://patch.tarvel.example/release/manifest.json";
  s.content_url = "https://cdn.tarvel.example/content.json";
  s.site_url = "http://tarvel.example/";
  s.register_url = "https://tarvel.example/register";
  s.auth_url = "http://127.0.0.1:8080/api/launcher";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  static const tl::ServerConfig server = servers();
  std::string_view url = tl::fuzz::as_text(data, size);

  auto link = tl::net::parse_link(url);
  if (link) {
    check(!has_control(link->text), "a parsed address holds no control character");
    auto again = tl::net::parse_link(link->text);
    check(again.has_value(), "a parsed address parses again");
    check(again->scheme == link->scheme && again->host == link->host &&
              again->has_user == link->has_user && again->has_password == link->has_password,
          "a parsed address reads back with the same scheme, host and user");
  }

  auto vetted = tl::tasks::vet_link(url, server);
  if (!vetted) {
    check(vetted.error() == "err.badLink", "every refused link is err.badLink");
    return 0;
  }
  auto opened = tl::net::parse_link(*vetted);
  check(opened && !opened->has_user && !opened->has_password, "an opened link has no user");
  check(opened->scheme == "https" || opened->scheme == "mailto" || opened->scheme == "http",
        "an opened link is https, mailto or http");
  // Checked again, the opened link is allowed and names the same host.
  auto vetted_again = tl::tasks::vet_link(*vetted, server);
  check(vetted_again.ok(), "an opened link passes the check again");
  auto reopened = tl::net::parse_link(*vetted_again);
  check(reopened && reopened->scheme == opened->scheme && reopened->host == opened->host,
        "an opened link checked again names the same host");
  return 0;
}
