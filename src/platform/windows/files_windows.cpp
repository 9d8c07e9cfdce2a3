// Windows: path limits, free space, synced writes, no-follow metadata and the two halves of a
// file copy. A reparse point (symbolic link, junction, mount point) is described as itself and
// never followed where the interface says links are not followed.

#include <algorithm>

#include "platform/files.hpp"
#include "platform/system.hpp"
#include "platform/windows/game_names.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

// Wraps Win32 file calls so that a failure comes back as an error code, an empty optional or a
// default NodeStatus. Paths pass through win::file_api_path before they reach a system call. The
// two synced writers open their file differently and then share write_sync_close, while OutputFile
// uses the same write_all loop without the flush. Path and folder lookups both end in describe, so
// they classify a node alike. An opened handle gets an owner early, so a later error return still
// closes it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Milliseconds since 1970 of a FILETIME (100-nanosecond units since 1601).
std::int64_t filetime_ms(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  constexpr std::int64_t kEpochDiff = 116444736000000000LL;  // 1601 to 1970 in 100 ns
  std::int64_t ticks = static_cast<std::int64_t>(v.QuadPart) - kEpochDiff;
  // Rounds down on both sides of 1970, where plain division would round early times up towards
  // zero: -1 tick gives -(10000 / 10000) = -1 ms, and -10001 ticks give -2 ms.
  return ticks >= 0 ? ticks / 10000 : -((-ticks + 9999) / 10000);
}

NodeStatus describe(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& mtime) {
  NodeStatus out;
  // Tested first because a junction or a link to a folder carries the directory attribute too and
  // would otherwise count as a folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    out.kind = NodeStatus::Kind::kSymlink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    out.kind = NodeStatus::Kind::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    out.kind = NodeStatus::Kind::kOther;
  } else {
    out.kind = NodeStatus::Kind::kFile;
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    // High 1 and low 5 give 4294967301.
    out.size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
  }
  out.mtime_ms = filetime_ms(mtime);
  return out;
}

// WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB. The loop
// advances by what was actually written, which also covers a short write. Size 0 succeeds without
// a call.
std::error_code write_all(HANDLE h, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, piece, &written, nullptr)) return win::last_error();
    p += written;
    size -= written;
  }
  return {};
}

// Takes ownership of the handle and closes it on every path. The flush must come before the close,
// and the handle is released from its owner first so that a close error can be reported without a
// second close.
std::error_code write_sync_close(HANDLE h, std::string_view bytes) {
  UniqueHandle owned(h);
  if (auto ec = write_all(h, bytes.data(), bytes.size())) return ec;
  if (!FlushFileBuffers(h)) return win::last_error();
  HANDLE raw = owned.release();
  if (!CloseHandle(raw)) return win::last_error();
  return {};
}

}  // namespace

std::size_t max_path_length() {
  return 32767 - 1;  // the extended-length form; shorter paths get its prefix where needed
}

std::size_t max_name_length() {
  return 255;
}

bool is_plain_name(std::string_view name) {
  return win::usable_name(name);
}

