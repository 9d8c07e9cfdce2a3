#pragma once
// Carries the launcher's settings, accounts and caches from one data folder to another when the
// data folder changes (a newly found game, an installation, a folder move).

#include <filesystem>

namespace tl {

// Copies `old_dir`'s data and cache trees into `new_dir` and removes the moved files from
// `old_dir`. Does nothing when both are the same folder, when the new folder already has a
// data/config.json, or when the old one has none. An existing config.json or accounts.json in the
// new data tree is kept. Errors are logged, never reported.
void migrate_settings(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir);

}  // namespace tl
