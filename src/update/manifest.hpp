#pragma once
// The release manifest ("manifest.json") and overlay documents as the update engine holds them.
// Reading is lenient about presence (every member has a default, unknown members are ignored)
// and strict about types (manifest_json.hpp). The effective manifest is a Manifest with the
// overlays merged in and `overlay_stamp` set (overlays.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/digest.hpp"
#include "update/entry_path.hpp"
#include "update/shared_text.hpp"

namespace tl::update {

// Members of a file entry that most entries leave at their defaults.
struct FileTransfer {
  std::string url;  // download location; empty: `path` is used
  std::string enc;  // "gzip" (any ASCII case): the server holds a gzip copy
  std::uint64_t enc_size = 0;
  Digest enc_sha256;
  std::uint64_t chunk = 0;     // chunk size of `chunks`; 0: no chunk hashes
  std::vector<Digest> chunks;  // SHA-256 of each consecutive `chunk`-sized piece
};

// A heap value owned and copied with its owner (a null one reads as the default value).
template <class T>
class OutOfLine {
 public:
  OutOfLine() = default;
  OutOfLine(const OutOfLine& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OutOfLine& operator=(const OutOfLine& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OutOfLine(OutOfLine&&) noexcept = default;
  OutOfLine& operator=(OutOfLine&&) noexcept = default;

  const T& get() const {
    static const T kDefault{};
    return p_ ? *p_ : kDefault;
  }
  T& edit() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// One item of `files`. The transfer members sit out of line and the path in its document's
// block of paths: a manifest of 100,000 files then needs 64 bytes per entry plus its path.
struct FileEntry {
  EntryPath path;  // game-relative; backslashes become "/" in validate_entries
  std::uint64_t size = 0;
  Digest sha256;
  bool optional = false;  // an existing local copy that differs is left alone

  // In memory only, set by validate_entries: whether the entry came from an overlay, and the
  // file base address of the document it came from (shared by all its entries).
  bool overlay = false;
  SharedText base;

  OutOfLine<FileTransfer> transfer;

  const std::string& url() const { return transfer.get().url; }
  const std::string& enc() const { return transfer.get().enc; }
  std::uint64_t enc_size() const { return transfer.get().enc_size; }
  const Digest& enc_sha256() const { return transfer.get().enc_sha256; }
  std::uint64_t chunk() const { return transfer.get().chunk; }
  const std::vector<Digest>& chunks() const { return transfer.get().chunks; }

  bool is_gzip() const;
  const std::string& file_base() const;
};

struct LauncherUpdate {
  std::string version;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string notes;
  bool required = false;
};

struct Manifest {
  std::uint32_t format = 0;
  std::string version;
  std::string generated;
  std::string base_url;
  PathBlock paths;  // the text of the entries' paths (before `files`, which refer to it)
  std::vector<FileEntry> files;
  std::vector<std::string> delete_paths;  // JSON `delete`
  std::vector<std::string> protect;
  std::vector<std::string> seed;
  std::vector<std::string> sync;
  std::vector<std::string> dirs;
  std::optional<LauncherUpdate> launcher;
  bool required = false;
  std::string notes;
  std::vector<std::string> overlays;

  // In memory only: which overlays (name:revision, joined by ",") are merged in.
  std::string overlay_stamp;
};

struct Overlay {
  std::uint32_t format = 0;
  std::uint64_t revision = 0;
  std::string generated;
  std::string base_url;
  PathBlock paths;  // the text of the entries' paths (before `files`, which refer to it)
  std::vector<FileEntry> files;
  std::vector<std::string> delete_paths;  // JSON `delete`
};

}  // namespace tl::update
