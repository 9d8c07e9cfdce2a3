/*
 * Reduces a file system node to its size and modification time, giving nothing for whatever is not
 * a regular file. Single paths are looked up directly, while MetaReader keeps one folder open
 * between calls, so it gains most when files of the same folder are asked for in a row.
 */
#include "update/file_meta.hpp"

#include "platform/files.hpp"

namespace tl::update {

namespace {

std::optional<FileMeta> meta_of(const platform::NodeStatus& st) {
  if (st.kind != platform::NodeStatus::Kind::kFile) return std::nullopt;
  return FileMeta{st.size, st.mtime_ms > 0 ? static_cast<std::uint64_t>(st.mtime_ms) : 0};
}

}  // namespace

std::optional<FileMeta> file_meta(const std::filesystem::path& path) {
  return meta_of(platform::node_status(path));
}

struct MetaReader::Folder {
  std::string relative;           // "" for the root
  platform::FolderHandle handle;  // not open: the folder could not be opened (files missing)
};

MetaReader::MetaReader(std::filesystem::path root) : root_(std::move(root)) {}
MetaReader::~MetaReader() = default;

std::optional<FileMeta> MetaReader::read(std::string_view relative) {
  std::size_t slash = relative.rfind('/');
  std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // A folder that failed to open is remembered too, with a closed handle: its further files give
  // nothing without another attempt until a different folder is asked for.
  if (!folder_ || folder_->relative != folder) {
    auto handle = platform::FolderHandle::open(folder.empty() ? root_ : root_ / folder);
    folder_ = std::make_unique<Folder>(
        Folder{std::string(folder), handle ? std::move(*handle) : platform::FolderHandle()});
  }
  if (!folder_->handle.is_open()) return std::nullopt;
  return meta_of(folder_->handle.status_of(std::string(name)));
}

bool node_exists(const std::filesystem::path& path) {
  return platform::node_status(path).kind != platform::NodeStatus::Kind::kMissing;
}

}  // namespace tl::update
