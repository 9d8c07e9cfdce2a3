#pragma once
// Writes of an update run inside a game folder held open by handle: every file written, renamed
// or deleted stays inside the game folder, even when a folder in it is swapped for a symbolic
// link while the run works.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"
#include "platform/os_handle.hpp"
#include "platform/result.hpp"

namespace tl::platform {

namespace fs = std::filesystem;

// How GameFolder::open_file opens a file. None follows a symbolic link in the last component,
// and each refuses anything but a regular file.
enum class FileOpen {
  kRead,    // reading; must exist
  kUpdate,  // reading and writing; must exist; neither created nor truncated
  kCreate,  // writing; created (mode 0644 before the umask) or truncated
};

// An open regular file of a game folder. Move-only; one thread at a time.
class GameFile {
 public:
  GameFile() = default;

  bool is_open() const { return handle_.valid(); }
  // Reads up to `size` bytes at the file position; 0 at the end of the file.
  SystemResult<std::size_t> read(void* buffer, std::size_t size);
  // Reads up to `size` bytes at `offset`; 0 at the end of the file. The file position is not used.
  SystemResult<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size);
  // Scans from `offset` to the end of the file, or `limit` bytes when the file is longer (see
  // ScanCursor in files.hpp); reads go into `buffer`, which must outlive the cursor. The file
  // position is not used.
  ScanCursor scan_cursor_at(std::uint64_t offset, std::uint64_t limit, std::size_t piece,
                            std::vector<char>& buffer);
  // Writes all of `size` bytes at the file position (a full disk gives no_space_on_device).
  std::error_code write(const void* data, std::size_t size);
  // Writes all of `size` bytes at `offset`; the file position is not used.
  std::error_code write_at(std::uint64_t offset, const void* data, std::size_t size);
  // The file's current length.
  std::optional<std::uint64_t> size() const;
  // Closes the file, reporting a failure of the last writes (the handle is closed either way).
  std::error_code close();

 private:
  friend class GameFolder;
  OsHandle handle_;
};

// A game folder held open by handle. Every path given to it is game-relative in canonical form
// ("a/b/c": no empty, "." or ".." segment). Each folder on the way is opened from the game
// folder's handle one name at a time; a symbolic link on the way is followed only while it stays
// inside the game folder (a link leading out, or a ".." above the game folder, gives
// cross_device_link), so a folder swapped for a link to elsewhere between a check and a write
// never receives the write. The last component is never followed: it is opened with O_NOFOLLOW,
// renamed or unlinked as itself. Thread-safe: the handle is only read after open.
class GameFolder {
 public:
  GameFolder() = default;

  // Opens `root` (following links: the player chose that folder, wherever it lies).
  static SystemResult<GameFolder> open(const fs::path& root);
  bool is_open() const { return handle_.valid(); }
  const fs::path& root() const { return root_; }

  // Creates the folder `relative` and its missing parents below the game folder.
  std::error_code make_folders(std::string_view relative) const;
  // lstat of `relative`: kMissing also when a folder on the way is missing or leads outside.
  NodeStatus status(std::string_view relative) const;
  SystemResult<GameFile> open_file(std::string_view relative, FileOpen mode) const;
  // Renames `from` over `to` (both below the game folder; whatever is at `to` is replaced as
  // rename(2) does: a file or a link, never a folder that holds anything).
  std::error_code rename(std::string_view from, std::string_view to) const;
  // Deletes the file or symbolic link `relative` (not a folder).
  std::error_code remove_file(std::string_view relative) const;
  // Deletes whatever is at `relative`: a file, a link (not what it points to), or a folder with
  // everything below it (links inside are deleted, never followed). Missing is no error.
  std::error_code remove_all(std::string_view relative) const;

 private:
  class Fd;
  struct Parent;
  std::error_code resolve_parent(std::string_view relative, bool create, Parent& out) const;
  std::error_code walk(std::string_view folder, bool create, Fd& out) const;

  OsHandle handle_;
  fs::path root_;
  std::string real_root_;  // the root with its links resolved, for absolute link targets
};

}  // namespace tl::platform
