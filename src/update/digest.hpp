#pragma once
// A SHA-256 value as the update engine keeps it in memory: 32 raw bytes plus a validity flag.
// Manifest and cache texts carry hexadecimal digests; they are parsed once, so comparisons and
// memory stay cheap for installations of 100,000 files. Letter case of the text is irrelevant.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tl::update {

struct Digest {
  std::array<std::uint8_t, 32> bytes{};
  bool valid = false;  // false: absent, or not exactly 64 hexadecimal digits

  // Valid only for exactly 64 characters of 0-9, a-f, A-F.
  static Digest parse(std::string_view hex);
  static Digest of(const std::array<std::uint8_t, 32>& raw) { return Digest{raw, true}; }

  // 64 lower-case hexadecimal digits; empty for an invalid digest.
  std::string hex() const;
  void append_hex(std::string& out) const;
};

// True when both are valid and hold the same value (two invalid digests never match).
inline bool same_digest(const Digest& a, const Digest& b) {
  return a.valid && b.valid && a.bytes == b.bytes;
}

}  // namespace tl::update
