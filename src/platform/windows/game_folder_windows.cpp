// Windows: writes of an update run confined to the game folder. Each folder on the way to a name
// is opened in turn (without following a reparse point blindly) and held open without delete
// sharing until the operation is done, so none of them can be renamed, deleted or swapped for a
// link meanwhile. A reparse point on the way (symbolic link, junction, mount point) is followed
// only when its final target lies inside the game folder; otherwise the operation fails with
// cross_device_link. The last component is never followed. Names that Windows would read as
// something else (an alternate data stream "a:b", a device name such as CON or NUL, a trailing dot
// or blank, reserved characters) are refused with invalid_argument.

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/game_folder.hpp"
#include "platform/windows/game_names.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareGameFile = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The final path of an open file or folder ("\\?\C:\..."), for comparing places.
std::optional<std::wstring> final_path(HANDLE h) {
  std::wstring buffer(1024, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return buffer;
}

bool inside_folder(const std::wstring& path, const std::wstring& root) {
  if (path.size() < root.size()) return false;
  if (CompareStringOrdinal(path.data(), static_cast<int>(root.size()), root.data(),
                           static_cast<int>(root.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == root.size() || path[root.size()] == L'\\' ||
         (!root.empty() && root.back() == L'\\');
}

bool same_place(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> split_relative(std::string_view relative) {
  std::vector<std::wstring> out;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (slash > start) out.push_back(win::widen(relative.substr(start, slash - start)));
    start = slash + 1;
  }
  return out;
}

// Removes the reparse point at `path` itself, through a handle of the link. A handle that is not
// the link's (wine opens what a Linux link leads to even when asked for the link) is refused:
// deleting through it would remove the folder the link leads to.
std::error_code remove_link(const std::wstring& path) {
  UniqueHandle h(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareGameFile, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return win::last_error();
  std::optional<DWORD> attributes = win::attributes_of(h.get());
  if (!attributes) return win::last_error();
  if (!(*attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof(dispose)))
    return win::last_error();
  return {};
}

std::error_code remove_tree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return win::error_from(err);
  }
  // A link (to a folder too) is removed as itself, never entered.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return remove_link(path);
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      std::error_code first;
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (auto ec = remove_tree(path + L"\\" + name); ec && !first) first = ec;
      } while (FindNextFileW(search, &found));
      FindClose(search);
      if (first) return first;
    }
    if (!RemoveDirectoryW(path.c_str())) return win::last_error();
    return {};
  }
  if (!DeleteFileW(path.c_str())) return win::last_error();
  return {};
}

}  // namespace

// The folders on the way, held open, and the folder reached.
class GameFolder::Fd {
 public:
  std::vector<UniqueHandle> pins;
  std::wstring path;  // in the form the file functions take whole
};

struct GameFolder::Parent {
  Fd fd;
  std::wstring name;
  std::wstring full() const { return fd.path + L"\\" + name; }
};

SystemResult<std::size_t> GameFile::read(void* buffer, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle_.get(), buffer, want, &n, nullptr)) return win::last_error();
  return static_cast<std::size_t>(n);
}

SystemResult<std::size_t> GameFile::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(handle_.get(), buffer, want, &n, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return std::size_t{0};
    return win::last_error();
  }
  return static_cast<std::size_t>(n);
}

std::error_code GameFile::write(const void* data, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_.get(), p, piece, &written, nullptr)) return win::last_error();
    p += written;
    size -= written;
  }
  return {};
}

std::error_code GameFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_.get(), p, piece, &written, &at)) return win::last_error();
    p += written;
    offset += written;
    size -= written;
  }
  return {};
}

