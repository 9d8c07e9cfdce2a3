// Windows: child processes of the tests through CreateProcessW, with anonymous pipes on their
// standard streams. The process handles are kept by pid until the child is collected.

#include <windows.h>

#include <mutex>
#include <stdexcept>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win_util.hpp"
#include "support/os_process.hpp"

namespace tl::test {

namespace {

std::mutex g_children_mutex;       // guards g_children
std::map<int, HANDLE> g_children;  // process handles of children not yet collected

HANDLE child_handle(int pid) {
  std::lock_guard lock(g_children_mutex);
  auto it = g_children.find(pid);
  return it == g_children.end() ? nullptr : it->second;
}

void forget_child(int pid) {
  std::lock_guard lock(g_children_mutex);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return;
  CloseHandle(it->second);
  g_children.erase(it);
}

HANDLE as_handle(PipeEnd end) {
  return reinterpret_cast<HANDLE>(end);
}

// A pipe whose end `inheritable_end` (0 read, 1 write) the child inherits.
void make_pipe(HANDLE ends[2], int inheritable_end) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&ends[0], &ends[1], &sa, 1 << 16)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(ends[1 - inheritable_end], HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

std::wstring exact_environment_block(const std::map<std::string, std::string>& env) {
  std::wstring block;
  for (const auto& [k, v] : env) {
    block += platform::win::widen(k + "=" + v);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

Spawned spawn_process(const fs::path& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const fs::path& cwd,
                      bool pipes) {
  std::wstring block = exact_environment_block(env);
  std::wstring line = platform::win::command_line(exe.native(), args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE in[2] = {nullptr, nullptr}, out[2] = {nullptr, nullptr}, err[2] = {nullptr, nullptr};
  HANDLE null_device = nullptr;
  if (pipes) {
    make_pipe(in, 0);
    make_pipe(out, 1);
    make_pipe(err, 1);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in[0];
    startup.hStdOutput = out[1];
    startup.hStdError = err[1];
  } else {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device;
    startup.hStdOutput = null_device;
    startup.hStdError = null_device;
  }
  PROCESS_INFORMATION info{};
  // Without a console: the children talk through the streams above. A hidden console
  // (CREATE_NO_WINDOW) gets a console host process, which wine starts in the child's working
  // folder and which holds that folder until the child ends, so a child could never remove the
  // folder it was started in (a game folder move does).
  // Under wine a start now and then fails with "Internal error" while other processes start
  // beside it (seen once in a few thousand starts); such a start is tried again a few times.
  // Any other failure stands at once.
  BOOL ok = FALSE;
  DWORD error = 0;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    ok = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(),
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
    error = GetLastError();
    if (ok || error != ERROR_INTERNAL_ERROR) break;
    Sleep(static_cast<DWORD>(50 * attempt));
  }
  if (null_device != nullptr) CloseHandle(null_device);
  if (pipes) {
    CloseHandle(in[0]);
    CloseHandle(out[1]);
    CloseHandle(err[1]);
  }
  if (!ok) {
    if (pipes) {
      CloseHandle(in[1]);
      CloseHandle(out[0]);
      CloseHandle(err[0]);
    }
    throw std::runtime_error("CreateProcessW " + exe.string() + ": " +
                             platform::win::error_from(error).message());
  }
  CloseHandle(info.hThread);
  int pid = static_cast<int>(info.dwProcessId);
  {
    std::lock_guard lock(g_children_mutex);
    g_children[pid] = info.hProcess;
  }
  if (!pipes) return {pid, kNoPipe, kNoPipe, kNoPipe};
  return {pid, reinterpret_cast<PipeEnd>(in[1]), reinterpret_cast<PipeEnd>(out[0]),
          reinterpret_cast<PipeEnd>(err[0])};
}

std::size_t read_pipe(PipeEnd end, void* buffer, std::size_t size) {
  DWORD n = 0;
  DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!ReadFile(as_handle(end), buffer, want, &n, nullptr)) return 0;
  return n;
}

bool write_pipe(PipeEnd end, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD n = 0;
    DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!WriteFile(as_handle(end), p, piece, &n, nullptr) || n == 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

void close_pipe(PipeEnd end) {
  if (end != kNoPipe) CloseHandle(as_handle(end));
}

std::size_t pipe_fill(PipeEnd end) {
  DWORD available = 0;
  if (end == kNoPipe || !PeekNamedPipe(as_handle(end), nullptr, 0, nullptr, &available, nullptr))
    return 0;
  return available;
}

int wait_process(int pid, std::chrono::milliseconds timeout, bool kill_on_timeout) {
  HANDLE h = child_handle(pid);
  if (h == nullptr) return -1;
  if (WaitForSingleObject(h, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    if (!kill_on_timeout) return -1;
    TerminateProcess(h, 137);
    WaitForSingleObject(h, INFINITE);
    forget_child(pid);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  forget_child(pid);
  return static_cast<int>(code);
}

bool process_running(int pid) {
  HANDLE h = child_handle(pid);
  return h != nullptr && WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
}

void kill_process(int pid) {
  HANDLE h = child_handle(pid);
  if (h == nullptr) return;
  TerminateProcess(h, 137);
  WaitForSingleObject(h, INFINITE);
  forget_child(pid);
}

std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> vars;
  if (LPWCH block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      std::string kv = platform::win::narrow(p);
      auto eq = kv.find('=', 1);
      if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  return vars;
}

}  // namespace tl::test
