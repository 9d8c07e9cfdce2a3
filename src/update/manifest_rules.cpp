/*
 * Checks parsed documents and brings them into the form the rest of the engine works with.
 * parse_manifest reads the text, checks the format, resolves the file base and passes both base
 * and entries to validate_entries, which edits the list in place: invalid entries go first, then
 * duplicates, then unusable chunk hashes, and the survivors get their final path, base and overlay
 * flag. The address helpers and is_guild_icon are pure functions of their arguments.
 */
#include "update/manifest_rules.hpp"

#include <algorithm>
#include <iostream>
#include <memory>

#include "base/strings.hpp"
#include "update/manifest_json.hpp"
#include "update/path_key.hpp"

namespace tl::update {

namespace {

std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view trim_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

std::string_view document_folder(std::string_view url) {
  std::size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(0, slash);
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// True for an empty text, so callers test for that themselves.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool FileEntry::is_gzip() const {
  return iequals_ascii(enc(), "gzip");
}

// An entry that has not been through validate_entries may have no base; the static string gives
// the returned reference something lasting to refer to.
const std::string& FileEntry::file_base() const {
  static const std::string kEmpty;
  return base ? *base : kEmpty;
}

// A document without `format` reads as 0 and passes.
Status check_manifest_format(const Manifest& manifest) {
  if (manifest.format >= 2) return key_error("err.manifestTooNew", std::to_string(manifest.format));
  return ok_status();
}

std::string resolve_file_base(std::string_view document_url, std::string_view base_url) {
  std::string_view folder = document_folder(document_url);
  if (base_url.empty()) return std::string(folder);
  if (istarts_with_ascii(base_url, "http://") || istarts_with_ascii(base_url, "https://")) {
    return std::string(trim_trailing_slashes(base_url));
  }
  // Slashes are trimmed on both sides of the join: folder "a/b" and baseUrl "/files//" give
  // "a/b/files".
  std::string out(trim_trailing_slashes(folder));
  out += '/';
  out += trim_trailing_slashes(trim_leading_slashes(base_url));
  return out;
}

std::string file_url(std::string_view base, std::string_view s) {
  if (s.substr(0, 7) == "http://" || s.substr(0, 8) == "https://") return std::string(s);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path(s);
  // Backslashes are turned before the leading slashes are trimmed, so a leading backslash goes
  // too. `s` must not be encoded yet, since "%" itself becomes "%25": "\My Pack\a.dds" ends as
  // "/My%20Pack/a.dds" after the base.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string out(trim_trailing_slashes(base));
  out += '/';
  for (char c : trim_leading_slashes(path)) {
    // As a plain char, a byte above 127 could be negative and index outside kHex.
    auto b = static_cast<unsigned char>(c);
    if (b == '/' || is_unreserved(b)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

EntryValidation validate_entries(std::vector<FileEntry>& entries, std::string_view base,
                                 bool overlay) {
  EntryValidation report;
  auto valid = [](const FileEntry& e) {
    if (trim(e.path).empty() || !e.sha256.valid) return false;
    // A gzip entry needs both the hash and the size of its encoded copy; a missing `encSize` reads
    // as 0.
    if (e.is_gzip() && (!e.enc_sha256().valid || e.enc_size() == 0)) return false;
    return true;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!valid(entries[i])) {
      ++report.invalid;
      continue;
    }
    // `kept` never passes i, so no unread entry is overwritten. The test avoids moving an entry
    // onto itself, which could lose its contents.
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);

  // Later entries naming the same file as an earlier one: in the table of path keys sorted by
  // (hash, index), entries naming the same file sit in one run of equal hashes, the earliest
  // first, so each entry is compared only with the few before it in its run.
  {
    // 32 bits of hash and index (8 bytes an entry, while the manifest text is still held): a
    // collision only adds a comparison.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      keys.emplace_back(static_cast<std::uint32_t>(path_key_hash(entries[i].path)),
                        static_cast<std::uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
    std::vector<bool> duplicate(entries.size(), false);
    for (std::size_t run = 0; run < keys.size();) {
      std::size_t end = run + 1;
      while (end < keys.size() && keys[end].first == keys[run].first) ++end;
      for (std::size_t j = run + 1; j < end; ++j) {
        // Stops at the first match, so a mark once set is not overwritten. Entries already marked
        // are passed over, as the earlier entry they repeat is in the same run. With entries 4, 9
        // and 12 in a run, where 9 merely collides and 12 repeats 4, 9 stays and 12 is marked at
        // its first comparison.
        for (std::size_t i = run; i < j && !duplicate[keys[j].second]; ++i) {
          duplicate[keys[j].second] =
              !duplicate[keys[i].second] &&
              same_path_key(entries[keys[i].second].path, entries[keys[j].second].path);
        }
      }
      run = end;
    }
    // Removal waits until all runs are done because `keys` holds positions in the list, which
    // moving entries would make wrong.
    kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (duplicate[i]) {
        ++report.duplicates;
        continue;
      }
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
    entries.resize(kept);
  }

  // Chunk hashes the launcher will not work with: too fine, or more than the file has chunks.
  for (FileEntry& e : entries) {
    const std::uint64_t chunk = e.chunk();
    if (chunk == 0 && e.chunks().empty()) continue;
    // Rounds up without a sum that could overflow: 200,000 bytes in chunks of 65,536 are 3 whole
    // chunks and a rest, so 4. A list of 5 hashes is discarded, a shorter one is kept. For chunk 0
    // the test avoids a division by zero, and the next line then rejects the list.
    const std::uint64_t needed = chunk == 0 ? 0 : e.size / chunk + (e.size % chunk != 0 ? 1 : 0);
    if (chunk >= kMinChunkSize && e.chunks().size() <= needed) continue;
    FileTransfer& t = e.transfer.edit();
    t.chunk = 0;
    t.chunks.clear();
    t.chunks.shrink_to_fit();
    ++report.unchunked;
  }

  if (report.invalid > 0) {
    std::cerr << "update: dropped " << report.invalid
              << " manifest entries without a valid sha256\n";
  }
  if (report.duplicates > 0) {
    std::cerr << "update: dropped " << report.duplicates
              << " manifest entries whose path repeats an earlier entry (letter case ignored)\n";
  }
  if (report.unchunked > 0) {
    std::cerr << "update: ignored the chunk hashes of " << report.unchunked
              << " manifest entries (chunk below " << kMinChunkSize
              << " bytes, or more chunk hashes than the file has chunks)\n";
  }

  const SharedText shared_base(base);
  for (FileEntry& e : entries) {
    // parse_overlay relies on this having run before it calls is_guild_icon, whose prefix is
    // spelled with "/".
    e.path.replace_all('\\', '/');
    e.base = shared_base;
    e.overlay = overlay;
  }
  return report;
}

bool is_guild_icon(std::string_view path) {
  static constexpr std::string_view kPrefix = "tidal/surfaces/iconset/";
  static constexpr std::string_view kSuffix = ".dds";
  if (path.size() < kPrefix.size() + kSuffix.size() || !istarts_with_ascii(path, kPrefix) ||
      !iends_with_ascii(path, kSuffix)) {
    return false;
  }
  // The length test above keeps this subtraction from wrapping and prefix and suffix from
  // overlapping. "12_7" splits into "12" and "7"; "12_7_3" fails because the second part, "7_3",
  // is not all digits.
  std::string_view name =
      path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return false;
  std::string_view a = name.substr(0, underscore);
  std::string_view b = name.substr(underscore + 1);
  return !a.empty() && a.size() <= 10 && all_digits(a) && !b.empty() && b.size() <= 10 &&
         all_digits(b);
}

Result<Manifest> parse_manifest(std::string_view text, std::string_view manifest_url,
                                const TextPassed& passed) {
  std::optional<Manifest> manifest = read_manifest_json(text, passed);
  if (!manifest) return plain_error("manifest.json is not valid JSON");
  // From here on `text` must not be read: the owner may have discarded its pages through `passed`.
  if (auto st = check_manifest_format(*manifest); !st) return st.take_error();
  std::string base = resolve_file_base(manifest_url, manifest->base_url);
  validate_entries(manifest->files, base, false);
  return std::move(*manifest);
}

}  // namespace tl::update
