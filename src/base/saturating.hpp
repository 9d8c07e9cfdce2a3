#pragma once
// Byte totals that cannot wrap. A manifest may claim any size for its files: a sum that wrapped
// round (two files of 2^63 bytes "adding up" to 0) would pass every comparison it meets, a
// free-space check among them. A saturated total is as large as a total can be, and compares so.

#include <cstdint>
#include <limits>

namespace tl {

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return b > kMax - a ? kMax : a + b;
}

}  // namespace tl