std::optional<std::uint64_t> GameFile::size() const {
  LARGE_INTEGER size{};
  if (!handle_.valid() || !GetFileSizeEx(handle_.get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::error_code GameFile::close() {
  if (!handle_.valid()) return {};
  HANDLE h = handle_.release();
  if (!CloseHandle(h)) return win::last_error();
  return {};
}

SystemResult<GameFolder> GameFolder::open(const fs::path& root) {
  HANDLE h = CreateFileW(win::file_api_path(root).c_str(), FILE_READ_ATTRIBUTES, kShareGameFile,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error();
  GameFolder folder;
  folder.handle_.reset(h);
  folder.root_ = root;
  auto real = final_path(h);
  if (!real) return win::last_error();
  folder.real_root_ = win::narrow(*real);
  return folder;
}

std::error_code GameFolder::resolve_parent(std::string_view relative, bool create,
                                           Parent& out) const {
  std::size_t slash = relative.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (!win::usable_name(name)) return std::make_error_code(std::errc::invalid_argument);
  std::string_view folder = slash == std::string_view::npos ? "" : relative.substr(0, slash);
  if (auto ec = walk(folder, create, out.fd)) return ec;
  out.name = win::widen(name);
  return {};
}

std::error_code GameFolder::walk(std::string_view folder, bool create, Fd& out) const {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  std::wstring real_root = win::widen(real_root_);
  std::wstring current = real_root;
  out.pins.clear();
  std::vector<std::wstring> segments = split_relative(folder);
  // Every name is vetted before the first folder is made.
  for (const std::wstring& segment : segments) {
    if (!win::usable_name(win::narrow(segment)))
      return std::make_error_code(std::errc::invalid_argument);
  }
  for (const std::wstring& segment : segments) {
    std::wstring next = current + L"\\" + segment;
    UniqueHandle h(CreateFileW(next.c_str(), FILE_READ_ATTRIBUTES, kShareNoDelete, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid() && create && GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (!CreateDirectoryW(next.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return win::last_error();
      h.reset(CreateFileW(next.c_str(), FILE_READ_ATTRIBUTES, kShareNoDelete, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
    }
    if (!h.valid()) return win::last_error();
    std::optional<DWORD> attributes = win::attributes_of(h.get());
    if (!attributes) return win::last_error();
    if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY))
      return std::make_error_code(std::errc::not_a_directory);
    if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // Follow it only to a place inside the game folder, and go on from that place.
      UniqueHandle target(CreateFileW(next.c_str(), FILE_READ_ATTRIBUTES, kShareNoDelete, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (!target.valid()) return win::last_error();
      auto place = final_path(target.get());
      if (!place || !inside_folder(*place, real_root))
        return std::make_error_code(std::errc::cross_device_link);
      out.pins.push_back(std::move(h));
      out.pins.push_back(std::move(target));
      current = *place;
      continue;
    }
    // A folder opened without following may still lie elsewhere (wine follows a Linux link to a
    // folder even then): where the handle really is decides, as for a reparse point.
    auto place = final_path(h.get());
    if (!place) return win::last_error();
    if (!same_place(*place, next)) {
      if (!inside_folder(*place, real_root))
        return std::make_error_code(std::errc::cross_device_link);
      next = *place;
    }
    out.pins.push_back(std::move(h));
    current = next;
  }
  out.path = current;
  return {};
}

std::error_code GameFolder::make_folders(std::string_view relative) const {
  Fd folder;
  return walk(relative, true, folder);
}

NodeStatus GameFolder::status(std::string_view relative) const {
  Parent parent;
  if (resolve_parent(relative, false, parent)) return NodeStatus{};
  return node_status(fs::path(parent.full()));
}

SystemResult<GameFile> GameFolder::open_file(std::string_view relative, FileOpen mode) const {
  Parent parent;
  if (auto ec = resolve_parent(relative, false, parent)) return ec;
  std::wstring path = parent.full();
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case FileOpen::kRead:
      break;
    case FileOpen::kUpdate:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    case FileOpen::kCreate: {
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      // A link in the last component is never written through (nor replaced by the open).
      DWORD existing = GetFileAttributesW(path.c_str());
      if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
      break;
    }
  }
  HANDLE h = CreateFileW(path.c_str(), access, kShareGameFile, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // Windows refuses to open a folder as a file with "access denied"; say what it is.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::make_error_code((attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                                      ? std::errc::too_many_symbolic_link_levels
                                      : std::errc::is_a_directory);
    }
    return win::error_from(err);
  }
  GameFile file;
  file.handle_.reset(h);
  std::optional<DWORD> attributes = win::attributes_of(h);
  if (!attributes) return win::last_error();
  if (*attributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  if ((*attributes & FILE_ATTRIBUTE_REPARSE_POINT) || GetFileType(h) != FILE_TYPE_DISK)
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return file;
}

std::error_code GameFolder::rename(std::string_view from, std::string_view to) const {
  Parent source;
  if (auto ec = resolve_parent(from, false, source)) return ec;
  Parent target;
  if (auto ec = resolve_parent(to, false, target)) return ec;
  if (!MoveFileExW(source.full().c_str(), target.full().c_str(), MOVEFILE_REPLACE_EXISTING))
    return win::last_error();
  return {};
}

std::error_code GameFolder::remove_file(std::string_view relative) const {
  Parent parent;
  if (auto ec = resolve_parent(relative, false, parent)) return ec;
  std::wstring path = parent.full();
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_error();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return std::make_error_code(std::errc::is_a_directory);
    return remove_link(path);  // the link, not its folder
  }
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!DeleteFileW(path.c_str())) return win::last_error();
  return {};
}

std::error_code GameFolder::remove_all(std::string_view relative) const {
  Parent parent;
  if (auto ec = resolve_parent(relative, false, parent)) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return ec;
  }
  return remove_tree(parent.full());
}

}  // namespace tl::platform
