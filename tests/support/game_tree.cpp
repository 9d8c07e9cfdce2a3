/*
 * Builds game folders out of copies of the fake client, and starts or watches such clients through
 * the JSON reports they write. A report that parses is the sign that a client is ready, so both
 * waiting loops poll the file and treat incomplete JSON as not yet written. FakeClient ties one
 * process to an object: it is started in the constructor, and killed in the destructor unless wait
 * has seen it end.
 */
#include "support/game_tree.hpp"
#include "support/build_paths.hpp"
#include "support/os_process.hpp"

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tl::test {

std::optional<Json> await_client_report(const fs::path& folder, std::uint32_t pid,
                                        const std::string& suffix,
                                        std::chrono::milliseconds timeout) {
  fs::path file = folder / (std::to_string(pid) + ".json" + suffix);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The deadline is checked before the file, so a timeout of zero gives nullopt even when the
  // report exists.
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(file)) {
      if (auto parsed = parse_json(read_text(file))) return std::move(*parsed);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Counts all directory entries whatever their names, so the folder must hold nothing but reports.
std::size_t client_report_count(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::vector<std::string> profile_client_names() {
  return {"tidal/tidalclient.exe", "tidal/x64/tidalclient64.exe"};
}

std::vector<Profile> builtin_profiles() {
  Profile x86;
  x86.id = "x86";
  x86.exe = "tidal/tidalclient.exe";
  Profile x64;
  x64.id = "x64";
  x64.exe = "tidal/x64/tidalclient64.exe";
  return {x86, x64};
}

std::vector<fs::path> make_game_tree(const fs::path& root, const std::vector<std::string>& names) {
  std::vector<fs::path> out;
  for (const std::string& name : names) {
    fs::path target = root / name;
    fs::create_directories(target.parent_path());
    fs::copy_file(kFakeClientBin, target, fs::copy_options::overwrite_existing);
    // Replaces the mode the copy got from its source: 0750, with nothing for others.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
    out.push_back(target);
  }
  return out;
}

fs::path shared_game_tree() {
  return kFakeGameDir;
}

FakeClient::FakeClient(const fs::path& exe, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const fs::path& cwd) {
  std::map<std::string, std::string> vars = current_environment();
  fs::path report = dir_.path() / "report.json";
  vars["FAKE_CLIENT_REPORT"] = report.string();
  // Applied after the default report path, so a FAKE_CLIENT_REPORT in `env` wins over it, as `env`
  // does over inherited variables.
  for (const auto& [k, v] : env) vars[k] = v;
  std::string report_text = vars["FAKE_CLIENT_REPORT"];

  int pid = spawn_process(exe, args, vars, cwd.empty() ? exe.parent_path() : cwd, false).pid;
  // The pid is known only after the start, so the path is worked out here again: with pid 42,
  // "/r/{pid}.json" becomes "/r/42.json". The 5 is the length of "{pid}".
  pid_ = pid;
  // Where the client writes, as it decides: "{pid}" replaced, the default beside itself.
  for (auto at = report_text.find("{pid}"); at != std::string::npos;
       at = report_text.find("{pid}")) {
    report_text.replace(at, 5, std::to_string(pid));
  }
  report = report_text.empty()
               ? exe.parent_path() / ("fake-client-" + std::to_string(pid) + ".json")
               : fs::path(report_text);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(report)) {
      auto parsed = parse_json(read_text(report));
      if (parsed) {
        report_ = std::move(*parsed);
        return;
      }
    }
    // A client that has ended will write no report, so the failure is raised now and not after the
    // full 10 seconds.
    if (!running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("the fake client did not become ready: " + exe.string());
}

FakeClient::~FakeClient() {
  // Once a process is reaped the system may give its id to another one, so a reaped client must
  // not be killed by id.
  if (pid_ > 0 && !reaped_) kill_process(pid_);
}

bool FakeClient::running() const {
  if (pid_ <= 0 || reaped_) return false;
  return process_running(pid_);
}

int FakeClient::wait(std::chrono::milliseconds timeout) {
  int status = wait_process(pid_, timeout, false);
  // A timeout leaves the client unreaped as long as it runs, so wait can be called again and the
  // destructor still kills it.
  if (status >= 0 || !process_running(pid_)) reaped_ = true;
  return status;
}

}  // namespace tl::test
