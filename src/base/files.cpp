/*
 * Reads whole files, replaces files through a temporary one, and answers questions about paths.
 * Replacement fills the temporary file first and renames it over the target last, so a reader
 * finds either the old content or the new. same_path and is_inside compare normalised text without
 * following links, while resolved_form asks the platform for the real location.
 */
#include "base/files.hpp"

#include <chrono>
#include <fstream>
#include <iterator>

#include "base/crash_point.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

namespace tl {

std::string path_text(const fs::path& path) {
  return platform::strip_long_prefix(path.string());
}

std::string error_text(const std::error_code& ec) {
  return ec.message();
}

Result<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  // Checked first because opening a directory as a stream can succeed on some systems and fail
  // only at the read.
  if (fs::is_directory(path, ec))
    return plain_error(error_text(std::make_error_code(std::errc::is_a_directory)));
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int err = errno;
    return plain_error(error_text({err != 0 ? err : ENOENT, std::generic_category()}));
  }
  // One read of the whole file where its size is known (a byte-wise copy of a 13 MB manifest
  // takes a fifth of a second); otherwise the stream to its end.
  std::string data;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0 && in) {
    data.resize(static_cast<std::size_t>(size));
    in.read(data.data(), size);
    data.resize(static_cast<std::size_t>(in.gcount()));
    // At the true end this peek sets eof, which skips the append below.
    if (in.gcount() == size) in.peek();  // a file that grew meanwhile: read the rest below
  }
  if (!in.eof()) {
    // A failed seek, as on a pipe, leaves the fail bit set, and nothing could be read until it is
    // cleared.
    in.clear();
    data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) return plain_error(error_text(std::make_error_code(std::errc::io_error)));
  return data;
}

// tmp must be on the same file system as path, or the rename fails.
Status write_file_atomic(const fs::path& path, std::string_view bytes, const fs::path& tmp) {
  if (auto ec = platform::write_file_synced(tmp, bytes)) return plain_error(error_text(ec));
  crash_point("before-rename", path);
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return plain_error(error_text(ec));
  crash_point("after-rename", path);
  return ok_status();
}

Status write_private_file_atomic(const fs::path& path, std::string_view bytes,
                                 const fs::path& tmp) {
  // The rename keeps the temporary file's permissions, so the mode is given here, before path
  // refers to the new content.
  if (auto ec = platform::write_new_file_synced(tmp, bytes, 0600))
    return plain_error(error_text(ec));
  crash_point("before-rename", path);
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return plain_error(error_text(ec));
  crash_point("after-rename", path);
  return ok_status();
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  return write_file_atomic(path, bytes, tmp);
}

std::error_code copy_file_atomic(const fs::path& from, const fs::path& path, unsigned mode) {
  fs::path tmp = path;
  tmp += ".tmp";
  std::error_code ec;
  // copy_file refuses an existing target, so a leftover from an interrupted run must go first. A
  // missing one is no error.
  fs::remove(tmp, ec);
  if (!ec) fs::copy_file(from, tmp, ec);
  if (!ec) ec = platform::set_mode(tmp, mode);
  if (!ec) crash_point("before-rename", path);
  if (!ec) fs::rename(tmp, path, ec);
  if (ec) {
    // A separate code, so that the cleanup does not overwrite the error being returned.
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
  return ec;
}

bool write_probe(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return false;
  fs::path probe = dir / ".write-probe";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "ok";
    // Forces the buffered bytes out, so a full disk shows up in the check below. The block then
    // closes the file before it is removed, which Windows needs.
    out.flush();
    if (!out) return false;
  }
  fs::remove(probe, ec);
  return true;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

namespace {

fs::path normal(const fs::path& p) {
  std::error_code ec;
  fs::path abs = p.is_absolute() ? p : fs::absolute(p, ec);
  fs::path n = abs.lexically_normal();
  // "/a/b/" becomes "/a/b" and so equals the form without the separator; the root has no relative
  // part and stays whole.
  if (n.has_relative_path() && !n.has_filename()) n = n.parent_path();  // trailing separator
  return n;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  return normal(a) == normal(b);
}

Result<fs::path> absolute_folder(const std::string& text) {
  fs::path folder(text);
  // An absolute path keeps any ".." parts; only a relative one is normalised.
  if (folder.is_absolute()) return folder.make_preferred();
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) return plain_error(error_text(ec));
  return absolute.lexically_normal();
}

// Resolves the longest leading part the platform can and appends the rest unchanged. If /a/b/c and
// /a/b do not resolve but /a gives /d, the result is /d/b/c.
fs::path resolved_form(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path rest;
  for (fs::path head = absolute;;) {
    if (auto real = platform::resolved_path(head)) {
      return (rest.empty() ? *real : *real / rest).lexically_normal();
    }
    fs::path parent = head.parent_path();
    // The root is its own parent, which ends the walk.
    if (parent.empty() || parent == head) break;
    if (head.has_filename()) rest = rest.empty() ? head.filename() : head.filename() / rest;
    head = std::move(parent);
  }
  return absolute.lexically_normal();
}

bool is_inside(const fs::path& inner, const fs::path& outer) {
  fs::path in = normal(inner);
  fs::path out = normal(outer);
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    // Whole components are compared, so /a/bc is not inside /a/b.
    if (i == in.end() || *i != *o) return false;
  }
  // Something must remain after outer's parts: a folder is not inside itself.
  return i != in.end();
}

std::uint64_t unix_now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge number.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace tl
