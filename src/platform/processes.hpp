#pragma once
// Processes: starting detached programs and the launcher's helper scripts, handing a link or
// folder to the desktop, the system's process list, and references to running processes that
// never reach a later process reusing the same id.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os_handle.hpp"

namespace tl::platform {

namespace fs = std::filesystem;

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

// Hands `target` (an absolute address or an absolute path) to the desktop's default handler:
// `gio open TARGET` when gio is on PATH, else `xdg-open TARGET`. The target is one argument (no
// shell, no quoting); a target beginning with "-" is refused with invalid_argument, so it can
// never be read as an option. The opener runs in a session of its own with only its standard
// streams (the null device) open and is not waited for (a background thread reaps it). The error
// is why no opener could be started.
std::error_code open_with_desktop(const std::string& target);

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

  std::uint32_t pid() const { return pid_; }
  // std::errc::no_such_process when the process has already ended; other errors are the system's.
  std::error_code send(ProcessSignal signal) const;
  // True once the process has ended (an exited child that nobody reaped counts as ended).
  bool ended() const;

 private:
  friend std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint64_t start_time);
  std::uint32_t pid_ = 0;
  std::uint64_t start_time_ = 0;
  OsHandle handle_;  // a pidfd where the system has them (else signals go by id, after a check)
};

// Opens the process `pid` if it is still the one that started at `start_time`
// (process_start_time); none when it has ended or its id now belongs to another process.
std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint64_t start_time);

// Waits until every process has ended or `timeout` has passed; true when all have ended.
bool wait_processes_ended(const std::vector<const ProcessHandle*>& processes,
                          std::chrono::milliseconds timeout);

}  // namespace tl::platform
