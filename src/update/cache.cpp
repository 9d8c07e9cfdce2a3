#include "update/cache.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tl::update {

std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir) {
  return cache_dir / "filecache.json";
}

namespace {

std::size_t path_hash(std::string_view path) {
  return std::hash<std::string_view>{}(path);
}

bool equal_digest(const Digest& a, const Digest& b) {
  return a.valid == b.valid && a.bytes == b.bytes;
}

bool equal_digests(const std::vector<Digest>& a, const std::vector<Digest>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), equal_digest);
}

// Open-addressed table sizes: at most two thirds of the slots in use, so that a search ends after
// a few steps.
std::size_t table_size_for(std::size_t count) {
  std::size_t want = 16;
  while (want < count + count / 2 + 1) want *= 2;
  return want;
}

}  // namespace

void CacheFiles::reserve(std::size_t count, std::size_t text_bytes) {
  text_.reserve(text_bytes);
  grow_table(count);
}

void CacheFiles::share(std::shared_ptr<const Manifest> manifest) {
  manifest_table_.clear();
  // Entries that share a manifest keep it alive through manifest_: only a cache without such
  // entries takes another one.
  if (manifest_ && manifest_ != manifest && shared_paths() != 0) return;
  manifest_ = std::move(manifest);
  if (!manifest_ || manifest_->files.size() >= kShared) return;
  const std::vector<FileEntry>& files = manifest_->files;
  manifest_table_.assign(table_size_for(files.size()), 0);
  const std::size_t mask = manifest_table_.size() - 1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view path = files[i].path;
    for (std::size_t s = path_hash(path) & mask;; s = (s + 1) & mask) {
      if (manifest_table_[s] == 0) {
        manifest_table_[s] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (files[manifest_table_[s] - 1].path == path) break;  // the first entry of a path counts
    }
  }
}

void CacheFiles::unshare_index() {
  manifest_table_.clear();
  manifest_table_.shrink_to_fit();
}

std::uint32_t CacheFiles::manifest_index(std::string_view path) const {
  if (manifest_table_.empty()) return kNone;
  const std::vector<FileEntry>& files = manifest_->files;
  const std::size_t mask = manifest_table_.size() - 1;
  for (std::size_t s = path_hash(path) & mask; manifest_table_[s] != 0; s = (s + 1) & mask) {
    if (files[manifest_table_[s] - 1].path == path) return manifest_table_[s] - 1;
  }
  return kNone;
}

std::size_t CacheFiles::shared_paths() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) n += records_[i].path_size == kNone ? 1 : 0;
  return n;
}

const FileEntry* CacheFiles::shared_entry(const Record& r) const {
  return r.path_size == kNone ? &manifest_->files[r.path_at] : nullptr;
}

std::string_view CacheFiles::path_at(std::size_t i) const {
  const Record& r = records_[i];
  if (const FileEntry* e = shared_entry(r)) return e->path;
  return std::string_view(text_).substr(r.path_at, r.path_size);
}

std::size_t CacheFiles::slot_of(std::string_view path) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t s = path_hash(path) & mask;; s = (s + 1) & mask) {
    if (table_[s] == 0 || path_at(table_[s] - 1) == path) return s;
  }
}

void CacheFiles::grow_table(std::size_t count) {
  const std::size_t want = table_size_for(count);
  if (want <= table_.size()) return;
  table_.assign(want, 0);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    table_[slot_of(path_at(i))] = static_cast<std::uint32_t>(i + 1);
  }
}

CacheFiles::const_iterator CacheFiles::find(std::string_view path) const {
  if (table_.empty()) return end();
  std::uint32_t at = table_[slot_of(path)];
  return at == 0 ? end() : const_iterator(this, at - 1);
}

CacheEntry CacheFiles::at(std::string_view path) const {
  auto it = find(path);
  if (it == end()) throw std::out_of_range("no cache entry");
  return entry_at(it.i_);
}

std::optional<CacheEntry> CacheFiles::find_current(std::string_view path, std::uint64_t size,
                                                   std::uint64_t mtime) const {
  auto it = find(path);
  if (it == end()) return std::nullopt;
  const Record& r = records_[it.i_];
  if (r.size != size || r.mtime != mtime) return std::nullopt;
  return entry_at(it.i_);
}

CacheEntry CacheFiles::entry_at(std::size_t i) const {
  const Record& r = records_[i];
  const FileEntry* shared = shared_entry(r);
  CacheEntry e;
  e.size = r.size;
  e.mtime = r.mtime;
  e.sha256 = r.digest == kShared ? shared->sha256 : digests_[r.digest];
  if (r.chunks == kShared) {
    e.chunk = shared->chunk();
    e.chunks = shared->chunks();
  } else if (r.chunks != kNone) {
    e.chunk = chunks_[r.chunks].chunk;
    e.chunks = chunks_[r.chunks].digests;
  }
  return e;
}

