#pragma once
// The only seam to the operating system. Everything above src/platform/ reaches the OS through
// these small functions; linux/ implements them now, win32/ later. Errors come back as
// std::error_code (its message() is the system's text) or as an empty optional.
//
// Every folder derives from the executable's place and the user's environment (HOME, XDG_*), so a
// test isolates itself by copying the binary into a temporary tree and pointing those variables
// at temporary folders.

#include <chrono>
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

// The longest path the system's file functions take whole, and the longest name of one file or
// folder, both in the units of fs::path::native() (bytes here). A longer path can be reached
// only folder by folder.
std::size_t max_path_length();
std::size_t max_name_length();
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

// ---- Private per-user files (the key of the secret protector) ---------------------------------

// Creates `dir` with its missing parents; a folder it creates for `dir` itself gets mode 0700.
// An existing `dir` must be a real folder (not a link) owned by this user; group and other
// permissions are taken away from it.
std::error_code make_private_dir(const fs::path& dir);
// Reads at most `max_bytes` of `path` into `bytes`, but only when it is a regular file (a
// symbolic link is refused) owned by this user with no permission bits for group or others;
// otherwise an error and `bytes` is left empty. A missing file gives no_such_file_or_directory.
std::error_code read_private_file(const fs::path& path, std::string& bytes, std::size_t max_bytes);
// Creates `path` with mode 0600 holding `bytes`, only when no file of that name exists: the bytes
// are written and flushed to a unique sibling temporary file that is then linked into place, so a
// reader never sees a partial file and a file created meanwhile by someone else is never
// replaced (that case gives file_exists).
std::error_code create_private_file(const fs::path& path, std::string_view bytes);

// ---- Processes --------------------------------------------------------------------------------

struct DetachedCommand {
  fs::path program;                                      // absolute path, or a name on PATH
  std::vector<std::string> args;                         // argument vector without argv[0]
  fs::path cwd;                                          // empty: inherit
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the
                                                         // launcher's environment
};

// Starts a program in a new session without waiting for it; the child outlives the launcher and
// is never reaped by it. Its standard streams are the null device and it holds no other
// descriptor (none of the launcher's, nor any the launcher inherited). The error is the reason
// the program could not be started (not found, not executable, ...).
std::error_code start_detached(const DetachedCommand& command);

// The small scripts that finish a job after the launcher has ended (it cannot replace or delete
// the file it runs from). Each takes its parameters only from TL_ environment variables, never
// from its own text, and deletes itself when done.
enum class HelperScript {
  kSwap,     // puts the checked new build of the launcher in place and starts it
  kCleanup,  // removes the old game folder after a move and starts the launcher from its new place
};
// The script's file name on this system ("apply-update.sh", "cleanup.sh").
std::string_view helper_script_name(HelperScript script);
// The script's text as built into the program.
std::string_view helper_script_text(HelperScript script);
// Starts the script file `script` (written by the caller from helper_script_text) with the
// system's script interpreter like start_detached: in `cwd`, with `env` added to the launcher's
// environment. The error is the reason it could not be started.
std::error_code start_helper_script(const fs::path& script, const fs::path& cwd,
                                    std::vector<std::pair<std::string, std::string>> env);

// ---- One instance per user --------------------------------------------------------------------

// Held by the first instance for its whole life; destroying it stops the listener and releases
// the lock. A process that ends without destroying it leaves a stale lock, which the next start
// detects and replaces.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

enum class InstanceRole {
  kPrimary,     // this process holds the lock
  kForwarded,   // another instance runs; the message was handed to it
  kUnavailable  // neither: the lock could not be set up (the process runs on without it)
};

struct InstanceResult {
  InstanceRole role = InstanceRole::kUnavailable;
  std::unique_ptr<InstanceLock> lock;  // set for kPrimary
  std::string error;                   // why, for kUnavailable
};

