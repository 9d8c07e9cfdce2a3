#pragma once
// SHA-256 on the processor's SHA instructions (x86-64 with SHA, SSSE3 and SSE4.1), for Sha256:
// the block function for one message, and one that hashes two messages interleaved. One
// message keeps the SHA round instruction waiting on its own previous result; two independent
// messages fill those waits, so a core hashes two at nearly twice the speed of one.

#include <cstddef>
#include <cstdint>

namespace tl::sha256_blocks {

// Whether this processor has the instructions (checked once).
bool available();

// Whether new hashers use the instructions: available(), unless a test turned them off
// (sha256_use_instructions in crypto.hpp).
bool wanted();

// The initial hash value of SHA-256.
void start(std::uint32_t state[8]);
// Hashes `count` 64-byte blocks into `state`. Only where available().
void hash(std::uint32_t state[8], const std::uint8_t* data, std::size_t count);
// Hashes `count` blocks of `a_data` into `a` and `count` blocks of `b_data` into `b`, the two
// interleaved. Only where available().
void hash_two(std::uint32_t a[8], const std::uint8_t* a_data, std::uint32_t b[8],
              const std::uint8_t* b_data, std::size_t count);

}  // namespace tl::sha256_blocks
