#include "update/game_walk.hpp"

#include <algorithm>
#include <limits>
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
        if (!skip_folder(rel)) pending.push_back(rel);
      } else if (!type_ec && entry.is_regular_file(type_ec) && !type_ec) {
        on_file(rel);
      }
    }
  }
  return true;
}

void WalkedFiles::add(std::string_view path, std::optional<FileMeta> meta) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (files_.size() >= std::numeric_limits<std::uint32_t>::max() ||
      folder.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("too many files");
  }
  if (folders_.empty() ||
      std::string_view(folder_text_).substr(folders_.back().path_at, folders_.back().path_size) !=
          folder) {
    folders_.push_back(Folder{folder_text_.size(), names_.size(),
                              static_cast<std::uint32_t>(folder.size()),
                              static_cast<std::uint32_t>(files_.size())});
    folder_text_ += folder;
  }
  names_ += name;
  const std::size_t name_end = names_.size() - folders_.back().names_at;
  if (name_end >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("names");
  files_.push_back(
      File{meta.value_or(FileMeta{}), static_cast<std::uint32_t>(name_end), meta.has_value()});
}

std::string_view WalkedFiles::path(std::size_t i, std::string& buffer) const {
  // The last folder whose first file is at most i.
  auto it = std::upper_bound(folders_.begin(), folders_.end(), i,
                             [](std::size_t n, const Folder& f) { return n < f.first_file; });
  const Folder& f = *(it - 1);
  const std::size_t start = i == f.first_file ? 0 : files_[i - 1].name_end;
  buffer.assign(folder_text_, f.path_at, f.path_size);
  if (!buffer.empty()) buffer += '/';
  buffer.append(names_, f.names_at + start, files_[i].name_end - start);
  return buffer;
}

std::optional<FileMeta> WalkedFiles::meta(std::size_t i) const {
  if (!files_[i].has_meta) return std::nullopt;
  return files_[i].meta;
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
