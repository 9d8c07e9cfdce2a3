#include "update/planner.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "base/files.hpp"
#include "base/saturating.hpp"
#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "update/file_meta.hpp"
#include "update/game_walk.hpp"
#include "update/manifest_rules.hpp"
#include "update/path_key.hpp"
#include "update/path_rules.hpp"
#include "update/ranges.hpp"
#include "update/safe_path.hpp"

namespace tl::update {

PlanSettings plan_settings(const UpdateConfig& update) {
  PlanSettings s;
  s.protect = update.protect;
  s.hash_jobs = update.hash_jobs;
  s.prune_unknown = update.prune_unknown;
  s.partial_files = update.partial_files;
  return s;
}

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Something the run can delete is at `path`: a file or a link (never followed), not a folder.
bool deletable_node(const std::filesystem::path& path) {
  platform::NodeStatus::Kind kind = platform::node_status(path).kind;
  return kind != platform::NodeStatus::Kind::kMissing &&
         kind != platform::NodeStatus::Kind::kFolder;
}

// kHash: the file is read by one job; kHashRanges: by range jobs.
enum class Outcome : std::uint8_t {
  kCurrent,
  kVerified,
  kMissing,
  kChanged,
  kCancelled,
  kHash,
  kHashRanges
};

// One per scan item (5 bytes, unaligned: a check of 100,000 files holds 100,000 of them); the
// manifest entry is the scan item's. The file's metadata stays in the walk, which is held until
// every item is decided; a file that is read gets it in its hash jobs.
#pragma pack(push, 1)
struct Decision {
  // Until the item is decided: the walk's file, when the walk found it and read its metadata.
  // Then kHash: the job; kHashRanges: the first of the jobs that name this decision; kChanged:
  // the carried local chunk hashes.
  std::uint32_t ref = kNone;
  Outcome outcome = Outcome::kMissing;
};
#pragma pack(pop)
static_assert(sizeof(Decision) == 5);

// Bytes of a file's range hashed by one job when a file is checked by its chunk hashes: large
// files are shared out among the hashing threads, and no thread waits long behind the last one.
constexpr std::uint64_t kPieceBytes = 8 * 1024 * 1024;

// Hash jobs queued before they are run and their results collected: a first check of a large
// installation hashes every file, and its jobs are held a batch at a time, not all at once.
constexpr std::size_t kJobsInFlight = 4096;

struct HashJob {
  std::uint32_t decision = 0;
  FileMeta meta;  // of the file, as read before it was hashed
  bool ranged = false;
  bool last = false;     // the last range of its file
  std::string relative;  // the canonical game-relative path
  std::uint64_t chunk = 0;
  // Range jobs: the first byte (a multiple of the chunk size) and the bytes expected. The last
  // range reads one byte more, so a file that grew since its size was read gives one chunk too
  // many and cannot pass as the listed one.
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::optional<Result<HashResult>> result;
};

// A file whose size is the listed one and whose entry lists a valid digest for every chunk can
// be checked by its chunk hashes instead of its whole-file SHA-256: the signed manifest vouches
// for both, so the bytes that give every listed chunk digest are the listed file. The chunks
// can be hashed in parallel and one SHA-256 pass is saved.
bool checkable_by_chunks(const FileEntry& e, std::uint64_t size_on_disk) {
  const std::uint64_t chunk = e.chunk();
  if (chunk == 0 || e.size == 0 || size_on_disk != e.size || !e.sha256.valid) return false;
  const std::vector<Digest>& listed = e.chunks();
  if (listed.size() != e.size / chunk + (e.size % chunk != 0 ? 1 : 0)) return false;
  for (const Digest& d : listed) {
    if (!d.valid) return false;
  }
  return true;
}

// The manifest indices of the scan items, in manifest order. Usually every entry of the manifest
// is one, and the list is then held as its length alone.
class ScanList {
 public:
  // `capacity`: how many indices may come, reserved if the list cannot stay its length alone.
  void push_back(std::uint32_t index, std::size_t capacity) {
    if (indices_.empty() && index != count_) {
      indices_.reserve(capacity);
      for (std::uint32_t i = 0; i < count_; ++i) indices_.push_back(i);
    }
    if (!indices_.empty() || index != count_) indices_.push_back(index);
    ++count_;
  }
  std::uint32_t operator[](std::size_t k) const {
    return indices_.empty() ? static_cast<std::uint32_t>(k) : indices_[k];
  }
  std::uint32_t size() const { return count_; }

