#pragma once
// Shortcuts on the desktop and in the start menu, and the launcher's icon they show.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tl::platform {

namespace fs = std::filesystem;

// File-name extension of a shortcut (".desktop" here).
std::string shortcut_extension();

struct Shortcut {
  std::string name;       // display name
  fs::path target;        // executable to start
  fs::path workdir;       // its working folder (empty: none)
  std::string icon_name;  // the launcher's themed icon (Linux); Windows takes the target's icon
};

// Writes a shortcut file atomically (sibling temporary file, then rename), creating its folder
// when missing.
std::error_code write_shortcut(const fs::path& file, const Shortcut& shortcut);
// When the shortcut starts exactly `exe` (the same file), points its icon at `icon_name` again. A
// shortcut that starts another program is left alone (no error).
std::error_code refresh_shortcut_icon(const fs::path& file, const fs::path& exe,
                                      std::string_view icon_name);
// Installs the launcher's icon (SVG text) under `icon_name` where the desktop looks for themed
// icons, replacing an older one. A no-op where shortcuts carry the executable's own icon.
std::error_code install_app_icon(std::string_view icon_name, std::string_view svg);
// Tells the desktop that shortcuts or their icons changed. Errors are ignored.
void notify_shortcuts_changed();

}  // namespace tl::platform
