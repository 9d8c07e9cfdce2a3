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

void ContentHasher::update(const void* data, std::size_t size) {
  if (whole_wanted_) whole_.update(data, size);
  bytes_ += size;
  if (chunk_size_ == 0) return;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    auto take = static_cast<std::size_t>(std::min<std::uint64_t>(size, chunk_size_ - in_piece_));
    piece_->update(p, take);
    p += take;
    size -= take;
    in_piece_ += take;
    if (in_piece_ == chunk_size_) {
      chunks_.push_back(Digest::of(piece_->finish()));
      in_piece_ = 0;
    }
  }
}

HashResult ContentHasher::finish() {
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
  if (buffer.size() < kHashReadSize) buffer.resize(kHashReadSize);
  std::uint64_t done = 0;
  while (done < limit) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      return key_error("err.cancelled");
    }
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashReadSize, limit - done));
    auto read = file.read(buffer.data(), want);
    if (!read) return plain_error(error_text(read.error()));
    const std::size_t n = *read;
    if (n == 0) break;
    hasher.update(buffer.data(), n);
    done += n;
  }
  return done;
}

}  // namespace tl::update
