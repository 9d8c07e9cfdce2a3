#include "app/startup.hpp"

#include "base/data_layout.hpp"
#include "base/files.hpp"
#include "base/install_log.hpp"
#include "base/remembered_folder.hpp"
#include "base/settings_migration.hpp"
#include "base/strings.hpp"
#include "base/version.hpp"
#include "net/account_store.hpp"
#include "tasks/launcher_copy.hpp"
#include "tasks/shortcuts.hpp"

namespace tl::app {

namespace fs = std::filesystem;

namespace {

// Resolves the folders again for `game_dir`. When the data folder changes, the settings of the
// old one are carried over, and the configuration to go on with is the one in the new folder:
// the game's own when it had one (what was loaded from the old folder is never written over it).
// A failed resolution or migration keeps `paths` and `config` as they were. True when `config`
// was loaded from the new data folder.
bool switch_game_folder(AppPaths& paths, Config& config, const std::string& game_dir,
                        const FolderEnv& env) {
  auto again = resolve_folders(game_dir, env);
  if (!again) return false;
  bool reloaded = false;
  if (!same_path(again->data_dir, paths.data_dir)) {
    if (migrate_settings(paths.data_dir, again->data_dir) == Migration::kFailed) return false;
    config = load_config(again->data_dir);
    reloaded = true;
  }
  paths = std::move(*again);
  return reloaded;
}

// Once per launcher version: record the version in data/lastrun.txt. Returns true when this is
// the first start of this version.
bool first_start_of_version(const fs::path& data_dir) {
  fs::path file = data_dir / "data" / "lastrun.txt";
  auto text = read_file(file);
  if (text && trim(*text) == kLauncherVersion) return false;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  (void)write_file_atomic(file, kLauncherVersion);
  return true;
}

}  // namespace

Result<std::unique_ptr<AppState>> start_up() {
  FolderEnv env = system_folder_env();
  auto resolved = resolve_folders(std::nullopt, env);
  if (!resolved) return plain_error("не удалось определить пути: " + resolved.error().wire());
  AppPaths paths = std::move(*resolved);

  migrate_old_layout(paths.data_dir);
  remove_stray_update_folder(paths.data_dir);

  Config config = load_config(paths.data_dir);
  if (std::string configured = trim_copy(config.game.dir); !configured.empty()) {
    // The new data folder's configuration may name no folder or another one: in memory it names
    // the folder the start-up went by (not saved, as below).
    if (switch_game_folder(paths, config, configured, env)) config.game.dir = configured;
  } else {
    config.game.dir = path_text(paths.game_dir);
  }

  fs::path exe = env.exe.value_or(fs::path());
  bool dev_copy = is_dev_copy(exe);
  if (!is_client_folder(paths.game_dir) && !dev_copy) {
    if (auto remembered = read_remembered_game_dir()) {
      if (is_client_folder(*remembered)) {
        log_install(std::string("лаунчер ") + kLauncherVersion + " запущен из " +
                    path_text(paths.exe_dir) + ", игра установлена в " + *remembered);
        switch_game_folder(paths, config, *remembered, env);
        // Saved only when it changes something: an existing configuration of the game that
        // already names this folder stays exactly as it is.
        if (std::string stored = trim_copy(config.game.dir);
            stored.empty() || !same_path(stored, *remembered)) {
          config.game.dir = *remembered;
          (void)save_config(paths.data_dir, config);
        }
      } else {
        log_install("в запомненной папке игры нет: " + *remembered + ", запись удалена");
        forget_remembered_game_dir();
      }
    }
  }

  // A game found elsewhere gets its own copy of the launcher, and the shortcuts point at it
  // (an existing applications entry is rewritten, none is added).
  if (is_client_folder(paths.game_dir) && !dev_copy) {
    auto copy = tasks::place_launcher_copy(exe, paths.game_dir, tasks::CopyOccasion::kStartup);
    if (copy && copy->copied) (void)tasks::write_shortcuts(config, copy->target, false);
  }

  net::AccountStore accounts = net::load_accounts(net::accounts_path(paths.data_dir));

  if (first_start_of_version(paths.data_dir)) {
    tasks::start_icon_refresh(tasks::shortcut_file_name(config), exe);
  }

  auto state = std::make_unique<AppState>();
  state->exe = exe;
  state->set_paths(std::move(paths));
  state->config.replace(std::move(config));
  state->accounts.replace(std::move(accounts));
  return state;
}

}  // namespace tl::app
