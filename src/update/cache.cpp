/*
 * Keeps sizes, times and hashes of files by path and stores what equals the shared manifest only
 * once. A path has its entry in one of two places: a slot of listed_ at its manifest index, or a
 * Record found through table_. Writing prefers the slot and falls back to a record, searching and
 * erasing look in the same order, and iteration runs over the slots and then the records. Slots
 * and shared records are indexes into the manifest, so it can change only while the container is
 * empty. The cache_ functions wrap the container and maintain the dirty flag.
 */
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
  // A power of two lets a mask reduce the hash. Ten entries want 10 + 5 + 1 = 16 slots and get 16;
  // eleven want 17 and get 32. Some slot always stays empty, which is what ends the search for an
  // absent path.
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
  // Existing entries may hold indexes into the old manifest, so the call is ignored while there
  // are any.
  if (!empty() || manifest_ == manifest) return;
  manifest_table_.clear();
  listed_.clear();
  manifest_.reset();
  // Manifest indexes are kept in 32 bits beside the markers kShared and kNone and must stay below
  // both.
  if (!manifest || manifest->files.size() >= kShared) return;
  manifest_ = std::move(manifest);
  build_index();
  // A path listed twice would have two places: such a manifest (never an effective one, whose
  // entries name distinct files) is not shared.
  if (manifest_table_.empty()) manifest_.reset();
}

void CacheFiles::build_index() const {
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
      // A repeated path leaves the table empty, which is the sign share looks for; a successful
      // build has at least 16 slots.
      if (files[manifest_table_[s] - 1].path == path) {
        manifest_table_.clear();
        return;
      }
    }
  }
}

void CacheFiles::drop_index() {
  manifest_table_.clear();
  manifest_table_.shrink_to_fit();
}

std::uint32_t CacheFiles::manifest_index(std::string_view path) const {
  if (!manifest_) return kNone;
  // Happens after drop_index. share has already turned away manifests with repeated paths, so this
  // build cannot come back empty.
  if (manifest_table_.empty()) build_index();
  const std::vector<FileEntry>& files = manifest_->files;
  const std::size_t mask = manifest_table_.size() - 1;
  for (std::size_t s = path_hash(path) & mask; manifest_table_[s] != 0; s = (s + 1) & mask) {
    if (files[manifest_table_[s] - 1].path == path) return manifest_table_[s] - 1;
  }
  return kNone;
}

std::uint32_t CacheFiles::place_of(const FileEntry& listed) const {
  if (!manifest_) return kNone;
  const std::vector<FileEntry>& files = manifest_->files;
  // listed may belong to another manifest. std::less orders unrelated pointers consistently, which
  // the plain operator does not promise.
  const std::less<const FileEntry*> before;
  if (files.empty() || before(&listed, files.data()) ||
      !before(&listed, files.data() + files.size()))
    return kNone;
  return static_cast<std::uint32_t>(&listed - files.data());
}

bool CacheFiles::held(std::size_t place) const {
  const std::size_t page = place / kListedPage;
  return page < listed_.size() && !listed_[page].empty() &&
         (listed_[page][place % kListedPage].mtime & kHeld) != 0;
}

std::size_t CacheFiles::next_held(std::size_t i) const {
  const std::size_t end = listed_end();
  if (i >= end) return i;  // records: every one is held
  if (listed_count_ == 0) return end;
  while (i < end && !held(i)) {
    // A page never written holds nothing: skip it whole.
    const std::size_t page = i / kListedPage;
    // Place 5000 on an unwritten page jumps to 8192, the start of the next page. The jump can pass
    // the manifest's end, hence the min below.
    i = page >= listed_.size() || listed_[page].empty() ? (page + 1) * kListedPage : i + 1;
  }
  return std::min(i, end);
}

std::size_t CacheFiles::shared_paths() const {
  std::size_t n = listed_count_;
  for (std::size_t i = 0; i < records_.size(); ++i) n += records_[i].path_size == kNone ? 1 : 0;
  return n;
}

