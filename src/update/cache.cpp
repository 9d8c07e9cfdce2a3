#include "update/cache.hpp"

namespace tl::update {

std::filesystem::path cache_file_path(const std::filesystem::path& cache_dir) {
  return cache_dir / "filecache.json";
}

void cache_put(Cache& cache, std::string_view path, CacheEntry entry) {
  auto it = cache.files.find(path);
  if (it == cache.files.end()) {
    cache.files.emplace(std::string(path), std::move(entry));
  } else {
    it->second = std::move(entry);
  }
  cache.dirty = true;
}

void cache_remove(Cache& cache, std::string_view path) {
  auto it = cache.files.find(path);
  if (it == cache.files.end()) return;
  cache.files.erase(it);
  cache.dirty = true;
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

const CacheEntry* cache_lookup(const Cache& cache, std::string_view path, std::uint64_t size,
                               std::uint64_t mtime) {
  auto it = cache.files.find(path);
  if (it == cache.files.end()) return nullptr;
  if (it->second.size != size || it->second.mtime != mtime) return nullptr;
  return &it->second;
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
