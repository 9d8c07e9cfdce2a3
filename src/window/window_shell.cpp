// The window shell's life: GTK start, the hooks of the application state, the bridge between the
// page and the command table, and the teardown when the window closes.

#include "window/window_shell.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <variant>

#include "app/command_table.hpp"
#include "base/crypto.hpp"
#include "base/resources.hpp"
#include "base/version.hpp"
#include "window/bridge_message.hpp"
#include "window/shell_impl.hpp"

namespace tl::window {

namespace {

using Impl = WindowShell::Impl;

// How long a closing window waits for running commands (a cancelled update winds down in well
// under a second) before the process ends without them.
constexpr auto kCommandGrace = std::chrono::seconds(3);

// Set by the exit-after-answer hook on the thread of the command that asked for it.
thread_local bool t_exit_after_answer = false;

// The bridge's secret for this start; none when the system has no random bytes to give.
std::optional<std::string> new_token() {
  auto bytes = random_bytes(16);
  if (!bytes) return std::nullopt;
  return to_hex(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    std::fprintf(stderr, "window: the page refused a message: %s\n", error->message);
    g_error_free(error);
  }
}

// Runs after every script posted before it: the answer has reached the page.
void on_answer_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  on_script_done(view, result, nullptr);
  static_cast<Impl*>(data)->request_close();
}

#if defined(TARVEL_DEV_OVERRIDES)
// Tests make one command fail: TARVEL_DEV_FAIL_COMMAND="name|error string".
std::optional<Error> injected_failure(std::string_view command) {
  auto rule = dev_override("TARVEL_DEV_FAIL_COMMAND");
  if (!rule) return std::nullopt;
  auto bar = rule->find('|');
  if (bar == std::string::npos || rule->substr(0, bar) != command) return std::nullopt;
  return plain_error(rule->substr(bar + 1));
}
#endif

#if defined(TARVEL_DEV_OVERRIDES)
// The start-up benchmark: with TARVEL_DEV_TIMINGS set, the monotonic clock (microseconds) when the
// page asks to be shown and when the window's first frame after that has been painted.
void on_first_paint(GdkFrameClock* clock, gpointer) {
  std::fprintf(stderr, "timing: first-frame %lld\n",
               static_cast<long long>(g_get_monotonic_time()));
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_first_paint), nullptr);
}

void report_show_timing(GtkWindow* window) {
  static bool reported = false;
  if (reported || !dev_override("TARVEL_DEV_TIMINGS")) return;
  reported = true;
  std::fprintf(stderr, "timing: ui-ready %lld\n", static_cast<long long>(g_get_monotonic_time()));
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window))) {
    g_signal_connect(clock, "after-paint", G_CALLBACK(on_first_paint), nullptr);
  }
}
#endif

void on_activate(GtkApplication*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->window == nullptr) impl->build_window();
}

}  // namespace

void Impl::present() {
  if (window == nullptr) return;
  page_ready = true;
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  visibility.store(Visibility::kShown);
#if defined(TARVEL_DEV_OVERRIDES)
  report_show_timing(window);
#endif
}

void Impl::request_close() {
  if (app != nullptr) g_application_quit(G_APPLICATION(app));
}

void Impl::run_script(const std::string& script) {
  if (view == nullptr) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_script_done, nullptr);
}

void Impl::on_call(const std::string& text) {
  auto message = read_call(text, token);
  if (auto* refusal = std::get_if<BridgeRefusal>(&message)) {
    if (refusal->id) {
      run_script(settle_script(*refusal->id, false, refusal->error));
    } else {
      // The message itself is never printed: it may hold a password.
      std::fprintf(stderr, "window: bridge message dropped: %s\n", refusal->error.c_str());
    }
    return;
  }
  auto call = std::get<BridgeCall>(std::move(message));
  const std::string call_name = call.cmd;
  const std::uint64_t call_id = call.id;
  running_commands.fetch_add(1);
  auto run = [self = shared_from_this(), call = std::move(call)] {
    Result<Json> result = plain_error("");
#if defined(TARVEL_DEV_OVERRIDES)
    if (auto failure = injected_failure(call.cmd))
      result = std::move(*failure);
    else
#endif
      result = app::dispatch(app::command_table(), *self->state, call.cmd, call.args);
    std::string script = result ? settle_script(call.id, true, *result)
                                : settle_script(call.id, false, Json(result.error().wire()));
    bool exit_after = t_exit_after_answer;
    t_exit_after_answer = false;
    self->ui->post([self, script = std::move(script), exit_after] {
      if (self->view == nullptr) return;
      if (!exit_after) {
        self->run_script(script);
        return;
      }
      webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          on_answer_delivered, self.get());
    });
    self->command_ended();
  };
  // A quick command (a cancel, a window action) only sets a flag or posts to this thread, so it
  // runs here at once and answers even while every worker is taken.
  if (app::command_table().is_quick(call_name)) {
    run();
    return;
  }
  if (!workers.submit(std::move(run))) {
    run_script(settle_script(call_id, false, Json(key_error("err.busy").wire())));
    command_ended();
  }
}

