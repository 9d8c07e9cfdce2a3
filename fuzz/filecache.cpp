// filecache.json: any file loads (a damaged one as an empty cache), and what a load gives writes
// back and reads back equal, entry by entry.

#include <cstdint>
#include <fstream>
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
  return 0;
}
