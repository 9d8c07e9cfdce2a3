// Linux: the process list from /proc, process identity (pid + start time, held through a pidfd),
// signals, and the dynamic loader probe.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/processes.hpp"
#include "platform/system.hpp"

namespace tl::platform {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string proc_file(std::uint32_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

// A /proc file of another process; none when it cannot be read whole. Plain reads: the process may
// end while it is read (ESRCH), which a stream buffer would throw as an exception.
std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::optional<std::string> read_exe_link(const std::string& path) {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() >= 65536) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

// The kernel appends " (deleted)" to the link text once the file is unlinked. A file whose name
// really ends that way still has links, so the link count of the running inode decides.
std::optional<ProcessImage> image_of(std::uint32_t pid) {
  std::string link = proc_file(pid, "exe");
  auto text = read_exe_link(link);
  if (!text || text->empty()) return std::nullopt;
  ProcessImage image{std::move(*text), false};
  if (image.path.size() > kDeletedSuffix.size() &&
      image.path.compare(image.path.size() - kDeletedSuffix.size(), kDeletedSuffix.size(),
                         kDeletedSuffix) == 0) {
    struct stat st {};
    if (::stat(link.c_str(), &st) == 0 && st.st_nlink == 0) {
      image.path.resize(image.path.size() - kDeletedSuffix.size());
      image.deleted = true;
    }
  }
  return image;
}

std::string file_name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool parse_pid(const char* text, std::uint32_t& pid) {
  std::string_view s(text);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
  return ec == std::errc() && ptr == s.data() + s.size() && pid != 0;
}

// The fields of /proc/PID/stat after the command name (which may hold blanks and parentheses):
// [0] is the state (field 3), [19] the start time (field 22).
std::optional<std::vector<std::string_view>> stat_fields(const std::string& text) {
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest(text);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    auto end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return fields;
}

struct StatInfo {
  char state = '?';
  std::uint64_t start_time = 0;
};

std::optional<StatInfo> read_stat(std::uint32_t pid) {
  auto text = read_small_file(proc_file(pid, "stat"));
  if (!text) return std::nullopt;
  auto fields = stat_fields(*text);
  if (!fields || fields->size() < 20 || (*fields)[0].empty()) return std::nullopt;
  StatInfo info;
  info.state = (*fields)[0][0];
  std::string_view start = (*fields)[19];
  auto [ptr, ec] = std::from_chars(start.data(), start.data() + start.size(), info.start_time);
  if (ec != std::errc() || ptr != start.data() + start.size()) return std::nullopt;
  return info;
}

// A zombie (exited, not reaped) or dead task has ended for every purpose of ours.
bool stat_says_ended(const std::optional<StatInfo>& info, std::uint64_t start_time) {
  return !info || info->start_time != start_time || info->state == 'Z' || info->state == 'X';
}

int open_pidfd(std::uint32_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int signal_number(ProcessSignal signal) {
  return signal == ProcessSignal::kKill ? SIGKILL : SIGTERM;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (struct dirent* entry = ::readdir(dir)) {
    ProcessEntry process;
    if (!parse_pid(entry->d_name, process.pid)) continue;
    if (auto image = image_of(process.pid)) {
      process.name = file_name_of(image->path);
      process.image = std::move(image->path);
      process.image_deleted = image->deleted;
    } else {
      auto comm = read_small_file(proc_file(process.pid, "comm"));
      if (!comm) continue;  // gone meanwhile
      if (!comm->empty() && comm->back() == '\n') comm->pop_back();
      process.name = std::move(*comm);
    }
    out.push_back(std::move(process));
  }
  ::closedir(dir);
  return out;
}

std::optional<ProcessImage> process_image(std::uint32_t pid) {
  return image_of(pid);
}

std::optional<std::uint64_t> process_start_time(std::uint32_t pid) {
  auto info = read_stat(pid);
  if (!info) return std::nullopt;
  return info->start_time;
}

std::string comparable_path(std::string_view path) {
  return std::string(path);
}

std::error_code ProcessHandle::send(ProcessSignal signal) const {
  if (pid_ == 0) return std::make_error_code(std::errc::no_such_process);
#ifdef SYS_pidfd_send_signal
  if (handle_.valid()) {
    if (::syscall(SYS_pidfd_send_signal, handle_.get(), signal_number(signal), nullptr, 0) == 0)
      return {};
    return {errno, std::generic_category()};
  }
#endif
  // Without a pidfd the id is checked right before the signal; the window between the two is
  // the best this system allows.
  if (stat_says_ended(read_stat(pid_), start_time_)) {
    return std::make_error_code(std::errc::no_such_process);
  }
  if (::kill(static_cast<pid_t>(pid_), signal_number(signal)) == 0) return {};
  return {errno, std::generic_category()};
}

bool ProcessHandle::ended() const {
  if (pid_ == 0) return true;
  if (handle_.valid()) {
    struct pollfd p {};
    p.fd = handle_.get();
    p.events = POLLIN;
    int r = ::poll(&p, 1, 0);
    if (r > 0) return true;
    if (r == 0) return false;
  }
  return stat_says_ended(read_stat(pid_), start_time_);
}

std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint64_t start_time) {
  if (pid == 0) return std::nullopt;
  ProcessHandle handle;
  handle.pid_ = pid;
  handle.start_time_ = start_time;
  handle.handle_.reset(open_pidfd(pid));
  if (!handle.handle_.valid() && errno == ESRCH) return std::nullopt;
  // The pidfd names whatever process held the id when it was opened; the start time read after
  // it shows that this is still the process that was asked for.
  auto info = read_stat(pid);
  if (!info || info->start_time != start_time) return std::nullopt;
  return handle;
}

bool wait_processes_ended(const std::vector<const ProcessHandle*>& processes,
                          std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    bool all = true;
    for (const ProcessHandle* p : processes) {
      if (!p->ended()) {
        all = false;
        break;
      }
    }
    if (all) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool library_loadable(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

}  // namespace tl::platform
