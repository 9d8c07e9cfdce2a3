// The token socket's request line (the bytes before the first line feed, as the socket reads
// them): a login it reads is trimmed valid UTF-8, and the same login sent again reads back
// unchanged.

#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "fuzz_support.hpp"
#include "game/token_socket_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  std::string_view input = tl::fuzz::as_text(data, size);
  auto login = tl::game::parse_token_request(input.substr(0, input.find('\n')));
  if (!login) return 0;
  if (!login->empty()) {
    check(login->front() != ' ' && login->back() != ' ', "a login is trimmed");
  }
  try {
    (void)tl::Json(*login).dump();  // throws on invalid UTF-8
  } catch (const tl::Json::exception&) {
    check(false, "a login is valid UTF-8");
  }
  check(tl::game::parse_token_request("TOKEN " + *login) == login,
        "a login sent again reads back unchanged");
  return 0;
}
