#pragma once
// The update plan: what a check found to download and delete, with its summary for the window.
// Kept in memory between a check and the update run that consumes it; never stored on disk.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "update/manifest.hpp"

namespace tl::update {

enum class CheckMode { kQuick, kNormal, kFull };

// "quick", "normal", "full"; none for anything else.
std::optional<CheckMode> parse_check_mode(std::string_view text);

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  bool operator==(const ByteRange&) const = default;
};

struct DownloadItem {
  // Points into UpdatePlan::manifest, which every copy of the plan keeps alive.
  const FileEntry* entry = nullptr;
  std::vector<ByteRange> ranges;    // ascending, disjoint; empty: download the whole file
  std::uint64_t download_size = 0;  // bytes the transfer moves
};

struct UpdatePlan {
  std::filesystem::path game_dir;  // the folder the plan was made for; it applies there only
  std::shared_ptr<const Manifest> manifest;  // the effective manifest
  std::vector<DownloadItem> downloads;
  std::vector<std::string> deletes;  // game-relative, "/"-separated
  Json summary;                      // the check's result and the "update:plan" payload
};

}  // namespace tl::update
