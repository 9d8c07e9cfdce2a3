#pragma once
// tarvel-publish: the operator's release tool. It makes the signing key pair, builds a release
// folder that a static web server can serve (manifest.json, manifest.json.sig and the file
// tree), and builds overlay documents of guild icons. Given the same inputs and the same
// `generated` text it writes the same bytes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "update/manifest.hpp"

namespace tl::publish {

namespace fs = std::filesystem;

// ---- Keys -------------------------------------------------------------------------------------

// Writes a new private key (Base64 of the 32-byte seed and a line feed) to `private_file`, mode
// 0600, refusing to replace an existing file; returns the public key as 44 Base64 characters.
Result<std::string> generate_key_pair(const fs::path& private_file);
// Reads a private key file written by generate_key_pair: the 32-byte seed.
Result<std::string> read_private_key(const fs::path& private_file);

// ---- Releases ---------------------------------------------------------------------------------

// The launcher update a release offers: the members the manifest's reader gives back.
using LauncherOffer = update::LauncherUpdate;

struct ReleaseOptions {
  fs::path source;    // the installed game tree to publish
  fs::path out;       // the server folder; created, must be empty when it exists
  fs::path key_file;  // private key
  std::string version;
  std::string generated;            // empty: the current UTC time
  std::string files_dir = "files";  // the tree's folder below `out`
  std::string base_url;             // empty: `files_dir` (relative to the manifest)
  std::uint64_t chunk_size = 4ull * 1024 * 1024;
  std::uint64_t chunk_min = 8ull * 1024 * 1024;  // files from this size on get chunk hashes
  bool gzip = false;                             // add gzip copies of files that compress well
  double gzip_max_ratio = 0.9;                   // kept when compressed size <= ratio * size
  std::uint64_t gzip_min_size = 1024;            // smaller files are never compressed
  bool hard_link = false;  // hard-link the tree instead of copying (copy on failure)
  std::string notes;
  bool required = false;
  std::vector<std::string> delete_paths, protect, seed, sync, dirs, overlays;
  std::vector<std::string> optional_globs;  // entries matching are marked `optional`
  std::optional<LauncherOffer> launcher;
};

// Reads the extras JSON into `options`: members version, notes, required, baseUrl, delete,
// protect, seed, sync, dirs, overlays, optional (arrays of strings) and launcher (an object; a
// `file` member names the launcher binary, relative to the extras file, whose size and SHA-256
// are filled in). Members given here come before the ones of the command line in the lists;
// scalar members are used only where the command line gave none.
Status read_extras(const fs::path& extras_file, ReleaseOptions& options);

struct ReleaseReport {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::size_t gzipped = 0;
  std::size_t chunked = 0;
};

// Builds the release: manifest.json (format 1), manifest.json.sig (Base64 of the Ed25519
// signature over exactly the bytes of manifest.json) and the tree below `files_dir`.
Result<ReleaseReport> build_release(const ReleaseOptions& options);

// ---- Overlays ---------------------------------------------------------------------------------

struct OverlayOptions {
  fs::path icons;     // folder of guild icon files named N_M.dds (at most 64 KiB each)
  fs::path out_file;  // the overlay document; its icons go beside it below `files_dir`
  std::uint64_t revision = 0;
  std::string generated;                  // empty: the current UTC time
  std::string files_dir;                  // empty: the document's file name without its extension
  std::vector<std::string> delete_icons;  // icon names (N_M.dds) or game-relative paths
};

// Writes the overlay document (unsigned; the launcher accepts only guild icons from it).
Result<std::size_t> build_overlay(const OverlayOptions& options);

// ---- Shared helpers ---------------------------------------------------------------------------

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_now_text();

// Regular files below `root` as game-relative paths, sorted by their bytes. Symbolic links are
// refused (a release must not depend on what a link points at); a name the launcher could not
// install (":", "\", a control character) is an error.
Result<std::vector<std::string>> list_tree(const fs::path& root);

// Places `from` at `to` (folders created): a hard link when asked and possible, else a copy.
Status place_file(const fs::path& from, const fs::path& to, bool hard_link);

// Writes the gzip stream of `from` to `to` (maximum compression, no name, time 0, so the bytes
// depend only on the input). Returns the compressed size.
Result<std::uint64_t> gzip_file(const fs::path& from, const fs::path& to);

}  // namespace tl::publish
