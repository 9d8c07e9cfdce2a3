// Linux: private per-user files and folders (owner checks, 0600/0700 modes, exclusive creation).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/last_error.hpp"
#include "platform/private_files.hpp"

namespace tl::platform {

namespace {

// The file or folder of `st` belongs to this user and nobody else may use it.
bool private_to_user(const struct stat& st) {
  // The mask 077 covers every group and other bit: 0600 passes, while 0640 leaves 040 and fails.
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // write() may accept only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::error_code make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  // An existing entry is no error yet; the checks below decide whether it will do. lstat() does
  // not follow a link, so a symlink to a folder is refused as well.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (st.st_uid != geteuid()) return std::make_error_code(std::errc::operation_not_permitted);
  // Drops group and other access but adds nothing for the owner: 0755 becomes 0700, 0550 becomes
  // 0500.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0) return last_error();
  return {};
}

SystemResult<std::string> read_private_file(const fs::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return last_error();
  struct stat st {};
  std::error_code ec;
  // Checks the open descriptor rather than the path, so the answers hold for the very file that is
  // read below.
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
  } else if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::not_supported);
  } else if (!private_to_user(st)) {
    ec = std::make_error_code(std::errc::operation_not_permitted);
  }
  std::string out;
  while (!ec && out.size() < max_bytes) {
    char buf[4096];
    // With max_bytes 5000 the first request is for 4096 bytes, and after a full read the next is
    // for 904. A longer file is cut at the limit without an error.
    std::size_t want = std::min(sizeof buf, max_bytes - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
    } else if (n == 0) {
      break;
    } else {
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (ec) return ec;
  return out;
}

std::error_code create_private_file(const fs::path& path, std::string_view bytes) {
  // The temporary name sits in the target's folder because link() cannot cross file systems.
  // mkostemp() fills in the X's in place.
  std::string tmpl = path.string() + ".XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600, created exclusively
  if (fd < 0) return last_error();
  std::error_code ec = write_all(fd, bytes);
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  // link() never replaces an existing name: the first creator wins.
  if (!ec && ::link(tmpl.c_str(), path.c_str()) != 0) ec = last_error();
  ::unlink(tmpl.c_str());
  // EEXIST tells the caller that the name was already taken; that file is left untouched.
  return ec;
}

}  // namespace tl::platform
