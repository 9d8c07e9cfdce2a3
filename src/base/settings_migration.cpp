#include "base/settings_migration.hpp"

#include <algorithm>
#include <vector>

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "base/install_log.hpp"
#include "base/strings.hpp"
#include "platform/files.hpp"

namespace tl {

namespace fs = std::filesystem;

namespace {

// One file on its way: copied to `staged` beside `target`, then renamed over it.
struct StagedFile {
  fs::path staged;
  fs::path target;
  bool target_existed = false;
};

bool is_settings_file(const fs::path& path) {
  std::string name = path.filename().string();
  return iequals_ascii(name, "config.json") || iequals_ascii(name, "accounts.json");
}

std::error_code copy_bytes(const fs::path& from, const fs::path& to, unsigned mode) {
  auto in = platform::InputFile::open_nofollow(from);
  if (!in) return in.error();
  auto out = platform::OutputFile::create_new(to, mode);
  if (!out) return out.error();
  std::vector<char> buffer(1 << 16);
  while (true) {
    auto read = in->read(buffer.data(), buffer.size());
    if (!read) return read.error();
    if (*read == 0) break;
    if (auto written = out->write_all(buffer.data(), *read)) return written;
  }
  return out->close();
}

class Carrier {
 public:
  ~Carrier() { discard_staged(); }

  // Copies the tree `from` into places below `to`, each file beside its place. In the data tree
  // an existing config.json or accounts.json is kept. Symbolic links are not followed.
  std::error_code stage_tree(const fs::path& from, const fs::path& to, bool data_tree) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& src = it->path();
      fs::path dst = to / src.filename();
      auto status = it->symlink_status(ec);
      if (ec) return ec;
      if (fs::is_directory(status)) {
        if (auto sub = stage_tree(src, dst, data_tree)) return sub;
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      bool exists = fs::exists(fs::symlink_status(dst, ec));
      if (data_tree && exists && is_settings_file(src)) continue;
      // Accounts are this user's alone, whatever mode an older launcher gave them.
      unsigned mode = data_tree && is_settings_file(src)
                          ? 0600
                          : static_cast<unsigned>(status.permissions() & fs::perms::all);
      StagedFile file{dst, dst, exists};
      file.staged += ".migrating";
      fs::remove(file.staged, ec);
      if (auto copied = copy_bytes(src, file.staged, mode)) {
        fs::remove(file.staged, ec);
        return copied;
      }
      staged_.push_back(std::move(file));
    }
    return ec;
  }

  // Flushes the copies and renames them into place, `last` (when staged) after every other one.
  // On failure what was already placed is taken back where nothing stood before.
  std::error_code commit(const fs::path& new_dir, const fs::path& last) {
    std::stable_partition(staged_.begin(), staged_.end(),
                          [&](const StagedFile& f) { return f.target != last; });
    if (auto ec = platform::sync_file_system(new_dir)) return ec;
    crash_point("migration-staged");
    for (std::size_t i = 0; i < staged_.size(); ++i) {
      std::error_code ec;
      fs::rename(staged_[i].staged, staged_[i].target, ec);
      crash_point("migration-rename");
      if (!ec) continue;
      for (std::size_t j = 0; j < i; ++j) {
        std::error_code ignored;
        if (!staged_[j].target_existed) fs::remove(staged_[j].target, ignored);
      }
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
      return ec;
    }
    staged_.clear();
    return platform::sync_file_system(new_dir);
  }

 private:
  void discard_staged() {
    for (const StagedFile& f : staged_) {
      std::error_code ignored;
      fs::remove(f.staged, ignored);
    }
    staged_.clear();
  }

  std::vector<StagedFile> staged_;
};

// True when both files can be read and hold the same bytes.
bool same_content(const fs::path& a, const fs::path& b) {
  auto left = read_file(a);
  auto right = read_file(b);
  return left && right && *left == *right;
}

}  // namespace

Migration migrate_settings(const fs::path& old_dir, const fs::path& new_dir) {
  if (same_path(old_dir, new_dir)) return Migration::kNotNeeded;
  std::error_code ec;
  if (fs::exists(new_dir / "data" / "config.json", ec)) return Migration::kTargetHasData;
  if (!is_file(old_dir / "data" / "config.json")) return Migration::kNotNeeded;

  Carrier carrier;
  std::error_code failed;
  for (const char* tree : {"data", "cache"}) {
    if (!is_folder(old_dir / tree)) continue;
    failed = carrier.stage_tree(old_dir / tree, new_dir / tree, std::string_view(tree) == "data");
    if (failed) break;
  }
  if (!failed) failed = carrier.commit(new_dir, new_dir / "data" / "config.json");
  if (failed) {
    log_install("настройки перенести не удалось: " + error_text(failed));
    return Migration::kFailed;
  }
  log_install("настройки и аккаунты перенесены из " + path_text(old_dir) + " в " +
              path_text(new_dir));
  crash_point("migration-carried");

  // The new folder kept accounts of its own: the old ones stay where they are unless the new
  // folder holds the very same file.
  bool keep_old_accounts =
      !same_content(old_dir / "data" / "accounts.json", new_dir / "data" / "accounts.json") &&
      is_file(old_dir / "data" / "accounts.json");
  for (const char* file : {"data/config.json", "data/accounts.json", "data/version.json",
                           "data/whatsnew.json", "cache/filecache.json", "data/lastrun.txt",
                           "release/manifest.json", "release/manifest.json.sig"}) {
    if (keep_old_accounts && std::string_view(file) == "data/accounts.json") continue;
    fs::remove(old_dir / file, ec);
  }
  if (keep_old_accounts) {
    log_install("прежний список аккаунтов оставлен в " + path_text(old_dir / "data"));
  }
  fs::remove_all(old_dir / "cache" / "update", ec);
  fs::remove_all(old_dir / "logs" / "graphics", ec);
  for (const char* folder : {"logs", "data", "cache", "release"}) {
    fs::path p = old_dir / folder;
    if (is_folder(p) && fs::is_empty(p, ec)) fs::remove(p, ec);
  }
  return Migration::kDone;
}

}  // namespace tl
