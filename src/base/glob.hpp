#pragma once
// Globs over game-relative paths (protection lists, seed and sync lists). Leading and trailing
// slashes of the glob and of the path are ignored; both are compared segment by segment ("/"):
//   "**"  matches any number of path segments, none included (last: everything below);
//   "*"   inside a segment stands for any run of characters within that segment;
//   anything else matches one segment equal to it ignoring ASCII letter case.
// There are no other wildcard characters.

#include <string_view>

namespace tl {

bool glob_match(std::string_view glob, std::string_view path);

}  // namespace tl
