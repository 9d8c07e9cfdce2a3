/*
 * Brings a data folder from the old flat layout to the present subfolders, one file at a time, and
 * clears a leftover folder.
 */
#include "base/data_layout.hpp"

#include <utility>

namespace tl {

namespace fs = std::filesystem;

void migrate_old_layout(const fs::path& data_dir) {
  static const std::pair<const char*, const char*> kMoves[] = {
      {"config.json", "data"},     {"accounts.json", "data"},    {"version.json", "data"},
      {"filecache.json", "cache"}, {"manifest.json", "release"}, {"manifest.json.sig", "release"},
  };
  for (const auto& [name, folder] : kMoves) {
    std::error_code ec;
    fs::path from = data_dir / name;
    fs::path to = data_dir / folder / name;
    if (!fs::is_regular_file(fs::symlink_status(from, ec))) continue;
    // A file already in the new place wins, and the old one stays where it is.
    if (fs::exists(fs::symlink_status(to, ec))) continue;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    // A rename cannot cross file systems; then the file is copied, and the original goes only
    // after a complete copy.
    if (ec) {
      std::error_code copy_ec;
      if (fs::copy_file(from, to, copy_ec) && !copy_ec) fs::remove(from, copy_ec);
    }
  }
}

void remove_stray_update_folder(const fs::path& data_dir) {
  std::error_code ec;
  fs::path stray = data_dir / "update";
  // A symbolic link named "update" is left alone.
  if (fs::is_directory(fs::symlink_status(stray, ec))) fs::remove_all(stray, ec);
}

}  // namespace tl
