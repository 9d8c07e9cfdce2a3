#pragma once
// The user's known folders: application data, desktop, start menu, the runtime folder for
// sockets, the temporary folder, and where a new installation is proposed. Every one derives from
// the user's environment (HOME, XDG_*), so a test isolates itself by pointing those variables at
// temporary folders.

#include <filesystem>
#include <optional>

namespace tl::platform {

namespace fs = std::filesystem;

// The user's roaming application data ($XDG_DATA_HOME, else ~/.local/share).
std::optional<fs::path> roaming_data_dir();
// The user's local application data ($XDG_STATE_HOME, else ~/.local/state).
std::optional<fs::path> local_data_dir();
// The user's desktop folder (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop).
std::optional<fs::path> desktop_dir();
// The folder of the user's start-menu entries ($XDG_DATA_HOME/applications).
std::optional<fs::path> start_menu_dir();
// The per-user runtime folder for sockets ($XDG_RUNTIME_DIR, else a 0700 folder in /tmp).
std::optional<fs::path> runtime_dir();
fs::path temp_dir();
// Where a new installation is proposed for a launcher in `exe_dir`: the root of that folder's
// volume. On Linux: the home folder when `exe_dir` lies inside it, else the mount point of the
// file system that holds `exe_dir`.
fs::path install_root_for(const fs::path& exe_dir);

}  // namespace tl::platform
