/*
 * Lists a folder tree and then recreates it elsewhere from that list. run_move calls scan_tree
 * first, gives its byte total to check_room and hands the same listing to copy_tree. The copy
 * depends on the listing's order: a folder stands before its contents, so walking forward creates
 * parents first and walking backward reaches the deepest folders first. Scan and copy both poll
 * `cancel` and stop at the first error, leaving a partial copy for the caller to remove.
 */
#include "tasks/move_tree.hpp"

#include <limits>
#include <memory>

#include "base/crash_point.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/files.hpp"

namespace tl::tasks {

namespace {

// The system's text for a failure on `path`, naming the path so the player knows which file or
// folder stopped the move.
Error failed_on(const fs::path& path, const std::error_code& ec) {
  return plain_error(path_text(path) + ": " + error_text(ec));
}

// An empty parent yields the bare name, because a leading "/" would make the path absolute and
// `root / relative` would then drop `root`. Parent "data" and name "a.bin" give "data/a.bin".
std::string join_relative(const std::string& parent, const fs::path& name) {
  return parent.empty() ? name.string() : parent + "/" + name.string();
}

Status copy_file(const TreeEntry& entry, const fs::path& src, const fs::path& dst,
                 std::vector<char>& buffer, update::ProgressReporter& progress,
                 const std::atomic<bool>& cancel, const PieceHook& after_piece) {
  auto in = platform::InputFile::open_nofollow(src);
  if (!in) return failed_on(src, in.error());
  std::error_code ec;
  auto perms = fs::symlink_status(src, ec).permissions();
  if (ec) return failed_on(src, ec);
  auto out = platform::OutputFile::create_new(dst, static_cast<unsigned>(perms));
  if (!out) return failed_on(dst, out.error());
  while (true) {
    // Testing here bounds the wait after a cancel to about one piece, even inside a very large
    // file.
    if (cancel.load()) return key_error("err.cancelled");
    auto read = in->read(buffer.data(), buffer.size());
    if (!read) return failed_on(src, read.error());
    const std::size_t n = *read;
    // Zero bytes read means the end of the file. An empty file leaves at once, without a call to
    // `after_piece`, but is still created and counted.
    if (n == 0) break;
    // `write_all` returns an error code, so a true value here means failure; the same goes for the
    // two calls after the loop.
    if (auto written = out->write_all(buffer.data(), n)) return failed_on(dst, written);
    progress.add_bytes(n);
    if (after_piece) after_piece(entry.relative);
  }
  if (auto closed = out->close()) return failed_on(dst, closed);
  // The times are set only after the last write and the close, since writing would change the
  // modification time again.
  if (auto timed = platform::copy_file_times(src, dst)) return failed_on(dst, timed);
  crash_point("move-copy");
  progress.add_files(1);
  return ok_status();
}

}  // namespace

Result<TreeListing> scan_tree(const fs::path& root, const std::atomic<bool>& cancel) {
  TreeListing listing;
  // Folders still to list, by relative path ("" is the root).
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::path full = folder.empty() ? root : root / folder;
    fs::directory_iterator it(full, ec);
    if (ec) return failed_on(full, ec);
    std::vector<std::string> subfolders;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (cancel.load()) return key_error("err.cancelled");
      auto status = it->symlink_status(ec);
      if (ec) return failed_on(it->path(), ec);
      std::string relative = join_relative(folder, it->path().filename());
      // The standard library of the Windows build does not know reparse points (links,
      // junctions): the system tells them from folders, and they are left out like links.
      if (fs::is_directory(status) &&
          platform::node_status(it->path()).kind == platform::NodeStatus::Kind::kFolder) {
        listing.entries.push_back(TreeEntry{relative, true, 0});
        subfolders.push_back(std::move(relative));
      } else if (fs::is_regular_file(status)) {
        std::uint64_t size = it->file_size(ec);
        if (ec) return failed_on(it->path(), ec);
        listing.entries.push_back(TreeEntry{std::move(relative), false, size});
        listing.files += 1;
        listing.bytes += size;
      }
    }
    // A failed increment turns `it` into the end iterator and ends the loop like a finished
    // folder; without this test the rest of the folder would be missing from the copy and then
    // deleted with the old one.
    if (ec) return failed_on(full, ec);
    // The test inside the loop never runs for an empty folder, so this one covers a run of them.
    if (cancel.load()) return key_error("err.cancelled");
    // Depth first, in the order the folder was listed.
    pending.insert(pending.end(), std::make_move_iterator(subfolders.rbegin()),
                   std::make_move_iterator(subfolders.rend()));
  }
  return listing;
}

Status check_room(std::uint64_t total, std::optional<std::uint64_t> free) {
  // Unknown free space does not stop the move; a disk that fills up then shows as a write error
  // during the copy.
  if (!free) return ok_status();
  // The limit is tested by subtraction because the sum itself could wrap round to a small number.
  // For a total of 100000000 the need is 167108864, so 167108863 free bytes are refused.
  std::uint64_t needed = total > std::numeric_limits<std::uint64_t>::max() - kMoveMargin
                             ? std::numeric_limits<std::uint64_t>::max()
                             : total + kMoveMargin;
  if (*free < needed) return key_error("err.noRoom", human_size(total), human_size(*free));
  return ok_status();
}

Status copy_tree(const TreeListing& listing, const fs::path& from, const fs::path& to,
                 update::ProgressReporter& progress, const std::atomic<bool>& cancel,
                 const PieceHook& after_piece) {
  std::vector<char> buffer(kMovePiece);
  for (const TreeEntry& entry : listing.entries) {
    if (cancel.load()) return key_error("err.cancelled");
    fs::path src = from / entry.relative;
    fs::path dst = to / entry.relative;
    if (entry.folder) {
      std::error_code ec;
      // Creating a single level is enough, as the listing names the parent earlier and `to` itself
      // already exists.
      fs::create_directory(dst, ec);
      if (ec) return failed_on(dst, ec);
      continue;
    }
    progress.set_file(entry.relative);
    if (auto st = copy_file(entry, src, dst, buffer, progress, cancel, after_piece); !st) {
      return st;
    }
  }
  // The folders' own permission bits last, deepest first: a read-only folder is filled before
  // it becomes read-only.
  for (auto it = listing.entries.rbegin(); it != listing.entries.rend(); ++it) {
    if (!it->folder) continue;
    std::error_code ec;
    auto perms = fs::symlink_status(from / it->relative, ec).permissions();
    if (!ec) fs::permissions(to / it->relative, perms, ec);
    if (ec) return failed_on(to / it->relative, ec);
  }
  return ok_status();
}

}  // namespace tl::tasks
