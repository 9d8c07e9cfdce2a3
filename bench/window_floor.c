/* The engine's own start-up cost, for comparison with the launcher's window: the smallest
 * program that does what the launcher's window does on the way to its first frame. A hidden,
 * undecorated GTK window with a WebKit view; the page (inline, no fonts, no scripts to load)
 * posts a message from its first script; the window is shown on that message. It prints the same
 * "timing:" lines as the launcher with TARVEL_DEV_TIMINGS (monotonic microseconds), then keeps
 * running until it is killed, so that its memory at rest can be read as well. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static GtkWidget* window;

static void on_first_paint(GdkFrameClock* clock, gpointer data) {
  (void)data;
  fprintf(stderr, "timing: first-frame %lld\n", (long long)g_get_monotonic_time());
  g_signal_handlers_disconnect_by_func(clock, (gpointer)on_first_paint, NULL);
}

static void on_ready(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                     gpointer data) {
  (void)manager, (void)result, (void)data;
  static gboolean shown = FALSE;
  if (shown) return;
  shown = TRUE;
  fprintf(stderr, "timing: ui-ready %lld\n", (long long)g_get_monotonic_time());
  gtk_widget_show_all(window);
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(on_first_paint),
                   NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1220, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "ready");
  g_signal_connect(manager, "script-message-received::ready", G_CALLBACK(on_ready), NULL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  GdkRGBA background = {0.07, 0.08, 0.10, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_realize(window);

  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      "<!doctype html><html><body style=\"background:#12141a;color:#eee;font:16px sans-serif\">"
      "<h1>Grey Harbor</h1><p>Ready.</p>"
      "<script>window.webkit.messageHandlers.ready.postMessage('ready')</script></body></html>",
      "about:blank");
  gtk_main();
  return 0;
}