 private:
  std::uint32_t count_ = 0;
  std::vector<std::uint32_t> indices_;  // empty while item k is entry k
};

// The state of one planning pass; run() is called once.
class Planner {
 public:
  Planner(const PlanRequest& request, Cache& cache, ProgressReporter& progress,
          const std::atomic<bool>& cancel)
      : req_(request),
        m_(*request.manifest),
        cache_(cache),
        progress_(progress),
        cancel_(cancel),
        rules_(protect_list(request), m_.seed, m_.sync),
        join_(request.game_dir),
        meta_reader_(request.game_dir) {}

  Result<UpdatePlan> run() {
    build_scan_list();
    std::uint64_t bytes = 0;
    for (std::uint32_t k = 0; k < scan_.size(); ++k) {
      bytes = add_saturating(bytes, m_.files[scan_[k]].size);
    }
    progress_.set_totals(scan_.size(), bytes);

    UpdatePlan plan;
    plan.manifest = req_.manifest;
    decisions_.resize(scan_.size());
    plan.deletes = listed_deletes();
    // With pruning the whole folder is walked anyway: that one walk also reads the metadata of
    // every listed file it meets, so no file is looked up twice.
    if (req_.settings.prune_unknown && !walk(plan.deletes)) return key_error("err.cancelled");
    // Only the walk's matching needs the index.
    scan_index_ = {};

    if (req_.cache_ready) req_.cache_ready();
    const std::string local_version = cache_.version;
    overlay_changed_ = cache_.overlay != m_.overlay_stamp;

    if (auto st = decide(plan.downloads); !st) return st.take_error();
    walked_ = WalkedFiles{};

    if (plan.downloads.empty()) {
      cache_set_overlay(cache_, m_.overlay_stamp);
      if (plan.deletes.empty()) cache_set_version(cache_, m_.version);
    }
    plan.summary = build_summary(m_, plan.downloads, plan.deletes, local_version, req_.own_version);
    return plan;
  }

 private:
  static std::vector<std::string> protect_list(const PlanRequest& request) {
    std::vector<std::string> all = request.settings.protect;
    all.insert(all.end(), request.manifest->protect.begin(), request.manifest->protect.end());
    return all;
  }

  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }

  // The canonical path of an entry in norm_, when the safe join accepts it.
  bool joinable(const FileEntry& e) {
    return normalize_game_path(e.path, norm_) && join_.allows(norm_);
  }

  void build_scan_list() {
    const bool index = req_.settings.prune_unknown;
    if (index) scan_index_.reserve(m_.files.size());
    auto add = [&](std::uint32_t i) {
      if (index)
        scan_index_.emplace_back(exact_hash(norm_), static_cast<std::uint32_t>(scan_.size()));
      scan_.push_back(i, m_.files.size());
    };
    for (std::uint32_t i = 0; i < m_.files.size(); ++i) {
      const FileEntry& e = m_.files[i];
      if (!normalize_game_path(e.path, norm_)) continue;
      if (rules_.is_sync(norm_)) {
        if (join_.allows(norm_)) add(i);
      } else if (rules_.is_seed(norm_)) {
        auto full = join_.join_normalized(norm_);
        if (!full) continue;
        if (node_exists(*full)) {
          known_.push_back(i);  // an installed seed file is never checked, and never pruned
        } else {
          add(i);
        }
      } else if (!rules_.is_protected(norm_)) {
        if (join_.allows(norm_)) add(i);
      }
    }
    std::sort(scan_index_.begin(), scan_index_.end());
  }

