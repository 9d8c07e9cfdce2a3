#pragma once
// The cryptographic seam: SHA-256 (streaming), Ed25519, random bytes, version-4 UUIDs, Base64
// and the AES-256-GCM sealing used for stored secrets. The only file that knows the crypto
// library is crypto_openssl.cpp.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tl {

// Streaming SHA-256. Not copyable; feed bytes, then take the digest once. On a processor with
// SHA instructions the hasher is the launcher's own (base/sha256_blocks.hpp), elsewhere the
// crypto library's.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest as 64 lower-case hexadecimal digits; the hasher starts over afterwards.
  std::string finish_hex();
  std::array<std::uint8_t, 32> finish();

  // The same as a.update(a_data, a_size) and b.update(b_data, b_size) (`a` and `b` distinct).
  // With SHA instructions the two messages are hashed interleaved, which is nearly twice as fast
  // as one after the other.
  static void update_pair(Sha256& a, const void* a_data, std::size_t a_size, Sha256& b,
                          const void* b_data, std::size_t b_size);
  // Whether update_pair is faster than two updates here (the processor has SHA instructions).
  static bool pairs_are_faster();

 private:
  struct Impl;  // the crypto library's hasher; null when the own one is used
  // The own hasher: the state, the bytes of an unfinished block, the message length.
  struct Own {
    std::uint32_t state[8];
    std::uint8_t block[64];
    std::uint32_t held = 0;
    std::uint64_t length = 0;
  };

  void own_update(const std::uint8_t* data, std::size_t size);
  void library_update(const void* data, std::size_t size);
  std::array<std::uint8_t, 32> library_finish();

  std::unique_ptr<Impl> impl_;
  Own own_{};
};

// Tests: whether hashers made from now on use the processor's SHA instructions where it has them
// (the default), so that both hashers can be compared on one machine.
void sha256_use_instructions(bool use);

std::string sha256_hex(std::string_view bytes);
std::string to_hex(const std::uint8_t* data, std::size_t size);

// Ed25519 (RFC 8032). Any failure of the verifier counts as a failed verification.
bool ed25519_verify(std::string_view public_key32, std::string_view signature64,
                    std::string_view message);
struct Ed25519KeyPair {
  std::string public_key;   // 32 bytes
  std::string private_key;  // 32-byte seed
};
Result<Ed25519KeyPair> ed25519_generate();
Result<std::string> ed25519_sign(std::string_view private_key32, std::string_view message);

// Cryptographically strong random bytes.
Result<std::string> random_bytes(std::size_t count);
// A random version-4 UUID in lower-case hexadecimal with hyphens (36 characters). Fails (the
// random source's error) rather than give an id that is not random.
Result<std::string> uuid_v4();

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding). Decoding is strict: no white space, correct
// padding, no stray characters; none on any fault.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// AES-256-GCM: a random 12-byte nonce, then the cipher text, then the 16-byte tag. `aad` is
// authenticated but not stored. Opening fails on a wrong key, a wrong `aad`, a truncated blob or
// a changed byte.
Result<std::string> aes_gcm_seal(std::string_view key32, std::string_view aad,
                                 std::string_view plain);
Result<std::string> aes_gcm_open(std::string_view key32, std::string_view aad,
                                 std::string_view sealed);

}  // namespace tl
