#pragma once
// The remembered game folder: one per-user value ("GameDir") that lets any copy of the launcher
// find the installed game.

#include <filesystem>
#include <optional>
#include <string>

namespace tl {

// The remembered folder; none when missing, unreadable or empty.
std::optional<std::string> read_remembered_game_dir();
// Stores `dir` when it differs from the stored value (compared as paths); logs the change.
void remember_game_dir(const std::filesystem::path& dir);
void forget_remembered_game_dir();

}  // namespace tl
