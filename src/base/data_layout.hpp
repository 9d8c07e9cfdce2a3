#pragma once
// The files below the data folder and the upgrade of older layouts.

#include <filesystem>

namespace tl {

// Moves the files of the old flat layout (config.json, accounts.json, version.json,
// filecache.json, manifest.json, manifest.json.sig directly in the data folder) to their places
// (data/, cache/, release/) when those do not exist yet. Errors are ignored.
void migrate_old_layout(const std::filesystem::path& data_dir);

// Deletes a stray "update" folder left directly in the data folder by old versions.
void remove_stray_update_folder(const std::filesystem::path& data_dir);

}  // namespace tl
