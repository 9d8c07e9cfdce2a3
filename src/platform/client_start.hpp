#pragma once
// Starting a game client from the executable its integrity check read, so that what runs is the
// file that was checked.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os_handle.hpp"
#include "platform/result.hpp"

namespace tl::platform {

namespace fs = std::filesystem;

struct ClientCommand {
  std::vector<std::string> args;                         // after argv[0] (the executable's path)
  fs::path cwd;                                          // working folder
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the
                                                         // launcher's environment
};

struct StartedProcess {
  std::uint32_t pid = 0;
  std::uint64_t start_time = 0;  // process_start_time of the child
};

// A client executable held open for reading from its integrity check until the last client of a
// batch has started. An open file does not keep other writers out here, so a native program is
// started through this very descriptor: what runs is the file that was read, whatever the path
// names meanwhile. A program run by an interpreter ("#!" scripts, binfmt handlers) must be
// started by its path; it is started only while the path names the held file unchanged.
// `unchanged` tells whether the file may have been written or replaced since it was opened.
// Move-only; one thread uses it at a time.
class HeldExecutable {
 public:
  HeldExecutable() = default;

  // Opens a regular file read-only; a symbolic link in the last component is refused.
  static SystemResult<HeldExecutable> open(const fs::path& path);
  bool is_open() const { return handle_.valid(); }
  const fs::path& path() const { return path_; }
  // Sequential reads from the start: up to `size` bytes, 0 at the end. Interrupted reads resume.
  SystemResult<std::size_t> read(void* buffer, std::size_t size);
  // True while `path` still names the opened file (same device and inode) and its size,
  // modification time and change time are those seen at opening (nanoseconds, as the file
  // system keeps them).
  bool unchanged() const;

 private:
  friend SystemResult<StartedProcess> start_client(const HeldExecutable& exe,
                                                   const ClientCommand& command);
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  OsHandle handle_;
  fs::path path_;
  Identity identity_;
};

// Starts the file held by `exe` with posix_spawn: argv[0] is `exe.path()`, then `command.args`
// as they are (no shell, no quoting), in `command.cwd`, in a session of its own with default
// signal handling, the standard streams on the null device and no other descriptor open (none
// of the launcher's files or sockets, nor those it inherited). A native executable is started
// through the held descriptor; any other file (a "#!" script, a program of a binfmt handler) by
// its path, and only when the path names the held file unchanged just before and just after the
// start (otherwise text_file_busy, and a child started meanwhile is killed). The launcher does
// not wait for the client: a thread of its own waits for exactly that child (no SIGCHLD handler,
// no wait for any child), so it never lingers as a zombie and no other wait of the program is
// disturbed. The start time is read before that thread can reap the child. The error is the
// system's reason (missing working folder, not executable, ...).
SystemResult<StartedProcess> start_client(const HeldExecutable& exe, const ClientCommand& command);

}  // namespace tl::platform
