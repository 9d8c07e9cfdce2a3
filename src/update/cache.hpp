#pragma once
// The hash cache ("filecache.json" in the launcher's cache folder): per game file the size,
// modification time and hashes seen last, plus the release version and overlay stamp last found
// fully installed. Each check, run, peek or reset loads its own copy, works on it and saves it.
// A Cache is a plain value with no lock; during an update run its owner guards it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/digest.hpp"
#include "update/manifest.hpp"
#include "update/paged_array.hpp"

namespace tl::update {

struct CacheEntry {
  std::uint64_t size = 0;   // bytes when hashed
  std::uint64_t mtime = 0;  // milliseconds since 1970 when hashed
  Digest sha256;
  std::vector<Digest> chunks;  // for chunk size `chunk`
  std::uint64_t chunk = 0;
};

// The entries of a cache, keyed by path. Built for caches of 100,000 files and more. A cache
// loaded with the manifest of the check at hand shares it: an entry for a manifest path whose
// SHA-256 is the manifest entry's and whose chunk hashes are that entry's (or none) is only its
// size and time, 16 bytes at the manifest entry's place (on an unchanged installation, every
// entry). Any other entry takes 32 bytes, refers to the manifest entry's path and values where
// they are equal, and holds what differs apart: the paths in one block of text, the digests and
// chunk hashes (which most files lack) in tables of their own; an open-addressed table of
// 32-bit slots finds it by path. Reading gives CacheEntry values; the order of iteration is
// unspecified.
//
// Finding an entry by path when entries sit at manifest places takes a table of the manifest's
// paths (4 bytes a slot), built when first needed and kept; the overloads that take the manifest
// entry itself find its place without it. Like every Cache, a CacheFiles is used by one thread at
// a time, reads included (a read may build that table).
class CacheFiles {
 public:
  using value_type = std::pair<std::string_view, CacheEntry>;

  class const_iterator {
   public:
    using value_type = CacheFiles::value_type;
    using difference_type = std::ptrdiff_t;
    struct Arrow {
      value_type item;
      const value_type* operator->() const { return &item; }
    };
    const_iterator() = default;
    value_type operator*() const { return {files_->path_at(i_), files_->entry_at(i_)}; }
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      i_ = files_->next_held(i_ + 1);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    friend class CacheFiles;
    const_iterator(const CacheFiles* files, std::size_t i) : files_(files), i_(i) {}
    const CacheFiles* files_ = nullptr;
    std::size_t i_ = 0;  // a manifest place below listed_end(), then listed_end() + record index
  };

  std::size_t size() const { return listed_count_ + records_.size(); }
  bool empty() const { return size() == 0; }
  // A table for `count` entries and room for `text_bytes` bytes of paths, so that loading that
  // many grows neither (the entries themselves grow a page at a time).
  void reserve(std::size_t count, std::size_t text_bytes);

  // An empty CacheFiles shares `manifest` from now on (see above) and keeps it alive; a manifest
  // that repeats a path is not shared. Until drop_index(), the table of the manifest's paths is
  // held, so that entries put by path find their manifest entries.
  void share(std::shared_ptr<const Manifest> manifest);
  // Drops the table of the manifest's paths until a search by path needs it again.
  void drop_index();

  const_iterator begin() const { return const_iterator(this, next_held(0)); }
  const_iterator end() const { return const_iterator(this, listed_end() + records_.size()); }
  const_iterator find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != end(); }
  std::size_t count(std::string_view path) const { return contains(path) ? 1 : 0; }
  // Throws std::out_of_range when `path` has no entry.
  CacheEntry at(std::string_view path) const;

  // Adds or replaces the entry of `path`.
  void put(std::string_view path, CacheEntry entry);
  // The number of entries removed (0 or 1).
  std::size_t erase(std::string_view path);
  void clear();

  // The entry of `path` when its size and modification time are the given ones.
  std::optional<CacheEntry> find_current(std::string_view path, std::uint64_t size,
                                         std::uint64_t mtime) const;

  // The same for the path of `listed`, an entry of any manifest: one of the shared manifest is
  // found at its place, without the table of the manifest's paths.
  std::optional<CacheEntry> find_current(const FileEntry& listed, std::uint64_t size,
                                         std::uint64_t mtime) const;
  void put(const FileEntry& listed, CacheEntry entry);
  std::size_t erase(const FileEntry& listed);

