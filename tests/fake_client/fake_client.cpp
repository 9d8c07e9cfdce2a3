// A stand-in for the game client, installed by the tests under the names the launch profiles
// expect. It records how it was started and then stays alive until it is told to close.
//
//   1. token: when FAKE_CLIENT_TOKEN and TARVEL_TOKEN_SOCKET (set by the launcher for its
//      clients) are both set, it asks the launcher's token socket once: it sends "TOKEN " + the
//      value of FAKE_CLIENT_TOKEN, in which "{user}" becomes the text after "user:" in its
//      arguments and "{USER}" the same in ASCII capitals, and a line feed, and reads the reply
//      until the launcher closes the connection.
//   2. report: its argument vector, working folder, pid, the DXVK_LOG_LEVEL / DXVK_LOG_PATH and
//      TARVEL_TOKEN_SOCKET variables (null when unset) and `tokenReplies` (each reply line
//      without its line feed, null when the connection closed without one) as one JSON object,
//      written atomically to the file named by FAKE_CLIENT_REPORT ("{pid}" in it becomes the
//      process id), else to "fake-client-<pid>.json" beside its own executable. The report
//      appearing means the client is ready: its signal handling is in place.
//   3. exec: when FAKE_CLIENT_EXEC names a program, the client replaces its image with it (same
//      pid, same arguments) with FAKE_CLIENT_EXEC removed and FAKE_CLIENT_REPORT set to its own
//      report path + ".exec" (a copy of this program then asks and reports again from there).
//   4. wait: SIGUSR1 asks the socket again and rewrites the report; SIGTERM ends it with status
//      0, unless FAKE_CLIENT_IGNORE_TERM=1, in which case only SIGKILL ends it.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

Json env_value(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? Json(nullptr) : Json(std::string(v));
}

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

fs::path report_path() {
  std::string pid = std::to_string(::getpid());
  if (std::string named = env_text("FAKE_CLIENT_REPORT"); !named.empty()) {
    for (auto at = named.find("{pid}"); at != std::string::npos; at = named.find("{pid}")) {
      named.replace(at, 5, pid);
    }
    return named;
  }
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path() / ("fake-client-" + pid + ".json");
}

// The login to ask for: FAKE_CLIENT_TOKEN with "{user}" / "{USER}" filled in from "user:...".
std::string token_login(int argc, char** argv) {
  std::string user;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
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

bool asks_tokens() {
  return !env_text("FAKE_CLIENT_TOKEN").empty() && !env_text("TARVEL_TOKEN_SOCKET").empty();
}

// One exchange with the token socket: the reply line without its line feed, or null when the
// connection closed (or failed) without one.
Json ask_token(const std::string& login) {
  std::string path = env_text("TARVEL_TOKEN_SOCKET");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::string request = "TOKEN " + login + "\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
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
  std::error_code ec;
  fs::rename(tmp, file, ec);
  return !ec;
}

Json make_report(int argc, char** argv) {
  Json report = Json::object();
  report["pid"] = ::getpid();
  report["program"] = argc > 0 ? argv[0] : "";
  Json args = Json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  report["args"] = std::move(args);
  std::error_code ec;
  report["cwd"] = fs::current_path(ec).string();
  report["dxvkLogLevel"] = env_value("DXVK_LOG_LEVEL");
  report["dxvkLogPath"] = env_value("DXVK_LOG_PATH");
  report["tokenSocket"] = env_value("TARVEL_TOKEN_SOCKET");
  report["tokenReplies"] = Json::array();
  // What it inherited beyond the standard streams (the directory listing's own descriptor aside).
  Json inherited = Json::array();
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::string name = entry.path().filename().string();
    if (name == "0" || name == "1" || name == "2") continue;
    std::error_code link_ec;
    fs::path target = fs::read_symlink(entry.path(), link_ec);
    if (target.string().rfind("/proc/", 0) == 0 && target.string().find("/fd") != std::string::npos)
      continue;
    inherited.push_back(name + " " + target.string());
  }
  report["inherited"] = std::move(inherited);
  return report;
}

// Replaces this process's image with `program` (same pid and arguments).
void exec_other(const std::string& program, char** argv) {
  std::string report = report_path().string() + ".exec";
  ::unsetenv("FAKE_CLIENT_EXEC");
  ::setenv("FAKE_CLIENT_REPORT", report.c_str(), 1);
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "fake client: cannot exec %s\n", program.c_str());
  std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  bool ignore_term = env_text("FAKE_CLIENT_IGNORE_TERM") == "1";
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGUSR1);
  if (ignore_term) {
    signal(SIGTERM, SIG_IGN);
  } else {
    sigaddset(&waited, SIGTERM);
  }
  sigprocmask(SIG_BLOCK, &waited, nullptr);  // taken by sigwait below

  Json report = make_report(argc, argv);
  std::string login = token_login(argc, argv);
  if (asks_tokens()) report["tokenReplies"].push_back(ask_token(login));
  if (!write_report(report)) {
    std::fprintf(stderr, "fake client: cannot write the report\n");
    return 2;
  }
  if (std::string other = env_text("FAKE_CLIENT_EXEC"); !other.empty()) exec_other(other, argv);

  while (true) {
    int sig = 0;
    if (sigwait(&waited, &sig) != 0) continue;
    if (sig == SIGTERM) return 0;
    if (asks_tokens()) report["tokenReplies"].push_back(ask_token(login));
    (void)write_report(report);
  }
}
