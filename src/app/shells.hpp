#pragma once
// The headless shells. Both are thin: they decode requests, hand them to the dispatcher and write
// the answers; no business logic lives here.

#include <string>

#include "app/app_state.hpp"

namespace tl::app {

// JSON lines on standard input and output:
//   in:  {"id":1,"cmd":"check_updates","args":{"mode":"quick"}}
//   out: {"id":1,"ok":RESULT} | {"id":1,"err":"ERROR STRING"} | {"event":NAME,"payload":P}
// Commands run concurrently. `window_close` ends the process after its answer; the end of input
// ends it after every running command has answered. Returns the exit code.
int run_stdio_shell(AppState& state);

// Runs one command and prints its answer line ({"ok":...} or {"err":...}). Exit code 0 when the
// command succeeded, 1 when it failed.
int run_call(AppState& state, const std::string& name, const std::string& args_json);

}  // namespace tl::app
