#pragma once
// Path patterns over game-relative paths (the protection list, the manifest's protect, seed and
// sync lists). Leading and trailing "/" are removed from both sides, then both are split at "/"
// and matched segment by segment:
//   "**"         any number of path segments, none included (last in the pattern: all below);
//   "a*b" etc.   exactly one segment; each "*" stands for any run of characters inside it;
//   other        exactly one segment, equal to it.
// Every comparison ignores ASCII letter case. There are no other wildcard characters.

#include <string_view>

namespace tl {

bool glob_match(std::string_view glob, std::string_view path);

}  // namespace tl
