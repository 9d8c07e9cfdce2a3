// Windows: the console of a command-line run. Ctrl-C and Ctrl-Break count as the interrupt, the
// console's close, log-off and shut-down events as the polite end request.

#include <atomic>
#include <csignal>

#include "platform/terminal.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

std::atomic<int> g_received{0};

BOOL WINAPI on_console_event(DWORD event) {
  int signo = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  if (g_received.compare_exchange_strong(none, signo)) return TRUE;  // the first is kept
  return FALSE;  // a second request ends the process the usual way
}

}  // namespace

bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::optional<unsigned> terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<unsigned>(columns);
}

InterruptCatcher::InterruptCatcher() {
  g_received.store(0);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptCatcher::~InterruptCatcher() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
}

int InterruptCatcher::received() const {
  return g_received.load();
}

std::size_t read_standard_input(char* into, std::size_t size) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD n = 0;
  DWORD want = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
  if (!ReadFile(in, into, want, &n, nullptr)) return 0;  // a closed pipe is the end of the input
  return n;
}

}  // namespace tl::platform
