#pragma once
// Game clients running from the launcher's game folder: detection, the client list, stopping
// clients, and the refusal of work that must not run beside a client. Clients of another
// installation are never counted or touched.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "game/client_registry.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// The file names of every profile's executable (enabled or not; "/" and "\" both separate),
// plus "tidalclient.exe", in ASCII lower case, sorted, without duplicates.
std::vector<std::string> client_names(const std::vector<Profile>& profiles);

// The clients running from `game_dir`, in the order of the system's process list: processes
// whose executable's file name is a client name (ASCII case ignored) and whose executable lies
// inside the game folder (both compared in normalised form, the folder with its symbolic links
// resolved). A process whose executable cannot be read is dropped. An executable deleted or
// replaced since the start still counts: the client still runs from the game folder.
std::vector<ProcessIdentity> detect_clients(const std::vector<Profile>& profiles,
                                            const fs::path& game_dir);

// "err.gameRunning" when a client runs from `game_dir` (the update run and the folder move).
Status refuse_while_clients_run(const std::vector<Profile>& profiles, const fs::path& game_dir);

// The `clients_list` answer: detects the clients, drops the registry's entries of processes that
// are gone, and lists every detected client in detection order as `pid`, `account`, `login`,
// `nick` (empty strings for a client the registry does not know).
Json clients_list(const std::vector<Profile>& profiles, const fs::path& game_dir,
                  ClientRegistry& registry);

struct StopTimings {
  std::chrono::milliseconds polite{2500};  // how long clients may take to close when asked
  std::chrono::milliseconds killed{1000};  // how long to wait for killed clients to vanish
};

// Stops the detected clients whose ids are in `pids` (all detected clients when it is empty;
// other ids are ignored): asks each to close (SIGTERM), waits until all have ended or
// `timings.polite` has passed, then kills the rest (SIGKILL). Answers how many were stopped: a
// client that ended, was killed, or was already gone counts. Blocks up to both waits; call it
// on a worker thread.
std::uint32_t stop_clients(const std::vector<Profile>& profiles, const fs::path& game_dir,
                           const std::vector<std::uint32_t>& pids, StopTimings timings = {});

}  // namespace tl::game
