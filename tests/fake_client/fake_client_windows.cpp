// The stand-in game client of the Windows build, with the behaviour of fake_client.cpp where
// Windows has it:
//
//   1. token: when FAKE_CLIENT_TOKEN and TARVEL_TOKEN_SOCKET are both set, it asks the launcher's
//      token pipe once ("TOKEN " + the login, "{user}"/"{USER}" filled in from "user:...").
//   2. report: arguments, working folder, pid, DXVK_LOG_LEVEL / DXVK_LOG_PATH,
//      TARVEL_TOKEN_SOCKET and tokenReplies as one JSON object, written atomically to
//      FAKE_CLIENT_REPORT ("{pid}" replaced) or "fake-client-<pid>.json" beside the executable.
//      `inherited` is always empty: the launcher starts its clients without inheritable handles.
//   3. wait: a top-level window; WM_CLOSE (the launcher's polite close) ends the process with
//      status 0 unless FAKE_CLIENT_IGNORE_TERM=1, in which case only TerminateProcess ends it.
//      A file named as the report plus ".ask" (Windows has no SIGUSR1) asks the pipe again and
//      rewrites the report; the client removes that file first and looks for it every 20 ms.
//      FAKE_CLIENT_EXEC is not supported (Windows has no exec).

#include <windows.h>  // first: the header below depends on it

#include <shellapi.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/local_socket.hpp"
#include "platform/system.hpp"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

std::string env_text(const char* name) {
  return tl::platform::get_env(name).value_or("");
}

Json env_value(const char* name) {
  auto v = tl::platform::get_env(name);
  return v ? Json(*v) : Json(nullptr);
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

fs::path report_path() {
  std::string pid = std::to_string(GetCurrentProcessId());
  if (std::string named = env_text("FAKE_CLIENT_REPORT"); !named.empty()) {
    for (auto at = named.find("{pid}"); at != std::string::npos; at = named.find("{pid}")) {
      named.replace(at, 5, pid);
    }
    return fs::u8path(named);
  }
  auto self = tl::platform::current_exe();
  return (self ? self->parent_path() : fs::path()) / ("fake-client-" + pid + ".json");
}

std::string token_login(const std::vector<std::string>& args) {
  std::string user;
  for (const std::string& arg : args) {
    if (arg.rfind("user:", 0) == 0) user = arg.substr(5);
  }
  std::string upper = user;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string text = env_text("FAKE_CLIENT_TOKEN");
  for (auto [from, to] : {std::pair<std::string, std::string>{"{user}", user}, {"{USER}", upper}}) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

Json ask_token(const std::string& login) {
  auto connection =
      tl::platform::LocalConnection::connect(fs::u8path(env_text("TARVEL_TOKEN_SOCKET")));
  if (!connection) return nullptr;
  if (connection->write_all("TOKEN " + login + "\n", std::chrono::seconds(5))) return nullptr;
  std::string reply;
  char buf[256];
  while (true) {
    auto n = connection->read(buf, sizeof buf, std::chrono::seconds(40));
    if (!n || *n == 0) break;
    reply.append(buf, *n);
  }
  auto lf = reply.find('\n');
  if (lf == std::string::npos) return nullptr;
  return reply.substr(0, lf);
}

bool write_report(const Json& report) {
  fs::path file = report_path();
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    if (!out.flush()) return false;
  }
  // A reader of the old report (the test polling it) keeps it from being replaced: try again.
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (!ec) return true;
    Sleep(10);
  }
  return false;
}

bool g_ignore_close = false;
Json g_report;
std::string g_login;  // what the token requests ask for
constexpr UINT_PTR kAskTimer = 1;

// Asks the pipe again when the test left the ".ask" file beside the report.
void ask_if_asked() {
  fs::path ask = report_path();
  ask += ".ask";
  std::error_code ec;
  if (!fs::remove(ask, ec)) return;
  g_report["tokenReplies"].push_back(ask_token(g_login));
  if (!write_report(g_report)) std::fprintf(stderr, "fake client: cannot write the report\n");
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    if (!g_ignore_close) PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER && wparam == kAskTimer) {
    ask_if_asked();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  g_ignore_close = env_text("FAKE_CLIENT_IGNORE_TERM") == "1";
  int argc = 0;
  LPWSTR* wide_argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(narrow(wide_argv[i]));
  LocalFree(wide_argv);

  // The window first, so that a close request sent as soon as the report appears finds it.
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TarvelFakeClient";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"fake client", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "fake client: cannot create its window\n");
    return 2;
  }

  Json& report = g_report;
  report = Json::object();
  report["pid"] = GetCurrentProcessId();
  report["program"] = argv.empty() ? "" : argv[0];
  Json args = Json::array();
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
  report["args"] = std::move(args);
  std::error_code ec;
  report["cwd"] = narrow(fs::current_path(ec).native());
  report["dxvkLogLevel"] = env_value("DXVK_LOG_LEVEL");
  report["dxvkLogPath"] = env_value("DXVK_LOG_PATH");
  report["tokenSocket"] = env_value("TARVEL_TOKEN_SOCKET");
  report["tokenReplies"] = Json::array();
  report["inherited"] = Json::array();
  std::vector<std::string> rest(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  g_login = token_login(rest);
  bool asks = !env_text("FAKE_CLIENT_TOKEN").empty() && !env_text("TARVEL_TOKEN_SOCKET").empty();
  if (asks) report["tokenReplies"].push_back(ask_token(g_login));
  if (!write_report(report)) {
    std::fprintf(stderr, "fake client: cannot write the report\n");
    return 2;
  }
  if (asks) SetTimer(window, kAskTimer, 20, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