void Impl::command_ended() {
  std::lock_guard lock(commands_mutex);
  if (running_commands.fetch_sub(1) == 1) commands_done.notify_all();
}

void Impl::on_window_op(const std::string& text) {
  auto op = read_window_op(text, token);
  if (!op || *op != "drag") {
    std::fprintf(stderr, "window: window request dropped\n");
    return;
  }
  if (have_press && window != nullptr) {
    gtk_window_begin_move_drag(window, static_cast<gint>(press_button), static_cast<gint>(press_x),
                               static_cast<gint>(press_y), press_time);
  }
}

WindowShell::WindowShell(ShellOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->options = options;
}

WindowShell::~WindowShell() = default;

bool WindowShell::open_display() {
  // The window's class and the desktop's application id are the launcher's identifier, so the
  // shortcuts' entries group with the window.
  g_set_prgname(kAppId);
  gdk_set_program_class(kAppId);
  return gtk_init_check(nullptr, nullptr) == TRUE;
}

void WindowShell::bring_forward() {
  impl_->ui->post([impl = impl_] {
    if (impl->page_ready) impl->present();
  });
}

bool WindowShell::commands_finished() const {
  return impl_->running_commands.load() == 0;
}

int WindowShell::run(app::AppState& state) {
  auto impl = impl_;
  auto token = new_token();
  if (!token) {
    // Without a secret any frame could call the native side: no window rather than an open one.
    std::fprintf(stderr, "window: no random bytes for the bridge's secret\n");
    return 1;
  }
  impl->token = std::move(*token);
  impl->state = &state;
  std::weak_ptr<Impl> weak = impl;
  auto ui = impl->ui;

  state.events = EventSink([ui, weak](std::string_view name, const Json& payload) {
    ui->post([weak, script = event_script(name, payload)] {
      if (auto impl = weak.lock()) impl->run_script(script);
    });
  });
  // Each hook holds the queue and a weak reference only: called after the shell is gone, it
  // does nothing.
  auto on_ui = [ui, weak](void (*action)(Impl&)) {
    return [ui, weak, action] {
      ui->post([weak, action] {
        if (auto impl = weak.lock()) action(*impl);
      });
    };
  };
  state.window.show = on_ui([](Impl& i) { i.present(); });
  state.window.minimize = on_ui([](Impl& i) {
    if (i.window != nullptr) gtk_window_iconify(i.window);
  });
  state.window.close = on_ui([](Impl& i) { i.request_close(); });
  state.window.hide = on_ui([](Impl& i) {
    if (i.window == nullptr) return;
    gtk_widget_hide(GTK_WIDGET(i.window));
    i.visibility.store(Visibility::kHidden);
  });
  state.window.shown = [weak]() -> std::optional<bool> {
    auto impl = weak.lock();
    if (!impl) return std::nullopt;
    Visibility v = impl->visibility.load();
    if (v == Visibility::kGone) return std::nullopt;
    return v == Visibility::kShown;
  };
  state.window.pick_folder = [ui, weak]() -> std::optional<std::string> {
    auto pick = std::make_shared<FolderPick>();
    bool posted = ui->post([weak, pick] {
      if (auto impl = weak.lock()) {
        impl->open_folder_dialog(pick);
      } else {
        pick->finish(std::nullopt);
      }
    });
    if (!posted) return std::nullopt;
    return pick->wait([weak] {
      auto impl = weak.lock();
      return !impl || impl->visibility.load() == Visibility::kGone;
    });
  };
  state.window.exit_after_answer = [] { t_exit_after_answer = true; };
  // Before the self-update's swap script takes over: the window goes away at once.
  state.window.quit = [ui, weak] {
    auto hidden = std::make_shared<FolderPick>();
    if (!ui->post([weak, hidden] {
          if (auto impl = weak.lock(); impl && impl->window) {
            gtk_widget_hide(GTK_WIDGET(impl->window));
          }
          hidden->finish(std::nullopt);
        })) {
      return;
    }
    std::unique_lock lock(hidden->mutex);
    hidden->cv.wait_for(lock, std::chrono::seconds(2), [&] { return hidden->done; });
  };

  impl->app = gtk_application_new(kAppId, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(impl->app, "activate", G_CALLBACK(on_activate), impl.get());
  int code = g_application_run(G_APPLICATION(impl->app), 0, nullptr);

  // Teardown, in order: no more UI work, nobody left waiting for a dialog, the window and its
  // web processes gone, the running tasks asked to stop.
  ui->close();
  impl->visibility.store(Visibility::kGone);
  for (auto& pick : impl->picks) pick->finish(std::nullopt);
  impl->picks.clear();
  if (impl->window != nullptr) gtk_widget_destroy(GTK_WIDGET(impl->window));
  impl->window = nullptr;
  impl->view = nullptr;
  g_object_unref(impl->app);
  impl->app = nullptr;
  state.guard.request_cancel();
  state.move.cancel();
  {
    std::unique_lock lock(impl->commands_mutex);
    impl->commands_done.wait_for(lock, kCommandGrace,
                                 [&] { return impl->running_commands.load() == 0; });
  }
  if (commands_finished()) impl->workers.drain();
  return code;
}

}  // namespace tl::window
