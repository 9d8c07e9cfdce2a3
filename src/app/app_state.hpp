#pragma once
// The one shared state of the process, handed to every command. It aggregates each subsystem's
// own state record; subsystem functions take the pieces they need, never the whole AppState.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/config.hpp"
#include "base/event_sink.hpp"
#include "base/folders.hpp"
#include "base/guarded.hpp"
#include "base/task_guard.hpp"
#include "game/client_registry.hpp"
#include "net/account_store.hpp"
#include "net/auth_state.hpp"
#include "net/route.hpp"
#include "tasks/move_state.hpp"
#include "update/update_state.hpp"

namespace tl::app {

// What the window commands do. The window shell installs real actions; the headless shells
// leave `show`, `minimize` and `pick_folder` empty and make `close` end the process.
struct WindowHooks {
  std::function<void()> show;
  std::function<void()> minimize;
  std::function<void()> close;
  // The folder-selection dialog: the chosen folder, none when cancelled.
  std::function<std::optional<std::string>()> pick_folder;
  // Ends the process with exit code 0 once the answer of the command that calls it has been
  // delivered (a folder move that restarts the launcher from the new place). Call it from the
  // command's own thread, just before returning. Empty where the shell ends after one command
  // anyway (`call`).
  std::function<void()> exit_after_answer;
  // Hides the window (the "close" choice after a launch) and tells whether it is shown (none once
  // it is gone). Empty in the headless shells; the window shell's hooks must stay callable for
  // the life of the process.
  std::function<void()> hide;
  std::function<std::optional<bool>()> shown;
  // Tidies up before the process ends at once with code 0 without answering (the self-update
  // hands over to its swap script). May be empty.
  std::function<void()> quit;
};

struct AppState {
  std::filesystem::path exe;  // the running executable

  // The folders record, replaced as a whole; a command keeps the reference it took.
  PathsRef paths() const { return paths_.load(); }
  void set_paths(AppPaths paths) {
    paths_.store(std::make_shared<const AppPaths>(std::move(paths)));
  }

  Guarded<Config> config;
  net::RouteState routes;  // the connection route decision
  // The account store. Every operation and its save run under this one lock (so two saves never
  // interleave); it is never held across a network request.
  Guarded<net::AccountStore> accounts;
  net::AuthState auth;  // pending sign-ins and the shared download ticket
  TaskGuard guard;
  EventSink events;
  WindowHooks window;
  game::ClientRegistry clients;  // the game clients this launcher started
  update::UpdateState update;    // the stored plan and the last checked manifest
  tasks::MoveState move;         // the running game folder move and its cancel flag
  // The token service's socket while this launcher serves it, else empty. Set before the shell
  // serves commands and only read afterwards; started clients find it in TARVEL_TOKEN_SOCKET.
  std::filesystem::path token_socket;

 private:
  std::atomic<PathsRef> paths_;
};

}  // namespace tl::app
