// Linux: the game folder held by a directory handle; every name below it is resolved from that
// handle with openat, one component at a time, never following a link out of the folder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "platform/linux/last_error.hpp"
#include "platform/linux/node_stat.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tl::platform {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links in one lookup

}  // namespace

// An owned descriptor (declared in the header as GameFolder's private helper type).
class GameFolder::Fd : public UniqueFd {
 public:
  using UniqueFd::UniqueFd;
};

namespace {

// Splits at "/" into the front of `out`, keeping the order; empty and "." segments are dropped.
void push_front_segments(std::string_view path, std::deque<std::string>& out) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(start, slash - start);
    if (!seg.empty() && seg != ".") segments.emplace_back(seg);
    start = slash + 1;
  }
  out.insert(out.begin(), segments.begin(), segments.end());
}

// The part of an absolute `target` below `root` ("" for the root itself); none when it lies
// outside. Both are compared lexically, segment by segment.
std::optional<std::string> below_root(std::string_view target, std::string_view root) {
  fs::path t = fs::path(target).lexically_normal();
  fs::path rel = t.lexically_relative(fs::path(root));
  if (rel.empty()) return std::nullopt;  // no relation at all
  std::string text = rel.generic_string();
  if (text == ".") return std::string();
  if (text == ".." || text.starts_with("../")) return std::nullopt;
  return text;
}

std::optional<std::string> read_link(int fd) {
  std::string target(256, '\0');
  while (true) {
    ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= 65536) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

// Deletes `name` in the folder `dirfd` and, for a folder, everything below it. Links are
// deleted as themselves.
std::error_code remove_tree_at(int dirfd, const char* name) {
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : last_error();
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT) return last_error();
    return {};
  }
  int sub = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return last_error();
  DIR* dir = ::fdopendir(sub);
  if (dir == nullptr) {
    std::error_code ec = last_error();
    ::close(sub);
    return ec;
  }
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view n(entry->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  std::error_code first;
  for (const std::string& n : names) {
    std::error_code ec = remove_tree_at(::dirfd(dir), n.c_str());
    if (ec && !first) first = ec;
  }
  ::closedir(dir);
  if (first) return first;
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return last_error();
  return {};
}

}  // namespace

// ---- GameFile ---------------------------------------------------------------------------------

SystemResult<std::size_t> GameFile::read(void* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(handle_.get(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return last_error();
  }
}

SystemResult<std::size_t> GameFile::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::pread(handle_.get(), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return last_error();
  }
}

