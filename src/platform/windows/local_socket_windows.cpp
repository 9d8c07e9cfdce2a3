// Windows: local connections are named pipes. The pipe is "\\.\pipe\tarvel-launcher-" followed by
// the session id of the launcher, so each logged-on session has its own; a socket path outside the
// pipe namespace (a test's own folder) gives a pipe of its own, named after that path. Instances
// are overlapped, byte-mode, refuse remote clients and carry the access list
// "D:P(A;;GA;;;SY)(A;;GRGW;;;OW)": LocalSystem and the owner only. The first instance is created
// with FILE_FLAG_FIRST_PIPE_INSTANCE: when that fails another launcher serves the pipe.

#include <windows.h>  // first: the headers below depend on it

#include <sddl.h>

#include <cstdio>

#include "platform/local_socket.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

// The system sets no limit of its own: the service bounds the connections it holds and closes
// the rest itself, which it can only do with one more instance listening. With a system limit at
// the service's, a flood of idle connections would take every instance and keep a started client
// from connecting at all.
constexpr DWORD kMaxInstances = PIPE_UNLIMITED_INSTANCES;
constexpr DWORD kBufferSize = 65536;
constexpr wchar_t kPipeSddl[] = L"D:P(A;;GA;;;SY)(A;;GRGW;;;OW)";

DWORD session_of(DWORD pid) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(pid, &session)) return 0;
  return session;
}

std::wstring pipe_name(const fs::path& path) {
  std::wstring name = L"\\\\.\\pipe\\tarvel-launcher-" +
                      std::to_wstring(session_of(GetCurrentProcessId())) +
                      win::dev_instance_suffix();
  std::wstring text = path.native();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (text.rfind(L"\\\\.\\pipe\\", 0) == 0) return name;
  // FNV-1a of the path in lower case: one pipe per place, the same for every spelling's case.
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  std::uint64_t hash = 14695981039346656037ULL;
  for (wchar_t c : text) {
    hash ^= static_cast<std::uint64_t>(c);
    hash *= 1099511628211ULL;
  }
  wchar_t hex[17] = {};
  std::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return name + L"-" + hex;
}

// Waits for an overlapped operation of `h` at most `timeout` (negative: for ever); cancels it when
// the time runs out. The bytes moved, or the error (timed_out when the time ran out).
SystemResult<DWORD> finish_overlapped(HANDLE h, OVERLAPPED& ov, BOOL started,
                                      std::chrono::milliseconds timeout) {
  DWORD moved = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) return win::last_error();
  DWORD wait_ms = timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count());
  if (WaitForSingleObject(ov.hEvent, wait_ms) != WAIT_OBJECT_0) {
    CancelIoEx(h, &ov);
    GetOverlappedResult(h, &ov, &moved, TRUE);
    return std::make_error_code(std::errc::timed_out);
  }
  if (!GetOverlappedResult(h, &ov, &moved, FALSE)) return win::last_error();
  return moved;
}

bool end_of_stream(const std::error_code& ec) {
  return ec.category() == std::system_category() &&
         (ec.value() == ERROR_OPERATION_ABORTED || ec.value() == ERROR_PIPE_NOT_CONNECTED);
}

}  // namespace

SystemResult<LocalConnection> LocalConnection::connect(const fs::path& path) {
  std::wstring name = pipe_name(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return LocalConnection(OsHandle(h));
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), 2000)) break;
  }
  DWORD err = GetLastError();
  if (err == ERROR_FILE_NOT_FOUND) return std::make_error_code(std::errc::connection_refused);
  return win::error_from(err);
}

std::optional<LocalConnection::Peer> LocalConnection::peer() const {
  if (!handle_.valid()) return std::nullopt;
  DWORD flags = 0;
  if (!GetNamedPipeInfo(handle_.get(), &flags, nullptr, nullptr, nullptr)) return std::nullopt;
  ULONG pid = 0;
  BOOL ok = (flags & PIPE_SERVER_END) ? GetNamedPipeClientProcessId(handle_.get(), &pid)
                                      : GetNamedPipeServerProcessId(handle_.get(), &pid);
  if (!ok || pid == 0) return std::nullopt;
  // The peer's session stands for its user id; the access list admits only this user.
  return Peer{session_of(pid), pid};
}

