#pragma once
// How the update engine decides that two game-relative paths name the same game file: ASCII
// letter case ignored, "\" read as "/", empty and "." segments ignored. PathIndex answers that
// question for 100,000 paths without copying them (a sorted table of 64-bit hashes, every hit
// confirmed by a real comparison).

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tl::update {

std::uint64_t path_key_hash(std::string_view path);
bool same_path_key(std::string_view a, std::string_view b);

class PathIndex {
 public:
  PathIndex() = default;
  // `path_of(i)` for i in [0, count) gives the paths; it must stay callable (and give the same
  // paths) for as long as the index is used.
  PathIndex(std::size_t count, std::function<std::string_view(std::size_t)> path_of);

  // The smallest index whose path names the same file as `path`.
  std::optional<std::size_t> find(std::string_view path) const;

 private:
  std::vector<std::pair<std::uint64_t, std::uint32_t>> table_;  // (hash, index), sorted
  std::function<std::string_view(std::size_t)> path_of_;
};

}  // namespace tl::update
