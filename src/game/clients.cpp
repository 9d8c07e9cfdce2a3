/*
 * Finds the clients running from one game folder and builds the other operations on that
 * detection. A process counts when its file name is a known client name, its image lies under the
 * folder and its start time can be read. The client list joins the result with the registry;
 * stopping works on the same identities in two rounds, a polite request and then a kill.
 */
#include "game/clients.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/processes.hpp"

namespace tl::game {

namespace {

std::string exe_file_name(std::string_view exe) {
  auto sep = exe.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? exe : exe.substr(sep + 1));
}

// The game folder as image paths show it: symbolic links resolved, normalised.
std::string game_folder_key(const fs::path& game_dir) {
  // An empty key makes detect_clients answer with no clients instead of matching against a bare
  // separator.
  if (game_dir.empty()) return {};
  return normalise_client_path(path_text(resolved_form(game_dir)));
}

}  // namespace

std::vector<std::string> client_names(const std::vector<Profile>& profiles) {
  std::vector<std::string> names{"tidalclient.exe"};
  for (const Profile& p : profiles) {
    std::string name = ascii_lower(exe_file_name(p.exe));
    // A profile with no executable, or with a path ending in a separator, adds no name.
    if (!name.empty()) names.push_back(std::move(name));
  }
  // Sorting serves both std::unique, which drops only neighbouring duplicates, and the binary
  // search in detect_clients.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<ProcessIdentity> detect_clients(const std::vector<Profile>& profiles,
                                            const fs::path& game_dir) {
  std::vector<ProcessIdentity> out;
  std::string folder = game_folder_key(game_dir);
  if (folder.empty()) return out;
  // The trailing separator keeps a sibling folder out: "/games/tl/" is no prefix of
  // "/games/tl2/client".
  std::string prefix = folder + static_cast<char>(fs::path::preferred_separator);
  std::vector<std::string> names = client_names(profiles);
  for (const platform::ProcessEntry& p : platform::list_processes()) {
    if (!std::binary_search(names.begin(), names.end(), ascii_lower(p.name))) continue;
    if (!p.image) continue;
    if (!normalise_client_path(*p.image).starts_with(prefix)) continue;
    auto start = platform::process_start_time(p.pid);
    if (!start) continue;  // ended meanwhile
    out.push_back(ProcessIdentity{p.pid, *start});
  }
  return out;
}

Status refuse_while_clients_run(const std::vector<Profile>& profiles, const fs::path& game_dir) {
  if (!detect_clients(profiles, game_dir).empty()) return key_error("err.gameRunning");
  return ok_status();
}

Json clients_list(const std::vector<Profile>& profiles, const fs::path& game_dir,
                  ClientRegistry& registry) {
  // Must precede the detection: a client started and recorded while it runs may be absent from
  // `alive`, and prune would drop its entry.
  std::uint64_t mark = registry.mark();
  std::vector<ProcessIdentity> alive = detect_clients(profiles, game_dir);
  registry.prune(alive, mark);
  Json out = Json::array();
  for (const ProcessIdentity& id : alive) {
    auto entry = registry.get(id.pid);
    // Compares the start time as well as the id, so a process that reuses an id is not listed
    // under the earlier client's account.
    bool known = entry && entry->process == id;
    Json item = Json::object();
    item["pid"] = id.pid;
    item["account"] = known ? entry->account_id : std::string();
    item["login"] = known ? entry->login : std::string();
    item["nick"] = known ? entry->nick : std::string();
    out.push_back(std::move(item));
  }
  return out;
}

std::uint32_t stop_clients(const std::vector<Profile>& profiles, const fs::path& game_dir,
                           const std::vector<std::uint32_t>& pids, StopTimings timings) {
  std::vector<ProcessIdentity> targets = detect_clients(profiles, game_dir);
  if (!pids.empty()) {
    // `pids` only narrows the detected set, so an id that is not a client of this folder gets no
    // signal.
    std::erase_if(targets, [&](const ProcessIdentity& id) {
      return std::find(pids.begin(), pids.end(), id.pid) == pids.end();
    });
  }
  std::uint32_t stopped = 0;
  auto gone = [](const std::error_code& ec) { return ec == std::errc::no_such_process; };

  std::vector<platform::ProcessHandle> asked;
  for (const ProcessIdentity& id : targets) {
    auto handle = platform::open_process(id.pid, id.start_time);
    if (!handle) {
      ++stopped;  // ended since the detection
      continue;
    }
    std::error_code ec = handle->send(platform::ProcessSignal::kClose);
    // After any other error the client still joins `asked`, and so reaches the wait and the kill
    // below.
    if (ec && gone(ec)) {
      ++stopped;
      continue;
    }
    asked.push_back(std::move(*handle));
  }
  if (asked.empty()) return stopped;

  // Pointers are taken only once `asked` is complete, since its growth could move the handles.
  std::vector<const platform::ProcessHandle*> waiting;
  for (const auto& h : asked) waiting.push_back(&h);
  platform::wait_processes_ended(waiting, timings.polite);

  std::vector<const platform::ProcessHandle*> killed;
  for (const auto& h : asked) {
    if (h.ended()) {
      ++stopped;
      continue;
    }
    std::error_code ec = h.send(platform::ProcessSignal::kKill);
    // A client that vanished just before the signal counts as stopped but needs no further wait.
    if (!ec || gone(ec)) ++stopped;
    if (!ec) killed.push_back(&h);
  }
  // The count is already final here; this wait only gives the killed processes time to disappear.
  if (!killed.empty()) platform::wait_processes_ended(killed, timings.killed);
  return stopped;
}

}  // namespace tl::game
