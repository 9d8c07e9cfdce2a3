#pragma once
// The running-clients registry: the game clients this launcher started, by process id, with the
// account each was started for. Filled by the launch, pruned by the client list, read by the
// token service. Every member may be called from any thread; the lock is held only to copy.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// One process for its whole life: a later process that reuses the id has another start time.
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;  // platform::process_start_time
  bool operator==(const ProcessIdentity&) const = default;
};

struct RunningClient {
  ProcessIdentity process;
  std::string account_id;  // empty when the client was started without an account
  std::string login;
  std::string nick;
  fs::path exe;  // full path of the executable that was started
};

// The form in which executable paths and the game folder are compared: the platform's
// comparable text (platform::comparable_path) without trailing separators.
std::string normalise_client_path(std::string_view path);

class ClientRegistry {
 public:
  // Records a started client; an entry under the same pid is replaced.
  void add(RunningClient client);

  // The entry recorded under `pid`, whatever process holds that id now.
  std::optional<RunningClient> get(std::uint32_t pid) const;

  // The entry under `pid` only when the process holding that id now is the one that was started:
  // the same start time, and its current executable, neither deleted nor replaced, is the
  // recorded one (normalised paths equal, symbolic links of the recorded one resolved). The check
  // to pass before handing a process anything that belongs to its account.
  std::optional<RunningClient> find_same_process(std::uint32_t pid) const;

  // Taken before detecting clients; `prune` spares the entries added after it, whose processes
  // the detection may have missed.
  std::uint64_t mark() const;
  // Removes every entry added before `mark` whose process is not among `alive`.
  void prune(const std::vector<ProcessIdentity>& alive, std::uint64_t mark);

  std::vector<RunningClient> entries() const;

 private:
  struct Slot {
    RunningClient client;
    std::uint64_t added = 0;  // order of addition, from State::next
  };
  struct State {
    std::map<std::uint32_t, Slot> slots;
    std::uint64_t next = 1;
  };
  Guarded<State> state_;
};

}  // namespace tl::game
