#pragma once
// The window shell's inside, shared by its files. Members are touched on the UI thread only,
// except where a comment says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/worker_set.hpp"
#include "window/ui_thread.hpp"
#include "window/window_shell.hpp"

namespace tl::window {

// One folder dialog's answer, waited for by the command's worker thread.
struct FolderPick {
  void finish(std::optional<std::string> folder);
  // Waits for finish(); gives none early once `ui_gone` says the window has closed.
  std::optional<std::string> wait(const std::function<bool()>& ui_gone);

  std::mutex mutex;  // guards done and folder
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> folder;
};

enum class Visibility : int { kGone = -1, kHidden = 0, kShown = 1 };

struct WindowShell::Impl : std::enable_shared_from_this<WindowShell::Impl> {
  ShellOptions options;
  std::shared_ptr<UiThread> ui = std::make_shared<UiThread>();  // any thread
  std::string token;                                            // read-only after run starts
  app::AppState* state = nullptr;                               // set before the loop runs

  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_ready = false;  // the page asked to be shown (ui_ready)
  int page_restarts = 0;    // reloads after the web process ended
  std::vector<std::shared_ptr<FolderPick>> picks;

  // The last button press on the view, for a window move started by the page.
  bool have_press = false;
  guint press_button = 0;
  gdouble press_x = 0;
  gdouble press_y = 0;
  guint32 press_time = 0;

  std::atomic<Visibility> visibility{Visibility::kHidden};  // any thread
  std::atomic<int> running_commands{0};                     // any thread
  std::mutex commands_mutex;  // with commands_done: the end of the last running command
  std::condition_variable commands_done;
  app::WorkerSet workers;

  // web_view.cpp: the context, the view and the window, hidden.
  void build_window();
  // schemes.cpp: the page's scheme and the local-file scheme on `context`.
  void register_schemes(WebKitWebContext* context);
  // window_shell.cpp
  void present();
  void request_close();
  void run_script(const std::string& script);
  void on_call(const std::string& text);
  // Counts a command as answered; the last one wakes a closing window.
  void command_ended();
  void on_window_op(const std::string& text);
  // folder_dialog.cpp
  void open_folder_dialog(const std::shared_ptr<FolderPick>& pick);
};

}  // namespace tl::window