// Tries to become the one instance of `app_id` for this user. When another live instance holds
// it, `message` is sent to it and kForwarded is returned. The primary calls `on_message` on a
// background thread of the lock with the (non-empty) message of every later start; the callback
// must not block for long.
InstanceResult acquire_instance(std::string_view app_id, std::string_view message,
                                std::function<void(std::string)> on_message);

// True when a live instance of `app_id` holds the lock. Sends it nothing.
bool instance_running(std::string_view app_id);

// ---- Shortcuts --------------------------------------------------------------------------------

// File-name extension of a shortcut (".desktop" here).
std::string shortcut_extension();

struct Shortcut {
  std::string name;       // display name
  fs::path target;        // executable to start
  fs::path workdir;       // its working folder (empty: none)
  std::string icon_name;  // the launcher's themed icon (Linux); Windows takes the target's icon
};

// Writes a shortcut file atomically (sibling temporary file, then rename), creating its folder
// when missing.
std::error_code write_shortcut(const fs::path& file, const Shortcut& shortcut);
// When the shortcut starts exactly `exe` (the same file), points its icon at `icon_name` again. A
// shortcut that starts another program is left alone (no error).
std::error_code refresh_shortcut_icon(const fs::path& file, const fs::path& exe,
                                      std::string_view icon_name);
// Installs the launcher's icon (SVG text) under `icon_name` where the desktop looks for themed
// icons, replacing an older one. A no-op where shortcuts carry the executable's own icon.
std::error_code install_app_icon(std::string_view icon_name, std::string_view svg);
// Tells the desktop that shortcuts or their icons changed. Errors are ignored.
void notify_shortcuts_changed();

// ==== Game clients: process list, process identity, the renderer's loader ======================
// (Added for the game subsystem: client detection, stopping clients, the Vulkan loader lookup.)

// One process of the system's process list.
struct ProcessEntry {
  std::uint32_t pid = 0;
  // File name of its executable; the system's short command name when the executable cannot be
  // read (another user's process, a kernel thread), and then `image` is none.
  std::string name;
  std::optional<std::string> image;  // full path of its executable
  bool image_deleted = false;        // that file was deleted or replaced after the start
};

// A snapshot of the system's processes in the system's own order; empty when none can be listed.
std::vector<ProcessEntry> list_processes();

struct ProcessImage {
  std::string path;      // full path of the executable the process runs
  bool deleted = false;  // that file was deleted or replaced after the start
};

// The executable of the process `pid`; none when it cannot be read (ended, or not the user's).
std::optional<ProcessImage> process_image(std::uint32_t pid);

// When the process that now holds `pid` started, in the system's own unit; compare only for
// equality. A pid and its start time name one process for its whole life: a later process that
// reuses the id has another start time. None when there is no such process.
std::optional<std::uint64_t> process_start_time(std::uint32_t pid);

// The text form in which two executable paths are compared: Windows turns "/" into "\",
// lower-cases and drops "\\?\"; Linux keeps the text, its file systems tell letter case apart.
std::string comparable_path(std::string_view path);

enum class ProcessSignal {
  kClose,  // the polite request to end (SIGTERM here)
  kKill,   // ends the process at once (SIGKILL here)
};

// An open reference to one process, bound to it for the handle's life: a signal never reaches a
// later process that reuses its id. Move-only; any thread may use it, one at a time.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  std::uint32_t pid() const { return pid_; }
  // std::errc::no_such_process when the process has already ended; other errors are the system's.
  std::error_code send(ProcessSignal signal) const;
  // True once the process has ended (an exited child that nobody reaped counts as ended).
  bool ended() const;

 private:
  friend std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint64_t start_time);
  std::uint32_t pid_ = 0;
  std::uint64_t start_time_ = 0;
  int fd_ = -1;  // a pidfd; -1 where the system has none (signals then go by id, after a check)
};