SystemResult<std::size_t> LocalConnection::read(void* buffer, std::size_t size,
                                                std::chrono::milliseconds timeout) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  DWORD want = size > kBufferSize ? kBufferSize : static_cast<DWORD>(size);
  BOOL started = ReadFile(handle_.get(), buffer, want, nullptr, &ov);
  auto moved = finish_overlapped(handle_.get(), ov, started, timeout);
  if (!moved) {
    std::error_code ec = moved.error();
    if (ec == std::errc::broken_pipe || end_of_stream(ec)) return std::size_t{0};
    return ec;
  }
  return static_cast<std::size_t>(*moved);
}

std::error_code LocalConnection::write_all(std::string_view bytes,
                                           std::chrono::milliseconds timeout) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (!bytes.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::make_error_code(std::errc::timed_out);
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    ResetEvent(event.get());
    DWORD piece = bytes.size() > kBufferSize ? kBufferSize : static_cast<DWORD>(bytes.size());
    BOOL started = WriteFile(handle_.get(), bytes.data(), piece, nullptr, &ov);
    auto moved = finish_overlapped(handle_.get(), ov, started, left);
    if (!moved) return moved.error();
    bytes.remove_prefix(*moved);
  }
  return {};
}

void LocalConnection::shut_down() const {
  if (!handle_.valid()) return;
  // Waiting reads and writes return; the server end also disconnects, so the client sees the end.
  CancelIoEx(handle_.get(), nullptr);
  DisconnectNamedPipe(handle_.get());
}

namespace {

// A new instance of the pipe; `first` asks for the first one (failing when the pipe exists).
SystemResult<HANDLE> create_instance(const std::wstring& name, bool first) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return std::make_error_code(std::errc::permission_denied);  // "security descriptor"
  }
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  HANDLE h =
      CreateNamedPipeW(name.c_str(), open_mode,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       kMaxInstances, kBufferSize, kBufferSize, 0, &attributes);
  DWORD err = GetLastError();
  LocalFree(descriptor);
  if (h == INVALID_HANDLE_VALUE) return win::error_from(err);
  return h;
}

}  // namespace

SystemResult<std::unique_ptr<LocalListener>> LocalListener::listen(const fs::path& path) {
  std::wstring name = pipe_name(path);
  auto first = create_instance(name, true);
  if (!first) {
    // The pipe exists: another launcher serves it.
    if (first.error() == std::errc::permission_denied ||
        first.error() == std::errc::device_or_resource_busy) {
      return std::unique_ptr<LocalListener>();
    }
    return first.take_error();
  }
  std::unique_ptr<LocalListener> listener(new LocalListener());
  listener->handle_.reset(*first);
  listener->wake_read_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!listener->wake_read_.valid()) return win::last_error();
  listener->path_ = path;
  return listener;
}

LocalListener::~LocalListener() = default;

SystemResult<std::optional<LocalConnection>> LocalListener::accept() {
  while (true) {
    if (WaitForSingleObject(wake_read_.get(), 0) == WAIT_OBJECT_0)
      return std::optional<LocalConnection>();
    if (!handle_.valid()) {
      auto next = create_instance(pipe_name(path_), false);
      if (!next) return next.take_error();
      handle_.reset(*next);
    }
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    bool connected = false;
    if (ConnectNamedPipe(handle_.get(), &ov)) {
      connected = true;
    } else {
      DWORD err = GetLastError();
      if (err == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (err == ERROR_NO_DATA) {
        DisconnectNamedPipe(handle_.get());  // a client that came and went: skip it
        continue;
      } else if (err != ERROR_IO_PENDING) {
        return win::error_from(err);
      }
    }
    if (!connected) {
      HANDLE waits[2] = {event.get(), wake_read_.get()};
      DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0) {
        CancelIoEx(handle_.get(), &ov);
        DWORD ignored = 0;
        GetOverlappedResult(handle_.get(), &ov, &ignored, TRUE);
        return std::optional<LocalConnection>();
      }
      DWORD ignored = 0;
      if (!GetOverlappedResult(handle_.get(), &ov, &ignored, FALSE)) {
        DisconnectNamedPipe(handle_.get());
        continue;  // aborted connection
      }
    }
    LocalConnection connection(std::move(handle_));
    // The next instance at once: the pipe must never be without one, or another launcher could
    // take its name as a first instance.
    if (auto next = create_instance(pipe_name(path_), false)) handle_.reset(*next);
    return std::optional<LocalConnection>(std::move(connection));
  }
}

void LocalListener::stop() {
  if (wake_read_.valid()) SetEvent(wake_read_.get());
}

}  // namespace tl::platform