  // 32 bits are enough: every hit is confirmed by comparing the paths.
  static std::uint32_t exact_hash(std::string_view path) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(path));
  }

  // The scan item whose canonical path is exactly `rel` (as the walk found it), if any.
  template <class OnItem>
  void for_scan_items(std::string_view rel, OnItem&& on_item) {
    const std::uint32_t h = exact_hash(rel);
    auto it = std::lower_bound(scan_index_.begin(), scan_index_.end(),
                               std::make_pair(h, std::uint32_t{0}));
    for (; it != scan_index_.end() && it->first == h; ++it) {
      const std::string_view listed = m_.files[scan_[it->second]].path;
      if (listed == rel || (normalize_game_path(listed, walk_norm_) && walk_norm_ == rel)) {
        on_item(it->second);
      }
    }
  }

  // A folder the rules protect, or one inside such a folder: a walk made before the manifest
  // was known entered the folders only the manifest protects.
  bool in_protected_folder(std::string_view rel) {
    std::size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos) return false;
    std::string_view folder = rel.substr(0, slash);
    if (folder != last_folder_) {
      last_folder_.assign(folder);
      last_folder_protected_ = false;
      for (std::size_t end = 0; !last_folder_protected_; ++end) {
        end = folder.find('/', end);
        last_folder_protected_ = rules_.is_protected(folder.substr(0, end));
        if (end == std::string_view::npos) break;
      }
    }
    return last_folder_protected_;
  }

  // The walk of the game folder: the metadata of the scan items it finds, and the files the
  // release does not account for appended to `deletes` (in the order found). False when
  // cancelled.
  bool walk(std::vector<std::string>& deletes) {
    walked_ = req_.walk
                  ? req_.walk()
                  : walk_and_read(
                        req_.game_dir,
                        [this](std::string_view folder) { return rules_.is_protected(folder); },
                        [this] { return cancelled(); });
    const WalkedFiles& files = walked_;
    if (!files.complete || cancelled()) return false;
    // Built on the first file the walk cannot match exactly (none on an unchanged install).
    std::optional<PathIndex> known;
    std::optional<PathIndex> already;
    const std::size_t listed = deletes.size();
    std::string path_buffer;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string_view rel = files.path(i, path_buffer);
      if (in_protected_folder(rel)) continue;
      bool matched = false;
      for_scan_items(rel, [&](std::uint32_t k) {
        matched = true;
        if (files.meta(i)) decisions_[k].ref = static_cast<std::uint32_t>(i);
      });
      if (matched) continue;
      if (!known) {
        known.emplace(scan_.size() + known_.size(), [this](std::size_t n) -> std::string_view {
          return m_.files[n < scan_.size() ? scan_[n] : known_[n - scan_.size()]].path;
        });
        already.emplace(listed,
                        [&deletes](std::size_t n) -> std::string_view { return deletes[n]; });
      }
      // A name holding "\\" is never a file of the release, whose paths are written with "\\"
      // read as a separator, even when it reads like one.
      bool foreign_name = rel.find('\\') != std::string_view::npos;
      if ((!foreign_name && known->find(rel)) || is_guild_icon(rel) || rules_.is_protected(rel) ||
          already->find(rel)) {
        continue;
      }
      deletes.emplace_back(rel);
    }
    return true;
  }

  void decided(std::uint32_t k, Outcome outcome) {
    decisions_[k].outcome = outcome;
    progress_.add_files(1);
    progress_.add_bytes(m_.files[scan_[k]].size);
  }

  // Queues a hash job for the entry whose canonical path is in norm_. The job reads the file as
  // it is on disk: the byte total counts that size instead of the listed one.
  void hash_later(std::uint32_t decision_index, const FileMeta& meta) {
    Decision& d = decisions_[decision_index];
    const FileEntry& e = m_.files[scan_[decision_index]];
    normalize_game_path(e.path, norm_);  // accepted when the scan list was made
    d.outcome = Outcome::kHash;
    d.ref = static_cast<std::uint32_t>(jobs_.size());
    progress_.add_bytes_total(meta.size);
    progress_.sub_bytes_total(e.size);
    if (!checkable_by_chunks(e, meta.size)) {
      HashJob job;
      job.decision = decision_index;
      job.meta = meta;
      job.relative = norm_;
      job.chunk = req_.settings.partial_files ? e.chunk() : 0;
      jobs_.push_back(std::move(job));
      return;
    }
    const std::uint64_t chunk = e.chunk();
    const std::uint64_t span = std::max<std::uint64_t>(1, kPieceBytes / chunk) * chunk;
    for (std::uint64_t offset = 0; offset < e.size; offset += span) {
      HashJob job;
      job.decision = decision_index;
      job.meta = meta;
      job.ranged = true;
      job.chunk = chunk;
      job.relative = norm_;
      job.offset = offset;
      job.length = std::min(span, e.size - offset);
      job.last = e.size - offset <= span;
      jobs_.push_back(std::move(job));
      d.outcome = Outcome::kHashRanges;
    }
  }

  // Decides every scan item; the files to read are hashed a batch of jobs at a time, and each
  // batch's outcomes are collected into `downloads` and the cache in scan order.
  Status decide(std::vector<DownloadItem>& downloads) {
    std::uint32_t uncollected = 0;  // the first decision not collected yet
    auto flush = [&](std::uint32_t end) {
      run_jobs();
      Status st = collect(uncollected, end, downloads);
      jobs_.clear();
      uncollected = end;
      return st;
    };
    const bool partial = req_.settings.partial_files;
    const CheckMode mode = req_.mode;
    for (std::uint32_t k = 0; k < scan_.size(); ++k) {
      if (cancelled()) return key_error("err.cancelled");
      if (jobs_.size() >= kJobsInFlight) {
        if (auto st = flush(k); !st) return st;
      }
      Decision& d = decisions_[k];
      const FileEntry& e = m_.files[scan_[k]];
      // What the walk did not find may still be there, in a folder it does not enter.
      std::optional<FileMeta> meta;
      const std::uint32_t walked = d.ref;
      d.ref = kNone;
      if (walked != kNone) {
        meta = walked_.meta(walked);
      } else if (joinable(e)) {
        meta = meta_reader_.read(norm_);
      }
      if (!meta) {
        decided(k, Outcome::kMissing);
        continue;
      }
      const bool forced = e.overlay && overlay_changed_;
      const std::optional<CacheEntry> cached = cache_lookup(cache_, e, meta->size, meta->mtime_ms);
      if (cached && mode != CheckMode::kFull && !forced) {
        bool same = same_digest(cached->sha256, e.sha256);
        if (same && meta->size == e.size) {
          decided(k, Outcome::kCurrent);
          continue;
        }
        if (!same && cached->chunk == e.chunk() && !cached->chunks.empty()) {
          d.ref = static_cast<std::uint32_t>(carried_.size());
          carried_.push_back(cached->chunks);
          decided(k, Outcome::kChanged);
          continue;
        }
      }
      if (mode != CheckMode::kQuick) {
        // A file of another size cannot hold the listed bytes: it is read only for the chunk
        // hashes of a partial update.
        if (meta->size == e.size || partial_eligible(e, partial)) {
          hash_later(k, *meta);
        } else {
          decided(k, Outcome::kChanged);
        }
      } else if (!forced && meta->size == e.size) {
        if (cached) {
          hash_later(k, *meta);
        } else {
          decided(k, Outcome::kCurrent);  // quick: the right size is trusted without reading
        }
      } else if (meta->size == e.size || partial_eligible(e, partial)) {
        hash_later(k, *meta);
      } else {
        decided(k, Outcome::kChanged);
      }
    }
    return flush(static_cast<std::uint32_t>(scan_.size()));
  }

  void run_jobs() {
    if (!folder_) {
      for (const HashJob& job : jobs_) {
        if (job.ranged) {
          folder_.emplace(platform::GameFolder::open(req_.game_dir));
          break;
        }
      }
    }
    if (jobs_.empty()) return;
    run_hash_lanes(
        jobs_.size(), req_.settings.hash_jobs,
        [&](std::size_t i, std::vector<char>& buffer) -> Result<std::unique_ptr<HashSource>> {
          HashJob& job = jobs_[i];
          if (cancelled()) {
            job.result.emplace(key_error("err.cancelled"));
            return key_error("err.cancelled");
          }
          if (!job.ranged) {
            const std::filesystem::path path = req_.game_dir / job.relative;
            if (req_.before_hash) req_.before_hash(path);
            return HashSource::file(path, job.chunk, buffer);
          }
          if (!*folder_) return plain_error(error_text(folder_->error()));
          auto file = (*folder_)->open_file(job.relative, platform::FileOpen::kRead);
          if (!file) return plain_error(error_text(file.error()));
          return HashSource::range(std::move(*file), job.offset, job.length + (job.last ? 1 : 0),
                                   job.chunk, buffer);
        },
        [&](std::size_t i) { progress_.set_file(m_.files[scan_[jobs_[i].decision]].path); },
        [&](std::size_t i, Result<HashResult> result) {
          HashJob& job = jobs_[i];
          if (job.result) return;  // cancelled before it opened: no work to count
          job.result.emplace(std::move(result));
          const std::uint64_t expected = job.ranged ? job.length : job.meta.size;
          // A file that changed size since its metadata was read: the total follows what was
          // read.
          if (*job.result && (*job.result)->bytes != expected) {
            progress_.add_bytes_total((*job.result)->bytes);
            progress_.sub_bytes_total(expected);
          }
          // A file checked in ranges counts once, with its last range.
          if (!job.ranged || job.last) progress_.add_files(1);
        },
        &progress_.bytes_counter(), &cancel_);
  }

  // The result of a Hash outcome: the whole-file job's, or the ranges' chunk hashes joined, with
  // the listed whole-file digest when every chunk is the listed one (an invalid one otherwise).
  Result<HashResult> hash_result(std::uint32_t decision_index) {
    const Decision& d = decisions_[decision_index];
    if (d.outcome != Outcome::kHashRanges) return std::move(*jobs_[d.ref].result);
    const FileEntry& e = m_.files[scan_[decision_index]];
    HashResult joined;
    for (std::size_t k = d.ref; k < jobs_.size() && jobs_[k].decision == decision_index; ++k) {
      Result<HashResult>& r = *jobs_[k].result;
      if (!r) return std::move(r);
      joined.bytes += r->bytes;
      joined.chunks.insert(joined.chunks.end(), r->chunks.begin(), r->chunks.end());
    }
    const std::vector<Digest>& listed = e.chunks();
    bool same = joined.chunks.size() == listed.size();
    for (std::size_t i = 0; same && i < listed.size(); ++i) {
      same = same_digest(joined.chunks[i], listed[i]);
    }
    if (same) joined.sha256 = e.sha256;
    // Without partial updates a check keeps no chunk hashes, as a whole-file hash would give.
    if (!req_.settings.partial_files) joined.chunks.clear();
    return joined;
  }

  // The outcomes of decisions [from, end), whose hash jobs have run.
  Status collect(std::uint32_t from, std::uint32_t end, std::vector<DownloadItem>& downloads) {
    const bool partial = req_.settings.partial_files;
    for (std::uint32_t k = from; k < end; ++k) {
      Decision& d = decisions_[k];
      const FileEntry& e = m_.files[scan_[k]];
      const std::vector<Digest>* local_chunks = nullptr;
      std::vector<Digest> fresh_chunks;
      if (d.outcome == Outcome::kHash || d.outcome == Outcome::kHashRanges) {
        const std::uint64_t chunk = req_.settings.partial_files ? e.chunk() : 0;
        Result<HashResult> r = hash_result(k);
        if (!r) {
          d.outcome = r.error().is("err.cancelled") ? Outcome::kCancelled : Outcome::kMissing;
        } else if (!same_digest(r->sha256, e.sha256)) {
          d.outcome = Outcome::kChanged;
          fresh_chunks = std::move(r->chunks);
          local_chunks = &fresh_chunks;
        } else {
          d.outcome = Outcome::kVerified;
          const FileMeta& meta = jobs_[d.ref].meta;
          cache_put(cache_, e,
                    CacheEntry{meta.size, meta.mtime_ms, r->sha256, std::move(r->chunks), chunk});
        }
      } else if (d.outcome == Outcome::kChanged && d.ref != kNone) {
        local_chunks = &carried_[d.ref];
      }

      switch (d.outcome) {
        case Outcome::kCancelled:
          return key_error("err.cancelled");
        case Outcome::kMissing:
          cache_remove(cache_, e);
          downloads.push_back(DownloadItem{&e, {}, full_download_size(e)});
          break;
        case Outcome::kChanged: {
          cache_remove(cache_, e);
          if (e.optional) break;  // a differing local copy of an optional file is kept
          std::optional<std::vector<ByteRange>> ranges;
          if (local_chunks != nullptr) ranges = partial_ranges(e, *local_chunks, partial);
          if (ranges) {
            std::uint64_t size = total_length(*ranges);
            downloads.push_back(DownloadItem{&e, std::move(*ranges), size});
          } else {
            downloads.push_back(DownloadItem{&e, {}, full_download_size(e)});
          }
          break;
        }
        default:
          break;
      }
    }
    return ok_status();
  }

  // The manifest's own delete list, as far as it names something deletable.
  std::vector<std::string> listed_deletes() {
    std::vector<std::string> deletes;
    if (m_.delete_paths.empty()) return deletes;
    // A path the release lists as a file is never deleted: deleting it would only make the next
    // check download it again. A folder is not deleted either (a run deletes files, so it would
    // stay listed for good).
    PathIndex release_files(m_.files.size(),
                            [this](std::size_t i) -> std::string_view { return m_.files[i].path; });
    for (const std::string& p : m_.delete_paths) {
      if (!normalize_game_path(p, norm_) || rules_.is_protected(norm_)) continue;
      if (release_files.find(norm_)) continue;
      auto full = join_.join_normalized(norm_);
      if (full && deletable_node(*full)) deletes.push_back(norm_);
    }
    return deletes;
  }

  const PlanRequest& req_;
  const Manifest& m_;
  Cache& cache_;
  ProgressReporter& progress_;
  const std::atomic<bool>& cancel_;
  PathRules rules_;
  SafeJoin join_;
  MetaReader meta_reader_;
  bool overlay_changed_ = false;
  std::string norm_;
  std::string walk_norm_;
  std::string last_folder_;  // of in_protected_folder's last answer
  bool last_folder_protected_ = false;

  ScanList scan_;
  // Manifest indices of the installed seed files: with scan_, what the release accounts for.
  std::vector<std::uint32_t> known_;
  // (hash of the canonical path, scan index), sorted: the walk's lookup (only when pruning).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> scan_index_;
  std::vector<Decision> decisions_;  // one per scan item
  WalkedFiles walked_;               // with pruning: the walk, held until every item is decided
  std::vector<HashJob> jobs_;  // of the batch being decided (kJobsInFlight at most, but ranges)
  // Opened for the first range job.
  std::optional<platform::SystemResult<platform::GameFolder>> folder_;
  std::vector<std::vector<Digest>> carried_;  // cached chunk hashes of Changed outcomes
};

}  // namespace

Result<UpdatePlan> plan_update(const PlanRequest& request, Cache& cache, ProgressReporter& progress,
                               const std::atomic<bool>& cancel) {
  Planner planner(request, cache, progress, cancel);
  return planner.run();
}

}  // namespace tl::update
