#pragma once
// "version.json" in the launcher's "data" folder: what the last completed update run installed.

#include <cstdint>
#include <filesystem>

#include "base/json.hpp"
#include "base/result.hpp"
#include "update/manifest.hpp"

namespace tl::update {

// The record: appliedAt (seconds since 1970, UTC), files (entries of the effective manifest),
// generated, updated (files this run downloaded), version; members in alphabetical order.
Json version_record(const Manifest& manifest, std::uint64_t updated, std::uint64_t applied_at);

// `data_dir`/data/version.json, indented with two spaces; the folder is created when missing and
// the file replaced through a sibling temporary file. Error: the system's text.
std::filesystem::path version_record_path(const std::filesystem::path& data_dir);
Status write_version_record(const std::filesystem::path& data_dir, const Json& record);

}  // namespace tl::update
