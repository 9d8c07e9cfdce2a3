#include "tasks/move.hpp"

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "base/install_log.hpp"
#include "base/remembered_folder.hpp"
#include "base/settings_migration.hpp"
#include "base/strings.hpp"
#include "game/clients.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "tasks/move_cleanup.hpp"
#include "tasks/move_mark.hpp"

namespace tl::tasks {

namespace {

// The form in which the two folders and the executable are compared: absolute, symbolic links
// resolved as far as the path exists, lexically normalised.
fs::path comparable(const fs::path& path) {
  return resolved_form(path);
}

bool has_entries(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  fs::directory_iterator it(dir, ec);
  return ec || it != fs::directory_iterator();
}

void remove_tree(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A process whose working folder lies in the old folder keeps Windows from removing that folder
// (and elsewhere would stand in a deleted folder, where no relative path resolves). The working
// folder follows the game to the same place in the new folder, or to its top when that place is
// gone.
void follow_working_folder(const fs::path& old_dir, const fs::path& new_dir) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return;
  fs::path cwd_c = comparable(cwd);
  fs::path old_c = comparable(old_dir);
  if (!same_path(cwd_c, old_c) && !is_inside(cwd_c, old_c)) return;
  fs::path target = (new_dir / cwd_c.lexically_relative(old_c)).lexically_normal();
  if (!is_folder(target)) target = new_dir;
  fs::current_path(target, ec);
  if (ec) log_install("рабочая папка осталась в " + path_text(cwd) + ": " + error_text(ec));
}

}  // namespace

Result<MoveRequest> check_move(std::string_view dir, const fs::path& game_dir,
                               const std::vector<Profile>& profiles) {
  std::string text = platform::strip_long_prefix(trim(dir));
  if (text.empty()) return key_error("err.noDir");
  // A relative folder is taken from the working folder now, once: the folder recorded, the
  // clean-up helper's paths and the restart must not depend on where the process stands later.
  auto new_dir = absolute_folder(text);
  if (!new_dir) return new_dir.take_error();
  MoveRequest request{fs::path(platform::strip_long_prefix(game_dir.string())), *new_dir};
  if (!is_client_folder(request.old_dir)) return key_error("err.noClient");
  fs::path old_c = comparable(request.old_dir);
  fs::path new_c = comparable(request.new_dir);
  if (same_path(old_c, new_c)) return key_error("err.sameDir");
  if (is_inside(new_c, old_c) || is_inside(old_c, new_c)) return key_error("err.nestedDir");
  if (auto st = game::refuse_while_clients_run(profiles, request.old_dir); !st) {
    return st.take_error();
  }
  if (has_entries(request.new_dir) && !marked_by_move(request.new_dir, request.old_dir)) {
    return key_error("err.dirNotEmpty");
  }
  if (!write_probe(request.new_dir)) return key_error("err.dirReadOnly");
  return request;
}

Json move_json(const MoveRequest& request, const MoveDone& done) {
  Json json;
  json["dir"] = path_text(request.new_dir);
  json["restart"] = done.restart;
  return json;
}

Result<MoveDone> run_move(const MoveRequest& request, const fs::path& exe, const AppPaths& paths,
                          Guarded<Config>& config, const EventSink& events,
                          const std::atomic<bool>& cancel, const PieceHook& after_piece) {
  const fs::path& old_dir = request.old_dir;
  const fs::path& new_dir = request.new_dir;
  update::ProgressReporter progress(events, {}, update::ProgressEventKind{"move:progress", false});
  progress.set_phase("scan");
  progress.start();

  auto fail = [&](Error error) -> Error {
    progress.stop();
    remove_tree(new_dir);
    log_install("перенос " + path_text(old_dir) + " в " + path_text(new_dir) +
                " не удался: " + error.wire());
    return error;
  };

  // A copy that an interrupted move of the same folders left behind is replaced.
  if (auto emptied = empty_folder(new_dir); !emptied) return fail(emptied.take_error());
  if (auto marked = mark_move(new_dir, old_dir); !marked) return fail(marked.take_error());
  auto listing = scan_tree(old_dir, cancel);
  if (!listing) return fail(listing.take_error());
  if (auto room = check_room(listing->bytes, platform::free_space(new_dir)); !room) {
    return fail(room.take_error());
  }
  progress.set_totals(listing->files, listing->bytes);
  progress.set_phase("copy");
  if (auto copied = copy_tree(*listing, old_dir, new_dir, progress, cancel, after_piece); !copied) {
    return fail(copied.take_error());
  }
  // The old folder goes away next: the copy must be on the disk first.
  if (auto ec = platform::sync_file_system(new_dir)) return fail(plain_error(error_text(ec)));
  crash_point("move-copied");
  progress.set_file("");

  // Switch-over. The settings travel to the new folder's launcher subfolder (when the data folder
  // was inside the old game folder, the copy already carried them), and the configuration naming
  // the new folder is saved there, so the moved data folder never keeps the old game folder.
  MoveDone done;
  done.paths = paths;
  done.paths.game_dir = new_dir;
  done.paths.data_dir = new_dir / "launcher";
  done.paths.detected = false;
  // Settings that cannot be carried stay in use where they are.
  if (migrate_settings(paths.data_dir, done.paths.data_dir) == Migration::kFailed) {
    done.paths.data_dir = paths.data_dir;
  }
  Status saved = config.with([&](Config& cfg) {
    cfg.game.dir = path_text(new_dir);
    return save_config(done.paths.data_dir, cfg);
  });
  if (!saved) log_install("настройки не сохранились: " + saved.error().wire());
  crash_point("move-switched");
  remember_game_dir(new_dir);
  log_install("игра перенесена из " + path_text(old_dir) + " в " + path_text(new_dir));

  crash_point("move-cleanup");
  fs::path exe_c = comparable(exe);
  fs::path old_c = comparable(old_dir);
  if (is_inside(exe_c, old_c)) {
    fs::path new_exe = new_dir / exe_c.lexically_relative(old_c);
    clear_move_mark(new_dir);
    Status started = start_cleanup(old_dir, new_exe, install_log_path());
    if (started) {
      progress.stop();
      done.restart = true;
      return done;
    }
    // Without the helper the launcher keeps running from the old folder, which therefore stays.
    log_install("не запустился помощник уборки: " + started.error().wire());
    progress.stop();
    return done;
  }

  progress.set_phase("clean");
  follow_working_folder(old_dir, new_dir);
  std::error_code ec;
  fs::remove_all(old_dir, ec);
  if (ec) log_install("прежняя папка " + path_text(old_dir) + " осталась: " + error_text(ec));
  clear_move_mark(new_dir);
  progress.stop();
  return done;
}

}  // namespace tl::tasks
