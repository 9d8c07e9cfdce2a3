/*
 * Turns the configuration into a shortcut name that is valid as a file name, then writes or
 * refreshes the shortcuts in the desktop and start menu folders. Writing and refreshing are tied
 * together by the file name alone: a refresh skips a shortcut whose name differs from the one
 * given. Both install the icon before they touch a shortcut.
 */
#include "tasks/shortcuts.hpp"

#include <thread>

#include "base/files.hpp"
#include "base/install_log.hpp"
#include "base/strings.hpp"
#include "base/version.hpp"
#include "platform/known_folders.hpp"
#include "platform/shortcuts.hpp"

namespace tl::resources {
extern const char kIconSvg[];
extern const unsigned long kIconSvgSize;
}  // namespace tl::resources

namespace tl::tasks {

std::string_view app_icon_svg() {
  // The length is passed along, so the icon data needs no terminating zero.
  return {resources::kIconSvg, resources::kIconSvgSize};
}

std::string shortcut_display_name(const Config& config) {
  // Each fallback is taken when the one before is empty; a name made only of replaced characters
  // counts as empty too, so a shortcut never ends up nameless.
  for (std::string_view candidate :
       {std::string_view(config.game.shortcut_name), std::string_view(config.branding.name)}) {
    std::string name = trim_copy(candidate);
    for (char& c : name) {
      if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
    }
    name = trim_copy(name);
    if (!name.empty()) return name;
  }
  return "Launcher";
}

std::string shortcut_file_name(const Config& config) {
  return shortcut_display_name(config) + platform::shortcut_extension();
}

ShortcutPlaces shortcut_places() {
  return ShortcutPlaces{platform::desktop_dir(), platform::start_menu_dir()};
}

int write_shortcuts(const Config& config, const fs::path& target, bool add_start_menu) {
  std::string file_name = shortcut_file_name(config);
  ShortcutPlaces places = shortcut_places();
  std::vector<fs::path> files;
  if (places.desktop) files.push_back(*places.desktop / file_name);
  if (places.start_menu) {
    fs::path entry = *places.start_menu / file_name;
    std::error_code ec;
    // symlink_status does not follow links, so an entry that is a link to a missing file still
    // counts as present and is written again.
    if (add_start_menu || fs::exists(fs::symlink_status(entry, ec))) files.push_back(entry);
  }

  (void)platform::install_app_icon(kAppId, app_icon_svg());
  platform::Shortcut shortcut{shortcut_display_name(config), target, target.parent_path(), kAppId};
  int written = 0;
  for (const auto& file : files) {
    auto ec = platform::write_shortcut(file, shortcut);
    // A write that reports no error counts only when the file is really there, so the logged
    // number can be relied on.
    if (!ec && is_file(file)) ++written;
  }
  log_install("ярлыки: " + std::to_string(written) + " из " + std::to_string(files.size()) +
              ", ведут на " + path_text(target));
  return written;
}

void refresh_shortcut_icons(const std::string& file_name, const fs::path& exe) {
  (void)platform::install_app_icon(kAppId, app_icon_svg());
  ShortcutPlaces places = shortcut_places();
  for (const auto& dir : {places.desktop, places.start_menu}) {
    if (!dir || !is_file(*dir / file_name)) continue;
    (void)platform::refresh_shortcut_icon(*dir / file_name, exe, kAppId);
  }
  // Sent even when neither shortcut was found, as the icon itself may have been replaced above.
  platform::notify_shortcuts_changed();
}

void start_icon_refresh(std::string file_name, fs::path exe) {
  // Runs to its end on its own; it touches nothing but its own copies and the shortcut files.
  std::thread([file_name = std::move(file_name), exe = std::move(exe)] {
    // The references bind to the strings and paths held by the lambda, which live as long as the
    // thread does.
    refresh_shortcut_icons(file_name, exe);
  }).detach();
}

}  // namespace tl::tasks