  // How many entries refer to the shared manifest's path (for the tests).
  std::size_t shared_paths() const;
  // How many entries are held at their manifest entry's place (for the tests).
  std::size_t listed_entries() const { return listed_count_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kShared = 0xFFFFFFFE;  // the manifest entry's value
  struct Record {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::uint32_t path_at = 0;        // in text_, or the manifest entry's index when shared
    std::uint32_t path_size = kNone;  // kNone: the path is the manifest entry's
    std::uint32_t digest = kNone;     // in digests_, or kShared
    std::uint32_t chunks = kNone;     // in chunks_, kShared, or kNone: no chunk hashes
  };
  struct Chunks {
    std::uint64_t chunk = 0;
    std::vector<Digest> digests;
  };
  // An entry at its manifest entry's place: that entry's SHA-256, and its chunk hashes unless
  // kNoChunks. The flags sit in the top bits of the time: an entry whose time reaches them is a
  // Record instead.
  struct Listed {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;  // | kHeld | kNoChunks
  };
  static constexpr std::uint64_t kHeld = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kNoChunks = std::uint64_t{1} << 62;
  static constexpr std::size_t kListedPage = 4096;  // 64 KiB, allocated when first written

  std::size_t listed_end() const { return manifest_ ? manifest_->files.size() : 0; }
  bool held(std::size_t place) const;
  std::size_t next_held(std::size_t i) const;
  std::string_view path_at(std::size_t i) const;
  CacheEntry entry_at(std::size_t i) const;

  std::string_view record_path(std::size_t r) const;
  const FileEntry* shared_entry(const Record& r) const;
  CacheEntry record_entry(std::size_t r) const;
  void store(Record& r, CacheEntry&& entry);
  // The table slot that holds `path`, or the empty slot where it would go.
  std::size_t slot_of(std::string_view path) const;
  std::uint32_t record_of(std::string_view path) const;  // the record index, or kNone
  void grow_table(std::size_t count);
  void put_record(std::string_view path, std::uint32_t place, CacheEntry&& entry);
  std::size_t erase_record(std::string_view path);

  // The place of `listed` in the shared manifest, or kNone.
  std::uint32_t place_of(const FileEntry& listed) const;
  // The place of the manifest entry whose path is `path`, or kNone; builds the table of the
  // manifest's paths when needed.
  std::uint32_t manifest_index(std::string_view path) const;
  void build_index() const;
  void put_at(std::uint32_t place, std::string_view path, CacheEntry&& entry);
  std::size_t erase_at(std::uint32_t place);

  std::string text_;             // the paths, one after another (removed ones stay until clear)
  PagedArray<Record> records_;   // in insertion order, except that a removal moves the last
  std::vector<Digest> digests_;  // SHA-256 values not shared (replaced ones stay until clear)
  std::vector<Chunks> chunks_;   // chunk hashes of the records that have any of their own
  std::vector<std::uint32_t> table_;  // record index + 1; 0: empty; a power of two in size
  std::shared_ptr<const Manifest> manifest_;
  std::vector<std::vector<Listed>> listed_;  // pages of kListedPage places; empty: none held
  std::size_t listed_count_ = 0;
  mutable std::vector<std::uint32_t> manifest_table_;  // manifest entry index + 1, as table_
};

struct Cache {
  std::string version;
  std::string overlay;
  // Keys: the manifest's paths after normalisation, compared exactly (case-sensitive).
  CacheFiles files;
  bool dirty = false;  // set by every change; saving does nothing while clear
};

// `cache/filecache.json` below the launcher's cache folder.
std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir);

void cache_put(Cache& cache, std::string_view path, CacheEntry entry);
// Marks the cache dirty only when an entry was removed.
void cache_remove(Cache& cache, std::string_view path);
void cache_clear(Cache& cache);
// Each does nothing when the value is already equal.
void cache_set_version(Cache& cache, std::string_view version);
void cache_set_overlay(Cache& cache, std::string_view stamp);

// The trust rule: the entry for `path` when its size and modification time equal the file's
// current ones exactly; otherwise none. A usable entry stands for the file's current content.
std::optional<CacheEntry> cache_lookup(const Cache& cache, std::string_view path,
                                       std::uint64_t size, std::uint64_t mtime);
// The same by a manifest entry: the path of `listed`, found at its place when the cache shares
// its manifest.
std::optional<CacheEntry> cache_lookup(const Cache& cache, const FileEntry& listed,
                                       std::uint64_t size, std::uint64_t mtime);
void cache_put(Cache& cache, const FileEntry& listed, CacheEntry entry);
void cache_remove(Cache& cache, const FileEntry& listed);

// The reset of clear_cache and of a game folder change: no entries, no version; the overlay
// stamp is kept.
void reset_cache(Cache& cache);

// Never fails: a missing, unreadable, damaged or truncated file gives an empty cache. Members
// are optional; unknown ones are ignored; a member of the wrong type makes the file unusable.
// With `manifest`, the loaded entries share what they can with it (CacheFiles::share).
Cache load_cache(const std::filesystem::path& path,
                 std::shared_ptr<const Manifest> manifest = nullptr);

// Writes compact JSON (members version, overlay, files; per entry size, mtime, sha256, chunks
// unless empty, chunk unless 0) through "<path>.tmp" and a rename, only when dirty; creates the
// folder when missing. Errors are ignored; a successful save clears the dirty flag.
void save_cache(Cache& cache, const std::filesystem::path& path);
// The serialised text (exposed for the tool and the tests).
std::string cache_to_json(const Cache& cache);

// clear_cache: load, reset, save.
void clear_cache_file(const std::filesystem::path& path);

}  // namespace tl::update
