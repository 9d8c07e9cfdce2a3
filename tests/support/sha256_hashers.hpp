#pragma once
// Both SHA-256 hashers a test can compare on one machine: the own one on the processor's SHA
// instructions (which hashes pairs interleaved) where it has them, and the crypto library's.

#include <vector>

#include "base/crypto.hpp"

namespace tl::test {

// true: the own hasher, false: the library's; the library's alone without SHA instructions.
inline std::vector<bool> sha256_hashers() {
  if (!Sha256::pairs_are_faster()) return {false};
  return {true, false};
}

// Makes the hashers created in its lifetime the own ones or the library's.
struct Sha256Choice {
  explicit Sha256Choice(bool own) { sha256_use_instructions(own); }
  ~Sha256Choice() { sha256_use_instructions(true); }
  Sha256Choice(const Sha256Choice&) = delete;
  Sha256Choice& operator=(const Sha256Choice&) = delete;
};

}  // namespace tl::test
