#pragma once
// The launcher's shortcuts: one on the desktop and one among the user's applications (the
// counterpart of the Start menu). Written after an installation, when the launcher places a copy
// of itself in the game folder and on request; their icons are refreshed on the first start of
// every new launcher version. Nothing here fails: a shortcut that cannot be written is just not
// counted.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/config.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

// The display name: `game.shortcutName`, else `branding.name`, else "Launcher", each trimmed,
// with \ / : * ? " < > | replaced by blanks and the ends trimmed again (a name left empty by
// that falls back to the next one).
std::string shortcut_display_name(const Config& config);
// The file name: the display name and the platform's shortcut extension.
std::string shortcut_file_name(const Config& config);

// Where shortcuts go; a place whose folder is unknown is none (and skipped).
struct ShortcutPlaces {
  std::optional<fs::path> desktop;
  std::optional<fs::path> start_menu;
};
ShortcutPlaces shortcut_places();

// Writes the desktop shortcut, and the applications-folder one when `add_start_menu` is set or a
// file of that name exists there already, all starting `target` in its own folder. Logs
// "ярлыки: N из M, ведут на TARGET" and returns N, the number of files that exist afterwards.
int write_shortcuts(const Config& config, const fs::path& target, bool add_start_menu);

// The icon refresh: installs this version's icon and, in each existing shortcut named
// `file_name` that starts exactly `exe`, points Icon at it; shortcuts of other programs keep
// theirs. Then tells the desktop. Every error is ignored.
void refresh_shortcut_icons(const std::string& file_name, const fs::path& exe);
// The same on a background thread of its own; returns at once and never waits for it.
void start_icon_refresh(std::string file_name, fs::path exe);

// The launcher's icon (SVG text), built into the program.
std::string_view app_icon_svg();

}  // namespace tl::tasks
