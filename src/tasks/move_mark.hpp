#pragma once
// The mark of an unfinished move: a small file in the target folder naming the folder the game is
// moved from. It is written before the first file is copied and removed once the old folder is
// gone or handed to the clean-up helper. A target that a killed move left half-filled is thereby
// known for what it is, a copy of the old folder that nothing uses yet, and the same move made
// again replaces it instead of refusing a folder that is not empty.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

inline constexpr std::string_view kMoveMarkName = ".tarvel-move";

// Writes the mark into `new_dir` through a sibling file and a rename. Error: the system's text.
Status mark_move(const fs::path& new_dir, const fs::path& old_dir);

// True when `new_dir` holds the mark of a move from `old_dir` (compared as paths).
bool marked_by_move(const fs::path& new_dir, const fs::path& old_dir);

// Removes the mark; errors are ignored.
void clear_move_mark(const fs::path& new_dir);

// Removes everything inside `dir`, keeping the folder. Error: the system's text naming the entry.
Status empty_folder(const fs::path& dir);

}  // namespace tl::tasks
