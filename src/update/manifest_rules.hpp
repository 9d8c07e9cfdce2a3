#pragma once
// Rules over manifest and overlay documents that need no network: the format check, file base
// and file addresses, entry validation and the guild icon set.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "update/manifest.hpp"
#include "update/manifest_json.hpp"

namespace tl::update {

// Revisions 0 and 1 are understood: "err.manifestTooNew|N" for 2 and above.
Status check_manifest_format(const Manifest& manifest);

// The file base of a document at `document_url` with its `baseUrl`: the document's folder for
// an empty baseUrl, baseUrl itself (trailing slashes removed) when it is an http or https address
// ("http://" or "https://", letter case ignored), otherwise the folder + "/" + baseUrl without
// surrounding slashes ("httpdocs/" is a folder).
std::string resolve_file_base(std::string_view document_url, std::string_view base_url);

// The address of a file: `s` unchanged when it is an http(s) address; otherwise the base, "/",
// and `s` (backslashes as "/", leading slashes dropped) percent-encoded segment by segment
// (bytes other than A-Z a-z 0-9 - . _ ~ as %XX, upper-case hex).
std::string file_url(std::string_view base, std::string_view s);

// The smallest chunk size whose chunk hashes are used. Every chunk costs a digest in memory and
// in the hash cache, so a tiny chunk (1 byte: a digest per byte of the file) would cost many
// times the file's own size.
inline constexpr std::uint64_t kMinChunkSize = 64 * 1024;

struct EntryValidation {
  std::size_t invalid = 0;     // dropped: no path, bad sha256, or a gzip entry without its data
  std::size_t duplicates = 0;  // dropped: a path naming the same file as an earlier entry
  std::size_t unchunked = 0;   // kept without chunk hashes: see validate_entries
};

// Drops invalid entries and later duplicates (same file, ASCII case ignored: on a case-blind
// file system they are one file, and two downloads into one file would corrupt it), order kept.
// An entry whose chunk size is below kMinChunkSize, or whose chunk list is longer than its size
// needs, is kept as an entry without chunk hashes (chunk 0, no chunks). A diagnostic line per
// kind goes to stderr. Kept entries get "/" for "\" in `path`, the shared file base `base` and
// the overlay flag.
EntryValidation validate_entries(std::vector<FileEntry>& entries, std::string_view base,
                                 bool overlay);

// "tidal/surfaces/iconset/" + 1-10 digits + "_" + 1-10 digits + ".dds", ASCII case ignored.
bool is_guild_icon(std::string_view path);

// Parses verified manifest text: "manifest.json is not valid JSON" for any syntax or type
// error, the format check, then the file base from `manifest_url` and entry validation.
// `passed` is told how far the reading has gone (read_manifest_json).
Result<Manifest> parse_manifest(std::string_view text, std::string_view manifest_url,
                                const TextPassed& passed = {});

}  // namespace tl::update
