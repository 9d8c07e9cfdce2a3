#pragma once
// The file hasher: whole-file SHA-256 and, optionally, the SHA-256 of each consecutive chunk,
// both from one pass over the file in pieces of 1 MiB (see platform::ScanSink: long stretches
// are hashed in place where the system maps them, the rest is read).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "platform/game_folder.hpp"
#include "update/digest.hpp"

namespace tl::update {

inline constexpr std::size_t kHashReadSize = 1024 * 1024;

struct HashResult {
  Digest sha256;
  std::vector<Digest> chunks;  // empty when the chunk size is 0 or the file is empty
  std::uint64_t bytes = 0;     // bytes read
};

// Blocking; callers run it on a worker thread. `chunk_size` 0: no chunk hashes. Every read adds
// its byte count to `progress` (when given; shared by parallel jobs). The cancel flag is tested
// before each piece: "err.cancelled". Open and read failures give the system's text; so does a
// file shortened by another program while a mapped piece of it was being hashed (the system's
// text for an input/output error), never a crash. A symbolic link is not followed and only
// regular files are read.
// `buffer` is the caller's reusable read buffer (one per job); it is grown to 1 MiB when reads
// need it.
Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel,
                             std::vector<char>& buffer);
// Same with a buffer of its own.
Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress = nullptr,
                             const std::atomic<bool>* cancel = nullptr);

// The chunk hashes alone of `length` bytes of `file` from `offset`, a multiple of `chunk_size`
// (not 0), so that the hashes are those of the file's own chunks and a large file can be hashed
// by several jobs at once, each taking a range. `sha256` of the result stays empty (not valid);
// `bytes` counts the bytes read, fewer than `length` when the file ends sooner. Same reads,
// progress, cancellation and errors as hash_file.
Result<HashResult> hash_chunks_at(platform::GameFile& file, std::uint64_t offset,
                                  std::uint64_t length, std::uint64_t chunk_size,
                                  std::atomic<std::uint64_t>* progress,
                                  const std::atomic<bool>* cancel, std::vector<char>& buffer);

}  // namespace tl::update
