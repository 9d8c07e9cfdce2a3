/*
 * Translates between the page's JSON messages and the native side: incoming text is unwrapped,
 * checked and turned into a call or a window operation, and results and events become script text
 * for the page. Both readers go through the same token check before they look at the message.
 */
#include "window/bridge_message.hpp"

namespace tl::window {

namespace {

// Integers above this lose precision as JavaScript numbers: such an id could not be settled.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

std::string script_json(const Json& value) {
  // Non-ASCII characters are escaped, so the text can stand inside a script, and invalid UTF-8 is
  // replaced where the default handler would throw.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The page's own message inside the guard's wrapper; none when the token is missing or wrong.
std::optional<Json> unwrap(std::string_view text, std::string_view token) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json* sent_token = json_member(*parsed, "token");
  // An empty expected token refuses every message, even one that carries an empty token itself.
  if (token.empty() || sent_token == nullptr || !sent_token->is_string() ||
      sent_token->get<std::string>() != token) {
    return std::nullopt;
  }
  const Json* message = json_member(*parsed, "message");
  // A missing message becomes null, so read_call reports a malformed call and not a foreign one.
  if (message == nullptr) return Json(nullptr);
  return *message;
}

}  // namespace

std::variant<BridgeCall, BridgeRefusal> read_call(std::string_view text, std::string_view token) {
  auto message = unwrap(text, token);
  if (!message) return BridgeRefusal{std::nullopt, "call from outside the page's main frame"};
  if (!message->is_object()) return BridgeRefusal{std::nullopt, "a call must be a JSON object"};
  const Json* id = json_member(*message, "id");
  // The signed test comes first because a negative id read as unsigned would look like a huge
  // positive one. The largest id accepted is 9007199254740991.
  if (id == nullptr || !id->is_number_integer() || id->get<std::int64_t>() <= 0 ||
      id->get<std::uint64_t>() > kMaxSafeInteger) {
    return BridgeRefusal{std::nullopt, "a call needs a positive integer `id`"};
  }
  BridgeCall call;
  call.id = id->get<std::uint64_t>();
  auto cmd = json_string(*message, "cmd");
  // From here on the id is known, so a refusal carries it and can be matched to its call.
  if (!cmd) return BridgeRefusal{call.id, cmd.error().wire()};
  call.cmd = std::move(*cmd);
  call.args = message->value("args", Json(nullptr));
  return call;
}

std::optional<std::string> read_window_op(std::string_view text, std::string_view token) {
  auto message = unwrap(text, token);
  if (!message || !message->is_object()) return std::nullopt;
  auto op = json_string(*message, "op");
  if (!op) return std::nullopt;
  return *op;
}

std::string settle_script(std::uint64_t id, bool ok, const Json& value) {
  // Id 7 with success and a null value gives "window.__tarvel.settle(7,true,null);".
  return "window.__tarvel.settle(" + std::to_string(id) + (ok ? ",true," : ",false,") +
         script_json(value) + ");";
}

std::string event_script(std::string_view name, const Json& payload) {
  return "window.__tarvel.event(" + script_json(Json(std::string(name))) + "," +
         script_json(payload) + ");";
}

}  // namespace tl::window