// Opens the process `pid` if it is still the one that started at `start_time`
// (process_start_time); none when it has ended or its id now belongs to another process.
std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint64_t start_time);

// Waits until every process has ended or `timeout` has passed; true when all have ended.
bool wait_processes_ended(const std::vector<const ProcessHandle*>& processes,
                          std::chrono::milliseconds timeout);

// True when the system's dynamic loader can load the shared library `name` (looked up the way
// the loader looks it up); it is unloaded again at once.
bool library_loadable(const std::string& name);

// ==== Game folder writes (update runs) =========================================================
// Every file an update run writes, renames or deletes stays inside the game folder, even when a
// folder in it is swapped for a symbolic link while the run works.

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
  ~GameFile();
  GameFile(GameFile&& other) noexcept;
  GameFile& operator=(GameFile&& other) noexcept;
  GameFile(const GameFile&) = delete;
  GameFile& operator=(const GameFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Reads up to `size` bytes at the file position; 0 at the end of the file.
  std::size_t read(void* buffer, std::size_t size, std::error_code& ec);
  // Reads up to `size` bytes at `offset`; 0 at the end of the file. The file position is not used.
  std::size_t read_at(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& ec);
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
  int fd_ = -1;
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
  ~GameFolder();
  GameFolder(GameFolder&& other) noexcept;
  GameFolder& operator=(GameFolder&& other) noexcept;
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  // Opens `root` (following links: the player chose that folder, wherever it lies).
  static GameFolder open(const fs::path& root, std::error_code& ec);
  bool is_open() const { return fd_ >= 0; }
  const fs::path& root() const { return root_; }

  // Creates the folder `relative` and its missing parents below the game folder.
  std::error_code make_folders(std::string_view relative) const;
  // lstat of `relative`: kMissing also when a folder on the way is missing or leads outside.
  NodeStatus status(std::string_view relative) const;
  GameFile open_file(std::string_view relative, FileOpen mode, std::error_code& ec) const;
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

  int fd_ = -1;
  fs::path root_;
  std::string real_root_;  // the root with its links resolved, for absolute link targets
};
// ==== Folder move, opening links and folders ===================================================
// (Added for the game folder move and the support commands.)

