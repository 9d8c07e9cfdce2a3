#pragma once
// The hash cache ("filecache.json" in the launcher's cache folder): per game file the size,
// modification time and hashes seen last, plus the release version and overlay stamp last found
// fully installed. Each check, run, peek or reset loads its own copy, works on it and saves it.
// A Cache is a plain value with no lock; during an update run its owner guards it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/digest.hpp"

namespace tl::update {

struct CacheEntry {
  std::uint64_t size = 0;   // bytes when hashed
  std::uint64_t mtime = 0;  // milliseconds since 1970 when hashed
  Digest sha256;
  std::vector<Digest> chunks;  // for chunk size `chunk`
  std::uint64_t chunk = 0;
};

// Hashing for lookups by string_view without building a std::string.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Cache {
  std::string version;
  std::string overlay;
  // Keys: the manifest's paths after normalisation, compared exactly (case-sensitive).
  std::unordered_map<std::string, CacheEntry, PathHash, std::equal_to<>> files;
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
const CacheEntry* cache_lookup(const Cache& cache, std::string_view path, std::uint64_t size,
                               std::uint64_t mtime);

// The reset of clear_cache and of a game folder change: no entries, no version; the overlay
// stamp is kept.
void reset_cache(Cache& cache);

// Never fails: a missing, unreadable, damaged or truncated file gives an empty cache. Members
// are optional; unknown ones are ignored; a member of the wrong type makes the file unusable.
Cache load_cache(const std::filesystem::path& path);

// Writes compact JSON (members version, overlay, files; per entry size, mtime, sha256, chunks
// unless empty, chunk unless 0) through "<path>.tmp" and a rename, only when dirty; creates the
// folder when missing. Errors are ignored; a successful save clears the dirty flag.
void save_cache(Cache& cache, const std::filesystem::path& path);
// The serialised text (exposed for the tool and the tests).
std::string cache_to_json(const Cache& cache);

// clear_cache: load, reset, save.
void clear_cache_file(const std::filesystem::path& path);

}  // namespace tl::update
