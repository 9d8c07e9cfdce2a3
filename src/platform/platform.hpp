#pragma once
// The only seam to the operating system. Everything above src/platform/ reaches the OS through
// these small functions; linux/ implements them now, win32/ later. Errors come back as
// std::error_code (its message() is the system's text) or as an empty optional.
//
// Every folder derives from the executable's place and the user's environment (HOME, XDG_*), so a
// test isolates itself by copying the binary into a temporary tree and pointing those variables
// at temporary folders.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tl::platform {

namespace fs = std::filesystem;

// ---- The running program ----------------------------------------------------------------------

// Full path of the running executable.
std::optional<fs::path> current_exe();
// File name the launcher is installed under beside the game ("tarvel-launcher" here).
std::string launcher_file_name();
// Removes an extended-length prefix from a path text (a no-op where there is none).
std::string strip_long_prefix(std::string_view path);
// Name of the operating system in labels such as the device label ("Linux").
std::string os_label();
// One line describing the system for the support report.
std::string os_description();
std::string host_name();

std::optional<std::string> get_env(const char* name);

// ---- Known folders ----------------------------------------------------------------------------

// The user's roaming application data ($XDG_DATA_HOME, else ~/.local/share).
std::optional<fs::path> roaming_data_dir();
// The user's local application data ($XDG_STATE_HOME, else ~/.local/state).
std::optional<fs::path> local_data_dir();
// The user's desktop folder (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop).
std::optional<fs::path> desktop_dir();
// The folder of the user's start-menu entries ($XDG_DATA_HOME/applications).
std::optional<fs::path> start_menu_dir();
// The per-user runtime folder for sockets ($XDG_RUNTIME_DIR, else a 0700 folder in /tmp).
std::optional<fs::path> runtime_dir();
fs::path temp_dir();
// Where a new installation is proposed for a launcher in `exe_dir`: the root of that folder's
// volume. On Linux: the home folder when `exe_dir` lies inside it, else the mount point of the
// file system that holds `exe_dir`.
fs::path install_root_for(const fs::path& exe_dir);

// ---- The per-user settings store (stands for the registry key of the launcher) ----------------

// Reads a value; none when it is missing, unreadable or empty.
std::optional<std::string> registry_read(std::string_view name);
// Writes a value (atomically replacing the store file).
std::error_code registry_write(std::string_view name, std::string_view value);
std::error_code registry_delete(std::string_view name);

// ---- Files ------------------------------------------------------------------------------------

// Bytes available to the user on the volume of `path`; none when it cannot be read.
std::optional<std::uint64_t> free_space(const fs::path& path);
// Writes `bytes` to `path` (created or truncated) and flushes it to the disk.
std::error_code write_file_synced(const fs::path& path, std::string_view bytes);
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
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  static FolderHandle open(const fs::path& path, std::error_code& ec);
  bool is_open() const { return fd_ >= 0; }
  // node_status of the entry `name` (one path component) of this folder.
  NodeStatus status_of(const std::string& name) const;

 private:
  int fd_ = -1;
};

// A regular file opened for reading. Opening does not follow a symbolic link in the last
// component and refuses anything but a regular file (without blocking on a FIFO); reads are
// plain unbuffered reads.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  static InputFile open_nofollow(const fs::path& path, std::error_code& ec);
  // Reads up to `size` bytes; 0 at the end of the file. Interrupted reads are resumed.
  std::size_t read(void* buffer, std::size_t size, std::error_code& ec);

 private:
  int fd_ = -1;
};

// ---- Processes --------------------------------------------------------------------------------

struct DetachedCommand {
  fs::path program;                                        // absolute path, or a name on PATH
  std::vector<std::string> args;                           // argument vector without argv[0]
  fs::path cwd;                                            // empty: inherit
  std::vector<std::pair<std::string, std::string>> env;    // added to the launcher's environment
};

// Starts a program in a new session without waiting for it; the child outlives the launcher.
std::error_code start_detached(const DetachedCommand& command);

// ---- One instance per user --------------------------------------------------------------------

// Held by the first instance for its whole life. When it is destroyed, the lock is released.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

enum class InstanceRole {
  kPrimary,    // this process holds the lock
  kForwarded,  // another instance runs; the message was handed to it
  kUnavailable // neither: the lock could not be set up (the process runs on without it)
};

struct InstanceResult {
  InstanceRole role = InstanceRole::kUnavailable;
  std::unique_ptr<InstanceLock> lock;  // set for kPrimary
};

// Tries to become the one instance of `app_id` for this user. When another instance holds it,
// `message` is sent to it and kForwarded is returned. The primary calls `on_message` (on a
// background thread) with the message of every later start.
InstanceResult acquire_instance(std::string_view app_id, std::string_view message,
                                std::function<void(std::string)> on_message);

// ---- Shortcuts --------------------------------------------------------------------------------

// File-name extension of a shortcut (".desktop" here).
std::string shortcut_extension();

struct ShortcutSpec {
  std::string name;     // display name
  fs::path target;      // executable to start
  fs::path workdir;     // its working folder
};

// Writes a shortcut file atomically; its folder must exist.
std::error_code write_shortcut(const fs::path& file, const ShortcutSpec& spec);
// When the shortcut starts `exe`, points its icon at the launcher's current icon. A shortcut that
// starts another program is left alone.
std::error_code refresh_shortcut_icon(const fs::path& file, const fs::path& exe);
// Tells the desktop that shortcut icons changed.
void notify_shortcuts_changed();

}  // namespace tl::platform