// A regular file created for writing; it never replaces an existing file. Move-only; closed by
// the destructor when close() was not called (an error then goes unnoticed).
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path`, which must not exist (file_exists otherwise; a symbolic link there is not
  // followed), with exactly the permission bits `mode` (0644, 0755, ...; the umask does not
  // apply).
  static OutputFile create_new(const fs::path& path, unsigned mode, std::error_code& ec);
  // Writes all `size` bytes; short and interrupted writes are resumed.
  void write_all(const void* data, std::size_t size, std::error_code& ec);
  // Closes the file; reports a write error the system noticed only now.
  std::error_code close();

 private:
  int fd_ = -1;
};

// Gives `target` the access and modification times of `source`, exact to the nanosecond, so a
// copy keeps the times the hash cache trusts. Neither path's last component is followed when it
// is a symbolic link.
std::error_code copy_file_times(const fs::path& source, const fs::path& target);

// Flushes what was written to the file system that holds `path` to its disk.
std::error_code sync_file_system(const fs::path& path);

// Hands `target` (an absolute address or an absolute path) to the desktop's default handler:
// `gio open TARGET` when gio is on PATH, else `xdg-open TARGET`. The target is one argument (no
// shell, no quoting); a target beginning with "-" is refused with invalid_argument, so it can
// never be read as an option. The opener runs in a session of its own with only its standard
// streams (the null device) open and is not waited for (a background thread reaps it). The error
// is why no opener could be started.
std::error_code open_with_desktop(const std::string& target);
// ==== Game clients: starting a client from its checked executable ==============================
// (Added for the game launch.)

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
  ~HeldExecutable();
  HeldExecutable(HeldExecutable&& other) noexcept;
  HeldExecutable& operator=(HeldExecutable&& other) noexcept;
  HeldExecutable(const HeldExecutable&) = delete;
  HeldExecutable& operator=(const HeldExecutable&) = delete;

  // Opens a regular file read-only; a symbolic link in the last component is refused.
  static HeldExecutable open(const fs::path& path, std::error_code& ec);
  bool is_open() const { return fd_ >= 0; }
  const fs::path& path() const { return path_; }
  // Sequential reads from the start: up to `size` bytes, 0 at the end. Interrupted reads resume.
  std::size_t read(void* buffer, std::size_t size, std::error_code& ec);
  // True while `path` still names the opened file (same device and inode) and its size,
  // modification time and change time are those seen at opening (nanoseconds, as the file
  // system keeps them).
  bool unchanged() const;

 private:
  friend std::optional<StartedProcess> start_client(const HeldExecutable& exe,
                                                    const ClientCommand& command,
                                                    std::error_code& ec);
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  int fd_ = -1;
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
std::optional<StartedProcess> start_client(const HeldExecutable& exe, const ClientCommand& command,
                                           std::error_code& ec);

// ==== Local sockets: the session token service ==================================================
// (Added for the token service of running clients.)

std::uint32_t current_uid();

// A connected local stream socket. Move-only; one thread uses it at a time, except for
// `shut_down`, which any thread may call while the object lives.
class LocalConnection {
 public:
  LocalConnection() = default;
  ~LocalConnection();
  LocalConnection(LocalConnection&& other) noexcept;
  LocalConnection& operator=(LocalConnection&& other) noexcept;
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  // Connects to the socket at `path`.
  static LocalConnection connect(const fs::path& path, std::error_code& ec);
  bool is_open() const { return fd_ >= 0; }

  struct Peer {
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
  };
  // The peer's user and process as the system recorded them when the connection was made.
  std::optional<Peer> peer() const;
  // Waits at most `timeout` for bytes and reads up to `size` of them: the count, 0 at the end of
  // the stream. std::errc::timed_out when nothing arrived in time.
  std::size_t read(void* buffer, std::size_t size, std::chrono::milliseconds timeout,
                   std::error_code& ec);
  // Writes all of `bytes` within `timeout` (std::errc::timed_out otherwise).
  std::error_code write_all(std::string_view bytes, std::chrono::milliseconds timeout);
  // Ends both directions at once: the peer sees the end of the stream, and a read or write
  // waiting in another thread returns. The descriptor stays allocated until destruction.
  void shut_down() const;

 private:
  friend class LocalListener;
  explicit LocalConnection(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A listening local stream socket, private to this user.
class LocalListener {
 public:
  enum class Outcome {
    kListening,       // this listener serves `path`
    kServedElsewhere  // a live server already accepts connections at `path`; nothing was touched
  };

  // Listens at `path`. Its folder is created private (0700) when missing; an existing one must be
  // a folder of this user, and loses any group and other permissions. The socket file gets mode
  // 0600. A socket file at `path` that refuses connections was left by a process that ended and
  // is replaced; anything else there is refused. A lock file beside the socket serialises two
  // starts checking and binding at the same time. None with `ec` on failure; none with
  // kServedElsewhere when another server answers.
  static std::unique_ptr<LocalListener> listen(const fs::path& path, Outcome& outcome,
                                               std::error_code& ec);
  ~LocalListener();  // closes; removes the socket file while it is still this listener's
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  const fs::path& path() const { return path_; }
  // Waits for the next connection. None once `stop` has been called, or on a failure of the
  // listening socket (`ec`). Interrupted and aborted connections are skipped.
  std::optional<LocalConnection> accept(std::error_code& ec);
  // Makes every waiting and later `accept` return none. Any thread.
  void stop();

 private:
  LocalListener() = default;
  int fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::uint64_t inode_ = 0;  // of the socket file this listener bound
  fs::path path_;
};

}  // namespace tl::platform
