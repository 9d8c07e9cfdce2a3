#pragma once
// Globs over game-relative paths (protection lists, seed and sync lists). Leading and trailing
// slashes of the glob and of the path are ignored; both are compared segment by segment ("/"):
//   "**"  matches any number of path segments, none included (last: everything below);
//   "*"   inside a segment stands for any run of characters within that segment;
//   anything else matches one segment equal to it ignoring ASCII letter case.
// There are no other wildcard characters.

#include <string>
#include <string_view>
#include <vector>

namespace tl {

bool glob_match(std::string_view glob, std::string_view path);

// A list of globs prepared once, for matching many paths (a check tests 100,000 paths against
// the protection list): each glob is split into segments up front and each path only once per
// call. Immutable after construction; safe to share between threads.
class GlobSet {
 public:
  GlobSet() = default;
  explicit GlobSet(std::vector<std::string> globs);

  // True when any glob matches `path`.
  bool any_match(std::string_view path) const;
  bool empty() const { return globs_.empty(); }

 private:
  std::vector<std::vector<std::string>> globs_;  // each glob's segments
};

}  // namespace tl