const FileEntry* CacheFiles::shared_entry(const Record& r) const {
  return r.path_size == kNone ? &manifest_->files[r.path_at] : nullptr;
}

std::string_view CacheFiles::record_path(std::size_t r) const {
  const Record& rec = records_[r];
  if (const FileEntry* e = shared_entry(rec)) return e->path;
  return std::string_view(text_).substr(rec.path_at, rec.path_size);
}

std::string_view CacheFiles::path_at(std::size_t i) const {
  const std::size_t end = listed_end();
  return i < end ? std::string_view(manifest_->files[i].path) : record_path(i - end);
}

CacheEntry CacheFiles::entry_at(std::size_t i) const {
  const std::size_t end = listed_end();
  if (i >= end) return record_entry(i - end);
  const Listed& l = listed_[i / kListedPage][i % kListedPage];
  const FileEntry& e = manifest_->files[i];
  CacheEntry out;
  out.size = l.size;
  // The flag bits are taken off, or the time would never equal a file's time in find_current.
  out.mtime = l.mtime & ~(kHeld | kNoChunks);
  out.sha256 = e.sha256;
  if ((l.mtime & kNoChunks) == 0) {
    out.chunk = e.chunk();
    out.chunks = e.chunks();
  }
  return out;
}

// table_ must not be empty, as the mask of a table without slots would wrap; callers test for that
// or grow the table first.
std::size_t CacheFiles::slot_of(std::string_view path) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t s = path_hash(path) & mask;; s = (s + 1) & mask) {
    if (table_[s] == 0 || record_path(table_[s] - 1) == path) return s;
  }
}

std::uint32_t CacheFiles::record_of(std::string_view path) const {
  if (table_.empty()) return kNone;
  const std::uint32_t at = table_[slot_of(path)];
  return at == 0 ? kNone : at - 1;
}

void CacheFiles::grow_table(std::size_t count) {
  const std::size_t want = table_size_for(count);
  if (want <= table_.size()) return;
  // A slot depends on the mask, so a larger table is filled anew from records_; no record moves.
  table_.assign(want, 0);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    table_[slot_of(record_path(i))] = static_cast<std::uint32_t>(i + 1);
  }
}

CacheFiles::const_iterator CacheFiles::find(std::string_view path) const {
  // Without entries at manifest places this search is skipped, which also avoids building the
  // table of the manifest's paths.
  if (listed_count_ != 0) {
    const std::uint32_t place = manifest_index(path);
    if (place != kNone && held(place)) return const_iterator(this, place);
  }
  const std::uint32_t r = record_of(path);
  return r == kNone ? end() : const_iterator(this, listed_end() + r);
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
  CacheEntry e = entry_at(it.i_);
  // An outdated entry is only withheld; it stays stored until it is replaced or erased.
  if (e.size != size || e.mtime != mtime) return std::nullopt;
  return e;
}

std::optional<CacheEntry> CacheFiles::find_current(const FileEntry& listed, std::uint64_t size,
                                                   std::uint64_t mtime) const {
  const std::uint32_t place = place_of(listed);
  if (place == kNone) return find_current(std::string_view(listed.path), size, mtime);
  std::size_t i = place;
  // The entry may still be a record, for example when its hash differs from the manifest's. The
  // manifest's path table is not needed for either search.
  if (!held(place)) {
    const std::uint32_t r = record_of(listed.path);
    if (r == kNone) return std::nullopt;
    i = listed_end() + r;
  }
  CacheEntry e = entry_at(i);
  if (e.size != size || e.mtime != mtime) return std::nullopt;
  return e;
}

