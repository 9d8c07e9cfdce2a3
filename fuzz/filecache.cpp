// filecache.json: any file loads (a damaged one as an empty cache), and what a load gives writes
// back and reads back equal, entry by entry; loaded beside a manifest that lists some of its
// paths (with the same values or others), it reads the same.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_support.hpp"
#include "update/cache.hpp"

namespace {

using namespace tl::update;

bool same(const Digest& a, const Digest& b) {
  return a.valid == b.valid && (!a.valid || a.bytes == b.bytes);
}

bool same(const CacheEntry& a, const CacheEntry& b) {
  if (a.size != b.size || a.mtime != b.mtime || a.chunk != b.chunk || !same(a.sha256, b.sha256) ||
      a.chunks.size() != b.chunks.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.chunks.size(); ++i) {
    if (!same(a.chunks[i], b.chunks[i])) return false;
  }
  return true;
}

bool same(const Cache& a, const Cache& b) {
  if (a.version != b.version || a.overlay != b.overlay || a.files.size() != b.files.size()) {
    return false;
  }
  for (const auto& [path, entry] : a.files) {
    auto it = b.files.find(path);
    if (it == b.files.end() || !same(entry, it->second)) return false;
  }
  return true;
}

// A manifest listing every other path of `cache`: with the entry's values, or another digest, or
// without its chunk hashes, so that entries of every kind are shared or held apart.
std::shared_ptr<Manifest> manifest_for(const Cache& cache) {
  auto manifest = std::make_shared<Manifest>();
  std::size_t n = 0;
  for (const auto& [path, entry] : cache.files) {
    if (n++ % 2 != 0) continue;
    FileEntry& e = manifest->files.emplace_back();
    e.path = manifest->paths.add(path);
    e.sha256 = n % 3 == 0 ? Digest{} : entry.sha256;
    if (n % 5 != 0) {
      e.transfer.edit().chunk = entry.chunk;
      e.transfer.edit().chunks = entry.chunks;
    }
  }
  return manifest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  std::string_view text = tl::fuzz::as_text(data, size);
  std::filesystem::path dir = tl::fuzz::fresh_dir("cache");
  std::filesystem::path file = cache_file_path(dir);
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  Cache loaded = load_cache(file);
  check(!loaded.dirty, "a loaded cache has nothing to save");

  loaded.dirty = true;
  save_cache(loaded, file);
  check(!loaded.dirty, "the cache is saved");
  Cache again = load_cache(file);
  check(same(loaded, again), "a saved cache reads back equal");

  Cache shared = load_cache(file, manifest_for(loaded));
  check(same(loaded, shared), "a cache sharing a manifest reads the same");
  shared.dirty = true;
  save_cache(shared, file);
  check(same(loaded, load_cache(file)), "a cache sharing a manifest saves the same");
  return 0;
}
