#pragma once
// The headless shells. Both are thin: they decode requests, hand them to the dispatcher and write
// the answers; no business logic lives here.

#include <cstddef>
#include <string>

#include "app/app_state.hpp"

namespace tl::app {

// The longest request line the stdio shell takes; a longer one is answered with an error (id
// null) and dropped without being held in memory.
inline constexpr std::size_t kMaxRequestLine = 4 * 1024 * 1024;

// JSON lines on standard input and output:
//   in:  {"id":1,"cmd":"check_updates","args":{"mode":"quick"}}
//   out: {"id":1,"ok":RESULT} | {"id":1,"err":"ERROR STRING"} | {"event":NAME,"payload":P}
// Commands run concurrently on the shell's workers (worker_set.hpp); quick ones at once on the
// reading thread; a command refused for want of a worker is answered "err.busy". Output lines
// are never interleaved or cut. `window_close` ends the process after its answer (between two
// lines); the end of input ends it after every command taken has answered. Returns the exit code.
int run_stdio_shell(AppState& state);

// Runs one command and prints its answer line ({"ok":...} or {"err":...}). Exit code 0 when the
// command succeeded, 1 when it failed.
int run_call(AppState& state, const std::string& name, const std::string& args_json);

}  // namespace tl::app
