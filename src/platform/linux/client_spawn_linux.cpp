// Linux: the held client executable and starting a client from it.
//
// The executable is opened O_RDONLY and kept open. Linux cannot keep other writers out of an open
// file, so a native (ELF) client is started through that descriptor: posix_spawn runs
// "/proc/self/fd/N", which the child resolves to its inherited copy of the descriptor, that is,
// to the very inode the launcher hashed. Renaming another file over the path after the check
// therefore never gets that other file started. The descriptor is close-on-exec: the child holds
// it only until its exec completes; every other descriptor above the standard streams is closed
// in the child before its exec.
//
// Any other client (a "#!" script, or a Windows program run through a binfmt handler such as
// Wine's) is started by its path: its interpreter opens the file itself after the exec, when a
// close-on-exec descriptor is gone, and it must see the real path (as $0, or as the program's
// own location). The path is checked to still name the held, unchanged file right before the
// start and again right after it; a client found changed after the start is killed at once and
// the start fails with text_file_busy.
//
// Writing into the same inode is caught by `unchanged` (size, mtime and ctime in nanoseconds),
// which the launch tests right before each start; the system shows the client's executable
// (/proc/PID/exe) under the file's own path.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/client_start.hpp"
#include "platform/linux/last_error.hpp"
#include "platform/linux/spawn_setup.hpp"
#include "platform/processes.hpp"

namespace tl::platform {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

SystemResult<HeldExecutable> HeldExecutable::open(const fs::path& path) {
  HeldExecutable held;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return last_error();
  // The child's standard streams are replaced before its exec: the descriptor must not be one
  // of them.
  if (fd <= 2) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    ::close(fd);
    if (moved < 0) return std::error_code(saved, std::generic_category());
    fd = moved;
  }
  held.handle_.reset(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  // Back to blocking reads; O_NONBLOCK only kept the open from waiting on a FIFO.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  held.path_ = path;
  held.identity_ = Identity{
      static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
  return held;
}

SystemResult<std::size_t> HeldExecutable::read(void* buffer, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  while (true) {
    ssize_t n = ::read(handle_.get(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return last_error();
  }
}

bool HeldExecutable::unchanged() const {
  if (!handle_.valid()) return false;
  struct stat held {};
  struct stat named {};
  if (::fstat(handle_.get(), &held) != 0 || ::lstat(path_.c_str(), &named) != 0) return false;
  Identity now{static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino),
               static_cast<std::uint64_t>(held.st_size), nanoseconds(held.st_mtim),
               nanoseconds(held.st_ctim)};
  return now == identity_ && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

namespace {

// True when the file starts with the ELF magic (read at offset 0; the file position is not used).
bool is_elf(int fd) {
  unsigned char magic[4] = {};
  ssize_t n = ::pread(fd, magic, sizeof magic, 0);
  return n == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

}  // namespace

SystemResult<StartedProcess> start_client(const HeldExecutable& exe, const ClientCommand& command) {
  if (!exe.handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  const bool by_descriptor = is_elf(exe.handle_.get());
  // Nothing else the launcher holds reaches the client, descriptors it inherited from its own
  // parent included. Started by descriptor, the held executable stays open for the exec (which
  // closes it: close-on-exec).
  SpawnSetup setup(command.cwd, by_descriptor ? exe.handle_.get() : -1);
  std::string program =
      by_descriptor ? "/proc/self/fd/" + std::to_string(exe.handle_.get()) : exe.path_.string();
  std::vector<std::string> args{exe.path_.string()};
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = spawn_vector(args);
  auto env = child_environment(command.env);
  std::vector<char*> envp = spawn_vector(env);

  if (!by_descriptor && !exe.unchanged()) return std::make_error_code(std::errc::text_file_busy);
  pid_t pid = -1;
  int rc =
      posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return std::error_code(rc, std::generic_category());
  if (!by_descriptor && !exe.unchanged()) {
    // Another file may have been started: the child leads its own process group, end it all.
    ::kill(-pid, SIGKILL);
    reap_when_done(pid);
    return std::make_error_code(std::errc::text_file_busy);
  }
  // Until the reaper runs, the child's /proc entry stays (as a zombie at worst).
  auto start = process_start_time(static_cast<std::uint32_t>(pid));
  reap_when_done(pid);
  return StartedProcess{static_cast<std::uint32_t>(pid), start.value_or(0)};
}

}  // namespace tl::platform
