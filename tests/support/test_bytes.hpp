#pragma once
// Bytes for hashing and reading tests: a fixed sequence per seed (a linear congruential
// generator's high bytes), with no short period, so that a byte out of place changes the hash.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tl::test {

inline std::string test_bytes(std::size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace tl::test
