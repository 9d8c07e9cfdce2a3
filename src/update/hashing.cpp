#include "update/hashing.hpp"

#include <functional>

#include "base/files.hpp"
#include "platform/files.hpp"
#include "update/transfer_hash.hpp"

namespace tl::update {

namespace {

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The sink of a scan into `hasher`: counts progress, and stops at a cancel, which is tested
// after every piece (so before the next read, as before the first one by the caller).
struct HashSink {
  ContentHasher& hasher;
  std::atomic<std::uint64_t>* progress;
  const std::atomic<bool>* cancel;
  bool stopped = false;

  bool operator()(const void* data, std::size_t size) {
    hasher.update(data, size);
    if (progress != nullptr) progress->fetch_add(size, std::memory_order_relaxed);
    stopped = cancelled(cancel);
    return !stopped;
  }
};

}  // namespace

Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel,
                             std::vector<char>& buffer) {
  auto file = platform::InputFile::open_nofollow(path);
  if (!file) return plain_error(error_text(file.error()));
  if (cancelled(cancel)) return key_error("err.cancelled");
  ContentHasher hasher(chunk_size);
  HashSink sink{hasher, progress, cancel};
  auto scanned = file->scan(kHashReadSize, buffer, std::ref(sink));
  if (!scanned) return plain_error(error_text(scanned.error()));
  if (sink.stopped) return key_error("err.cancelled");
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
  if (cancelled(cancel)) return key_error("err.cancelled");
  ContentHasher hasher = ContentHasher::chunks_only(chunk_size);
  HashSink sink{hasher, progress, cancel};
  auto scanned = file.scan_at(offset, length, kHashReadSize, buffer, std::ref(sink));
  if (!scanned) return plain_error(error_text(scanned.error()));
  if (sink.stopped) return key_error("err.cancelled");
  return hasher.finish();
}

}  // namespace tl::update
