// Linux: shortcuts are desktop entry files; the launcher's icon is an SVG in the user's hicolor
// icon theme, named after the application id.

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "platform/shortcuts.hpp"

namespace tl::platform {

namespace {

std::error_code read_all(const fs::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {errno != 0 ? errno : ENOENT, std::generic_category()};
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return std::make_error_code(std::errc::io_error);
  return {};
}

// Writes `bytes` to a sibling temporary file with `mode` and renames it over `file`.
std::error_code replace_file(const fs::path& file, std::string_view bytes, unsigned mode) {
  fs::path tmp = file;
  tmp += ".tmp";
  if (auto ec = write_file_synced(tmp, bytes)) return ec;
  std::error_code ec = set_mode(tmp, mode);
  if (!ec) fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
  return ec;
}

void touch_folder(const std::optional<fs::path>& dir) {
  if (!dir) return;
  // UTIME_NOW for both times; a missing folder is simply skipped.
  timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  (void)::utimensat(AT_FDCWD, dir->c_str(), now, 0);
}

// The entry's program is `exe`: the same path, or another absolute path of the same file (the
// running executable's path is the resolved one; an entry may name it through a link).
bool same_program(const std::string& program, const fs::path& exe) {
  if (program == exe.string()) return true;
  if (program.empty() || program.front() != '/') return false;
  std::error_code ec;
  return fs::equivalent(program, exe, ec) && !ec;
}

std::optional<fs::path> icon_theme_dir() {
  auto data = roaming_data_dir();
  if (!data) return std::nullopt;
  return *data / "icons" / "hicolor";
}

}  // namespace

std::string shortcut_extension() {
  return ".desktop";
}

std::error_code write_shortcut(const fs::path& file, const Shortcut& shortcut) {
  desktop::Entry entry{
      shortcut.name, {shortcut.target.string()}, shortcut.workdir.string(), shortcut.icon_name};
  for (std::string_view text : {std::string_view(entry.name), std::string_view(entry.exec[0]),
                                std::string_view(entry.path), std::string_view(entry.icon)}) {
    if (!desktop::writable_text(text))
      return std::make_error_code(std::errc::illegal_byte_sequence);
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec;
  // Executable: desktops treat an executable entry on the desktop as a trusted launcher.
  return replace_file(file, desktop::entry_text(entry), 0755);
}

std::error_code refresh_shortcut_icon(const fs::path& file, const fs::path& exe,
                                      std::string_view icon_name) {
  std::string text;
  if (auto ec = read_all(file, text)) return ec;
  auto exec = desktop::entry_value(text, "Exec");
  if (!exec) return {};
  auto argv = desktop::split_exec(desktop::unescape_value(*exec));
  if (!argv || argv->empty() || !same_program((*argv)[0], exe)) return {};
  std::string icon = desktop::escape_value(icon_name);
  if (desktop::entry_value(text, "Icon") == icon) return {};
  struct stat st {};
  unsigned mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  return replace_file(file, desktop::with_entry_value(text, "Icon", icon), mode);
}

std::error_code install_app_icon(std::string_view icon_name, std::string_view svg) {
  auto theme = icon_theme_dir();
  if (!theme) return std::make_error_code(std::errc::no_such_file_or_directory);
  fs::path file = *theme / "scalable" / "apps" / (std::string(icon_name) + ".svg");
  std::string current;
  if (!read_all(file, current) && current == svg) return {};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec;
  return replace_file(file, svg, 0644);
}

void notify_shortcuts_changed() {
  // Desktops watch these folders; a new modification time makes them read entries and icons
  // again.
  touch_folder(start_menu_dir());
  touch_folder(desktop_dir());
  touch_folder(icon_theme_dir());
}

}  // namespace tl::platform
