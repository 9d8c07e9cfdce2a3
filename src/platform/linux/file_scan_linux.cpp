// Linux: file scans that map long stretches of a file instead of reading them, so that a hash
// sees the page cache's own pages and the kernel copies nothing. A mapped page that the file no
// longer holds (shortened by another program) raises SIGBUS on access; the handler below turns
// that into an error of the scan.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>

#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "platform/linux/last_error.hpp"

namespace tl::platform {

// Named rather than anonymous: the cursor's state below holds its types.
namespace file_scan {

// Below this many bytes left to scan, a read is cheaper than mapping, faulting the pages in and
// unmapping (the unmap interrupts every other core the process runs on).
constexpr std::uint64_t kScanMapMinimum = 256 * 1024;
// Bytes mapped at a time: long enough that the map and unmap calls are few, short enough that
// a large file costs no more address space than this per scanning thread.
constexpr std::uint64_t kScanMapWindow = 8 * 1024 * 1024;

// A mapped window that the current thread's scans hand out pieces of. `faulted` is set by the
// SIGBUS handler when a page of it vanished. The thread's windows form a list (a thread scans at
// most a few files at a time) of plain pointers (no constructor), so the handler may read it at
// any time.
struct ScanGuard {
  char* begin = nullptr;
  char* end = nullptr;
  volatile sig_atomic_t faulted = 0;
  ScanGuard* next = nullptr;
};
thread_local ScanGuard* t_scan_guards = nullptr;

void watch(ScanGuard& guard) {
  guard.next = t_scan_guards;
  t_scan_guards = &guard;
}

void unwatch(ScanGuard& guard) {
  for (ScanGuard** link = &t_scan_guards; *link != nullptr; link = &(*link)->next) {
    if (*link == &guard) {
      *link = guard.next;
      break;
    }
  }
  guard.next = nullptr;
}

struct sigaction g_previous_bus_action {};
std::uintptr_t g_page_size = 4096;  // set before the handler is installed
std::once_flag g_bus_handler_once;
bool g_bus_handler_installed = false;

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  char* address = static_cast<char*>(info->si_addr);
  ScanGuard* guard = t_scan_guards;
  while (guard != nullptr && !(address >= guard->begin && address < guard->end))
    guard = guard->next;
  // A fault of the system's (si_code > 0), not a SIGBUS that a process sent.
  if (info->si_code > 0 && guard != nullptr) {
    // Zero pages over the rest of the window: the interrupted code finishes on bytes the scan
    // then throws away. mmap is a plain system call, safe here.
    char* page =
        reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~(g_page_size - 1));
    void* zeros = ::mmap(page, static_cast<std::size_t>(guard->end - page), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      guard->faulted = 1;
      errno = saved_errno;
      return;
    }
  }
  // Not a scan's fault: what the handler before this one would have done.
  const struct sigaction& previous = g_previous_bus_action;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  } else if (previous.sa_handler == SIG_IGN && info->si_code <= 0) {
    // A sent signal that was ignored before: still ignored.
  } else {
    // The default action: the signal raised again is delivered when the handler returns, and
    // ends the process as it would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    ::raise(sig);
  }
  errno = saved_errno;
}

bool install_bus_handler() {
  std::call_once(g_bus_handler_once, [] {
    g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    g_bus_handler_installed = ::sigaction(SIGBUS, &action, &g_previous_bus_action) == 0;
  });
  return g_bus_handler_installed;
}

// One mapped window, unmapped when it goes out of scope.
class MappedWindow {
 public:
  MappedWindow(int fd, std::uint64_t offset, std::uint64_t length, std::uint64_t page_size) {
    skip_ = static_cast<std::size_t>(offset % page_size);
    size_ = static_cast<std::size_t>(length) + skip_;
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset - skip_));
    if (p == MAP_FAILED) {
      error_ = last_error();
      return;
    }
    base_ = static_cast<char*>(p);
  }
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;
  ~MappedWindow() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }

  std::error_code error() const { return error_; }
  char* data() const { return base_ + skip_; }
  char* begin() const { return base_; }
  char* end() const { return base_ + size_; }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t skip_ = 0;
  std::error_code error_;
};

}  // namespace file_scan

// [offset, offset + limit) of `fd`, as far as the file reaches, in pieces.
struct ScanCursor::State {
  int fd = -1;
  std::uint64_t pos = 0;  // the file offset after the last window or read
  std::uint64_t end = 0;
  std::size_t piece = 1;
  std::vector<char>* buffer = nullptr;
  bool can_map = false;
  bool finished = false;
  std::optional<file_scan::MappedWindow> window;
  std::uint64_t window_length = 0;  // the window's bytes from `pos`
  std::uint64_t window_done = 0;    // handed out of them
  file_scan::ScanGuard guard;

