#pragma once
// The command-line verbs for people on a terminal: check, update, verify and status. Like the
// other shells they only dispatch commands of the command table ("check_updates", "start_update",
// "cancel_update", "peek_update") and listen to the events; what they add is the rendering of
// progress, results and errors through the message catalogue, Ctrl-C, and exit codes.

#include <optional>
#include <ostream>
#include <string>

#include "app/app_state.hpp"
#include "app/cli_progress.hpp"
#include "base/messages.hpp"

namespace tl::app {

enum class Verb {
  kCheck,   // check_updates in the chosen mode; prints the plan summary
  kUpdate,  // check "normal", then start_update when something is to do
  kVerify,  // check "full", then start_update when something is to do
  kStatus,  // installed version, folders and what the server has (peek_update)
};

struct VerbRequest {
  Verb verb = Verb::kStatus;
  std::string mode = "normal";      // the check mode of kCheck: "quick", "normal" or "full"
  std::optional<std::string> lang;  // "ru" or "en"; none: ui.lang of the configuration
};

struct Console {
  std::ostream& out;  // results and progress
  std::ostream& err;  // errors and warnings
  ProgressStyle style;
};

// Exit codes of a verb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
// Interrupted by a signal: 128 + its number (130 for Ctrl-C), as shells report it.
inline constexpr int kExitSignalBase = 128;

// Runs a verb to its end on the calling thread and returns the exit code: 0 only when it
// succeeded. Installs its own event sink in `state`. During check, update and verify the first
// SIGINT or SIGTERM cancels the running task through "cancel_update" (downloaded parts stay for
// the next run) and the verb ends with 128 + the signal's number; a second one ends the process.
int run_verb(AppState& state, const VerbRequest& request, const Console& console);

// The language of texts shown before start-up (the refusal when another launcher runs): the
// given code, else ui.lang of the configuration file as it stands (read only, nothing repaired),
// else Russian.
Lang lang_before_startup(const std::optional<std::string>& lang);

}  // namespace tl::app
