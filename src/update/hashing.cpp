#include "update/hashing.hpp"

#include <algorithm>
#include <optional>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "platform/platform.hpp"

namespace tl::update {

Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel,
                             std::vector<char>& buffer) {
  std::error_code ec;
  platform::InputFile file = platform::InputFile::open_nofollow(path, ec);
  if (ec) return plain_error(error_text(ec));
  if (buffer.size() < kHashReadSize) buffer.resize(kHashReadSize);

  HashResult out;
  Sha256 whole;
  std::optional<Sha256> piece;  // only with chunks
  if (chunk_size != 0) piece.emplace();
  std::uint64_t in_piece = 0;  // bytes fed to `piece` so far
  while (true) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      return key_error("err.cancelled");
    }
    std::size_t n = file.read(buffer.data(), kHashReadSize, ec);
    if (ec) return plain_error(error_text(ec));
    if (n == 0) break;
    whole.update(buffer.data(), n);
    if (progress != nullptr) progress->fetch_add(n, std::memory_order_relaxed);
    out.bytes += n;
    if (chunk_size == 0) continue;
    const char* p = buffer.data();
    std::size_t left = n;
    while (left > 0) {
      std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_size - in_piece));
      piece->update(p, take);
      p += take;
      left -= take;
      in_piece += take;
      if (in_piece == chunk_size) {
        out.chunks.push_back(Digest::of(piece->finish()));
        in_piece = 0;
      }
    }
  }
  if (chunk_size != 0 && in_piece > 0) out.chunks.push_back(Digest::of(piece->finish()));
  out.sha256 = Digest::of(whole.finish());
  return out;
}

Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress,
                             const std::atomic<bool>* cancel) {
  std::vector<char> buffer;
  return hash_file(path, chunk_size, progress, cancel, buffer);
}

}  // namespace tl::update
