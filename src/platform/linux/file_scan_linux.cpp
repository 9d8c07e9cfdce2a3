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

#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "platform/linux/last_error.hpp"

namespace tl::platform {

namespace {

// Below this many bytes left to scan, a read is cheaper than mapping, faulting the pages in and
// unmapping (the unmap interrupts every other core the process runs on).
constexpr std::uint64_t kScanMapMinimum = 256 * 1024;
// Bytes mapped at a time: long enough that the map and unmap calls are few, short enough that
// a large file costs no more address space than this per scanning thread.
constexpr std::uint64_t kScanMapWindow = 8 * 1024 * 1024;

// The mapped window the current thread's sink is looking at. `faulted` is set by the SIGBUS
// handler when a page of it vanished. A plain pointer (no constructor) so the handler may read
// it at any time.
struct ScanGuard {
  char* begin = nullptr;
  char* end = nullptr;
  volatile sig_atomic_t faulted = 0;
};
thread_local ScanGuard* t_scan_guard = nullptr;

// Points the thread's guard at `guard` while the sink looks at a mapped piece.
class GuardScope {
 public:
  explicit GuardScope(ScanGuard& guard) { t_scan_guard = &guard; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;
  ~GuardScope() { t_scan_guard = nullptr; }
};

struct sigaction g_previous_bus_action {};
std::uintptr_t g_page_size = 4096;  // set before the handler is installed
std::once_flag g_bus_handler_once;
bool g_bus_handler_installed = false;

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  ScanGuard* guard = t_scan_guard;
  char* address = static_cast<char*>(info->si_addr);
  // A fault of the system's (si_code > 0), not a SIGBUS that a process sent.
  if (info->si_code > 0 && guard != nullptr && address >= guard->begin && address < guard->end) {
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

// Hands [offset, offset + limit) of `fd`, as far as the file reaches, to `sink`.
SystemResult<std::uint64_t> scan_fd(int fd, std::uint64_t offset, std::uint64_t limit,
                                    std::size_t piece, std::vector<char>& buffer,
                                    const ScanSink& sink) {
  if (piece == 0) piece = 1;
  const std::uint64_t end = limit > std::numeric_limits<std::uint64_t>::max() - offset
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + limit;
  bool can_map = install_bus_handler();
  const std::uint64_t page_size = g_page_size;
  std::uint64_t pos = offset;
  while (pos < end) {
    std::uint64_t mappable = 0;
    if (can_map) {
      struct stat st {};
      if (::fstat(fd, &st) != 0) return last_error();
      const auto size = static_cast<std::uint64_t>(st.st_size);
      mappable = size > pos ? std::min(size, end) - pos : 0;
      // What is left is read, whatever the file does meanwhile.
      if (mappable < kScanMapMinimum) can_map = false;
    }
    if (can_map) {
      const std::uint64_t length = std::min(mappable, kScanMapWindow);
      MappedWindow window(fd, pos, length, page_size);
      if (window.error()) {
        // A file system that cannot map (some network and user-space ones): read it all.
        can_map = false;
        continue;
      }
      ScanGuard guard;
      guard.begin = window.begin();
      guard.end = window.end();
      bool more = true;
      for (std::uint64_t done = 0; more && done < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, length - done));
        {
          GuardScope scope(guard);
          more = sink(window.data() + done, n);
        }
        if (guard.faulted) return std::make_error_code(std::errc::io_error);
        done += n;
      }
      pos += length;
      if (!more) break;
      continue;
    }
    // A short stretch, or the end of the file: read. A read also finds bytes appended since the
    // size was taken.
    if (buffer.size() < piece) buffer.resize(piece);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, end - pos));
    ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(pos));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    pos += static_cast<std::uint64_t>(n);
    if (!sink(buffer.data(), static_cast<std::size_t>(n))) break;
  }
  return pos - offset;
}

}  // namespace

SystemResult<std::uint64_t> InputFile::scan(std::size_t piece, std::vector<char>& buffer,
                                            const ScanSink& sink) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  off_t start = ::lseek(handle_.get(), 0, SEEK_CUR);
  if (start < 0) return last_error();
  return scan_fd(handle_.get(), static_cast<std::uint64_t>(start),
                 std::numeric_limits<std::uint64_t>::max(), piece, buffer, sink);
}

SystemResult<std::uint64_t> GameFile::scan_at(std::uint64_t offset, std::uint64_t limit,
                                              std::size_t piece, std::vector<char>& buffer,
                                              const ScanSink& sink) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  return scan_fd(handle_.get(), offset, limit, piece, buffer, sink);
}

}  // namespace tl::platform