CacheEntry CacheFiles::record_entry(std::size_t r) const {
  const Record& rec = records_[r];
  const FileEntry* shared = shared_entry(rec);
  CacheEntry e;
  e.size = rec.size;
  e.mtime = rec.mtime;
  // store sets kShared only for a record that takes its path from the manifest, so shared is not
  // null in that case.
  e.sha256 = rec.digest == kShared ? shared->sha256 : digests_[rec.digest];
  if (rec.chunks == kShared) {
    e.chunk = shared->chunk();
    e.chunks = shared->chunks();
  } else if (rec.chunks != kNone) {
    e.chunk = chunks_[rec.chunks].chunk;
    e.chunks = chunks_[rec.chunks].digests;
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
    // The digest slot belongs to this record alone, so it can be overwritten in place.
    digests_[r.digest] = entry.sha256;
  }
  const bool own_chunks = r.chunks != kNone && r.chunks != kShared;
  // Tested before the comparison with the manifest, so an entry without chunk hashes is marked
  // kNone even if the manifest entry has none either.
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

void CacheFiles::put_record(std::string_view path, std::uint32_t place, CacheEntry&& entry) {
  // All limits are tested before anything changes, so this exception leaves the cache as it was.
  // Staying below kShared keeps indexes and text offsets within 32 bits and apart from the
  // markers.
  if (records_.size() + 1 >= kShared || text_.size() + path.size() >= kShared ||
      digests_.size() + 1 >= kShared || chunks_.size() + 1 >= kShared) {
    throw std::length_error("cache too large");
  }
  // Must come before slot_of: growing moves the slots, and the slot found is still used at the
  // end.
  grow_table(records_.size() + 1);
  const std::size_t s = slot_of(path);
  if (table_[s] != 0) {
    store(records_[table_[s] - 1], std::move(entry));
    return;
  }
  Record& r = records_.push_back(Record{});
  // The path fields have to be set before store, which reads path_size to learn whether there is a
  // manifest entry to share with.
  if (place != kNone) {
    r.path_at = place;
    r.path_size = kNone;
  } else {
    r.path_at = static_cast<std::uint32_t>(text_.size());
    r.path_size = static_cast<std::uint32_t>(path.size());
    text_ += path;
  }
  store(r, std::move(entry));
  // The size after the append is the new index + 1, the form table_ uses: the first record is
  // stored as 1.
  table_[s] = static_cast<std::uint32_t>(records_.size());
}

void CacheFiles::put_at(std::uint32_t place, std::string_view path, CacheEntry&& entry) {
  const FileEntry& listed = manifest_->files[place];
  std::uint64_t flags = kHeld;
  // The slot can express only the manifest's SHA-256 with the manifest's chunk hashes or with
  // none. An entry with equal SHA-256 and no chunk hashes, where the manifest lists some, gets
  // kNoChunks; one with different chunk hashes becomes a record, as does a time that reaches the
  // flag bits.
  bool fits = equal_digest(entry.sha256, listed.sha256) && (entry.mtime & (kHeld | kNoChunks)) == 0;
  if (fits && !(entry.chunk == listed.chunk() && equal_digests(entry.chunks, listed.chunks()))) {
    fits = entry.chunk == 0 && entry.chunks.empty();
    flags |= kNoChunks;
  }
  if (!fits) {
    put_record(path, place, std::move(entry));  // first: it may throw, and lose nothing then
    erase_at(place);
    return;
  }
  // The path may have been a record until now; removing that keeps it from having two entries.
  erase_record(path);
  const std::size_t page = place / kListedPage;
  if (listed_.size() <= page) listed_.resize(page + 1);
  if (listed_[page].empty()) listed_[page].resize(kListedPage);
  Listed& l = listed_[page][place % kListedPage];
  // Replacing an entry already held here must not count it twice.
  if ((l.mtime & kHeld) == 0) ++listed_count_;
  l = Listed{entry.size, entry.mtime | flags};
}

std::size_t CacheFiles::erase_at(std::uint32_t place) {
  if (!held(place)) return 0;
  // The zeroed slot loses kHeld, which is what marks it free; the page stays allocated.
  listed_[place / kListedPage][place % kListedPage] = Listed{};
  --listed_count_;
  return 1;
}

void CacheFiles::put(std::string_view path, CacheEntry entry) {
  const std::uint32_t place = manifest_index(path);
  if (place != kNone) {
    put_at(place, path, std::move(entry));
  } else {
    put_record(path, kNone, std::move(entry));
  }
}

void CacheFiles::put(const FileEntry& listed, CacheEntry entry) {
  // An entry of another manifest has no place here and goes by its path, which may still lead to a
  // place in the shared one.
  const std::uint32_t place = place_of(listed);
  if (place != kNone) {
    put_at(place, listed.path, std::move(entry));
  } else {
    put(std::string_view(listed.path), std::move(entry));
  }
}

std::size_t CacheFiles::erase(std::string_view path) {
  if (listed_count_ != 0) {
    const std::uint32_t place = manifest_index(path);
    if (place != kNone && erase_at(place) != 0) return 1;
  }
  return erase_record(path);
}

std::size_t CacheFiles::erase(const FileEntry& listed) {
  const std::uint32_t place = place_of(listed);
  if (place == kNone) return erase(std::string_view(listed.path));
  return erase_at(place) != 0 ? 1 : erase_record(listed.path);
}

std::size_t CacheFiles::erase_record(std::string_view path) {
  if (table_.empty()) return 0;
  const std::size_t mask = table_.size() - 1;
  std::size_t hole = slot_of(path);
  if (table_[hole] == 0) return 0;
  const std::size_t gone = table_[hole] - 1;
  const Record& removed = records_[gone];
  // The chunk hashes are released at once, while the record's own path text and digest stay until
  // clear.
  if (removed.chunks != kNone && removed.chunks != kShared) chunks_[removed.chunks] = Chunks{};
  // Linear probing without markers: the slots after the hole move back when the hole lies
  // between their home slot and where they are, so every search still finds them.
  table_[hole] = 0;
  // Home slots are computed from the paths in records_, so the records must stay where they are
  // until this loop has ended.
  for (std::size_t s = (hole + 1) & mask; table_[s] != 0; s = (s + 1) & mask) {
    const std::size_t home = path_hash(record_path(table_[s] - 1)) & mask;
    // With the hole at 5, an entry in slot 7 whose home is 4 moves back, while one whose home is 6
    // stays, since its search never passes 5. The second form covers a run that wraps past the
    // table's end: hole 15, slot 1, home 14 moves.
    const bool reachable = hole <= s ? (home <= hole || home > s) : (home <= hole && home > s);
    if (reachable) {
      table_[hole] = table_[s];
      table_[s] = 0;
      hole = s;
    }
  }
  // The last record takes the removed one's place.
  const std::size_t last = records_.size() - 1;
  // Of five records, removing index 1 moves index 4 there, and the table slot of the moved path
  // changes from 5 to 2.
  if (gone != last) {
    table_[slot_of(record_path(last))] = static_cast<std::uint32_t>(gone + 1);
    records_[gone] = records_[last];
  }
  records_.pop_back();
  return 1;
}

// The manifest and the table of its paths are kept, so entries put afterwards share it again
// without another call of share.
void CacheFiles::clear() {
  text_.clear();
  records_.clear();
  digests_.clear();
  chunks_.clear();
  table_.clear();
  listed_.clear();
  listed_count_ = 0;
}

void cache_put(Cache& cache, std::string_view path, CacheEntry entry) {
  cache.files.put(path, std::move(entry));
  // Set even when the new entry equals the old one, as the two are not compared.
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

std::optional<CacheEntry> cache_lookup(const Cache& cache, const FileEntry& listed,
                                       std::uint64_t size, std::uint64_t mtime) {
  return cache.files.find_current(listed, size, mtime);
}

void cache_put(Cache& cache, const FileEntry& listed, CacheEntry entry) {
  cache.files.put(listed, std::move(entry));
  cache.dirty = true;
}

void cache_remove(Cache& cache, const FileEntry& listed) {
  if (cache.files.erase(listed) != 0) cache.dirty = true;
}

void reset_cache(Cache& cache) {
  cache_clear(cache);
  cache_set_version(cache, "");
}

void clear_cache_file(const std::filesystem::path& path) {
  Cache cache = load_cache(path);
  // The reset marks the cache dirty even when nothing was loaded, so an empty cache is written
  // over a damaged file too.
  reset_cache(cache);
  save_cache(cache, path);
}

}  // namespace tl::update
