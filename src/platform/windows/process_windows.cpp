// Windows: the process list (a Toolhelp snapshot), executable images (QueryFullProcessImageNameW),
// start times (creation FILETIMEs) and process handles. The polite close posts WM_CLOSE to every
// top-level window of the process; the hard end is TerminateProcess.

#include <windows.h>  // first: the headers below depend on it

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>

#include "platform/processes.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

// The limited query right is granted for many processes that refuse full query access. The handle
// is invalid when the process is gone or access is denied.
UniqueHandle open_for_query(std::uint32_t pid, DWORD extra = 0) {
  return UniqueHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | extra, FALSE, pid));
}

std::optional<std::string> image_of_handle(HANDLE process) {
  // Room for the longest extended path. The call takes size as the capacity and sets it to the
  // length without the terminator, hence the resize.
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return std::nullopt;
  buffer.resize(size);
  return win::narrow(buffer);
}

// Joins the two halves of the creation time into one count of 100 ns units: high 1 and low 2 give
// 4294967298. Windows reuses process ids, so the id and this value together identify a process.
std::optional<std::uint64_t> start_time_of_handle(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

struct CloseRequest {
  DWORD pid = 0;
  bool posted = false;
};

// Called by EnumWindows for each top-level window; returning TRUE keeps the enumeration going, so
// a process with several windows gets the message in each. Posting does not wait, so a hung window
// cannot block the caller.
BOOL CALLBACK post_close(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<CloseRequest*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == request->pid && PostMessageW(window, WM_CLOSE, 0, 0)) request->posted = true;
  return TRUE;
}

}  // namespace

// An empty list also stands for a snapshot that could not be taken.
std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return out;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    ProcessEntry e;
    e.pid = entry.th32ProcessID;
    e.name = win::narrow(entry.szExeFile);
    // A process that cannot be opened stays in the list with its snapshot name and no image.
    if (UniqueHandle process = open_for_query(e.pid); process.valid()) {
      e.image = image_of_handle(process.get());
      if (e.image) e.name = win::narrow(fs::path(win::widen(*e.image)).filename().native());
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<ProcessImage> process_image(std::uint32_t pid) {
  UniqueHandle process = open_for_query(pid);
  if (!process.valid()) return std::nullopt;
  auto image = image_of_handle(process.get());
  if (!image) return std::nullopt;
  // A running image cannot be deleted or replaced on Windows.
  return ProcessImage{*image, false};
}

// The result is the value open_process expects as start_time, since both come from
// start_time_of_handle.
std::optional<std::uint64_t> process_start_time(std::uint32_t pid) {
  UniqueHandle process = open_for_query(pid);
  if (!process.valid()) return std::nullopt;
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE) {
    // Ended, only its object lingers while someone holds a handle: no such process.
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
  }
  return start_time_of_handle(process.get());
}

// Gives spellings of one path the same text, for comparison only: "\\?\C:\Games/A.exe" becomes
// "c:\games\a.exe", and "\\?\UNC\Srv\Dir" becomes "\\srv\dir". It works on the text alone and does
// not touch the disk.
std::string comparable_path(std::string_view path) {
  std::wstring text = win::widen(path);
  // Must be tested before the shorter prefix, which also matches here and would leave
  // "UNC\Srv\Dir".
  if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    text = L"\\\\" + text.substr(8);
  } else if (text.rfind(L"\\\\?\\", 0) == 0) {
    text = text.substr(4);
  }
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (!text.empty()) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  }
  return win::narrow(text);
}

std::error_code ProcessHandle::send(ProcessSignal signal) const {
  if (!handle_.valid()) return std::make_error_code(std::errc::no_such_process);
  if (ended()) return std::make_error_code(std::errc::no_such_process);
  if (signal == ProcessSignal::kClose) {
    // Matching windows by id is sound here because the open handle keeps Windows from giving the
    // id to another process.
    CloseRequest request{pid_, false};
    EnumWindows(post_close, reinterpret_cast<LPARAM>(&request));
    // A process without a window has nothing to close politely; the caller's wait ends in the
    // hard end.
    return {};
  }
  if (!TerminateProcess(handle_.get(), 1)) {
    // The process may have ended since the check above; that is reported as no such process rather
    // than as a failed call.
    if (ended()) return std::make_error_code(std::errc::no_such_process);
    return win::last_error();
  }
  return {};
}

// A process handle becomes signalled when the process ends, and a zero timeout only polls it. This
// needs the SYNCHRONIZE right, which open_process requests. An empty handle counts as ended.
bool ProcessHandle::ended() const {
  if (!handle_.valid()) return true;
  return WaitForSingleObject(handle_.get(), 0) == WAIT_OBJECT_0;
}

std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint64_t start_time) {
  UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process.valid()) return std::nullopt;
  // Compared only after opening: from then on the handle pins the id, so a process that merely
  // reused it is turned away here for good.
  auto started = start_time_of_handle(process.get());
  if (!started || *started != start_time) return std::nullopt;
  // An ended process can still be opened while someone holds a handle to it.
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
  ProcessHandle handle;
  handle.pid_ = pid;
  handle.start_time_ = start_time;
  handle.handle_ = std::move(process);
  return handle;
}

// True once all have ended, at once for an empty list. The processes share one deadline, so the
// timeout is not multiplied by their number. The pointers must not be null.
bool wait_processes_ended(const std::vector<const ProcessHandle*>& processes,
                          std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const ProcessHandle* p : processes) {
    while (!p->ended()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Reached only while this process still runs, so even a zero timeout returns true when all
      // have already ended.
      if (left.count() <= 0) return false;
      // Each handle is waited on in turn: the whole wait still ends by the deadline.
      if (p->ended()) break;
      // Polls at most 50 ms apart and does not sleep past the deadline: with 20 ms left it sleeps
      // 20.
      Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 50)));
    }
  }
  return true;
}

}  // namespace tl::platform
