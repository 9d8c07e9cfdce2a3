#pragma once
// The terminal of a command-line run: whether standard output is a terminal, its width, the
// interrupt keys (Ctrl-C and the polite end request, SIGINT and SIGTERM here), and raw reads of
// standard input.

#include <cstddef>
#include <optional>

namespace tl::platform {

// True when standard output is a terminal (progress may then be redrawn in place).
bool stdout_is_terminal();

// Columns of the terminal on standard output; none when it is not a terminal or does not say.
std::optional<unsigned> terminal_columns();

// Reads what standard input holds, up to `size` bytes, waiting until at least one byte comes
// (unbuffered: nothing is kept back for other readers). 0 at the end of the input or when it
// cannot be read.
std::size_t read_standard_input(char* into, std::size_t size);

// While an InterruptCatcher lives, the first interrupt request (SIGINT or SIGTERM) does not end
// the process: it is recorded and read through `received`. A second request ends the process the
// usual way. Only one may live at a time; its destructor restores the previous dispositions.
// Any thread may read `received`.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  // The number of the signal received first; 0 while none has come.
  int received() const;
};

}  // namespace tl::platform
