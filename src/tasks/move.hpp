#pragma once
// The game folder move: copies the whole game folder (with the launcher's data folder when it
// lies inside) to another folder or disk, switches the configuration, the remembered folder and
// the data folder over, and removes the old folder, by itself or, when the launcher runs from
// inside it, through the clean-up helper and a restart from the new place.

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.hpp"
#include "base/event_sink.hpp"
#include "base/folders.hpp"
#include "base/guarded.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "tasks/move_tree.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

struct MoveRequest {
  fs::path old_dir;  // the game folder of the folders record
  fs::path new_dir;  // the target as the player gave it, trimmed, made absolute
};

// The checks before anything changes, in this order (the caller has taken the exclusive task
// guard first): "err.noDir" (blank `dir`), "err.noClient" (the game folder fails the client-folder
// test), "err.sameDir", "err.nestedDir" (either folder inside the other; both compared with their
// symbolic links resolved as far as they exist, then lexically normalised), "err.gameRunning" (a
// client runs from the game folder), "err.dirNotEmpty" (the target exists and holds anything but
// the copy an interrupted move from the same folder left there, see move_mark.hpp),
// "err.dirReadOnly" (the write probe, which creates the target with its parents, fails).
Result<MoveRequest> check_move(std::string_view dir, const fs::path& game_dir,
                               const std::vector<Profile>& profiles);

struct MoveDone {
  AppPaths paths;        // the new folders record: new game folder, its launcher subfolder as the
                         // data folder (the old one when the settings could not be carried
                         // there), `detected` false
  bool restart = false;  // the clean-up helper runs: the launcher must end now
};

// `dir` (the new folder's text) and `restart`.
Json move_json(const MoveRequest& request, const MoveDone& done);

// Runs a checked move; blocks for the whole copy. Sends "move:progress" (phase "scan", "copy",
// then "clean" when the launcher removes the old folder itself) every 200 ms and on each phase
// change. Errors: "err.cancelled" (`cancel` set while scanning or copying), "err.noRoom|SIZE|FREE",
// the plain text of a folder that cannot be listed or a file that cannot be copied; after any of
// them the partial copy is removed, the failure is logged and the old folder and every setting
// are as they were. Once the copy is complete the move counts as done: a failure to save the
// configuration, to start the helper or to remove the old folder is only logged. `paths` is the
// folders record at the start, `exe` the running executable; `config` is updated under its lock.
Result<MoveDone> run_move(const MoveRequest& request, const fs::path& exe, const AppPaths& paths,
                          Guarded<Config>& config, const EventSink& events,
                          const std::atomic<bool>& cancel, const PieceHook& after_piece = {});

}  // namespace tl::tasks
