/*
 * Converts digests between 64 hexadecimal characters and 32 raw bytes; text that does not parse
 * becomes an invalid, all-zero Digest.
 */
#include "update/digest.hpp"

namespace tl::update {

namespace {

// Value of each byte as a hexadecimal digit, or -1.
struct HexTable {
  signed char value[256];
  constexpr HexTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      value['a' + i] = static_cast<signed char>(10 + i);
      value['A' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr HexTable kHex;

}  // namespace

Digest Digest::parse(std::string_view hex) {
  Digest d;
  if (hex.size() != 64) return d;
  int bad = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // The cast keeps bytes above 127 from indexing below the table where char is signed.
    int hi = kHex.value[static_cast<unsigned char>(hex[2 * i])];
    int lo = kHex.value[static_cast<unsigned char>(hex[2 * i + 1])];
    bad |= hi | lo;  // negative when either is not a digit
    // "a7" gives 10 and 7, stored as 167.
    d.bytes[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 15));
  }
  // A bad digit leaves meaningless bytes in d, so a fresh Digest is returned.
  if (bad < 0) return Digest{};
  d.valid = true;
  return d;
}

void Digest::append_hex(std::string& out) const {
  // An invalid digest is saved as "", which parse reads back as invalid.
  if (!valid) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[64];
  for (std::size_t i = 0; i < 32; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  // text has no terminating zero, hence the explicit length.
  out.append(text, sizeof text);
}

std::string Digest::hex() const {
  std::string out;
  out.reserve(64);
  append_hex(out);
  return out;
}

}  // namespace tl::update
