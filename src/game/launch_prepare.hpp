#pragma once
// The preparation of a launch batch, before any account is handled: profile, executable, letter
// case, working folder, renderer files, integrity and the client limit.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/result.hpp"
#include "game/launch_request.hpp"
#include "platform/client_start.hpp"
#include "update/manifest.hpp"

namespace tl::game {

namespace fs = std::filesystem;

// The settings a launch reads, copied out of the configuration under its lock.
struct LaunchSettings {
  std::vector<Profile> profiles;
  std::string ui_client = "x64";
  std::string renderer = "vulkan";
  std::string login_args = "user:{user} pwd:{password} role:{nick}";
  std::string extra_args;
  std::uint64_t multi_delay_ms = 4000;
  std::uint32_t max_clients = 6;
};
LaunchSettings launch_settings(const Config& config);

struct PreparedLaunch {
  Profile profile;
  fs::path exe;                   // the executable to start (full path)
  std::string exe_rel;            // its game-relative path
  fs::path working_dir;           // the executable's folder
  bool dxvk = false;              // DXVK's d3d9.dll is in place for this batch
  platform::HeldExecutable held;  // the checked executable, open until the batch has started
  std::vector<std::string> ids;   // account ids to run; one empty id for a client without one
};

// Blocking (hashes the client's files). Errors in the order they are met: "err.noProfile",
// "err.badExePath|", "err.exeMissing|", the renderer's "err.dxvkInUse", the integrity check's
// "err.clientModified|" and "err.foreignDll|", "err.tooManyClients|" + the limit (`max_clients`,
// 0 read as 1). The letter-case repair and the renderer files stay changed after a later error.
Result<PreparedLaunch> prepare_launch(const LaunchRequest& request, const LaunchSettings& settings,
                                      const fs::path& game_dir, const update::Manifest& manifest);

}  // namespace tl::game