  State(int file, std::uint64_t offset, std::uint64_t limit, std::size_t piece_size,
        std::vector<char>& read_buffer)
      : fd(file),
        pos(offset),
        end(limit > std::numeric_limits<std::uint64_t>::max() - offset
                ? std::numeric_limits<std::uint64_t>::max()
                : offset + limit),
        piece(piece_size == 0 ? 1 : piece_size),
        buffer(&read_buffer),
        can_map(file_scan::install_bus_handler()) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { drop_window(); }

  void drop_window() {
    if (!window) return;
    file_scan::unwatch(guard);
    window.reset();
  }

  SystemResult<std::span<const char>> stop(std::error_code error) {
    drop_window();
    finished = true;
    return error;
  }

  SystemResult<std::span<const char>> next() {
    if (finished) return std::span<const char>();
    if (window) {
      if (guard.faulted) return stop(std::make_error_code(std::errc::io_error));
      if (window_done < window_length) return from_window();
      drop_window();
      pos += window_length;
    }
    while (pos < end) {
      std::uint64_t mappable = 0;
      if (can_map) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return stop(last_error());
        const auto size = static_cast<std::uint64_t>(st.st_size);
        mappable = size > pos ? std::min(size, end) - pos : 0;
        // What is left is read, whatever the file does meanwhile.
        if (mappable < file_scan::kScanMapMinimum) can_map = false;
      }
      if (can_map) {
        window_length = std::min(mappable, file_scan::kScanMapWindow);
        window.emplace(fd, pos, window_length, file_scan::g_page_size);
        if (window->error()) {
          // A file system that cannot map (some network and user-space ones): read it all.
          window.reset();
          can_map = false;
          continue;
        }
        guard.begin = window->begin();
        guard.end = window->end();
        guard.faulted = 0;
        file_scan::watch(guard);
        window_done = 0;
        return from_window();
      }
      // A short stretch, or the end of the file: read. A read also finds bytes appended since
      // the size was taken.
      if (buffer->size() < piece) buffer->resize(piece);
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, end - pos));
      ssize_t n = ::pread(fd, buffer->data(), want, static_cast<off_t>(pos));
      if (n < 0) {
        if (errno == EINTR) continue;
        return stop(last_error());
      }
      if (n == 0) break;
      pos += static_cast<std::uint64_t>(n);
      return std::span<const char>(buffer->data(), static_cast<std::size_t>(n));
    }
    finished = true;
    return std::span<const char>();
  }

  std::span<const char> from_window() {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece, window_length - window_done));
    std::span<const char> out(window->data() + window_done, n);
    window_done += n;
    return out;
  }
};

ScanCursor::ScanCursor() = default;
ScanCursor::ScanCursor(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScanCursor::~ScanCursor() = default;
ScanCursor::ScanCursor(ScanCursor&&) noexcept = default;
ScanCursor& ScanCursor::operator=(ScanCursor&&) noexcept = default;

SystemResult<std::span<const char>> ScanCursor::next() {
  if (!state_) return std::span<const char>();
  return state_->next();
}

void ScanCursor::read_ahead() {
  if (!state_ || state_->finished || state_->pos >= state_->end) return;
  const std::uint64_t length = std::min(state_->end - state_->pos, file_scan::kScanMapWindow);
  ::posix_fadvise(state_->fd, static_cast<off_t>(state_->pos), static_cast<off_t>(length),
                  POSIX_FADV_WILLNEED);
}

SystemResult<ScanCursor> InputFile::scan_cursor(std::size_t piece, std::vector<char>& buffer) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  off_t start = ::lseek(handle_.get(), 0, SEEK_CUR);
  if (start < 0) return last_error();
  return ScanCursor(std::make_unique<ScanCursor::State>(
      handle_.get(), static_cast<std::uint64_t>(start), std::numeric_limits<std::uint64_t>::max(),
      piece, buffer));
}

ScanCursor GameFile::scan_cursor_at(std::uint64_t offset, std::uint64_t limit, std::size_t piece,
                                    std::vector<char>& buffer) {
  return ScanCursor(
      std::make_unique<ScanCursor::State>(handle_.get(), offset, limit, piece, buffer));
}

}  // namespace tl::platform
