#pragma once
// The walk of a game folder: every regular file below it, for the metadata of a check and for
// finding files the release does not know (pruning), in one pass.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tl::update {

// Calls `on_file` with the game-relative path ("a/b/c") of every regular file below `root`,
// depth first, in the order the file system lists each folder; the files of one folder come one
// after another. Symbolic links are never followed nor reported; a folder for which
// `skip_folder(relative path)` is true is not entered; a folder that cannot be read is skipped
// silently. `cancel` (may be null) is tested before each entry: false when the walk stopped for
// it, true when it went through.
bool walk_game_files(const std::filesystem::path& root,
                     const std::function<bool(std::string_view)>& skip_folder,
                     const std::function<void(std::string_view)>& on_file,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace tl::update
