/*
 * Lays overlay documents over a manifest. fetch_overlays takes the addresses from the manifest in
 * listed order, fetches and parses each one, falls back to the cached text when that fails, and
 * merges what it got, so a later overlay replaces an earlier one's entry for the same path.
 * parse_overlay narrows fresh and cached text alike to guild icons of limited size. An overlay
 * that cannot be had becomes a warning and the others still apply.
 */
#include "update/overlays.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "update/manifest_json.hpp"
#include "update/manifest_rules.hpp"
#include "update/path_key.hpp"

namespace tl::update {

Result<Overlay> parse_overlay(std::string_view address, std::string_view text) {
  std::optional<Overlay> overlay = read_overlay_json(text);
  if (!overlay) return plain_error(std::string(address) + " is not valid JSON");
  if (overlay->format >= 2) {
    return key_error("err.overlayTooNew", std::to_string(overlay->format));
  }
  // Has to come before the filter below: it turns backslashes into "/", without which
  // is_guild_icon would not match such paths.
  validate_entries(overlay->files, resolve_file_base(address, overlay->base_url), true);

  std::size_t dropped = 0;
  // A bigger claimed size would make the run reserve space for it and fetch that much.
  auto outside = [](const FileEntry& e) {
    return !is_guild_icon(e.path) || e.size > kMaxOverlayFileSize ||
           e.enc_size() > kMaxOverlayEncodedSize;
  };
  auto& files = overlay->files;
  std::size_t before = files.size();
  files.erase(std::remove_if(files.begin(), files.end(), outside), files.end());
  dropped += before - files.size();

  auto& deletes = overlay->delete_paths;
  // validate_entries does not see the delete list, so its paths get their "/" here, before the
  // same icon test.
  for (std::string& p : deletes) std::replace(p.begin(), p.end(), '\\', '/');
  before = deletes.size();
  deletes.erase(std::remove_if(deletes.begin(), deletes.end(),
                               [](const std::string& p) { return !is_guild_icon(p); }),
                deletes.end());
  dropped += before - deletes.size();

  if (dropped > 0) {
    std::cerr << address << ": ignored " << dropped
              << ", overlay entries outside the guild icon set\n";
  }
  return std::move(*overlay);
}

std::string overlay_name(std::string_view address) {
  std::size_t slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

std::string overlay_cache_name(std::string_view address) {
  constexpr std::size_t kMaxName = 100;  // the whole file name stays far below NAME_MAX
  std::string name = overlay_name(address).substr(0, kMaxName);
  for (char& c : name) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    if (!keep) c = '_';
  }
  // The tag is taken from the whole address, so addresses that share a last segment, or whose
  // names look alike after the replacement above, still get separate files. "icons.json" becomes
  // "overlay-icons-", 16 hex digits and ".json"; the longest result is 8 + 100 + 17 = 125
  // characters.
  std::string tag = "-" + sha256_hex(address).substr(0, 16);
  std::size_t dot = name.rfind('.');
  // With no dot, or just a leading one, there is no extension to keep, so the tag goes at the end.
  if (dot == std::string::npos || dot == 0) {
    name += tag;
  } else {
    name.insert(dot, tag);
  }
  return "overlay-" + name;
}

std::filesystem::path overlay_temp_path(const std::filesystem::path& cache_file) {
  std::filesystem::path tmp = cache_file;
  if (tmp.extension() == ".tmp") {
    tmp += ".tmp";  // replacing "tmp" by "tmp" would write over the cache file itself
  } else {
    tmp.replace_extension("tmp");
  }
  return tmp;
}

// Files are merged before deletions are applied, so a path that an overlay both lists and deletes
// ends up deleted.
void merge_overlay(Manifest& manifest, const Overlay& overlay) {
  auto& files = manifest.files;
  if (!overlay.files.empty()) {
    std::size_t indexed = files.size();
    PathIndex index(indexed, [&files](std::size_t i) -> std::string_view { return files[i].path; });
    for (const FileEntry& add : overlay.files) {
      std::optional<std::size_t> at = index.find(add.path);
      if (!at) {
        // The index covers the entries present at the start; those appended since are searched one
        // by one. If the manifest has 3 files and an overlay holds a new path twice, the first
        // goes to position 3 and the second replaces it there.
        for (std::size_t i = indexed; i < files.size(); ++i) {
          if (same_path_key(files[i].path, add.path)) {
            at = i;
            break;
          }
        }
      }
      if (at) {
        // The replacement keeps the position and has the same path key, so the index stays right.
        // The copied entry brings its own `base`, so its address is built from the overlay's file
        // base.
        files[*at] = add;
      } else {
        files.push_back(add);
      }
    }
  }
  if (overlay.delete_paths.empty()) return;
  const auto& dels = overlay.delete_paths;
  PathIndex deleted(dels.size(), [&dels](std::size_t i) -> std::string_view { return dels[i]; });
  files.erase(
      std::remove_if(files.begin(), files.end(),
                     [&deleted](const FileEntry& e) { return deleted.find(e.path).has_value(); }),
      files.end());
  auto& listed = manifest.delete_paths;
  // Same scheme as for the files: an index over the old items and a scan over the new ones keep
  // the list free of added repeats.
  std::size_t indexed = listed.size();
  PathIndex known(indexed, [&listed](std::size_t i) -> std::string_view { return listed[i]; });
  for (const std::string& del : dels) {
    bool present = known.find(del).has_value() ||
                   std::any_of(listed.begin() + static_cast<std::ptrdiff_t>(indexed), listed.end(),
                               [&del](const std::string& p) { return same_path_key(p, del); });
    if (!present) listed.push_back(del);
  }
}

std::vector<std::string> overlay_addresses(const Manifest& manifest,
                                           std::string_view manifest_url) {
  // The empty baseUrl selects the manifest's own folder, so overlay names are not resolved against
  // the manifest's `baseUrl`.
  std::string folder = resolve_file_base(manifest_url, "");
  std::vector<std::string> out;
  for (const std::string& raw : manifest.overlays) {
    std::string_view s = trim(raw);
    if (s.empty()) continue;
    out.push_back(file_url(folder, s));
  }
  return out;
}

std::vector<std::string> fetch_overlays(Manifest& manifest, std::string_view manifest_url,
                                        const std::filesystem::path& cache_dir,
                                        const FetchText& fetch) {
  std::vector<std::string> warnings;
  std::vector<std::string> stamp;
  std::error_code ec;
  // A failure here is ignored: without the folder there is no cached copy to fall back on, but
  // fetched overlays still apply.
  std::filesystem::create_directories(cache_dir, ec);
  for (const std::string& address : overlay_addresses(manifest, manifest_url)) {
    std::filesystem::path cache_file = cache_dir / overlay_cache_name(address);
    std::optional<Overlay> used;
    auto text = fetch(address, kOverlayMaxBytes);
    Result<Overlay> fresh = text ? parse_overlay(address, *text)
                            : text.error() == kAnswerTooLarge
                                ? Result<Overlay>(plain_error(address + " is not valid JSON"))
                                : Result<Overlay>(text.take_error());
    // The cache is written after the text has parsed, so a bad answer does not replace the last
    // good copy. A failed write is ignored, as the overlay is already in hand.
    if (fresh) {
      (void)write_file_atomic(cache_file, *text, overlay_temp_path(cache_file));
      used = std::move(*fresh);
    } else {
      auto cached_text = read_file(cache_file);
      Result<Overlay> cached = cached_text ? parse_overlay(address, *cached_text)
                                           : Result<Overlay>(cached_text.take_error());
      // Both warnings report why the fresh copy failed; the cache's own error is not shown.
      if (cached) {
        warnings.push_back(address + ": " + fresh.error().wire() +
                           " (using the copy from the last successful check)");
        used = std::move(*cached);
      } else {
        warnings.push_back(address + ": " + fresh.error().wire());
      }
    }
    if (!used) continue;
    merge_overlay(manifest, *used);
    // Overlays that were skipped leave no mark, and a changed revision changes the stamp:
    // "icons.json:7,extra.json:2".
    stamp.push_back(overlay_name(address) + ":" + std::to_string(used->revision));
  }
  manifest.overlay_stamp = join(stamp, ",");
  return warnings;
}

}  // namespace tl::update
