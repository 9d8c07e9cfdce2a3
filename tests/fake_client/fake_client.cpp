// A stand-in for the game client, installed by the tests under the names the launch profiles
// expect. It records how it was started and then stays alive until it is told to close.
//
//   1. report: its argument vector, working folder, pid and the DXVK_LOG_LEVEL / DXVK_LOG_PATH
//      variables (null when unset) as one JSON object, written atomically to the file named by
//      FAKE_CLIENT_REPORT ("{pid}" in it becomes the process id), else to
//      "fake-client-<pid>.json" beside its own executable. The report appearing means the
//      client is ready: its signal handling is in place.
//   2. (later) token: ask the launcher's token service for a fresh token and add the answer to
//      the report; this is the step between the report and the wait.
//   3. wait: exits with status 0 on SIGTERM, or ignores SIGTERM when FAKE_CLIENT_IGNORE_TERM=1,
//      so only SIGKILL ends it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

Json env_value(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? Json(nullptr) : Json(std::string(v));
}

fs::path report_path() {
  std::string pid = std::to_string(::getpid());
  if (const char* named = std::getenv("FAKE_CLIENT_REPORT"); named != nullptr && *named != '\0') {
    std::string text = named;
    for (auto at = text.find("{pid}"); at != std::string::npos; at = text.find("{pid}")) {
      text.replace(at, 5, pid);
    }
    return text;
  }
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path() / ("fake-client-" + pid + ".json");
}

bool write_report(int argc, char** argv) {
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

  fs::path file = report_path();
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    if (!out.flush()) return false;
  }
  fs::rename(tmp, file, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  const char* ignore = std::getenv("FAKE_CLIENT_IGNORE_TERM");
  bool ignore_term = ignore != nullptr && std::string(ignore) == "1";
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (ignore_term) {
    signal(SIGTERM, SIG_IGN);
  } else {
    sigprocmask(SIG_BLOCK, &term, nullptr);  // taken by sigwait below
  }

  if (!write_report(argc, argv)) {
    std::fprintf(stderr, "fake client: cannot write the report\n");
    return 2;
  }

  if (ignore_term) {
    while (true) pause();
  }
  int sig = 0;
  sigwait(&term, &sig);
  return 0;
}