std::error_code GameFile::write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(handle_.get(), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code GameFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(handle_.get(), p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<std::uint64_t> GameFile::size() const {
  struct stat st {};
  if (!handle_.valid() || ::fstat(handle_.get(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::error_code GameFile::close() {
  if (!handle_.valid()) return {};
  int fd = handle_.release();
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

// ---- GameFolder -------------------------------------------------------------------------------

struct GameFolder::Parent {
  Fd fd;  // the folder holding the last component (O_PATH)
  std::string name;
};

SystemResult<GameFolder> GameFolder::open(const fs::path& root) {
  int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  GameFolder folder;
  folder.handle_.reset(fd);
  folder.root_ = root;
  std::error_code real_ec;
  fs::path real = fs::canonical(root, real_ec);
  folder.real_root_ = real_ec ? fs::absolute(root).lexically_normal().string() : real.string();
  return folder;
}

std::error_code GameFolder::resolve_parent(std::string_view relative, bool create,
                                           Parent& out) const {
  std::size_t slash = relative.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::string_view folder = slash == std::string_view::npos ? "" : relative.substr(0, slash);
  if (auto ec = walk(folder, create, out.fd)) return ec;
  out.name = std::string(name);
  return {};
}

// Walks `folder` from the game folder's handle. Each step opens one name with O_PATH|O_NOFOLLOW;
// a link is read and its target spliced into the remaining walk (an absolute target only when it
// names a place inside the game folder); ".." pops the walk's own stack, so it never climbs above
// the game folder.
std::error_code GameFolder::walk(std::string_view folder, bool create, Fd& out) const {
  if (!handle_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  std::deque<std::string> pending;
  push_front_segments(folder, pending);
  std::vector<Fd> stack;  // opened folders below the root; the top is the current folder
  auto current = [&] { return stack.empty() ? handle_.get() : stack.back().get(); };
  int links = 0;
  while (!pending.empty()) {
    std::string seg = std::move(pending.front());
    pending.pop_front();
    if (seg == "..") {
      if (stack.empty()) return std::make_error_code(std::errc::cross_device_link);
      stack.pop_back();
      continue;
    }
    Fd next(::openat(current(), seg.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0 && errno == ENOENT && create) {
      if (::mkdirat(current(), seg.c_str(), 0755) != 0 && errno != EEXIST) return last_error();
      next = Fd(::openat(current(), seg.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (next.get() < 0) return last_error();
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) {
      stack.push_back(std::move(next));
      continue;
    }
    if (!S_ISLNK(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if (++links > kMaxLinks) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    auto target = read_link(next.get());
    if (!target || target->empty()) return std::make_error_code(std::errc::invalid_argument);
    if (target->front() == '/') {
      auto inside = below_root(*target, real_root_);
      if (!inside) inside = below_root(*target, root_.string());
      if (!inside) return std::make_error_code(std::errc::cross_device_link);
      stack.clear();
      push_front_segments(*inside, pending);
    } else {
      push_front_segments(*target, pending);
    }
  }
  if (!stack.empty()) {
    out = std::move(stack.back());
    return {};
  }
  int dup = ::fcntl(handle_.get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return last_error();
  out = Fd(dup);
  return {};
}

std::error_code GameFolder::make_folders(std::string_view relative) const {
  Fd folder;
  return walk(relative, true, folder);
}

NodeStatus GameFolder::status(std::string_view relative) const {
  Parent parent;
  if (resolve_parent(relative, false, parent)) return NodeStatus{};
  struct stat st {};
  if (::fstatat(parent.fd.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return NodeStatus{};
  }
  return describe_stat(st);
}

SystemResult<GameFile> GameFolder::open_file(std::string_view relative, FileOpen mode) const {
  Parent parent;
  if (auto ec = resolve_parent(relative, false, parent)) return ec;
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  switch (mode) {
    case FileOpen::kRead:
      flags |= O_RDONLY;
      break;
    case FileOpen::kUpdate:
      flags |= O_RDWR;
      break;
    case FileOpen::kCreate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  int fd = ::openat(parent.fd.get(), parent.name.c_str(), flags, 0644);
  if (fd < 0) return last_error();
  // Only regular files: O_NONBLOCK kept the open from blocking on a FIFO swapped in meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::error_code(err, std::generic_category());
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  GameFile file;
  file.handle_.reset(fd);
  return file;
}

std::error_code GameFolder::rename(std::string_view from, std::string_view to) const {
  Parent a;
  Parent b;
  if (auto ec = resolve_parent(from, false, a)) return ec;
  if (auto ec = resolve_parent(to, false, b)) return ec;
  if (::renameat(a.fd.get(), a.name.c_str(), b.fd.get(), b.name.c_str()) != 0) {
    return last_error();
  }
  return {};
}

std::error_code GameFolder::remove_file(std::string_view relative) const {
  Parent parent;
  if (auto ec = resolve_parent(relative, false, parent)) return ec;
  if (::unlinkat(parent.fd.get(), parent.name.c_str(), 0) != 0) return last_error();
  return {};
}

std::error_code GameFolder::remove_all(std::string_view relative) const {
  Parent parent;
  if (auto ec = resolve_parent(relative, false, parent)) {
    return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
  }
  return remove_tree_at(parent.fd.get(), parent.name.c_str());
}

}  // namespace tl::platform
