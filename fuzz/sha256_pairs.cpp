// Two messages hashed in pairs, in pieces of any size and with whole-file and chunk hashes of
// any chunk size: every hash is the one the crypto library gives for the same bytes alone.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.hpp"
#include "fuzz_support.hpp"
#include "update/transfer_hash.hpp"

namespace {

std::string library_hex(std::string_view bytes) {
  tl::sha256_use_instructions(false);
  std::string hex = tl::sha256_hex(bytes);
  tl::sha256_use_instructions(true);
  return hex;
}

tl::update::ContentHasher make(std::uint8_t kind) {
  const std::uint64_t chunk = kind % 4 == 0 ? 0 : (kind >> 2) * 3 + 1;
  if (chunk != 0 && (kind & 1) != 0) return tl::update::ContentHasher::chunks_only(chunk);
  return tl::update::ContentHasher(chunk);
}

void check_result(const tl::update::HashResult& r, std::string_view bytes, std::uint8_t kind) {
  using tl::fuzz::check;
  const std::uint64_t chunk = kind % 4 == 0 ? 0 : (kind >> 2) * 3 + 1;
  const bool whole = chunk == 0 || (kind & 1) == 0;
  check(r.bytes == bytes.size(), "every byte is counted");
  if (whole) check(r.sha256.hex() == library_hex(bytes), "the whole-file hash is the library's");
  const std::size_t chunks = chunk == 0 ? 0 : (bytes.size() + chunk - 1) / chunk;
  check(r.chunks.size() == chunks, "one hash per chunk");
  for (std::size_t i = 0; i < r.chunks.size(); ++i) {
    check(r.chunks[i].hex() == library_hex(bytes.substr(i * chunk, chunk)),
          "every chunk hash is the library's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  // Input: the kinds of the two hashers, four piece sizes, then the two messages, split in the
  // middle of what is left.
  if (size < 6) return 0;
  const std::uint8_t a_kind = data[0], b_kind = data[1];
  const std::size_t steps[4] = {std::size_t{data[2]} * 7u, std::size_t{data[3]} * 5u,
                                std::size_t{data[4]}, std::size_t{data[5]} * 64u};
  std::string_view rest(reinterpret_cast<const char*>(data) + 6, size - 6);
  const std::string_view a_bytes = rest.substr(0, rest.size() / 2);
  const std::string_view b_bytes = rest.substr(rest.size() / 2);

  // Sha256 pairs alone.
  tl::Sha256 a_hash, b_hash;
  tl::update::ContentHasher a = make(a_kind), b = make(b_kind);
  std::size_t a_done = 0, b_done = 0;
  for (std::size_t step = 0; a_done < a_bytes.size() || b_done < b_bytes.size(); ++step) {
    const std::size_t a_n = std::min(steps[step % 4] + 1, a_bytes.size() - a_done);
    const std::size_t b_n = std::min(steps[(step + 1) % 4] + 1, b_bytes.size() - b_done);
    tl::Sha256::update_pair(a_hash, a_bytes.data() + a_done, a_n, b_hash, b_bytes.data() + b_done,
                            b_n);
    tl::update::ContentHasher::update_pair(a, a_bytes.data() + a_done, a_n, b,
                                           b_bytes.data() + b_done, b_n);
    a_done += a_n;
    b_done += b_n;
  }
  check(a_hash.finish_hex() == library_hex(a_bytes), "a paired hash is the library's");
  check(b_hash.finish_hex() == library_hex(b_bytes), "a paired hash is the library's");
  check_result(a.finish(), a_bytes, a_kind);
  check_result(b.finish(), b_bytes, b_kind);
  return 0;
}
