// The main window and its web view: a frameless, hidden GTK window of 1220 x 720 (also its
// minimum) holding one view of the page. The view refuses everything a launcher page has no use
// for: navigation away from the page, new windows, downloads, permission prompts, the context
// menu and the browser keys (F3, F5, F7, Ctrl+R/P/F/G).

#include <gdk/gdkkeysyms.h>

#include <cstdio>
#include <string>

#include "base/resources.hpp"
#include "base/version.hpp"
#include "window/page_policy.hpp"
#include "window/shell_impl.hpp"

namespace tl::resources {
extern const char kBridgeGuardJs[];
}

namespace tl::window {

namespace {

constexpr int kWidth = 1220;
constexpr int kHeight = 720;
constexpr GdkRGBA kBackground = {7.0 / 255, 9.0 / 255, 10.0 / 255, 1.0};  // the page's #07090a
constexpr int kMaxPageRestarts = 3;

using Impl = WindowShell::Impl;

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and
// needs no length check.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool page_address(std::string_view uri) {
  return starts_with(uri, std::string(kPageOrigin) + "/");
}

// The account site's origin, the only place a frame of the page may show.
std::optional<std::string> frame_origin(const Impl& impl) {
  return https_origin(impl.state->config.with([](const Config& c) { return c.server.auth_url; }));
}

// TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The page itself, or the account site in a frame (a main-frame load of it is stopped by
      // on_load_changed). Links leave through open_external.
      auto origin = https_origin(uri);
      // Read from the configuration at each decision, so a changed account address counts from the
      // next navigation.
      auto frames = frame_origin(*impl);
      if (page_address(uri) || (origin && frames && *origin == *frames)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);  // no downloads
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The main frame shows the page and nothing else; whatever else starts loading there is stopped
// and the page loaded again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Start, redirect and commit are the points where the address can turn into a foreign one; the
  // finished event brings no new address.
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED &&
      event != WEBKIT_LOAD_COMMITTED) {
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || page_address(uri)) return;
  std::fprintf(stderr, "window: the main frame left the page; loading the page again\n");
  // The load that follows raises this signal again with a page address, which returns early above,
  // so the handler does not loop.
  webkit_web_view_stop_loading(view);
  webkit_web_view_load_uri(view, std::string(kPageUrl).c_str());
}

// A page that cannot load leaves the window empty; show it anyway rather than keep a process
// with nothing on screen.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Only a failure of the page's own address shows the window. A foreign load stopped by
  // on_load_changed does not.
  if (uri != nullptr && page_address(uri)) {
    std::fprintf(stderr, "window: the page did not load: %s\n", error ? error->message : "");
    // A page that failed to load cannot send the request that normally sets this flag, so it is
    // set here before present().
    impl->page_ready = true;
    impl->present();
  }
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::fprintf(stderr, "window: the page's process ended (%d)\n", static_cast<int>(reason));
  // The old value is compared, so the counter reads 0, 1 and 2 for three reloads; from the fourth
  // ending on, the view is left as it is. The counter is not reset after a successful reload, so
  // the limit covers the view's whole life rather than one run of crashes.
  if (impl->page_restarts++ < kMaxPageRestarts) {
    webkit_web_view_load_uri(view, std::string(kPageUrl).c_str());
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Remembers the press because the page's drag request arrives later as a script message, when the
// GDK event is gone, and a window move needs its button, screen position and time. FALSE lets the
// click go on to the page.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // GDK reports a double click as an extra event of another type after the ordinary presses; that
  // one is not recorded.
  if (event->type == GDK_BUTTON_PRESS) {
    impl->have_press = true;
    impl->press_button = event->button;
    impl->press_x = event->x_root;
    impl->press_y = event->y_root;
    impl->press_time = event->time;
  }
  return FALSE;
}

// A page that calls window.close() ends up on the same path as the window manager's close request
// in on_delete.
gboolean on_view_close(WebKitWebView*, gpointer data) {
  static_cast<Impl*>(data)->request_close();
  return TRUE;
}

// The browser keys that would reload, print, search or switch caret browsing.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  switch (event->keyval) {
    case GDK_KEY_F3:
    case GDK_KEY_F5:
    case GDK_KEY_F7:
      // The handler sits on the window, which sees a key before it passes it to the focused view,
      // so TRUE keeps the key from the page as well.
      return TRUE;
    default:
      break;
  }
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  // With Shift or Caps Lock the key arrives as a capital letter; lowering it makes Ctrl+Shift+R
  // count as Ctrl+R.
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_r:
    case GDK_KEY_p:
    case GDK_KEY_f:
    case GDK_KEY_g:
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Impl*>(data)->request_close();
  // TRUE stops GTK from destroying the window by default, so closing is left to request_close().
  return TRUE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // The JSON text is ours to free, but the result belongs to the signal's caller. A value with no
  // JSON form, such as undefined, gives null, which is passed on as an empty string because a
  // std::string cannot be built from null.
  gchar* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  impl->on_call(json != nullptr ? json : "");
  g_free(json);
}

