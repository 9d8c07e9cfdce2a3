#pragma once
// Sizes and byte ranges of downloads.

#include <cstdint>
#include <optional>
#include <vector>

#include "update/digest.hpp"
#include "update/manifest.hpp"
#include "update/plan.hpp"

namespace tl::update {

// Files below 8 MiB are never patched in place.
inline constexpr std::uint64_t kPartialMinSize = 8ull * 1024 * 1024;

// True when the entry could be patched in place at all: partial updates enabled, a chunk size,
// chunk hashes and at least 8 MiB.
bool partial_eligible(const FileEntry& entry, bool partial_files);

// The byte ranges to fetch for a changed file whose local chunk hashes are `local_chunks`, or
// none when the file must be downloaded in full: partial updates off, no chunk data, a gzip
// entry, below 8 MiB, no local chunk hashes, nothing wanted, or more than 60 % of the file
// wanted. Wanted chunks (missing or different locally) that touch are merged into one range.
std::optional<std::vector<ByteRange>> partial_ranges(const FileEntry& entry,
                                                     const std::vector<Digest>& local_chunks,
                                                     bool partial_files);

// Bytes moved by a full download: `encSize` for a gzip entry with one, else `size`.
std::uint64_t full_download_size(const FileEntry& entry);

std::uint64_t total_length(const std::vector<ByteRange>& ranges);

}  // namespace tl::update
