/*
 * Decides which parts of a changed file are worth fetching and how many bytes a whole download
 * moves. partial_ranges() walks the manifest's chunk hashes beside the local ones, joins
 * neighbouring differences and returns nothing when the full file should be fetched instead.
 * Ranges include both their first and last byte.
 */
#include "update/ranges.hpp"

#include <algorithm>

namespace tl::update {

bool partial_eligible(const FileEntry& entry, bool partial_files) {
  return partial_files && entry.chunk() != 0 && entry.size >= kPartialMinSize &&
         !entry.chunks().empty();
}

std::uint64_t total_length(const std::vector<ByteRange>& ranges) {
  std::uint64_t total = 0;
  for (const ByteRange& r : ranges) total += r.end - r.start + 1;
  return total;
}

std::optional<std::vector<ByteRange>> partial_ranges(const FileEntry& entry,
                                                     const std::vector<Digest>& local_chunks,
                                                     bool partial_files) {
  if (!partial_eligible(entry, partial_files) || entry.is_gzip() || local_chunks.empty()) {
    return std::nullopt;
  }
  const std::uint64_t chunk = entry.chunk();
  const std::vector<Digest>& chunks = entry.chunks();
  std::vector<ByteRange> ranges;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    bool same = i < local_chunks.size() && same_digest(local_chunks[i], chunks[i]);
    if (same) continue;
    // Chunk hashes beyond the end of the file cover nothing (and must not overflow).
    if (i != 0 && chunk > entry.size / i) break;
    std::uint64_t start = static_cast<std::uint64_t>(i) * chunk;
    if (start >= entry.size) break;
    // The last chunk may be short: with size 10 and chunk 4, chunk 2 starts at 8 and ends at
    // min(10, 12) - 1 = 9.
    std::uint64_t end = std::min(entry.size, start + chunk) - 1;
    if (!ranges.empty() && ranges.back().end + 1 == start) {
      ranges.back().end = end;
    } else {
      ranges.push_back({start, end});
    }
  }
  if (ranges.empty()) return std::nullopt;
  // At most 60 % of the file; floor(0.6 * size) computed without overflow.
  std::uint64_t limit = entry.size / 10 * 6 + entry.size % 10 * 6 / 10;
  // Exactly the limit still passes: for size 25 it is 2 * 6 + 5 * 6 / 10 = 15 bytes.
  if (total_length(ranges) > limit) return std::nullopt;
  return ranges;
}

std::uint64_t full_download_size(const FileEntry& entry) {
  return entry.is_gzip() && entry.enc_size() != 0 ? entry.enc_size() : entry.size;
}

}  // namespace tl::update