// Window requests have a channel of their own, so a drag does not pass through the command calls
// of on_call.
void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  gchar* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  impl->on_window_op(json != nullptr ? json : "");
  g_free(json);
}

// Hands the automation session the one existing view instead of making another, so build_window
// must have set `view` by then.
GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return GTK_WIDGET(static_cast<Impl*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 1, 2, 17);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// Backs up the response check in on_decide_policy, which turns away only types the view cannot
// display.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

WebKitUserContentManager* make_content_manager(Impl& impl) {
  auto* manager = webkit_user_content_manager_new();
  // The part after "::" must equal the handler name registered below. Connecting first means that
  // no message can arrive before someone listens.
  g_signal_connect(manager, "script-message-received::tarvel", G_CALLBACK(on_script_message),
                   &impl);
  g_signal_connect(manager, "script-message-received::tarvelWindow", G_CALLBACK(on_window_message),
                   &impl);
  webkit_user_content_manager_register_script_message_handler(manager, "tarvel");
  webkit_user_content_manager_register_script_message_handler(manager, "tarvelWindow");

  std::string guard = resources::kBridgeGuardJs;
  const std::string mark = "@TOKEN@";
  // The script must contain the mark: without it find() returns npos and replace() throws. Only
  // the first occurrence is filled in, and impl.token must already be set, since the script is not
  // rebuilt later.
  guard.replace(guard.find(mark), mark.size(), impl.token);
  // Injected into the top frame only, so the account site's frame never receives the token, and at
  // document start, so it runs before the page's own scripts.
  auto* script =
      webkit_user_script_new(guard.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

WebKitSettings* make_settings() {
  auto* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE,
               "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE,
               "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
               FALSE, nullptr);
#if defined(TARVEL_DEV_OVERRIDES)
  // Development builds show the page's console on standard output.
  g_object_set(settings, "enable-write-console-messages-to-stdout", TRUE, nullptr);
#endif
  return settings;
}

WebKitWebContext* make_context(Impl& impl) {
  // Ephemeral means that cookies and site storage stay in memory, so a sign-in kept only in the
  // account site's frame does not outlast the process.
  auto* data = webkit_website_data_manager_new_ephemeral();
#if defined(TARVEL_DEV_OVERRIDES)
  // A development build pointed at loopback servers with a test authority of its own accepts
  // their certificates in the page too (the account site's frame).
  if (dev_override("TARVEL_DEV_CA_FILE")) {
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  }
#endif
  auto* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // This model caches the least, which suits a page that is served from the binary with
  // "no-store".
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  impl.register_schemes(context);
#if defined(TARVEL_DEV_OVERRIDES)
  if (impl.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &impl);
  }
#endif
  return context;
}

}  // namespace

// Needs `app`, `state` and `token` set beforehand. Each handler gets a bare pointer to this
// object, so it must outlive the view, the window and the context. The window itself is not shown
// here; that is left to present().
void WindowShell::Impl::build_window() {
  auto* context = make_context(*this);
  auto* manager = make_content_manager(*this);
  auto* settings = make_settings();
  gboolean automated = FALSE;
#if defined(TARVEL_DEV_OVERRIDES)
  automated = options.automation ? TRUE : FALSE;
#endif
  // The context, the content manager and the automation flag can be set only at construction, so
  // they are passed here rather than through setters.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", manager, "settings", settings,
                                      "is-controlled-by-automation", automated, nullptr));
  // The view holds its own references to all three, so the local ones are dropped.
  g_object_unref(settings);
  g_object_unref(manager);
  g_object_unref(context);
  // Shown until the page paints, so the window does not flash white; the window's CSS below uses
  // the same colour.
  webkit_web_view_set_background_color(view, &kBackground);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);

  window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // This name is what the "#main" selector in the CSS below matches; renaming one without the
  // other loses the background.
  gtk_widget_set_name(GTK_WIDGET(window), "main");
  gtk_window_set_role(window, "main");
  gtk_window_set_title(window, kProductName);
  gtk_window_set_icon_name(window, kAppId);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_default_size(window, kWidth, kHeight);
  // Only the minimum is set, so the window can grow beyond 1220 x 720 but not shrink below it.
  GdkGeometry hints{};
  hints.min_width = kWidth;
  hints.min_height = kHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  auto* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "#main { background-color: #07090a; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  // Ties the window to the application, which GTK keeps running as long as it has a window.
  gtk_application_add_window(app, window);
  // Comes last, so the first load already finds the schemes registered, the guard script in place
  // and the handlers connected.
  webkit_web_view_load_uri(view, std::string(kPageUrl).c_str());
}

}  // namespace tl::window
