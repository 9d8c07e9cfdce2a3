/*
 * Measures the terminal on standard output, reads standard input and records the first interrupt
 * or termination request. Constructing an InterruptCatcher clears the shared flag and installs the
 * handler, which stores the signal number for received() to poll. The destructor puts the saved
 * actions back. Flag and saved actions are file-wide, so two catchers must not overlap.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/terminal.hpp"

namespace tl::platform {

namespace {

// Written by the signal handler, read by any thread; lock-free so the handler may touch it.
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_old_int {};
struct sigaction g_old_term {};

extern "C" void on_interrupt(int signo) {
  int none = 0;
  // Only a zero is replaced, so the first signal stays recorded.
  g_received.compare_exchange_strong(none, signo);
  // The next request ends the process as it would without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
  sigaction(SIGTERM, &fallback, nullptr);
}

}  // namespace

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<unsigned> terminal_columns() {
  if (!stdout_is_terminal()) return std::nullopt;
  struct winsize size {};
  // A terminal reporting zero columns counts as unknown width.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

InterruptCatcher::InterruptCatcher() {
  g_received.store(0);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_old_int);
  sigaction(SIGTERM, &action, &g_old_term);
}

InterruptCatcher::~InterruptCatcher() {
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
}

int InterruptCatcher::received() const {
  return g_received.load();
}

// Retries when a signal interrupts the read; 0 means end of input or any other error.
std::size_t read_standard_input(char* into, std::size_t size) {
  while (true) {
    ssize_t n = ::read(STDIN_FILENO, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

}  // namespace tl::platform
