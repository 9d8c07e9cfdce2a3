// The launch request: whatever JSON reads as one, written as an object reads back equal, and the
// array form reads the same as the object form.

#include <cstdint>

#include "base/json.hpp"
#include "fuzz_support.hpp"
#include "game/launch_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::Json;
  using tl::fuzz::check;
  auto json = tl::parse_json(tl::fuzz::as_text(data, size));
  if (!json) return 0;
  auto request = tl::game::launch_request_from_json(*json);
  if (!request) {
    check(!request.error().wire().empty(), "a refused request says why");
    return 0;
  }
  Json accounts = Json::array();
  for (const auto& id : request->accounts) accounts.push_back(id);
  for (const Json& form : {Json{{"profile", request->profile}, {"accounts", accounts}},
                           Json::array({request->profile, accounts})}) {
    auto again = tl::game::launch_request_from_json(form);
    check(again.ok() && again->profile == request->profile && again->accounts == request->accounts,
          "a request written back reads back equal");
  }
  return 0;
}
