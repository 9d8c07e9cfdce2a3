#include "update/hashing.hpp"

#include <algorithm>
#include <thread>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "platform/files.hpp"
#include "update/hash_jobs.hpp"
#include "update/transfer_hash.hpp"

namespace tl::update {

namespace {

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Feeds every piece of `cursor` into `hasher`, counting progress; the cancel flag is tested
// after every piece (so before the next read, as before the first one by the caller).
Result<HashResult> hash_all(platform::ScanCursor& cursor, ContentHasher& hasher,
                            std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel) {
  while (true) {
    auto piece = cursor.next();
    if (!piece) return plain_error(error_text(piece.error()));
    if (piece->empty()) return hasher.finish();
    hasher.update(piece->data(), piece->size());
    if (progress != nullptr) progress->fetch_add(piece->size(), std::memory_order_relaxed);
    if (cancelled(cancel)) return key_error("err.cancelled");
  }
}

}  // namespace

Result<HashResult> hash_file(const std::filesystem::path& path, std::uint64_t chunk_size,
                             std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel,
                             std::vector<char>& buffer) {
  auto source = HashSource::file(path, chunk_size, buffer);
  if (!source) return source.take_error();
  if (cancelled(cancel)) return key_error("err.cancelled");
  return (*source)->hash_rest(progress, cancel);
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
  platform::ScanCursor cursor = file.scan_cursor_at(offset, length, kHashReadSize, buffer);
  ContentHasher hasher = ContentHasher::chunks_only(chunk_size);
  return hash_all(cursor, hasher, progress, cancel);
}

HashSource::HashSource(ContentHasher hasher)
    : hasher_(std::make_unique<ContentHasher>(std::move(hasher))) {}
HashSource::~HashSource() = default;

Result<std::unique_ptr<HashSource>> HashSource::file(const std::filesystem::path& path,
                                                     std::uint64_t chunk_size,
                                                     std::vector<char>& buffer) {
  auto file = platform::InputFile::open_nofollow(path);
  if (!file) return plain_error(error_text(file.error()));
  std::unique_ptr<HashSource> source(new HashSource(ContentHasher(chunk_size)));
  source->input_ = std::move(*file);
  auto cursor = source->input_.scan_cursor(kHashReadSize, buffer);
  if (!cursor) return plain_error(error_text(cursor.error()));
  source->cursor_ = std::move(*cursor);
  return source;
}

Result<HashResult> HashSource::hash_rest(std::atomic<std::uint64_t>* progress,
                                         const std::atomic<bool>* cancel) {
  return hash_all(cursor_, *hasher_, progress, cancel);
}

std::unique_ptr<HashSource> HashSource::range(platform::GameFile file, std::uint64_t offset,
                                              std::uint64_t length, std::uint64_t chunk_size,
                                              std::vector<char>& buffer) {
  std::unique_ptr<HashSource> source(new HashSource(ContentHasher::chunks_only(chunk_size)));
  source->game_ = std::move(file);
  source->cursor_ = source->game_.scan_cursor_at(offset, length, kHashReadSize, buffer);
  return source;
}

void run_hash_lanes(
    std::size_t count, std::uint64_t permits,
    const std::function<Result<std::unique_ptr<HashSource>>(std::size_t, std::vector<char>&)>& open,
    const std::function<void(std::size_t)>& started,
    const std::function<void(std::size_t, Result<HashResult>)>& done,
    std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel) {
  if (count == 0) return;
  const auto lanes = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::clamp<std::uint64_t>(permits, 1, kMaxHashWorkers), count));
  // One thread per lane up to the number of cores; the lanes beyond pair up on those threads
  // where pairs are faster.
  std::size_t threads = lanes;
  if (Sha256::pairs_are_faster()) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    threads = std::max(std::min(lanes, cores), (lanes + 1) / 2);
  }
  const std::size_t paired = lanes - threads;  // threads that carry two lanes

  // A job on a lane: its index, its source and the read buffer that source uses.
  struct Slot {
    std::size_t index = 0;
    std::unique_ptr<HashSource> source;
    int buffer = 0;
    std::span<const char> pending;  // what is left of its piece (valid until the next piece)
  };
  // A lane hashes `now` and holds the job after it opened, its reading begun, so that a file
  // not in the system's cache is on its way while the lane hashes the one before.
  struct Lane {
    Slot now;
    Slot ahead;
    std::vector<char> buffers[2];
  };
  std::atomic<std::size_t> next{0};
  // Opens the next job that opens into `slot` (its buffer given); false when none is left.
  auto take = [&](Lane& lane, Slot& slot) {
    while (true) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return false;
      auto opened = open(i, lane.buffers[slot.buffer]);
      if (!opened) {
        done(i, opened.take_error());
        continue;
      }
      slot.index = i;
      slot.source = std::move(*opened);
      return true;
    }
  };
  // Gives the lane a job to hash and the one after it; false when the lane has none.
  auto fill = [&](Lane& lane) {
    if (!lane.now.source) {
      if (lane.ahead.source) {
        std::swap(lane.now, lane.ahead);
      } else if (!take(lane, lane.now)) {
        return false;
      }
      if (started) started(lane.now.index);
    }
    if (!lane.ahead.source) {
      lane.ahead.buffer = 1 - lane.now.buffer;
      if (take(lane, lane.ahead)) lane.ahead.source->cursor_.read_ahead();
    }
    return true;
  };
  auto finish = [&](Slot& slot, Result<HashResult> result) {
    slot.source.reset();
    slot.pending = {};
    done(slot.index, std::move(result));
  };
  run_on_workers(threads, [&](std::size_t worker) {
    Lane own[2];
    const std::size_t carried = worker < paired ? 2 : 1;
    while (true) {
      Slot* busy[2];
      std::size_t ready = 0;
      bool any = false;
      for (std::size_t k = 0; k < carried; ++k) {
        Lane& lane = own[k];
        // Until the lane has bytes to hash: a job that ends makes room for the next one at
        // once, so that the other lane does not hash alone meanwhile.
        while (fill(lane)) {
          any = true;
          if (cancelled(cancel)) {
            finish(lane.now, key_error("err.cancelled"));
            continue;
          }
          if (lane.now.pending.empty()) {
            auto piece = lane.now.source->cursor_.next();
            if (!piece) {
              finish(lane.now, plain_error(error_text(piece.error())));
              continue;
            }
            if (piece->empty()) {
              finish(lane.now, lane.now.source->hasher_->finish());
              continue;
            }
            lane.now.pending = *piece;
          }
          busy[ready++] = &lane.now;
          break;
        }
      }
      if (!any) return;
      // Two lanes hash as much as both have, so that nearly every byte is hashed in a pair; the
      // rest of the longer piece waits for the other lane's next one.
      std::size_t hashed = 0;
      if (ready == 2) {
        const std::size_t n = std::min(busy[0]->pending.size(), busy[1]->pending.size());
        ContentHasher::update_pair(*busy[0]->source->hasher_, busy[0]->pending.data(), n,
                                   *busy[1]->source->hasher_, busy[1]->pending.data(), n);
        busy[0]->pending = busy[0]->pending.subspan(n);
        busy[1]->pending = busy[1]->pending.subspan(n);
        hashed = 2 * n;
      } else if (ready == 1) {
        busy[0]->source->hasher_->update(busy[0]->pending.data(), busy[0]->pending.size());
        hashed = busy[0]->pending.size();
        busy[0]->pending = {};
      }
      if (progress != nullptr) progress->fetch_add(hashed, std::memory_order_relaxed);
    }
  });
}

}  // namespace tl::update
