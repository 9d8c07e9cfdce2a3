#pragma once
// Overlays: small unsigned documents beside the release that may only add, replace or delete
// guild icons of at most 64 KiB. Each is fetched fresh, falls back to the copy kept from the
// last successful fetch, and is merged into the manifest in order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "update/fetch_text.hpp"
#include "update/manifest.hpp"

namespace tl::update {

inline constexpr std::uint64_t kMaxOverlayFileSize = 65536;
// The largest encoded copy an overlay file may claim: gzip of 64 KiB that does not compress
// (its blocks' framing and the header and trailer add well under 1 KiB).
inline constexpr std::uint64_t kMaxOverlayEncodedSize = kMaxOverlayFileSize + 1024;

// Parses an overlay document fetched from `address`: "<address> is not valid JSON",
// "err.overlayTooNew|N"; then its file base (against `address`), entry validation, and the
// guild icon filter: files outside the icon set, above 64 KiB or claiming an encoded copy above
// kMaxOverlayEncodedSize, and delete paths outside the icon set are dropped, with one line on
// stderr.
Result<Overlay> parse_overlay(std::string_view address, std::string_view text);

// The overlay's name: the part of the address after the last "/".
std::string overlay_name(std::string_view address);
// Its cache file name, one per address: "overlay-" + the name with every character other than
// A-Z a-z 0-9 - . _ replaced by "_" (cut to 100 characters), with "-" and 16 hexadecimal digits
// of the address's SHA-256 before its last extension (at the end when it has none), so overlays
// whose addresses end in the same name keep separate copies.
std::string overlay_cache_name(std::string_view address);
// The sibling temporary file for writing `cache_file`: its last extension replaced by "tmp".
std::filesystem::path overlay_temp_path(const std::filesystem::path& cache_file);

// Merges one overlay: each file replaces the entry naming the same file (ASCII case ignored) in
// place or is appended; each delete path removes the entries naming that file and joins the
// manifest's delete list unless already there.
void merge_overlay(Manifest& manifest, const Overlay& overlay);

// The overlay addresses of a manifest: trimmed, empty ones skipped, resolved against the
// manifest's folder, order kept, duplicates kept.
std::vector<std::string> overlay_addresses(const Manifest& manifest, std::string_view manifest_url);

// Blocking. Fetches every overlay of `manifest` one after another with `fetch`, keeps each good
// text in `cache_dir` (created when missing; write errors ignored), falls back to the cached
// copy when the fresh one cannot be used, merges what is used and sets the overlay stamp.
// Returns one warning per overlay that could not be used fresh.
std::vector<std::string> fetch_overlays(Manifest& manifest, std::string_view manifest_url,
                                        const std::filesystem::path& cache_dir,
                                        const FetchText& fetch);

}  // namespace tl::update
