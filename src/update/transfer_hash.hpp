#pragma once
// Hashing as the bytes go by: the whole-file SHA-256 and the chunk hashes of the hash cache, fed
// piece by piece from a download stream, a decoder's output or a file being read. Gives exactly
// what hash_file gives for a file holding the same bytes.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/crypto.hpp"
#include "base/result.hpp"
#include "platform/game_folder.hpp"
#include "update/hashing.hpp"

namespace tl::update {

// One owner; not thread-safe.
class ContentHasher {
 public:
  // `chunk_size` 0: no chunk hashes.
  explicit ContentHasher(std::uint64_t chunk_size);
  // Only the chunk hashes (`chunk_size` not 0): finish() leaves the whole-file digest empty.
  // Half the work where the whole-file digest is not needed.
  static ContentHasher chunks_only(std::uint64_t chunk_size);

  void update(const void* data, std::size_t size);
  // The same as a.update(a_data, a_size) and b.update(b_data, b_size) (`a` and `b` distinct),
  // with the messages of both hashed two at a time (Sha256::update_pair).
  static void update_pair(ContentHasher& a, const void* a_data, std::size_t a_size,
                          ContentHasher& b, const void* b_data, std::size_t b_size);
  std::uint64_t bytes() const { return bytes_; }
  // The hashes of everything fed so far; call once.
  HashResult finish();

 private:
  struct Lane {
    Sha256* hasher;
    const char* data;
    std::size_t size;
  };
  // How many of `size` bytes go on before the current chunk is full.
  std::size_t room(std::size_t size) const;
  // The hashers that take the next `size` bytes (at most room(size)): the whole file's, the
  // chunk's.
  void add_lanes(const char* data, std::size_t size, Lane* lanes, int& count);
  // Counts `size` bytes fed; finishes the chunk when it is full.
  void advance(std::size_t size);
  static void hash_lanes(Lane* lanes, int count);

  std::uint64_t chunk_size_;
  bool whole_wanted_ = true;
  Sha256 whole_;
  std::optional<Sha256> piece_;
  std::uint64_t in_piece_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<Digest> chunks_;
};

// Reads `file` from its current position into `hasher` until the end of the file or until
// `limit` bytes were read, in 1 MiB reads; the cancel flag (may be null) is tested before each
// read ("err.cancelled"). A read error gives the system's text. Returns the bytes read.
Result<std::uint64_t> feed_file(platform::GameFile& file, ContentHasher& hasher,
                                std::uint64_t limit, const std::atomic<bool>* cancel,
                                std::vector<char>& buffer);

}  // namespace tl::update
