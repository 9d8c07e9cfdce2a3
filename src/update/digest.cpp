#include "update/digest.hpp"

namespace tl::update {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Digest Digest::parse(std::string_view hex) {
  Digest d;
  if (hex.size() != 64) return d;
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = hex_value(hex[2 * i]);
    int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return Digest{};
    d.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  d.valid = true;
  return d;
}

void Digest::append_hex(std::string& out) const {
  if (!valid) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

std::string Digest::hex() const {
  std::string out;
  out.reserve(64);
  append_hex(out);
  return out;
}

}  // namespace tl::update
