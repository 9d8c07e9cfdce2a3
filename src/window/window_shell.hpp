#pragma once
// The window shell: a GTK window showing the embedded page in a WebKitGTK view, the bridge
// between the page and the command table, and the window hooks of the application state.
//
// Threads: construct, open_display and run on the main thread; bring_forward from any thread at
// any time (before run, during it, after it). Every hook it installs in AppState is safe from any
// thread for the life of the process; once the window is gone they do nothing (pick_folder then
// answers none and shown answers none).

#include <memory>

#include "app/app_state.hpp"

namespace tl::window {

struct ShellOptions {
  // Lets WebKitWebDriver drive the window (end-to-end tests). Only honoured in builds with the
  // development overrides.
  bool automation = false;
};

class WindowShell {
 public:
  explicit WindowShell(ShellOptions options);
  ~WindowShell();
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Initialises GTK; false when no display can be opened.
  static bool open_display();

  // Brings the window forward (un-minimised, shown, focused) once the page has asked to be
  // shown; a later start of the launcher calls it.
  void bring_forward();

  // Shows the page and serves it until the window closes. Returns the exit code.
  int run(app::AppState& state);

  // False when a command was still running when the window closed: the caller must then end the
  // process without destroying the state that command uses.
  bool commands_finished() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tl::window
