/*
 * Picks the profile to start and turns its configured path into a file below the game folder.
 * Lookup accepts a name that differs only in letter case but returns the configured spelling, so
 * the path may not open on a case-sensitive file system until the repair step has renamed the
 * entry. The caller therefore resolves first, repairs next and only then opens the file.
 */
#include "game/launch_exe.hpp"

#include <optional>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "update/safe_path.hpp"

namespace tl::game {

namespace {

// The link itself is looked at, not its target, so a dangling link counts as existing.
bool exists_exactly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The first entry of `path`'s folder whose name equals its file name in ASCII letter case.
std::optional<fs::path> entry_ignoring_case(const fs::path& path) {
  std::string name = path.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (iequals_ascii(it->path().filename().string(), name)) return it->path();
  }
  return std::nullopt;
}

bool present(const fs::path& path) {
  return exists_exactly(path) || entry_ignoring_case(path).has_value();
}

}  // namespace

const Profile* choose_profile(const std::vector<Profile>& profiles, std::string_view requested,
                              std::string_view ui_client) {
  std::string_view id = requested.empty() ? ui_client : requested;
  for (const Profile& p : profiles) {
    if (p.enabled && p.id == id) return &p;
  }
  for (const Profile& p : profiles) {
    if (p.enabled) return &p;
  }
  return nullptr;
}

Result<fs::path> resolve_client_exe(const fs::path& game_dir, std::string_view exe) {
  update::SafeJoin join(game_dir);
  std::optional<fs::path> path = join.join(exe);
  // The join gives no path for an unacceptable `exe`, so that test must come before the extension
  // is read.
  if (!path || !iequals_ascii(path->extension().string(), ".exe")) {
    return key_error("err.badExePath", exe);
  }
  if (present(*path)) return *path;
  fs::path name = path->filename();
  // Only the file name is carried over: "bin/client.exe" is looked for as "tidal/client.exe" and
  // then as "client.exe".
  for (const fs::path& fallback : {game_dir / "tidal" / name, game_dir / name}) {
    if (present(fallback)) return fallback;
  }
  return key_error("err.exeMissing", path_text(*path));
}

void repair_letter_case(const fs::path& exe) {
  if (exists_exactly(exe)) return;
  auto entry = entry_ignoring_case(exe);
  if (!entry) return;
  auto unique = uuid_v4();
  if (!unique) return;  // failures here are ignored
  fs::path temp = exe;
  temp += ".case-" + *unique;
  std::error_code ec;
  fs::rename(*entry, temp, ec);
  if (ec) return;
  fs::rename(temp, exe, ec);
  // Puts the old name back, so a failed repair doesn't leave the client under the temporary name.
  if (ec) fs::rename(temp, *entry, ec);
}

}  // namespace tl::game
