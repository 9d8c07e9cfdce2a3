#pragma once
// The two halves of a game folder move that touch files: the listing of the old folder and its
// copy into the new one, plus the free-space rule between them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "update/progress.hpp"

namespace tl::tasks {

namespace fs = std::filesystem;

// The copy is read and written in pieces of this many bytes.
inline constexpr std::size_t kMovePiece = 1048576;
// Room the target volume must have beyond the game's size.
inline constexpr std::uint64_t kMoveMargin = 67108864;

struct TreeEntry {
  std::string relative;  // below the listed folder, "/"-separated
  bool folder = false;
  std::uint64_t size = 0;  // bytes, for a file
};

struct TreeListing {
  std::vector<TreeEntry> entries;  // every folder before what it holds
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Lists every folder and regular file below `root`, descending into subfolders. Symbolic links
// and special files (FIFOs, sockets, devices) are neither listed nor entered: the move copies
// regular files and folders only. Errors: "err.cancelled" once `cancel` is set (tested at every
// entry); "PATH: " + the system's text when a folder cannot be listed, since a folder the move
// cannot copy must not be deleted with the old folder.
Result<TreeListing> scan_tree(const fs::path& root, const std::atomic<bool>& cancel);

// "err.noRoom|" + human total + "|" + human free when `free` is known and smaller than `total`
// plus kMoveMargin (the sum saturates).
Status check_room(std::uint64_t total, std::optional<std::uint64_t> free);

// Called after every piece with the file's relative path (tests make the copy stop half-way).
using PieceHook = std::function<void(std::string_view relative)>;

// Copies the listed entries from `from` to the same places below `to` (which exists and is
// empty): folders first, with their permission bits; files in kMovePiece pieces with their
// permission bits and their access and modification times (exact to the nanosecond, so the hash
// cache still trusts them). Before each piece `cancel` is tested ("err.cancelled"); after it the
// piece's length goes to `progress`'s bytes; a finished file counts one file and its relative
// path is the progress file while it is copied. A file that cannot be read or written ends the
// copy with "PATH: " + the system's text (PATH: the side that failed). Nothing is removed on
// failure: that is the caller's.
Status copy_tree(const TreeListing& listing, const fs::path& from, const fs::path& to,
                 update::ProgressReporter& progress, const std::atomic<bool>& cancel,
                 const PieceHook& after_piece = {});

}  // namespace tl::tasks
