#pragma once
// The launcher places a copy of itself in the game folder (`launcher/` + its file name), so the
// installation carries its own launcher wherever the downloaded one was started from.

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/result.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

// Where the launcher lives inside `game_dir`.
fs::path launcher_copy_path(const fs::path& game_dir);

// True when `exe` runs from `game_dir` itself or from its launcher subfolder.
bool runs_from_game_folder(const fs::path& exe, const fs::path& game_dir);

enum class CopyOccasion {
  kStartup,  // an existing copy is left as it is
  kInstall,  // an existing copy is replaced
};

struct LauncherCopy {
  bool copied = false;  // false: nothing to do (already running from the game folder, or kept)
  fs::path target;
};

// Waits between the copy and its check; the real one sleeps 2 seconds, long enough for a virus
// scanner to take away a copy it dislikes.
using SettleWait = std::function<void()>;
void settle_two_seconds();

// Copies `exe` to launcher_copy_path(game_dir) (through a sibling temporary file), waits, then
// compares both files byte for byte; a copy that vanished or differs is deleted and the call
// fails with "копия TARGET пропала или не совпадает с оригиналом". Success is logged
// ("лаунчер положен в папку игры: TARGET"), and so is a failure ("копия лаунчера в папку игры не
// удалась: ERROR"). Blocks for the settle wait: call it off the shell's thread.
Result<LauncherCopy> place_launcher_copy(const fs::path& exe, const fs::path& game_dir,
                                         CopyOccasion occasion,
                                         const SettleWait& settle = settle_two_seconds);

}  // namespace tl::tasks
