#pragma once
// Files and folders: limits of paths and names, free space, synced and permission-exact writes,
// no-follow metadata, folders held open for lookups, and the reading and writing halves of a file
// copy. Errors are the system's (std::error_code, whose message() is the system's text): alone,
// or in a SystemResult beside the value; a missing value is an empty optional. Objects holding an
// open file are move-only and close it on destruction.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os_handle.hpp"
#include "platform/result.hpp"

namespace tl::platform {

namespace fs = std::filesystem;

// The longest path the system's file functions take whole, and the longest name of one file or
// folder, both in the units of fs::path::native() (bytes here). A longer path can be reached
// only folder by folder.
std::size_t max_path_length();
std::size_t max_name_length();
// True when `name` (one path component) names a plain entry of its folder on this system. Linux
// takes every name; Windows refuses what it would read as something else: device names (CON,
// NUL, COM1, ... with any extension), a stream part ("a.exe:stream"), a trailing dot or blank,
// and the characters < > : " | ? * \ and control characters.
bool is_plain_name(std::string_view name);
// `path` with every link and junction on the way resolved, as the file system names it; none when
// it cannot be resolved (missing, no access).
std::optional<fs::path> resolved_path(const fs::path& path);
// Bytes available to the user on the volume of `path`; none when it cannot be read.
std::optional<std::uint64_t> free_space(const fs::path& path);
// Writes `bytes` to `path` (created or truncated) and flushes it to the disk.
std::error_code write_file_synced(const fs::path& path, std::string_view bytes);
// Creates `path` afresh with exactly the permission bits `mode` (whatever was there, a file of
// wider permissions or a link, is removed first, so nobody keeps a way into the new file), writes
// `bytes` and flushes them to the disk.
std::error_code write_new_file_synced(const fs::path& path, std::string_view bytes, unsigned mode);
// Sets the permission bits of a file or folder (0600, 0700, 0755, ...).
std::error_code set_mode(const fs::path& path, unsigned mode);

// What lstat reports: a symbolic link is described as itself, never followed. A path that
// cannot be looked at (missing, no permission on a folder above it) is kMissing.
struct NodeStatus {
  enum class Kind { kMissing, kFile, kFolder, kSymlink, kOther };
  Kind kind = Kind::kMissing;
  std::uint64_t size = 0;     // bytes, for kFile
  std::int64_t mtime_ms = 0;  // last modification in milliseconds since 1970 (negative before)
};
NodeStatus node_status(const fs::path& path);

// A folder held open so that names in it are looked up without resolving its whole path again
// (a check of 100,000 files then costs what a directory walk costs). Opening needs only search
// permission; it follows links (callers vet the folder's path first).
class FolderHandle {
 public:
  FolderHandle() = default;

  static SystemResult<FolderHandle> open(const fs::path& path);
  bool is_open() const { return handle_.valid(); }
  // node_status of the entry `name` (one path component) of this folder.
  NodeStatus status_of(const std::string& name) const;

 private:
  OsHandle handle_;
  fs::path path_;  // where lookups by name need the folder's path (Windows)
};

// A scan hands over the bytes of a file in consecutive pieces of at most the piece size asked
// for (InputFile::scan_cursor, GameFile::scan_cursor_at), for hashing without a second pass,
// piece by piece, so that a caller can work on two scans at once on one thread. A piece holds at
// least one byte; an empty one marks the end of the scan (and follows an error). A piece stays
// valid until the next call of next() or the end of the cursor; the file must outlive the cursor.
//
// Where the system allows it (Linux), long stretches of the file are mapped and the caller looks
// at the file's pages in place, saving the copy a read makes; short files and the tails of long
// ones are read into the caller's buffer (grown to the piece size). Either way the scan ends
// where a read would: at the end of the file as it is when that point is reached, so a file
// that grew meanwhile is read on and one that shrank ends sooner. One case differs: a file
// shortened by another program while the caller is looking at a mapped piece. The pages past the
// new end then read as zeros until the cursor moves on, and next() gives io_error: the bytes seen
// were not the file's. A device read error under a mapped piece gives io_error in the same way.
// Neither ever ends the process. A mapped piece is watched on the thread that took it, until the
// cursor moves on: a cursor stays on one thread from its first piece to its end.
class ScanCursor {
 public:
  ScanCursor();
  ~ScanCursor();
  ScanCursor(ScanCursor&&) noexcept;
  ScanCursor& operator=(ScanCursor&&) noexcept;

  // The next piece; an empty one at the end of the scan and after an error. io_error when the
  // piece before was mapped and the file was shortened under it (or its device failed).
  SystemResult<std::span<const char>> next();
  // Asks the system to start reading the first stretch of the scan into its cache, without
  // waiting for it (nothing where the system has no such request).
  void read_ahead();

 private:
  friend class InputFile;
  friend class GameFile;
  struct State;
  explicit ScanCursor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A regular file opened for reading. Opening does not follow a symbolic link in the last
// component and refuses anything but a regular file (without blocking on a FIFO); reads are
// plain unbuffered reads.
class InputFile {
 public:
  InputFile() = default;

  static SystemResult<InputFile> open_nofollow(const fs::path& path);
  // Reads up to `size` bytes: the count, 0 at the end of the file. Interrupted reads are resumed.
  SystemResult<std::size_t> read(void* buffer, std::size_t size);
  // Scans from the file position (the start of a file just opened) to the end of the file (see
  // ScanCursor); reads go into `buffer`, which must outlive the cursor. The file position
  // afterwards is unspecified.
  SystemResult<ScanCursor> scan_cursor(std::size_t piece, std::vector<char>& buffer);

 private:
  OsHandle handle_;
};

// A regular file created for writing; it never replaces an existing file. Move-only; closed by
// the destructor when close() was not called (an error then goes unnoticed).
class OutputFile {
 public:
  OutputFile() = default;

  // Creates `path`, which must not exist (file_exists otherwise; a symbolic link there is not
  // followed), with exactly the permission bits `mode` (0644, 0755, ...; the umask does not
  // apply).
  static SystemResult<OutputFile> create_new(const fs::path& path, unsigned mode);
  // Writes all `size` bytes; short and interrupted writes are resumed.
  std::error_code write_all(const void* data, std::size_t size);
  // Closes the file; reports a write error the system noticed only now.
  std::error_code close();

 private:
  OsHandle handle_;
};

// Gives `target` the access and modification times of `source`, exact to the nanosecond, so a
// copy keeps the times the hash cache trusts. Neither path's last component is followed when it
// is a symbolic link.
std::error_code copy_file_times(const fs::path& source, const fs::path& target);

// Flushes what was written to the file system that holds `path` to its disk.
std::error_code sync_file_system(const fs::path& path);

}  // namespace tl::platform
