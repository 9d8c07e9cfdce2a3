/*
 * Keeps the mark that lets check_move accept a half-filled target, and empties that target before
 * run_move marks it afresh and copies again.
 */
#include "tasks/move_mark.hpp"

#include "base/files.hpp"
#include "base/strings.hpp"

namespace tl::tasks {

Status mark_move(const fs::path& new_dir, const fs::path& old_dir) {
  return write_file_atomic(new_dir / kMoveMarkName, path_text(old_dir));
}

bool marked_by_move(const fs::path& new_dir, const fs::path& old_dir) {
  fs::path mark = new_dir / kMoveMarkName;
  std::error_code ec;
  // The status is taken without following links, so a symbolic link or a folder under the mark's
  // name does not count, nor does a missing mark.
  if (!fs::is_regular_file(fs::symlink_status(mark, ec))) return false;
  auto text = read_file(mark);
  // A blank mark matches no folder.
  return text && !trim(*text).empty() && same_path(fs::path(std::string(trim(*text))), old_dir);
}

void clear_move_mark(const fs::path& new_dir) {
  std::error_code ec;
  fs::remove(new_dir / kMoveMarkName, ec);
}

Status empty_folder(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path entry = it->path();
    std::error_code removed;
    fs::remove_all(entry, removed);
    if (removed) return plain_error(path_text(entry) + ": " + error_text(removed));
  }
  // A folder that cannot be opened skips the loop and is reported here, as is a listing that
  // breaks off half-way.
  if (ec) return plain_error(path_text(dir) + ": " + error_text(ec));
  return ok_status();
}

}  // namespace tl::tasks
