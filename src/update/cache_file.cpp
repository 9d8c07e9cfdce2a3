// Reading and writing "filecache.json": a pull parse straight into the Cache and a hand-made
// compact serialiser, so that 100,000 entries load and save in a small fraction of a second.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/files.hpp"
#include "update/cache.hpp"
#include "update/json_reader.hpp"
#include "update/json_text.hpp"

namespace tl::update {

namespace {

bool read_entry(JsonReader& r, CacheEntry& e) {
  return r.read_object([&](std::string_view key) {
    if (key == "size") return r.read_u64(e.size);
    if (key == "mtime") return r.read_u64(e.mtime);
    if (key == "sha256") {
      std::string_view hex;
      if (!r.read_string_view(hex)) return false;
      e.sha256 = Digest::parse(hex);
      return true;
    }
    if (key == "chunks") {
      e.chunks.clear();
      return r.read_array([&] {
        std::string_view hex;
        if (!r.read_string_view(hex)) return false;
        e.chunks.push_back(Digest::parse(hex));
        return true;
      });
    }
    if (key == "chunk") return r.read_u64(e.chunk);
    return r.skip_value();
  });
}

bool read_cache(JsonReader& r, Cache& cache) {
  return r.read_object([&](std::string_view key) {
    if (key == "version") return r.read_string(cache.version);
    if (key == "overlay") return r.read_string(cache.overlay);
    if (key == "files") {
      cache.files.clear();
      std::string path;  // the key is copied: reading the entry may refill the reader's buffer
      return r.read_object([&](std::string_view key_text) {
        path.assign(key_text);
        CacheEntry e;
        if (!read_entry(r, e)) return false;
        cache.files.put(path, std::move(e));  // a repeated path: the last entry counts
        return true;
      });
    }
    return r.skip_value();
  });
}

}  // namespace

Cache load_cache(const std::filesystem::path& path, std::shared_ptr<const Manifest> manifest) {
  // An empty cache shares the manifest too: what a first check finds is kept the compact way.
  auto empty = [&manifest] {
    Cache cache;
    if (manifest) {
      cache.files.share(manifest);
      cache.files.drop_index();
    }
    return cache;
  };
  // Read in pieces: the text of a large cache is never held whole beside the entries.
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"rb");  // the wide name: any folder the user has
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) return empty();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  Cache cache;
  std::error_code ec;
  auto bytes = std::filesystem::file_size(path, ec);
  // An entry takes about 120 bytes of text besides its path, which is rarely more than a quarter
  // of the whole; a larger cache grows as it loads. Entries sharing the manifest need neither a
  // slot of the table nor text of their own.
  const bool sharing = manifest != nullptr;
  if (!ec && !sharing) {
    cache.files.reserve(static_cast<std::size_t>(bytes / 120), static_cast<std::size_t>(bytes / 4));
  }
  if (sharing) cache.files.share(manifest);
  JsonReader reader([file](char* into, std::size_t room, bool& failed) {
    std::size_t got = std::fread(into, 1, room, file);
    if (got < room && std::ferror(file)) failed = true;
    return got;
  });
  try {
    if (!read_cache(reader, cache) || !reader.at_end()) return empty();
  } catch (const std::length_error&) {
    return empty();  // more entries than one cache can hold
  }
  if (sharing) cache.files.drop_index();
  cache.dirty = false;
  return cache;
}

std::string cache_to_json(const Cache& cache) {
  std::size_t estimate = 64 + cache.version.size() + cache.overlay.size();
  for (const auto& [path, e] : cache.files) estimate += path.size() + 140 + e.chunks.size() * 67;
  std::string out;
  out.reserve(estimate);
  out += "{\"version\":";
  append_json_string(out, cache.version);
  out += ",\"overlay\":";
  append_json_string(out, cache.overlay);
  out += ",\"files\":{";
  bool first = true;
  for (const auto& [path, e] : cache.files) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, path);
    out += ":{\"size\":";
    append_json_number(out, e.size);
    out += ",\"mtime\":";
    append_json_number(out, e.mtime);
    out += ",\"sha256\":\"";
    e.sha256.append_hex(out);
    out += '"';
    if (!e.chunks.empty()) {
      out += ",\"chunks\":[";
      for (std::size_t i = 0; i < e.chunks.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        e.chunks[i].append_hex(out);
        out += '"';
      }
      out += ']';
    }
    if (e.chunk != 0) {
      out += ",\"chunk\":";
      append_json_number(out, e.chunk);
    }
    out += '}';
  }
  out += "}}";
  return out;
}

void save_cache(Cache& cache, const std::filesystem::path& path) {
  if (!cache.dirty) return;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (write_file_atomic(path, cache_to_json(cache))) cache.dirty = false;
}

}  // namespace tl::update
