#include "update/game_walk.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace tl::update {

namespace fs = std::filesystem;

bool walk_game_files(const fs::path& root, const std::function<bool(std::string_view)>& skip_folder,
                     const std::function<void(std::string_view)>& on_file,
                     const std::atomic<bool>* cancel) {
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
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
      const fs::directory_entry& entry = *it;
      rel = folder;
      if (!rel.empty()) rel += '/';
      rel += entry.path().filename().string();
      std::error_code type_ec;
      // The listing's own file type (no stat) where the file system gives one; links first, so
      // that nothing below is ever resolved through a link.
      if (entry.is_symlink(type_ec) || type_ec) continue;
      if (entry.is_directory(type_ec)) {
        if (!skip_folder(rel)) pending.push_back(rel);
      } else if (!type_ec && entry.is_regular_file(type_ec) && !type_ec) {
        on_file(rel);
      }
    }
  }
  return true;
}

}  // namespace tl::update
