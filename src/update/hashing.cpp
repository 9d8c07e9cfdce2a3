#include "update/hashing.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "platform/files.hpp"
#include "update/transfer_hash.hpp"

namespace tl::update {

Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel,
                             std::vector<char>& buffer) {
  auto file = platform::InputFile::open_nofollow(path);
  if (!file) return plain_error(error_text(file.error()));
  if (buffer.size() < kHashReadSize) buffer.resize(kHashReadSize);

  ContentHasher hasher(chunk_size);
  while (true) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      return key_error("err.cancelled");
    }
    auto read = file->read(buffer.data(), kHashReadSize);
    if (!read) return plain_error(error_text(read.error()));
    const std::size_t n = *read;
    if (n == 0) break;
    hasher.update(buffer.data(), n);
    if (progress != nullptr) progress->fetch_add(n, std::memory_order_relaxed);
  }
  return hasher.finish();
}

Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress,
                             const std::atomic<bool>* cancel) {
  std::vector<char> buffer;
  return hash_file(path, chunk_size, progress, cancel, buffer);
}

Result<HashResult> hash_chunks_at(platform::GameFile& file, std::uint64_t offset,
                                  std::uint64_t length, std::uint64_t chunk_size,
                                  std::atomic<std::uint64_t>* progress,
                                  const std::atomic<bool>* cancel, std::vector<char>& buffer) {
  if (buffer.size() < kHashReadSize) buffer.resize(kHashReadSize);
  ContentHasher hasher = ContentHasher::chunks_only(chunk_size);
  std::uint64_t done = 0;
  while (done < length) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      return key_error("err.cancelled");
    }
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashReadSize, length - done));
    auto read = file.read_at(offset + done, buffer.data(), want);
    if (!read) return plain_error(error_text(read.error()));
    const std::size_t n = *read;
    if (n == 0) break;
    hasher.update(buffer.data(), n);
    done += n;
    if (progress != nullptr) progress->fetch_add(n, std::memory_order_relaxed);
  }
  return hasher.finish();
}

}  // namespace tl::update
