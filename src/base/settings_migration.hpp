#pragma once
// Carries the launcher's settings, accounts and caches from one data folder to another when the
// data folder changes (a newly found game, an installation, a folder move).

#include <filesystem>

namespace tl {

// What a migration did.
enum class Migration {
  kNotNeeded,      // the same folder, or the old one holds no data/config.json: nothing to carry
  kTargetHasData,  // the new folder holds a data/config.json of its own: nothing was copied
  kDone,           // everything was carried over and the carried files removed from the old folder
  kFailed,         // nothing changed in either folder; the old one is still the one to use
};

// Copies `old_dir`'s data and cache trees into `new_dir` and removes the moved files from
// `old_dir`. Does nothing when both are the same folder, when the new folder already has a
// data/config.json, or when the old one has none. An existing config.json or accounts.json in the
// new data tree is kept; the old accounts.json is then removed only when it holds the same bytes
// (the player's accounts always keep a copy).
//
// All or nothing: every file is first copied beside its place and flushed to the disk, then
// renamed into place, data/config.json last, since its presence is what marks the new folder as
// carried over. A failure at any step (logged, never reported otherwise) removes every file this
// call put into the new folder and leaves the old one untouched; a process that dies midway leaves
// no data/config.json in the new folder, so the next start carries everything over again.
Migration migrate_settings(const std::filesystem::path& old_dir,
                           const std::filesystem::path& new_dir);

}  // namespace tl