void CacheFiles::store(Record& r, CacheEntry&& entry) {
  const FileEntry* shared = shared_entry(r);
  r.size = entry.size;
  r.mtime = entry.mtime;
  if (shared != nullptr && equal_digest(entry.sha256, shared->sha256)) {
    r.digest = kShared;  // a digest of its own is left unused until clear
  } else if (r.digest == kNone || r.digest == kShared) {
    r.digest = static_cast<std::uint32_t>(digests_.size());
    digests_.push_back(entry.sha256);
  } else {
    digests_[r.digest] = entry.sha256;
  }
  const bool own_chunks = r.chunks != kNone && r.chunks != kShared;
  if (entry.chunk == 0 && entry.chunks.empty()) {
    if (own_chunks) chunks_[r.chunks] = Chunks{};  // left unused until clear
    r.chunks = kNone;
    return;
  }
  if (shared != nullptr && entry.chunk == shared->chunk() &&
      equal_digests(entry.chunks, shared->chunks())) {
    if (own_chunks) chunks_[r.chunks] = Chunks{};
    r.chunks = kShared;
    return;
  }
  if (!own_chunks) {
    r.chunks = static_cast<std::uint32_t>(chunks_.size());
    chunks_.emplace_back();
  }
  chunks_[r.chunks] = Chunks{entry.chunk, std::move(entry.chunks)};
}

void CacheFiles::put(std::string_view path, CacheEntry entry) {
  if (records_.size() + 1 >= kShared || text_.size() + path.size() >= kShared ||
      digests_.size() + 1 >= kShared || chunks_.size() + 1 >= kShared) {
    throw std::length_error("cache too large");
  }
  grow_table(records_.size() + 1);
  const std::size_t s = slot_of(path);
  if (table_[s] != 0) {
    store(records_[table_[s] - 1], std::move(entry));
    return;
  }
  Record& r = records_.push_back(Record{});
  if (const std::uint32_t shared = manifest_index(path); shared != kNone) {
    r.path_at = shared;
    r.path_size = kNone;
  } else {
    r.path_at = static_cast<std::uint32_t>(text_.size());
    r.path_size = static_cast<std::uint32_t>(path.size());
    text_ += path;
  }
  store(r, std::move(entry));
  table_[s] = static_cast<std::uint32_t>(records_.size());
}

std::size_t CacheFiles::erase(std::string_view path) {
  if (table_.empty()) return 0;
  const std::size_t mask = table_.size() - 1;
  std::size_t hole = slot_of(path);
  if (table_[hole] == 0) return 0;
  const std::size_t gone = table_[hole] - 1;
  const Record& removed = records_[gone];
  if (removed.chunks != kNone && removed.chunks != kShared) chunks_[removed.chunks] = Chunks{};
  // Linear probing without markers: the slots after the hole move back when the hole lies
  // between their home slot and where they are, so every search still finds them.
  table_[hole] = 0;
  for (std::size_t s = (hole + 1) & mask; table_[s] != 0; s = (s + 1) & mask) {
    const std::size_t home = path_hash(path_at(table_[s] - 1)) & mask;
    const bool reachable = hole <= s ? (home <= hole || home > s) : (home <= hole && home > s);
    if (reachable) {
      table_[hole] = table_[s];
      table_[s] = 0;
      hole = s;
    }
  }
  // The last record takes the removed one's place.
  const std::size_t last = records_.size() - 1;
  if (gone != last) {
    table_[slot_of(path_at(last))] = static_cast<std::uint32_t>(gone + 1);
    records_[gone] = records_[last];
  }
  records_.pop_back();
  return 1;
}

void CacheFiles::clear() {
  text_.clear();
  records_.clear();
  digests_.clear();
  chunks_.clear();
  table_.clear();
}

void cache_put(Cache& cache, std::string_view path, CacheEntry entry) {
  cache.files.put(path, std::move(entry));
  cache.dirty = true;
}

void cache_remove(Cache& cache, std::string_view path) {
  if (cache.files.erase(path) != 0) cache.dirty = true;
}

void cache_clear(Cache& cache) {
  cache.files.clear();
  cache.dirty = true;
}

void cache_set_version(Cache& cache, std::string_view version) {
  if (cache.version == version) return;
  cache.version = std::string(version);
  cache.dirty = true;
}

void cache_set_overlay(Cache& cache, std::string_view stamp) {
  if (cache.overlay == stamp) return;
  cache.overlay = std::string(stamp);
  cache.dirty = true;
}

std::optional<CacheEntry> cache_lookup(const Cache& cache, std::string_view path,
                                       std::uint64_t size, std::uint64_t mtime) {
  return cache.files.find_current(path, size, mtime);
}

void reset_cache(Cache& cache) {
  cache_clear(cache);
  cache_set_version(cache, "");
}

void clear_cache_file(const std::filesystem::path& path) {
  Cache cache = load_cache(path);
  reset_cache(cache);
  save_cache(cache, path);
}

}  // namespace tl::update
