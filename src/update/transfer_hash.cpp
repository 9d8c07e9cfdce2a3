/*
 * Computes a whole-content SHA-256 and per-chunk SHA-256 digests in one pass over bytes that
 * arrive in pieces of any size. Each step takes no more than the current chunk still holds, lists
 * the hashers that need those bytes as lanes, hashes the lanes in pairs and then advances the
 * counters. Feeding must end before finish(), which moves the chunk list out.
 */
#include "update/transfer_hash.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "platform/game_folder.hpp"

namespace tl::update {

ContentHasher::ContentHasher(std::uint64_t chunk_size) : chunk_size_(chunk_size) {
  if (chunk_size_ != 0) piece_.emplace();
}

ContentHasher ContentHasher::chunks_only(std::uint64_t chunk_size) {
  ContentHasher hasher(chunk_size);
  hasher.whole_wanted_ = false;
  return hasher;
}

std::size_t ContentHasher::room(std::size_t size) const {
  if (chunk_size_ == 0) return size;
  // Because no step crosses a chunk's end, advance() can test for a full chunk with plain
  // equality.
  return static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk_size_ - in_piece_));
}

void ContentHasher::add_lanes(const char* data, std::size_t size, Lane* lanes, int& count) {
  if (size == 0) return;
  if (whole_wanted_) lanes[count++] = Lane{&whole_, data, size};
  if (chunk_size_ != 0) lanes[count++] = Lane{&*piece_, data, size};
}

void ContentHasher::advance(std::size_t size) {
  bytes_ += size;
  if (chunk_size_ == 0) return;
  in_piece_ += size;
  if (in_piece_ == chunk_size_) {
    // The same hasher is fed again for the next chunk, so this relies on finish() leaving it ready
    // for a new message.
    chunks_.push_back(Digest::of(piece_->finish()));
    in_piece_ = 0;
  }
}

void ContentHasher::hash_lanes(Lane* lanes, int count) {
  // The longest together, so that a pair shares as many blocks as it can.
  std::sort(lanes, lanes + count, [](const Lane& x, const Lane& y) { return x.size > y.size; });
  int i = 0;
  for (; i + 1 < count; i += 2) {
    Sha256::update_pair(*lanes[i].hasher, lanes[i].data, lanes[i].size, *lanes[i + 1].hasher,
                        lanes[i + 1].data, lanes[i + 1].size);
  }
  // An odd lane is left when, for example, one side wants both digests and the other only chunks:
  // three lanes make one pair and one single update.
  if (i < count) lanes[i].hasher->update(lanes[i].data, lanes[i].size);
}

void ContentHasher::update(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t take = room(size);
    Lane lanes[2];
    int count = 0;
    add_lanes(p, take, lanes, count);
    hash_lanes(lanes, count);
    advance(take);
    p += take;
    size -= take;
  }
}

void ContentHasher::update_pair(ContentHasher& a, const void* a_data, std::size_t a_size,
                                ContentHasher& b, const void* b_data, std::size_t b_size) {
  const char* pa = static_cast<const char*>(a_data);
  const char* pb = static_cast<const char*>(b_data);
  // Step by step up to the next chunk end of either, where a chunk's hasher starts over, both
  // taking the same while both have bytes left.
  while (a_size > 0 || b_size > 0) {
    std::size_t take_a = a.room(a_size);
    std::size_t take_b = b.room(b_size);
    // Equal steps keep the lanes equally long. With chunk sizes 4 and 6 and 10 bytes on each side,
    // the steps are 4, 2, 2 and 2. Once one side runs out, its take is 0 and the other goes on
    // alone.
    if (take_a > 0 && take_b > 0) take_a = take_b = std::min(take_a, take_b);
    Lane lanes[4];
    int count = 0;
    a.add_lanes(pa, take_a, lanes, count);
    b.add_lanes(pb, take_b, lanes, count);
    hash_lanes(lanes, count);
    if (take_a > 0) a.advance(take_a);
    if (take_b > 0) b.advance(take_b);
    pa += take_a;
    pb += take_b;
    a_size -= take_a;
    b_size -= take_b;
  }
}

HashResult ContentHasher::finish() {
  // A shorter last chunk is closed here: 10 bytes with chunk size 4 give chunks of 4, 4 and 2.
  // Content that ends exactly on a chunk's end adds no empty chunk, and empty content has none.
  if (chunk_size_ != 0 && in_piece_ > 0) {
    chunks_.push_back(Digest::of(piece_->finish()));
    in_piece_ = 0;
  }
  HashResult out;
  if (whole_wanted_) out.sha256 = Digest::of(whole_.finish());
  out.chunks = std::move(chunks_);
  out.bytes = bytes_;
  return out;
}

Result<std::uint64_t> feed_file(platform::GameFile& file, ContentHasher& hasher,
                                std::uint64_t limit, const std::atomic<bool>* cancel,
                                std::vector<char>& buffer) {
  // The buffer only grows, so a caller can reuse it for many files.
  if (buffer.size() < kHashReadSize) buffer.resize(kHashReadSize);
  std::uint64_t done = 0;
  while (done < limit) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      // After a cancel or a read error the hasher keeps the bytes it was already fed, so its state
      // covers only part of the file.
      return key_error("err.cancelled");
    }
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashReadSize, limit - done));
    auto read = file.read(buffer.data(), want);
    if (!read) return plain_error(error_text(read.error()));
    const std::size_t n = *read;
    // End of file before `limit` is not an error; the caller learns of it from the smaller count
    // returned.
    if (n == 0) break;
    hasher.update(buffer.data(), n);
    done += n;
  }
  return done;
}

}  // namespace tl::update
