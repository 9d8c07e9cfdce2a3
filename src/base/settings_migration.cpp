#include "base/settings_migration.hpp"

#include "base/files.hpp"
#include "base/install_log.hpp"
#include "base/strings.hpp"

namespace tl {

namespace fs = std::filesystem;

namespace {

// Copies the tree `from` into `to`, overwriting files; in the data tree an existing config.json
// or accounts.json is kept. Symbolic links are not followed. Returns the first error.
std::error_code copy_tree(const fs::path& from, const fs::path& to, bool keep_settings) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& src = it->path();
    fs::path dst = to / src.filename();
    auto status = it->symlink_status(ec);
    if (ec) return ec;
    if (fs::is_directory(status)) {
      if (auto sub = copy_tree(src, dst, keep_settings)) return sub;
    } else if (fs::is_regular_file(status)) {
      std::string name = src.filename().string();
      bool keep = keep_settings &&
                  (iequals_ascii(name, "config.json") || iequals_ascii(name, "accounts.json"));
      if (keep && fs::exists(dst)) continue;
      fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
      if (ec) return ec;
    }
  }
  return ec;
}

}  // namespace

void migrate_settings(const fs::path& old_dir, const fs::path& new_dir) {
  if (same_path(old_dir, new_dir)) return;
  if (fs::exists(new_dir / "data" / "config.json")) return;
  if (!is_file(old_dir / "data" / "config.json")) return;

  for (const char* tree : {"data", "cache"}) {
    if (!is_folder(old_dir / tree)) continue;
    if (auto ec = copy_tree(old_dir / tree, new_dir / tree, std::string_view(tree) == "data")) {
      log_install("настройки перенести не удалось: " + error_text(ec));
      return;
    }
  }
  log_install("настройки и аккаунты перенесены из " + path_text(old_dir) + " в " +
              path_text(new_dir));

  std::error_code ec;
  for (const char* file : {"data/config.json", "data/accounts.json", "data/version.json",
                           "data/whatsnew.json", "cache/filecache.json", "data/lastrun.txt",
                           "release/manifest.json", "release/manifest.json.sig"}) {
    fs::remove(old_dir / file, ec);
  }
  fs::remove_all(old_dir / "cache" / "update", ec);
  fs::remove_all(old_dir / "logs" / "graphics", ec);
  for (const char* folder : {"logs", "data", "cache", "release"}) {
    fs::path p = old_dir / folder;
    if (is_folder(p) && fs::is_empty(p, ec)) fs::remove(p, ec);
  }
}

}  // namespace tl
