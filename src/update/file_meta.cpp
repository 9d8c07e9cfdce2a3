#include "update/file_meta.hpp"

#include "platform/platform.hpp"

namespace tl::update {

std::optional<FileMeta> file_meta(const std::filesystem::path& path) {
  platform::NodeStatus st = platform::node_status(path);
  if (st.kind != platform::NodeStatus::Kind::kFile) return std::nullopt;
  return FileMeta{st.size, st.mtime_ms > 0 ? static_cast<std::uint64_t>(st.mtime_ms) : 0};
}

bool node_exists(const std::filesystem::path& path) {
  return platform::node_status(path).kind != platform::NodeStatus::Kind::kMissing;
}

}  // namespace tl::update
