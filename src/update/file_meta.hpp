#pragma once
// File metadata as the update engine sees it: only a regular file exists; a folder, a symbolic
// link (never followed) or anything else counts as missing.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tl::update {

struct FileMeta {
  std::uint64_t size = 0;      // bytes
  std::uint64_t mtime_ms = 0;  // last modification, milliseconds since 1970; 0 before 1970
};

std::optional<FileMeta> file_meta(const std::filesystem::path& path);

// True when anything at all is at `path` (a file, a folder, a link, ...), without following it.
bool node_exists(const std::filesystem::path& path);

}  // namespace tl::update
