#pragma once
// The safe join: the only way a game-relative path (from a manifest, an overlay or the cache)
// becomes a file-system path below the game folder. Used by checks, downloads and deletions.
//
// Lexical rules: backslashes count as "/"; the path must not be empty, must not begin with "/",
// must contain no ":" and no NUL character; empty and "." segments are skipped; a ".." segment
// rejects the path; a path without any segment left is rejected.
// File-system rules: no folder on the way may be a symbolic link whose target lies outside the
// game folder (checked with lstat per folder component; a link that stays inside is allowed);
// the joined path must fit the system's path length, each name its name length, and the file's
// own name must leave room for the download's temporary suffixes (".ghdl", ".ghraw"). A longer
// path could be written folder by folder but never looked at whole, so it would be found
// missing by every check and downloaded again by every update: it is refused instead.
// The final component is not resolved: callers look at it with lstat semantics (file_meta.hpp),
// replace it by rename and delete it by unlink, none of which follows a link.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tl::update {

namespace fs = std::filesystem;

// The canonical game-relative form ("a/b/c") of `path`, or none when the lexical rules reject it.
std::optional<std::string> normalize_game_path(std::string_view path);
// Same into `out` (reused between calls); false when rejected.
bool normalize_game_path(std::string_view path, std::string& out);

// True when `path` names a file exactly as a walk of the game folder found it: names joined by
// "/", none of them empty, "." or "..", no NUL, no leading "/". Within a name every other byte
// is the name's own (":" and "\" included, which a file system such as Linux's allows), so the
// path is never read as another file. The canonical paths of normalize_game_path pass too.
bool is_found_game_path(std::string_view path);

// Safe joins below one game folder. Remembers the folders it has checked, so a check of 100,000
// files looks at each folder once. Not thread-safe: one owner (the check or run task).
class SafeJoin {
 public:
  explicit SafeJoin(fs::path game_dir);

  // The file-system path, or none when the path is rejected. Creates nothing.
  std::optional<fs::path> join(std::string_view path);
  // Same for a path already in canonical form (normalize_game_path).
  std::optional<fs::path> join_normalized(std::string_view normalized);
  // Whether join_normalized would give a path, without building it.
  bool allows(std::string_view normalized);

  const fs::path& root() const { return root_; }

 private:
  bool fits_system_limits(std::string_view normalized) const;
  bool folder_stays_inside(std::string_view folder);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  fs::path root_;
  fs::path real_root_;
  std::string scratch_;
  std::unordered_map<std::string, bool, Hash, std::equal_to<>> folders_;  // folder -> inside
};

}  // namespace tl::update
