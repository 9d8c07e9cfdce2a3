/*
 * Turns game-relative path text into file-system paths below one folder and refuses text that does
 * not qualify. The lexical pass rebuilds the path with single "/" separators; the joiner then
 * checks lengths, names and finally the links among the parent folders before it builds a result.
 * Its verdict on each folder is kept for the joiner's life, so later paths in that folder rely on
 * the first look.
 */
#include "update/safe_path.hpp"

#include <system_error>

#include "base/files.hpp"
#include "platform/files.hpp"

namespace tl::update {

bool normalize_game_path(std::string_view path, std::string& out) {
  out.clear();
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  std::size_t start = 0;
  // The bound is inclusive so that the empty piece after a trailing separator is handled too;
  // substr at the very end is valid and gives an empty segment. For example "a\.\b//c/" becomes
  // "a/b/c".
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '/' && path[end] != '\\') {
      char c = path[end];
      if (c == ':' || c == '\0') return false;
      ++end;
    }
    std::string_view seg = path.substr(start, end - start);
    // On rejection `out` may hold the segments before this one ("a/.." leaves "a"), so callers
    // must test the result before they use it.
    if (seg == "..") return false;
    if (!seg.empty() && seg != ".") {
      if (!out.empty()) out += '/';
      out.append(seg);
    }
    start = end + 1;
  }
  return !out.empty();
}

bool is_found_game_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    // Nothing is skipped or rewritten here, unlike in normalize_game_path: "a//b" and "a/" both
    // fail, because each contains an empty name.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::string> normalize_game_path(std::string_view path) {
  std::string out;
  if (!normalize_game_path(path, out)) return std::nullopt;
  return out;
}

SafeJoin::SafeJoin(fs::path game_dir) : root_(std::move(game_dir)) {
  std::error_code ec;
  if (auto real = platform::resolved_path(root_)) {
    real_root_ = *real;
  } else {
    // Used when the folder cannot be resolved. Link targets are compared with this path in
    // resolved form, so it has to be absolute and free of "." and ".." as well.
    real_root_ = fs::absolute(root_, ec).lexically_normal();
  }
}

std::optional<fs::path> SafeJoin::join(std::string_view path) {
  if (!normalize_game_path(path, scratch_)) return std::nullopt;
  std::string normalized = scratch_;
  return join_normalized(normalized);
}

namespace {

// The longest temporary suffix a download appends to a file's name.
constexpr std::size_t kTempSuffixLength = sizeof(".ghraw") - 1;

}  // namespace

bool SafeJoin::fits_system_limits(std::string_view normalized) const {
  if (root_.native().size() + 1 + normalized.size() > platform::max_path_length()) return false;
  const std::size_t max_name = platform::max_name_length();
  std::size_t start = 0;
  while (true) {
    std::size_t slash = normalized.find('/', start);
    if (slash == std::string_view::npos) {
      // Only the last name gets a temporary suffix. With a name limit of 255 the file's own name
      // may have 249 characters (249 + 6), while a folder's name may use all 255.
      return normalized.size() - start + kTempSuffixLength <= max_name;
    }
    if (slash - start > max_name) return false;
    start = slash + 1;
  }
}

bool SafeJoin::allows(std::string_view normalized) {
  // The checks on the text alone come first; the folder check, which may touch the disk, runs
  // last.
  if (!fits_system_limits(normalized)) return false;
  // Names the system would read as something else (a device, a stream, a name it trims).
  for (std::size_t start = 0; start <= normalized.size();) {
    std::size_t slash = normalized.find('/', start);
    if (slash == std::string_view::npos) slash = normalized.size();
    if (!platform::is_plain_name(normalized.substr(start, slash - start))) return false;
    start = slash + 1;
  }
  std::size_t slash = normalized.rfind('/');
  // A file directly in the game folder has no parent to check. The last name is left out on
  // purpose, since callers never follow a link there.
  return slash == std::string_view::npos || folder_stays_inside(normalized.substr(0, slash));
}

std::optional<fs::path> SafeJoin::join_normalized(std::string_view normalized) {
  if (!allows(normalized)) return std::nullopt;
  return root_ / fs::path(normalized);
}

// Walks the folder's prefixes from the top ("a", "a/b", ...), each looked at once per SafeJoin.
bool SafeJoin::folder_stays_inside(std::string_view folder) {
  if (auto it = folders_.find(folder); it != folders_.end()) return it->second;
  bool inside = true;
  std::size_t slash = folder.rfind('/');
  // Parents are settled first: for "a/b/c" the order is "a", "a/b", "a/b/c". Once one of them
  // leads outside, everything below it is refused without being looked at.
  if (slash != std::string_view::npos) inside = folder_stays_inside(folder.substr(0, slash));
  if (inside) {
    fs::path full = root_ / fs::path(folder);
    // A link (on Windows any reparse point: symbolic link, junction, mount point) is followed
    // only when it leads to a place inside the game folder.
    if (platform::node_status(full).kind == platform::NodeStatus::Kind::kSymlink) {
      auto target = platform::resolved_path(full);
      // A link that cannot be resolved has no target and counts as outside; one that leads to the
      // game folder itself is allowed.
      inside = target && (same_path(*target, real_root_) || is_inside(*target, real_root_));
    }
  }
  folders_.emplace(std::string(folder), inside);
  return inside;
}

}  // namespace tl::update
