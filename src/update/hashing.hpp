#pragma once
// The file hasher: whole-file SHA-256 and, optionally, the SHA-256 of each consecutive chunk,
// both from one pass over the file in pieces of 1 MiB (see platform::ScanCursor: long stretches
// are hashed in place where the system maps them, the rest is read).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "platform/game_folder.hpp"
#include "update/digest.hpp"

namespace tl::update {

class ContentHasher;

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

// A file, or a range of one, hashed piece by piece on a lane of run_hash_lanes: the work of
// hash_file or of hash_chunks_at, taken apart so that one thread can hash two at once.
class HashSource {
 public:
  HashSource(const HashSource&) = delete;
  HashSource& operator=(const HashSource&) = delete;
  ~HashSource();

  // hash_file's work. Reads go into `buffer`, which must outlive the source.
  static Result<std::unique_ptr<HashSource>> file(const std::filesystem::path& path,
                                                  std::uint64_t chunk_size,
                                                  std::vector<char>& buffer);
  // hash_chunks_at's work on `file`, which the source keeps.
  static std::unique_ptr<HashSource> range(platform::GameFile file, std::uint64_t offset,
                                           std::uint64_t length, std::uint64_t chunk_size,
                                           std::vector<char>& buffer);

  // Hashes what is left of the source one piece after the other (see hash_file).
  Result<HashResult> hash_rest(std::atomic<std::uint64_t>* progress,
                               const std::atomic<bool>* cancel);

 private:
  friend void run_hash_lanes(
      std::size_t, std::uint64_t,
      const std::function<Result<std::unique_ptr<HashSource>>(std::size_t, std::vector<char>&)>&,
      const std::function<void(std::size_t)>&,
      const std::function<void(std::size_t, Result<HashResult>)>&, std::atomic<std::uint64_t>*,
      const std::atomic<bool>*);
  explicit HashSource(ContentHasher hasher);

  platform::InputFile input_;
  platform::GameFile game_;
  platform::ScanCursor cursor_;
  std::unique_ptr<ContentHasher> hasher_;
};

// Hashes `count` sources on up to `permits` lanes at once (0 counts as 1): `open(i, buffer)`
// gives the source of job i (an error is job i's result), `started(i)` (may be empty) is called
// when its hashing starts, `done(i, result)` takes its result. Jobs are opened in index order. A
// lane opens the job after the one it hashes and lets the system read its first stretch
// meanwhile, so at most twice `permits` files are open at once. A lane is a place on a hashing
// thread; where the processor hashes two messages at once faster than one after the other
// (Sha256::pairs_are_faster), a thread carries two lanes and hashes their pieces in pairs once
// every core has a thread, otherwise every lane is a thread of its own. Every piece adds its bytes
// to `progress` (may be null); the cancel flag (may be null) is tested before every piece and ends
// the lanes' jobs with "err.cancelled". `open` and `done` are called on the hashing threads, the
// calling thread being one of them.
void run_hash_lanes(
    std::size_t count, std::uint64_t permits,
    const std::function<Result<std::unique_ptr<HashSource>>(std::size_t, std::vector<char>&)>& open,
    const std::function<void(std::size_t)>& started,
    const std::function<void(std::size_t, Result<HashResult>)>& done,
    std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel);

}  // namespace tl::update
