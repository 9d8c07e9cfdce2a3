#pragma once
// The operating-system side of the test programs' child processes: starting a program with
// pipes on its standard streams, reading and writing those pipes, waiting with a time-out and
// killing. One implementation per system (os_process_posix.cpp, os_process_windows.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tl::test {

namespace fs = std::filesystem;

// One end of a pipe: a file descriptor, or a HANDLE's value on Windows; kNoPipe for none.
using PipeEnd = std::intptr_t;
inline constexpr PipeEnd kNoPipe = -1;

struct Spawned {
  int pid = -1;
  PipeEnd in = kNoPipe;   // the child's standard input (written by the test)
  PipeEnd out = kNoPipe;  // its standard output
  PipeEnd err = kNoPipe;  // its standard error
};

// Starts `exe` with `args` in `cwd` (empty: this process's folder) with exactly the environment
// `env`. With `pipes`, its standard streams are pipes of the test; without, they are the null
// device. Throws std::runtime_error when it cannot be started.
Spawned spawn_process(const fs::path& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const fs::path& cwd,
                      bool pipes);

#ifdef _WIN32
// Exactly `env` (nothing inherited) as a CREATE_UNICODE_ENVIRONMENT block.
std::wstring exact_environment_block(const std::map<std::string, std::string>& env);
#endif

// Reads up to `size` bytes, waiting for at least one: the count, 0 at the end (or on an error).
std::size_t read_pipe(PipeEnd end, void* buffer, std::size_t size);
// Writes all of `size` bytes; false when the reader has gone.
bool write_pipe(PipeEnd end, const void* data, std::size_t size);
void close_pipe(PipeEnd end);
// Bytes waiting in the pipe of `end`.
std::size_t pipe_fill(PipeEnd end);

// Waits for the child `pid` to end and collects it: its exit status (128 + the signal that ended
// it on POSIX), or -1 when it did not end within `timeout` (then it is killed and collected when
// `kill_on_timeout`).
int wait_process(int pid, std::chrono::milliseconds timeout, bool kill_on_timeout);
// True while the child has not ended; it is not collected.
bool process_running(int pid);
// Ends the child at once and collects it.
void kill_process(int pid);

// This process's environment.
std::map<std::string, std::string> current_environment();

}  // namespace tl::test
