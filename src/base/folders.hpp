#pragma once
// The launcher's three working folders and how they are found at start-up.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tl {

namespace fs = std::filesystem;

// One immutable record, shared by reference and replaced as a whole when the game folder changes.
struct AppPaths {
  fs::path exe_dir;       // folder of the running executable
  fs::path game_dir;      // the game installation (may not exist yet)
  fs::path data_dir;      // the launcher's writable data folder
  bool detected = false;  // true when no game folder was configured (found by the search)
};

using PathsRef = std::shared_ptr<const AppPaths>;

// `gameDir`, `dataDir`, `exeDir`, `detected`.
Json paths_json(const AppPaths& paths);

// What folder resolution looks at; tests inject their own.
struct FolderEnv {
  std::optional<fs::path> exe;  // the running executable; none: resolution fails
  std::optional<fs::path> cwd;  // the working folder, when it can be read
  std::function<bool(const fs::path&)> is_client_folder;
  std::function<bool(const fs::path&)> writable;  // the write probe
  std::optional<fs::path> roaming;                // the user's roaming application data
};

// The real environment of this process.
FolderEnv system_folder_env();

// Finds the exe, game and data folders. `configured` is used trimmed, and counts only when it is
// then an absolute path (blank or relative: as if none was given). Errors: "current_exe",
// "no parent dir".
Result<AppPaths> resolve_folders(const std::optional<std::string>& configured,
                                 const FolderEnv& env);

// The client-folder test: a subfolder "tidal", a regular file "tidal/tidalclient.exe" or a
// regular file "tidalclient.exe".
bool is_client_folder(const fs::path& dir);

// A development copy runs from target/<preset>/: the parent of its folder is named "target"
// (ASCII case ignored). At start-up it neither follows the remembered game folder nor copies
// itself into the game; its commands still record the folder they find, install or move to.
bool is_dev_copy(const fs::path& exe);

}  // namespace tl
