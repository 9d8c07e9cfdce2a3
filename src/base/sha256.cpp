// The parts of Sha256 shared by both crypto backends: the own hasher on the processor's SHA
// instructions, and the choice between it and the library's.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/crypto.hpp"
#include "base/sha256_blocks.hpp"

namespace tl {

namespace {

// Atomic, since one thread may switch it while another asks wanted().
std::atomic<bool> g_use_instructions{true};

}  // namespace

void sha256_use_instructions(bool use) {
  g_use_instructions.store(use);
}

bool sha256_blocks::wanted() {
  return available() && g_use_instructions.load();
}

// Asks the processor alone; the switch set by sha256_use_instructions() plays no part.
bool Sha256::pairs_are_faster() {
  return sha256_blocks::available();
}

// Between calls `held` stays below 64: a block is hashed as soon as it fills. With 60 bytes held
// and 100 arriving, 4 complete the block, 64 are hashed straight from `data` and 32 are kept.
void Sha256::own_update(const std::uint8_t* data, std::size_t size) {
  own_.length += size;
  if (own_.held > 0) {
    const std::size_t take = std::min<std::size_t>(size, 64 - own_.held);
    std::memcpy(own_.block + own_.held, data, take);
    own_.held += static_cast<std::uint32_t>(take);
    data += take;
    size -= take;
    // The input ran out before the block was full, so there is nothing to hash yet.
    if (own_.held < 64) return;
    sha256_blocks::hash(own_.state, own_.block, 1);
    own_.held = 0;
  }
  const std::size_t blocks = size / 64;
  if (blocks > 0) sha256_blocks::hash(own_.state, data, blocks);
  data += blocks * 64;
  size -= blocks * 64;
  if (size > 0) {
    std::memcpy(own_.block, data, size);
    own_.held = static_cast<std::uint32_t>(size);
  }
}

void Sha256::update(const void* data, std::size_t size) {
  if (impl_) {
    library_update(data, size);
  } else if (size > 0) {
    // Empty input stops before this call, so a null pointer with size 0 never reaches memcpy.
    own_update(static_cast<const std::uint8_t*>(data), size);
  }
}

std::array<std::uint8_t, 32> Sha256::finish() {
  if (impl_) return library_finish();
  const std::uint64_t bits = own_.length * 8;
  std::uint8_t tail[128] = {};
  std::memcpy(tail, own_.block, own_.held);
  // With 55 bytes held, this marker lands at index 55 and the length fills 56 to 63; with 56 held,
  // a second block is needed.
  tail[own_.held] = 0x80;
  // The length goes into the last 8 bytes of the block that has room for it after the 0x80.
  const std::size_t size = own_.held < 56 ? 64 : 128;
  // Big-endian: the lowest byte of the bit count goes last.
  for (int i = 0; i < 8; ++i) tail[size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  sha256_blocks::hash(own_.state, tail, size / 64);
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) {
      out[4 * i + k] = static_cast<std::uint8_t>(own_.state[i] >> (24 - 8 * k));
    }
  }
  // Leaves the object ready for a new message.
  own_ = Own{};
  sha256_blocks::start(own_.state);
  return out;
}

std::string Sha256::finish_hex() {
  auto d = finish();
  return to_hex(d.data(), d.size());
}

void Sha256::update_pair(Sha256& a, const void* a_data, std::size_t a_size, Sha256& b,
                         const void* b_data, std::size_t b_size) {
  auto pa = static_cast<const std::uint8_t*>(a_data);
  auto pb = static_cast<const std::uint8_t*>(b_data);
  if (!a.impl_ && !b.impl_) {
    // Each first completes the block it holds, so that both start at a block boundary.
    auto to_boundary = [](Sha256& h, const std::uint8_t*& p, std::size_t& n) {
      if (h.own_.held == 0) return;
      const std::size_t take = std::min<std::size_t>(n, 64 - h.own_.held);
      h.own_update(p, take);
      p += take;
      n -= take;
    };
    to_boundary(a, pa, a_size);
    to_boundary(b, pb, b_size);
    // A short input may not have filled its held block; then both fall through to the plain
    // updates.
    if (a.own_.held == 0 && b.own_.held == 0) {
      const std::size_t blocks = std::min(a_size, b_size) / 64;
      if (blocks > 0) {
        sha256_blocks::hash_two(a.own_.state, pa, b.own_.state, pb, blocks);
        const std::size_t bytes = blocks * 64;
        // hash_two() bypasses own_update(), so the lengths are added here; finish() would
        // otherwise pad with a wrong bit count.
        a.own_.length += bytes;
        b.own_.length += bytes;
        pa += bytes;
        pb += bytes;
        a_size -= bytes;
        b_size -= bytes;
      }
    }
  }
  // Takes whatever is left: from 200 and 130 bytes at a boundary, two blocks each go in pairs,
  // leaving 72 and 2.
  a.update(pa, a_size);
  b.update(pb, b_size);
}

}  // namespace tl