std::optional<fs::path> resolved_path(const fs::path& path) {
  // Opened without the reparse flag, so links are followed to their target. Backup semantics are
  // what allow a folder to be opened. A path that does not exist gives nullopt.
  UniqueHandle h(CreateFileW(win::file_api_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return std::nullopt;
  std::wstring buffer(1024, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED);
  // When the buffer is too small the call returns the size it needs, otherwise the length without
  // the terminating null. A result of 1500 therefore grows the buffer to 1501 for the second try.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return fs::path(win::widen(strip_long_prefix(win::narrow(buffer))));
}

std::optional<std::uint64_t> free_space(const fs::path& path) {
  ULARGE_INTEGER available{};
  std::wstring text = win::file_api_path(path);
  // GetDiskFreeSpaceExW requires the trailing backslash for a network share name.
  if (!text.empty() && text.back() != L'\\') text += L'\\';
  // The first result is what the calling user may still use, which a quota can make smaller than
  // the free space of the volume.
  if (!GetDiskFreeSpaceExW(text.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::error_code write_file_synced(const fs::path& path, std::string_view bytes) {
  // Existing content is truncated at the open, so a failed write leaves a short or empty file.
  // Share mode 0 keeps others from opening it meanwhile.
  HANDLE h = CreateFileW(win::file_api_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error();
  return write_sync_close(h, bytes);
}

std::error_code write_new_file_synced(const fs::path& path, std::string_view bytes, unsigned mode) {
  std::wstring text = win::file_api_path(path);
  // Whatever was there (a file, a link) goes first, so the new file is a fresh one.
  if (!DeleteFileW(text.c_str())) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return win::error_from(err);
  }
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // CREATE_NEW fails if the name has reappeared since the delete. The read-only attribute binds
  // later opens only, so this handle can still write the bytes.
  HANDLE h = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error();
  return write_sync_close(h, bytes);
}

std::error_code set_mode(const fs::path& path, unsigned mode) {
  // Windows keeps one permission bit of this kind: read-only, for files without a write bit.
  std::wstring text = win::file_api_path(path);
  DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_error();
  // Folders are left as they are and count as success.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
  // Only the owner's write bit matters: 0644 & 0200 is nonzero and clears read-only, 0444 & 0200
  // is 0 and sets it.
  DWORD wanted = (mode & 0200) ? (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
                               : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted != attributes && !SetFileAttributesW(text.c_str(), wanted)) return win::last_error();
  return {};
}

NodeStatus node_status(const fs::path& path) {
  // Describes a link itself. Any failure gives the default status, so a missing file and a denied
  // one look the same here.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win::file_api_path(path).c_str(), GetFileExInfoStandard, &data))
    return NodeStatus{};
  return describe(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                  data.ftLastWriteTime);
}

SystemResult<FolderHandle> FolderHandle::open(const fs::path& path) {
  HANDLE h = CreateFileW(win::file_api_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error();
  FolderHandle folder;
  // Owned before the checks, so the error returns below close it.
  folder.handle_.reset(h);
  std::optional<DWORD> attributes = win::attributes_of(h);
  if (!attributes) return win::last_error();
  if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::make_error_code(std::errc::not_a_directory);
  folder.path_ = path;
  return folder;
}

NodeStatus FolderHandle::status_of(const std::string& name) const {
  // Only a single component is accepted: a separator or ".." would lead out of the folder, and a
  // colon would name a drive or a data stream.
  if (!handle_.valid() || name.empty() || name.find_first_of("/\\:") != std::string::npos ||
      name == "." || name == "..") {
    return NodeStatus{};
  }
  return node_status(path_ / fs::path(win::widen(name)));
}

SystemResult<InputFile> InputFile::open_nofollow(const fs::path& path) {
  std::wstring text = win::file_api_path(path);
  HANDLE h = CreateFileW(text.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved at once, because the attribute query below can overwrite the last error.
    DWORD err = GetLastError();
    // Windows refuses to open a folder as a file with "access denied"; say what it is.
    DWORD attributes = GetFileAttributesW(text.c_str());
    if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::make_error_code(std::errc::is_a_directory);
    }
    return win::error_from(err);
  }
  InputFile file;
  file.handle_.reset(h);
  // Only regular files are read: a folder or a reparse point was opened as itself.
  std::optional<DWORD> attributes = win::attributes_of(h);
  if (!attributes) return win::last_error();
  if (*attributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  if ((*attributes & FILE_ATTRIBUTE_REPARSE_POINT) || GetFileType(h) != FILE_TYPE_DISK)
    return std::make_error_code(std::errc::invalid_argument);
  return file;
}

// May return fewer bytes than asked, at most 1 GiB per call. Zero for a nonzero size means the end
// of the file.
SystemResult<std::size_t> InputFile::read(void* buffer, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle_.get(), buffer, want, &n, nullptr)) return win::last_error();
  return static_cast<std::size_t>(n);
}

SystemResult<OutputFile> OutputFile::create_new(const fs::path& path, unsigned mode) {
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // Fails if the name exists, even as a link, so nothing already there is overwritten.
  HANDLE h = CreateFileW(win::file_api_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error();
  OutputFile file;
  file.handle_.reset(h);
  return file;
}

std::error_code OutputFile::write_all(const void* data, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  // Qualified because the plain name would find this member instead of the helper.
  return tl::platform::write_all(handle_.get(), data, size);
}

// A second call does nothing and succeeds. The handle is given up before closing, so it is not
// closed again even when CloseHandle fails.
std::error_code OutputFile::close() {
  if (!handle_.valid()) return {};
  HANDLE h = handle_.release();
  if (!CloseHandle(h)) return win::last_error();
  return {};
}

std::error_code copy_file_times(const fs::path& source, const fs::path& target) {
  // With both flags the call also works on folders, and a link's own times are read, not its
  // target's.
  HANDLE in = CreateFileW(win::file_api_path(source).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                          nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (in == INVALID_HANDLE_VALUE) return win::last_error();
  UniqueHandle in_owned(in);
  FILETIME access{};
  FILETIME write{};
  if (!GetFileTime(in, nullptr, &access, &write)) return win::last_error();
  HANDLE out = CreateFileW(win::file_api_path(target).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (out == INVALID_HANDLE_VALUE) return win::last_error();
  UniqueHandle out_owned(out);
  // The null creation time leaves the target's own one unchanged; only access and write times are
  // copied.
  if (!SetFileTime(out, nullptr, &access, &write)) return win::last_error();
  return {};
}

// Does nothing and reports success for any path, so data written through OutputFile is not flushed
// by calling this.
std::error_code sync_file_system(const fs::path&) {
  // Flushing a whole volume needs administrator rights on Windows; every file the launcher
  // writes for keeps is flushed on its own (write_file_synced).
  return {};
}

}  // namespace tl::platform
