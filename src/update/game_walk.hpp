#pragma once
// The walk of a game folder used to find files the release does not know (pruning).

#include <filesystem>
#include <functional>
#include <string_view>

namespace tl::update {

// Calls `on_file` with the game-relative path ("a/b/c") of every regular file below `root`,
// depth first, in the order the file system lists each folder. Symbolic links are never followed
// nor reported; a folder for which `skip_folder(relative path)` is true is not entered; a folder
// that cannot be read is skipped silently.
void walk_game_files(const std::filesystem::path& root,
                     const std::function<bool(std::string_view)>& skip_folder,
                     const std::function<void(std::string_view)>& on_file);

}  // namespace tl::update
