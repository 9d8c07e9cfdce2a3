#pragma once
// The messages between the page and the shell, as plain data: reading a call the page posted and
// writing the scripts that answer it or forward an event. No GTK here, so it is tested alone.
//
// A call reaches the shell wrapped by the page guard script (bridge_guard.js) of the page's main
// frame: {"token": T, "message": {"id": N, "cmd": NAME, "args": {...}}}. Only a message with the
// shell's token comes from that frame; anything else (the account site's frame, a page loaded
// elsewhere) is refused without an answer, since its id means nothing to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"

namespace tl::window {

// A well-formed call: run `cmd` with `args` and settle `id`.
struct BridgeCall {
  std::uint64_t id = 0;
  std::string cmd;
  Json args;  // as sent; the dispatcher checks that it is an object (null counts as empty)
};

// A message that is not a call. With an id the page is answered with `error`; without one it is
// dropped and `error` goes to standard error.
struct BridgeRefusal {
  std::optional<std::uint64_t> id;
  std::string error;
};

// Reads the text that the page's message handler received (the posted value as JSON).
std::variant<BridgeCall, BridgeRefusal> read_call(std::string_view text, std::string_view token);

// Reads a window request ({"op": "drag"}) with the same token rule; none when it is anything
// else.
std::optional<std::string> read_window_op(std::string_view text, std::string_view token);

// Scripts run in the page's main frame. Values are written as ASCII-only JSON, which is also a
// valid JavaScript expression.
std::string settle_script(std::uint64_t id, bool ok, const Json& value);
std::string event_script(std::string_view name, const Json& payload);

}  // namespace tl::window
