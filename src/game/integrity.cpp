/*
 * Compares the client executable and the plug-in libraries beside it with the SHA-256 digests of
 * the release manifest. Paths are first made relative to the game folder, since that is the form
 * the manifest index is searched by. The executable is hashed through an open handle, and that
 * same handle is the result, so the caller can start the file that was checked.
 */
#include "game/integrity.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "platform/client_start.hpp"
#include "update/hashing.hpp"

namespace tl::game {

namespace {

// Manifest digests by ASCII-lower-case path; the first entry of a path wins.
class ManifestIndex {
 public:
  explicit ManifestIndex(const update::Manifest& manifest) {
    for (const update::FileEntry& f : manifest.files)
      digests_.emplace(ascii_lower(f.path), f.sha256);
  }
  // The pointer refers into the index and is valid only while the index lives; null means the path
  // is not listed.
  const update::Digest* find(std::string_view relative) const {
    auto it = digests_.find(ascii_lower(relative));
    return it == digests_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, update::Digest> digests_;
};

// Reads from the handle's current position until a read returns 0 bytes, so the file is hashed in
// pieces and never held in memory whole.
Result<update::Digest> hash_held(platform::HeldExecutable& file) {
  std::vector<char> buffer(update::kHashReadSize);
  Sha256 sha;
  while (true) {
    auto read = file.read(buffer.data(), buffer.size());
    if (!read) return plain_error(error_text(read.error()));
    const std::size_t n = *read;
    if (n == 0) break;
    sha.update(buffer.data(), n);
  }
  return update::Digest::of(sha.finish());
}

bool is_plugin(const fs::path& path) {
  std::string ext = path.extension().string();
  return iequals_ascii(ext, ".dll") || iequals_ascii(ext, ".asi");
}

// Regular files (links followed) with a plug-in extension directly in `dir`, sorted by path.
std::vector<fs::path> plugins_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code st;
    if (is_plugin(it->path()) && fs::is_regular_file(it->path(), st)) out.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the first failure reported the same on each run.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Works on the path text without resolving links. With the game folder "/g/", "/g/tidal/a.dll"
// gives "tidal/a.dll", and the folder itself gives ".".
std::optional<std::string> game_relative(const fs::path& game_dir, const fs::path& path) {
  if (!is_inside(path, game_dir)) return std::nullopt;
  std::error_code ec;
  fs::path base = fs::absolute(game_dir, ec).lexically_normal();
  if (base.filename().empty()) base = base.parent_path();  // a trailing separator
  fs::path rel = fs::absolute(path, ec).lexically_normal().lexically_relative(base);
  std::string text = rel.generic_string();
  // Where a backslash is an ordinary character, generic_string leaves it in place, but manifest
  // paths are looked up with "/".
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

Result<platform::HeldExecutable> check_client_integrity(const fs::path& game_dir,
                                                        const fs::path& exe,
                                                        const update::Manifest& manifest) {
  auto exe_rel = game_relative(game_dir, exe);
  if (!exe_rel) return key_error("err.clientModified", path_text(exe));
  ManifestIndex index(manifest);
  const update::Digest* expected = index.find(*exe_rel);
  if (expected == nullptr) return key_error("err.clientModified", *exe_rel);

  auto opened = platform::HeldExecutable::open(exe);
  if (!opened) return key_error("err.clientModified", *exe_rel);
  platform::HeldExecutable held = std::move(*opened);
  auto digest = hash_held(held);
  // A failed read and a differing digest are reported alike; the test order matters, as `digest`
  // holds a value only after the first check.
  if (!digest || !update::same_digest(*digest, *expected)) {
    return key_error("err.clientModified", *exe_rel);
  }

  fs::path client_dir = exe.parent_path();
  for (const fs::path& file : plugins_in(client_dir)) {
    auto rel = game_relative(game_dir, file);
    if (!rel) continue;
    auto hashed = update::hash_file(file, 0);
    if (!hashed) return key_error("err.clientModified", *rel);
    // A listed file is judged by its own entry alone; the DXVK exception below is for unlisted
    // files.
    if (const update::Digest* listed = index.find(*rel)) {
      if (!update::same_digest(hashed->sha256, *listed)) {
        return key_error("err.clientModified", *rel);
      }
      continue;
    }
    if (iequals_ascii(file.filename().string(), "d3d9.dll")) {
      auto folder = game_relative(game_dir, client_dir);
      // A client in "tidal" looks up "tidal/dxvk/d3d9.dll"; one directly in the game folder has
      // the relative folder "." and looks up "dxvk/d3d9.dll".
      std::string dxvk =
          (folder && !folder->empty() && *folder != "." ? *folder + "/" : "") + "dxvk/d3d9.dll";
      const update::Digest* allowed = index.find(dxvk);
      if (allowed != nullptr && update::same_digest(hashed->sha256, *allowed)) continue;
    }
    return key_error("err.foreignDll", *rel);
  }
  return held;
}

}  // namespace tl::game
