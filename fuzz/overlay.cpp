// Overlay documents: what survives parsing is guild icons of at most 64 KiB, and merging them
// into a manifest keeps one entry per file.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "update/manifest_rules.hpp"
#include "update/overlays.hpp"
#include "update/path_key.hpp"

namespace {

using namespace tl::update;
using tl::fuzz::check;

// Holds one icon that an overlay can replace or delete, one program file that has to survive any
// merge, and a delete path inside the icon folder.
constexpr std::string_view kManifest = R"({"format":1,"version":"1.0.0","files":[
 {"path":"tidal/surfaces/iconset/1_1.dds","size":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
 {"path":"tidal/tidalclient.exe","size":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}],
 "delete":["tidal/surfaces/iconset/9_9.dds"]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Input: the overlay's address, a 0x01 byte, the overlay text.
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 2);
  // split_parts gives exactly two parts here; an input without a 0x01 byte is all address, with an
  // empty overlay text.
  auto overlay = parse_overlay(parts[0], parts[1]);
  (void)overlay_name(parts[0]);
  // Derived before the early return below, so addresses whose overlay text is refused are checked
  // too.
  std::string cache_name = overlay_cache_name(parts[0]);
  // A slash would lead into another folder, and a zero byte would end the name early in C file
  // calls.
  check(cache_name.starts_with("overlay-") && cache_name.find('/') == std::string::npos &&
            cache_name.find('\0') == std::string::npos && cache_name.size() <= 160,
        "an overlay's cache file is one plain name in the cache folder");
  if (!overlay) return 0;
  for (const FileEntry& e : overlay->files) {
    check(is_guild_icon(e.path) && e.size <= kMaxOverlayFileSize,
          "overlays bring guild icons of at most 64 KiB only");
    check(!e.is_gzip() || e.enc_size() <= kMaxOverlayEncodedSize, "encoded copies are bounded");
  }
  for (const std::string& path : overlay->delete_paths) {
    check(is_guild_icon(path), "overlays delete guild icons only");
  }

  // Parsed afresh for each input, because the merge changes the manifest in place and one run must
  // not affect the next.
  auto manifest = parse_manifest(kManifest, "https://patch.example/release/manifest.json");
  check(manifest.ok(), "the fixed manifest parses");
  merge_overlay(*manifest, *overlay);
  const auto& files = manifest->files;
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Compared by path key, not by spelling, so two paths differing only in ASCII letter case
      // count as one file.
      check(!same_path_key(files[i].path, files[j].path), "a merge keeps one entry per file");
    }
  }
  check(std::any_of(files.begin(), files.end(),
                    [](const FileEntry& e) { return e.path == "tidal/tidalclient.exe"; }),
        "a merge never removes a file outside the icon set");
  return 0;
}
