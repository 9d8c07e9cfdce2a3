// Windows: a client executable held open from its check until its start. The file is opened
// sharing only reading: while the launcher holds it nobody can write, replace, rename or delete
// it, so the program Windows starts by its path is the file that was read.

#include "platform/client_start.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

// Ties a client executable's check to its start. HeldExecutable::open takes the file's identity
// from the handle it keeps, and read hands out the content through that same handle. Before
// CreateProcessW, start_client calls unchanged, which looks the path up afresh and compares that
// identity with the stored one. A HeldExecutable must therefore stay open from the first read
// until start_client returns.
std::int64_t filetime_ns(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) *
         100;
}

}  // namespace

SystemResult<HeldExecutable> HeldExecutable::open(const fs::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target; without it the reparse
  // check below would see the target's attributes and let the link through.
  HANDLE h = CreateFileW(win::file_api_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error();
  HeldExecutable exe;
  exe.handle_.reset(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return win::last_error();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  exe.path_ = path;
  exe.identity_.device = info.dwVolumeSerialNumber;
  exe.identity_.inode =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  exe.identity_.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  exe.identity_.mtime_ns = filetime_ns(info.ftLastWriteTime);
  exe.identity_.ctime_ns = filetime_ns(info.ftCreationTime);
  return exe;
}

// Each call continues where the last one stopped, because the handle keeps the file position; 0
// bytes means the end of the file.
SystemResult<std::size_t> HeldExecutable::read(void* buffer, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  DWORD n = 0;
  // ReadFile counts in 32 bits: a size of 4 GiB cast directly would become 0 and look like the end
  // of the file. Larger requests are cut to 1 GiB, so callers must loop.
  DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!ReadFile(handle_.get(), buffer, want, &n, nullptr)) return win::last_error();
  return static_cast<std::size_t>(n);
}

// A path that can no longer be opened or queried counts as changed.
bool HeldExecutable::unchanged() const {
  if (!handle_.valid()) return false;
  UniqueHandle again(CreateFileW(win::file_api_path(path_).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!again.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(again.get(), &info)) return false;
  Identity now;
  now.device = info.dwVolumeSerialNumber;
  now.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  now.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  now.mtime_ns = filetime_ns(info.ftLastWriteTime);
  now.ctime_ns = filetime_ns(info.ftCreationTime);
  return now == identity_;
}

SystemResult<StartedProcess> start_client(const HeldExecutable& exe, const ClientCommand& command) {
  if (!exe.is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
  if (!exe.unchanged()) return std::make_error_code(std::errc::text_file_busy);
  std::wstring program = win::file_api_path(exe.path());
  // Kept in a named, writable string because CreateProcessW may modify the command line buffer.
  std::wstring line = win::command_line(exe.path().native(), command.args);
  std::wstring block = win::environment_block(command.env);
  std::wstring folder = win::file_api_path(command.cwd);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Passing the program separately keeps Windows from working it out from the command line. FALSE
  // lets the client inherit no handles, and the Unicode flag must match the wide environment
  // block.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, block.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    return win::last_error();
  }
  // While this handle is open the process id cannot be reused, so the times read below belong to
  // this client even if it has already ended.
  UniqueHandle process(info.hProcess);
  CloseHandle(info.hThread);
  StartedProcess started;
  started.pid = info.dwProcessId;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
    started.start_time =
        (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }
  return started;
}

}  // namespace tl::platform
