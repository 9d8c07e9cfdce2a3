#pragma once
// Path patterns over game-relative paths (the protection list, the manifest's protect, seed and
// sync lists). Leading and trailing "/" are removed from both sides, then both are split at "/"
// and matched segment by segment:
//   "**"         any number of path segments, none included (last in the pattern: all below);
//   "a*b" etc.   exactly one segment; each "*" stands for any run of characters inside it;
//   other        exactly one segment, equal to it.
// Every comparison ignores ASCII letter case. There are no other wildcard characters.

#include <string>
#include <string_view>
#include <vector>

namespace tl {

bool glob_match(std::string_view glob, std::string_view path);

// A list of patterns prepared once for matching many paths (an update check tests 100,000 paths
// against the protection list): the patterns are split up front, each path once per call, and
// matching allocates nothing. Same rules as glob_match. Immutable after construction; safe to
// share between threads.
class GlobSet {
 public:
  GlobSet() = default;
  explicit GlobSet(const std::vector<std::string>& globs);

  // True when any pattern matches `path`.
  bool any_match(std::string_view path) const;
  bool empty() const { return globs_.empty(); }

 private:
  struct Pattern {
    std::vector<std::string> segments;
    bool ending_only = false;  // "**" followed by plain segments: only the path's end can match
  };
  std::vector<Pattern> globs_;
};

}  // namespace tl
