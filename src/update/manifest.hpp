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

namespace tl::update {

struct FileEntry {
  std::string path;  // game-relative; backslashes become "/" in validate_entries
  std::uint64_t size = 0;
  Digest sha256;
  std::string url;  // download location; empty: `path` is used
  std::string enc;  // "gzip" (any ASCII case): the server holds a gzip copy
  std::uint64_t enc_size = 0;
  Digest enc_sha256;
  bool optional = false;
  std::uint64_t chunk = 0;      // chunk size of `chunks`; 0: no chunk hashes
  std::vector<Digest> chunks;   // SHA-256 of each consecutive `chunk`-sized piece

  // In memory only, set by validate_entries: the file base address of the document the entry
  // came from (shared by all its entries) and whether it came from an overlay.
  std::shared_ptr<const std::string> base;
  bool overlay = false;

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
  std::vector<FileEntry> files;
  std::vector<std::string> delete_paths;  // JSON `delete`
};

}  // namespace tl::update
