// The folder-selection dialog of pick_folder: GTK's own dialog in select-folder mode, opened on
// the UI thread while the command's worker waits for the answer. A dialog that goes away without
// a response (the window closed) is answered by the shell's teardown.

#include <algorithm>

#include "window/shell_impl.hpp"

namespace tl::window {

void FolderPick::finish(std::optional<std::string> chosen) {
  std::lock_guard lock(mutex);
  if (done) return;
  done = true;
  folder = std::move(chosen);
  cv.notify_all();
}

std::optional<std::string> FolderPick::wait(const std::function<bool()>& ui_gone) {
  std::unique_lock lock(mutex);
  while (!done) {
    // A dialog request still queued when the window closed is never run: stop waiting then.
    if (cv.wait_for(lock, std::chrono::milliseconds(250), [this] { return done; })) break;
    if (ui_gone()) return std::nullopt;
  }
  return folder;
}

namespace {

struct DialogContext {
  WindowShell::Impl* impl;
  std::shared_ptr<FolderPick> pick;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* context = static_cast<DialogContext*>(data);
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = name;
      g_free(name);
    }
  }
  context->pick->finish(std::move(folder));
  auto& picks = context->impl->picks;
  picks.erase(std::remove(picks.begin(), picks.end(), context->pick), picks.end());
  delete context;
  g_object_unref(dialog);
}

}  // namespace

void WindowShell::Impl::open_folder_dialog(const std::shared_ptr<FolderPick>& pick) {
  if (window == nullptr) {
    pick->finish(std::nullopt);
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  picks.push_back(pick);
  auto* context = new DialogContext{this, pick};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), context);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tl::window
