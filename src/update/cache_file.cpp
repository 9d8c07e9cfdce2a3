// Reading and writing "filecache.json": a stream parse straight into the Cache and a hand-made
// compact serialiser, so that 100,000 entries load and save in a few tens of milliseconds.

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/files.hpp"
#include "update/cache.hpp"
#include "update/json_text.hpp"

namespace tl::update {

namespace {

using Sax = nlohmann::json;

enum class Frame { kRoot, kFiles, kEntry, kChunks, kSkip };
enum class Slot { kSkip, kVersion, kOverlay, kFiles, kSize, kMtime, kSha256, kChunks, kChunk };

class CacheReader {
 public:
  explicit CacheReader(Cache& cache) : cache_(cache) {}

  bool null() { return skipping(); }
  bool boolean(bool) { return skipping(); }
  bool number_integer(Sax::number_integer_t) { return skipping(); }
  bool number_float(Sax::number_float_t, const Sax::string_t&) { return skipping(); }
  bool binary(Sax::binary_t&) { return false; }

  bool number_unsigned(Sax::number_unsigned_t v) {
    if (skipping()) return true;
    if (top() != Frame::kEntry) return false;
    if (slot_ == Slot::kSize) {
      entry_->size = v;
    } else if (slot_ == Slot::kMtime) {
      entry_->mtime = v;
    } else if (slot_ == Slot::kChunk) {
      entry_->chunk = v;
    } else {
      return false;
    }
    return true;
  }

  bool string(Sax::string_t& v) {
    if (skipping()) return true;
    switch (top()) {
      case Frame::kChunks:
        entry_->chunks.push_back(Digest::parse(v));
        return true;
      case Frame::kRoot:
        if (slot_ == Slot::kVersion) {
          cache_.version = std::move(v);
        } else if (slot_ == Slot::kOverlay) {
          cache_.overlay = std::move(v);
        } else {
          return false;
        }
        return true;
      case Frame::kEntry:
        if (slot_ != Slot::kSha256) return false;
        entry_->sha256 = Digest::parse(v);
        return true;
      default:
        return false;
    }
  }

  bool start_object(std::size_t) {
    if (frames_.empty()) {
      if (started_) return false;
      started_ = true;
      frames_.push_back(Frame::kRoot);
      return true;
    }
    if (skipping()) return push(Frame::kSkip);
    switch (top()) {
      case Frame::kRoot:
        if (slot_ == Slot::kFiles) {
          cache_.files.clear();
          return push(Frame::kFiles);
        }
        return false;
      case Frame::kFiles:
        entry_ = &cache_.files[key_];
        *entry_ = CacheEntry{};
        return push(Frame::kEntry);
      default:
        return false;
    }
  }

  bool start_array(std::size_t) {
    if (frames_.empty()) return false;
    if (skipping()) return push(Frame::kSkip);
    if (top() == Frame::kEntry && slot_ == Slot::kChunks) {
      entry_->chunks.clear();
      return push(Frame::kChunks);
    }
    return false;
  }

  bool key(Sax::string_t& k) {
    switch (top()) {
      case Frame::kRoot:
        slot_ = k == "version"   ? Slot::kVersion
                : k == "overlay" ? Slot::kOverlay
                : k == "files"   ? Slot::kFiles
                                 : Slot::kSkip;
        return true;
      case Frame::kFiles:
        key_ = std::move(k);
        slot_ = Slot::kSkip;  // the value must be an entry object (start_object)
        return true;
      case Frame::kEntry:
        slot_ = k == "size"     ? Slot::kSize
                : k == "mtime"  ? Slot::kMtime
                : k == "sha256" ? Slot::kSha256
                : k == "chunks" ? Slot::kChunks
                : k == "chunk"  ? Slot::kChunk
                                : Slot::kSkip;
        return true;
      default:
        return true;
    }
  }

  bool end_object() { return pop(); }
  bool end_array() { return pop(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  Frame top() const { return frames_.back(); }
  bool push(Frame f) {
    frames_.push_back(f);
    return true;
  }
  bool pop() {
    frames_.pop_back();
    slot_ = Slot::kSkip;
    return true;
  }
  // True inside a skipped value, or for the value of an unknown member of the root or an entry.
  bool skipping() const {
    if (frames_.empty()) return false;
    Frame f = top();
    if (f == Frame::kSkip) return true;
    return (f == Frame::kRoot || f == Frame::kEntry) && slot_ == Slot::kSkip;
  }

  Cache& cache_;
  std::vector<Frame> frames_;
  Slot slot_ = Slot::kSkip;
  bool started_ = false;
  std::string key_;
  CacheEntry* entry_ = nullptr;
};

}  // namespace

Cache load_cache(const std::filesystem::path& path) {
  std::ifstream in;
  std::vector<char> buffer(256 * 1024);
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in.open(path, std::ios::binary);
  if (!in) return Cache{};

  Cache cache;
  std::error_code ec;
  auto bytes = std::filesystem::file_size(path, ec);
  if (!ec) cache.files.reserve(static_cast<std::size_t>(bytes / 120));  // ~size of one entry
  CacheReader reader(cache);
  bool ok = false;
  try {
    ok = Sax::sax_parse(in, &reader, Sax::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return Cache{};
  cache.dirty = false;
  return cache;
}

std::string cache_to_json(const Cache& cache) {
  std::string out;
  out.reserve(64 + cache.files.size() * 140);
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
