#pragma once
// The installation commands behind the page's installation dialog: probing a folder, choosing
// it as the game folder, and finishing an installation (remembered folder, launcher copy,
// shortcuts, data folder inside the game).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.hpp"
#include "base/folders.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "tasks/launcher_copy.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

struct GameDirProbe {
  bool has_client = false;  // the client-folder test
  bool writable = false;    // the write probe on the first existing ancestor folder
  bool exists = false;      // the path is an existing folder
  bool empty = false;       // see folder_counts_as_empty
  std::uint64_t free = 0;   // bytes available on the first existing ancestor's volume
  std::string path;         // the trimmed path
};

// `hasClient`, `writable`, `exists`, `empty`, `free`, `path`.
Json probe_json(const GameDirProbe& probe);

// True when `dir` is not an existing folder, or when every entry in it is either a regular file
// named `own_file_name` (the running launcher's file name) or protected by `protect`: its name
// matches a pattern, or, for a folder, a pattern is exactly its name followed by "/**" or "/*".
// A folder that cannot be listed is not empty.
bool folder_counts_as_empty(const fs::path& dir, const std::vector<std::string>& protect,
                            std::string_view own_file_name);

// Fails with "err.noDir" when `path` is blank after trimming.
Result<GameDirProbe> probe_game_dir(std::string_view path, const std::vector<std::string>& protect,
                                    std::string_view own_file_name);

struct GameDirChange {
  std::string stored;  // the folder as stored in `game.dir`
  AppPaths paths;      // the new folders record (exe and data folders kept, `detected` false)
};

// Makes `dir` (trimmed; a relative one taken from the working folder) the game folder: creates it,
// stores it in `game.dir` and saves the configuration under the configuration's lock. Errors:
// "err.noDir" for a blank text; "err.dirNotEmpty" for an existing folder that holds something other
// than a game client or entries that count as empty (the update's pruning would delete those
// files); "err.dirReadOnly" when the folder cannot be created or written; the save's plain error
// text, in which case nothing changed.
Result<GameDirChange> set_game_dir(std::string_view dir, Guarded<Config>& config,
                                   const AppPaths& current, std::string_view own_file_name);

struct InstallFinish {
  bool copied = false;  // the launcher was copied into the game folder
  fs::path launcher;    // what the shortcuts start
  int shortcuts = 0;    // shortcut files written
  AppPaths paths;       // the new folders record: the data folder is the game's launcher folder
};

// `copied`, `launcher`, `shortcuts`.
Json finish_json(const InstallFinish& finish);

// Remembers the game folder, copies the launcher into it (a failure is only logged: the
// shortcuts then start `exe`), writes the shortcuts (the applications entry when `start_menu`),
// carries the settings over to the game's launcher folder and makes it the data folder (when the
// settings cannot be carried, the data folder stays; when that folder has settings of its own,
// they are kept and are the ones to go on with: the caller loads them). Never fails. Blocks for
// the copy's settle wait.
InstallFinish finish_install(const fs::path& exe, const AppPaths& paths, const Config& config,
                             bool start_menu, const SettleWait& settle = settle_two_seconds);

// Writes both shortcuts for the launcher copy in the game folder when it exists, else for
// `exe`; returns how many were written.
int make_shortcuts(const fs::path& exe, const fs::path& game_dir, const Config& config);

}  // namespace tl::tasks
