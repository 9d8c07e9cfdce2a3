/*
 * Walks a game folder with an explicit stack and packs the files it meets into compact lists.
 * walk_and_read joins the two: each reported path is looked up at once through a MetaReader and
 * added to WalkedFiles. There a file is an index shared by the metadata and the name ends, and its
 * path is rebuilt on demand from the folder's text and the paged name.
 */
#include "update/game_walk.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.hpp"

namespace tl::update {

namespace fs = std::filesystem;

bool walk_game_files(const fs::path& root, const std::function<bool(std::string_view)>& skip_folder,
                     const std::function<void(std::string_view)>& on_file,
                     const std::function<bool()>& stop) {
  std::vector<std::string> pending{""};  // game-relative folders still to list
  std::string rel;
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? root : root / folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // An error partway through a listing drops the rest of that folder; files already reported
      // stay, and the walk goes on with the pending folders.
      if (ec) break;
      if (stop && stop()) return false;
      const fs::directory_entry& entry = *it;
      rel = folder;
      if (!rel.empty()) rel += '/';
      rel += entry.path().filename().string();
      std::error_code type_ec;
      // The listing's own file type (no stat) where the file system gives one; links first, so
      // that nothing below is ever resolved through a link.
      if (entry.is_symlink(type_ec) || type_ec) continue;
      if (entry.is_directory(type_ec)) {
#ifdef _WIN32
        // The standard library of the Windows build does not know reparse points (links,
        // junctions): the system tells them from folders.
        if (platform::node_status(entry.path()).kind != platform::NodeStatus::Kind::kFolder)
          continue;
#endif
        // Subfolders wait until this listing is finished, which keeps the files of one folder
        // together even when folders lie between them.
        if (!skip_folder(rel)) pending.push_back(rel);
      } else if (!type_ec && entry.is_regular_file(type_ec) && !type_ec) {
        // `rel` is reused for the next entry, so the callback must copy the path if it keeps it.
        on_file(rel);
      }
    }
  }
  return true;
}

// Used both to place a name and to find it again, so the two must agree. With 65,530 bytes used, a
// 10-byte name does not fit and starts at 65,536, ending at 65,546. Reading back, the distance of
// 16 from the previous end exceeds the 6 bytes left in the page, which gives 65,536 again.
std::size_t WalkedFiles::name_start(std::size_t previous_end, std::size_t end) {
  const std::size_t in_page = previous_end % kNamePage;
  if (in_page + (end - previous_end) <= kNamePage) return previous_end;
  return previous_end - in_page + kNamePage;  // it did not fit: it starts the next page
}

void WalkedFiles::add(std::string_view path, std::optional<FileMeta> meta) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The limits are checked before anything is stored, so a refused file leaves the lists
  // unchanged.
  if (count_ >= std::numeric_limits<std::uint32_t>::max() ||
      folder.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("too many files");
  }
  if (name.size() > kNamePage) throw std::length_error("file name");
  std::size_t start = names_end_;
  if (start % kNamePage + name.size() > kNamePage) start = name_start(start, start + name.size());
  const std::size_t end = start + name.size();
  // Ends must stay below the top bit, which name_ends_ uses to mark missing metadata.
  if (end >= kNoMeta) throw std::length_error("names");

  if (folders_.empty() ||
      std::string_view(folder_text_).substr(folders_.back().path_at, folders_.back().path_size) !=
          folder) {
    // A folder that returns after another one gets a second record, which is why files may come in
    // any order.
    folders_.push_back(Folder{folder_text_.size(), static_cast<std::uint32_t>(folder.size()),
                              static_cast<std::uint32_t>(count_)});
    folder_text_ += folder;
  }
  // Pages are not cleared: only what is written to them takes memory.
  if (!name.empty()) {
    while (names_.size() <= (end - 1) / kNamePage) {
      names_.push_back(std::make_unique_for_overwrite<char[]>(kNamePage));
    }
    name.copy(names_[start / kNamePage].get() + start % kNamePage, name.size());
  }
  // A file without metadata still takes a slot, to keep the indexes aligned.
  metas_.push_back(meta.value_or(FileMeta{}));
  name_ends_.push_back(static_cast<std::uint32_t>(end) | (meta ? 0 : kNoMeta));
  names_end_ = end;
  ++count_;
}

std::string_view WalkedFiles::path(std::size_t i, std::string& buffer) const {
  // The last folder whose first file is at most i.
  auto it = std::upper_bound(folders_.begin(), folders_.end(), i,
                             [](std::size_t n, const Folder& f) { return n < f.first_file; });
  // With first files 0, 3 and 7, file 5 finds the record of 7 and steps back to that of 3. The
  // first record starts at file 0, so there is one to step back to for each `i` below size().
  const Folder& f = *(it - 1);
  const std::size_t end = name_end(i);
  const std::size_t start = name_start(i == 0 ? 0 : name_end(i - 1), end);
  buffer.assign(folder_text_, f.path_at, f.path_size);
  if (!buffer.empty()) buffer += '/';
  if (end > start) buffer.append(names_[start / kNamePage].get() + start % kNamePage, end - start);
  return buffer;
}

std::optional<FileMeta> WalkedFiles::meta(std::size_t i) const {
  if ((name_ends_[i] & kNoMeta) != 0) return std::nullopt;
  return metas_[i];
}

WalkedFiles walk_and_read(const fs::path& root,
                          const std::function<bool(std::string_view)>& skip_folder,
                          const std::function<bool()>& stop) {
  WalkedFiles out;
  MetaReader reader(root);
  out.complete = walk_game_files(
      root, skip_folder, [&](std::string_view rel) { out.add(rel, reader.read(rel)); }, stop);
  return out;
}

}  // namespace tl::update
