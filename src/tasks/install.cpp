#include "tasks/install.hpp"

#include "base/files.hpp"
#include "base/glob.hpp"
#include "base/remembered_folder.hpp"
#include "base/settings_migration.hpp"
#include "base/strings.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "tasks/shortcuts.hpp"

namespace tl::tasks {

namespace {

bool protected_entry(const std::string& name, bool is_folder,
                     const std::vector<std::string>& protect) {
  for (const auto& pattern : protect) {
    if (glob_match(pattern, name)) return true;
    if (is_folder && (pattern == name + "/**" || pattern == name + "/*")) return true;
  }
  return false;
}

// The path itself or its nearest ancestor that is an existing folder; none when there is none.
std::optional<fs::path> first_existing_folder(const fs::path& path) {
  std::error_code ec;
  fs::path current = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  while (true) {
    if (is_folder(current)) return current;
    if (!current.has_relative_path()) return std::nullopt;
    current = current.parent_path();
  }
}

}  // namespace

Json probe_json(const GameDirProbe& probe) {
  Json json;
  json["hasClient"] = probe.has_client;
  json["writable"] = probe.writable;
  json["exists"] = probe.exists;
  json["empty"] = probe.empty;
  json["free"] = probe.free;
  json["path"] = probe.path;
  return json;
}

bool folder_counts_as_empty(const fs::path& dir, const std::vector<std::string>& protect,
                            std::string_view own_file_name) {
  if (!is_folder(dir)) return true;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    std::string name = it->path().filename().string();
    auto status = it->symlink_status(ec);
    if (ec) return false;
    if (fs::is_regular_file(status) && name == own_file_name) continue;
    if (protected_entry(name, fs::is_directory(status), protect)) continue;
    return false;
  }
  return !ec;
}

Result<GameDirProbe> probe_game_dir(std::string_view path, const std::vector<std::string>& protect,
                                    std::string_view own_file_name) {
  GameDirProbe probe;
  probe.path = trim_copy(path);
  if (probe.path.empty()) return key_error("err.noDir");
  fs::path dir(probe.path);
  probe.exists = is_folder(dir);
  if (auto existing = first_existing_folder(dir)) {
    probe.writable = write_probe(*existing);
    probe.free = platform::free_space(*existing).value_or(0);
  }
  probe.empty = folder_counts_as_empty(dir, protect, own_file_name);
  probe.has_client = is_client_folder(dir);
  return probe;
}

Result<GameDirChange> set_game_dir(std::string_view dir, Guarded<Config>& config,
                                   const AppPaths& current, std::string_view own_file_name) {
  std::string trimmed = trim_copy(dir);
  if (trimmed.empty()) return key_error("err.noDir");
  // A relative folder is taken from the working folder now: the game folder is always absolute.
  auto absolute = absolute_folder(platform::strip_long_prefix(trimmed));
  if (!absolute) return absolute.take_error();
  fs::path folder = *absolute;
  std::string text = path_text(folder);
  // The update prunes every file the manifest does not list: never point it at a folder full of
  // the player's other files.
  std::vector<std::string> protect = config.copy().update.protect;
  if (is_folder(folder) && !is_client_folder(folder) &&
      !folder_counts_as_empty(folder, protect, own_file_name)) {
    return key_error("err.dirNotEmpty");
  }
  if (!write_probe(folder)) return key_error("err.dirReadOnly");

  GameDirChange change;
  change.stored = text;
  // Held across the save so that two changes of the configuration never interleave.
  Status saved = config.with([&](Config& cfg) -> Status {
    Config next = cfg;
    next.game.dir = change.stored;
    Status st = save_config(current.data_dir, next);
    if (st) cfg = std::move(next);
    return st;
  });
  if (!saved) return saved.take_error();

  change.paths = current;
  change.paths.game_dir = folder;
  change.paths.detected = false;
  return change;
}

Json finish_json(const InstallFinish& finish) {
  Json json;
  json["copied"] = finish.copied;
  json["launcher"] = path_text(finish.launcher);
  json["shortcuts"] = finish.shortcuts;
  return json;
}

InstallFinish finish_install(const fs::path& exe, const AppPaths& paths, const Config& config,
                             bool start_menu, const SettleWait& settle) {
  InstallFinish finish;
  remember_game_dir(paths.game_dir);
  auto copy = place_launcher_copy(exe, paths.game_dir, CopyOccasion::kInstall, settle);
  finish.copied = copy && copy->copied;
  finish.launcher = finish.copied ? copy->target : exe;
  finish.shortcuts = write_shortcuts(config, finish.launcher, start_menu);

  // The game's launcher folder becomes the data folder, with the settings carried there, or with
  // its own when it has them; when they cannot be carried the current data folder stays.
  finish.paths = paths;
  fs::path target = paths.game_dir / "launcher";
  if (migrate_settings(paths.data_dir, target) != Migration::kFailed)
    finish.paths.data_dir = target;
  return finish;
}

int make_shortcuts(const fs::path& exe, const fs::path& game_dir, const Config& config) {
  fs::path copy = launcher_copy_path(game_dir);
  return write_shortcuts(config, is_file(copy) ? copy : exe, true);
}

}  // namespace tl::tasks
