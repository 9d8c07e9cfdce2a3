// The account server's answers: an accepted answer is a JSON object whose members have their
// shapes, a refusal maps to an err.auth key, and neither a session secret nor a game token of the
// answer ever appears in that error.

#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "fuzz_support.hpp"
#include "net/auth_reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  using namespace tl::net;
  std::string_view body = tl::fuzz::as_text(data, size);
  auto reply = parse_reply(body);
  if (!reply) return 0;
  auto json = tl::parse_json(body);
  check(json.ok() && json->is_object(), "an accepted answer is a JSON object");
  if (reply->challenge) {
    check(reply->challenge->reason == "newDevice" || reply->challenge->reason == "newIp",
          "a challenge has a known reason");
  }
  if (reply->roles) {
    for (const Role& role : *reply->roles) (void)class_name(role.cls);
  }
  tl::Error refused = refusal_error(*reply);
  check(refused.wire().starts_with("err.auth."), "a refusal is an err.auth key");
  for (const auto* secret : {&reply->device_token, &reply->token, &reply->pass}) {
    // (The opening time is shown; a secret equal to it would be the server's own doing.)
    if (*secret && secret->value().size() >= 8 && *secret != reply->opens) {
      check(refused.wire().find(secret->value()) == std::string::npos,
            "no secret of the answer appears in its error");
    }
  }
  if (reply->device_token) (void)is_device_token(*reply->device_token);
  if (reply->token) (void)is_game_token(*reply->token);
  if (reply->pass) (void)is_download_ticket(*reply->pass);
  if (reply->opens) (void)is_opens_text(*reply->opens);
  return 0;
}
