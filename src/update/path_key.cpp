/*
 * Hashing and comparison both read paths through SegmentReader and ignore ASCII case, so paths
 * that compare equal also hash equal, which find() relies on. The constructor fills and sorts the
 * table once. A lookup then walks the run of equal hashes, asking path_of_ for each candidate's
 * text.
 */
#include "update/path_key.hpp"

#include <algorithm>

#include "base/strings.hpp"

namespace tl::update {

namespace {

bool is_sep(char c) {
  return c == '/' || c == '\\';
}

// Yields the meaningful segments of a path one by one.
struct SegmentReader {
  std::string_view text;
  std::size_t pos = 0;

  bool next(std::string_view& seg) {
    // At pos == size the segment is empty and skipped; pos then becomes size + 1, which ends the
    // loop.
    while (pos <= text.size()) {
      std::size_t end = pos;
      while (end < text.size() && !is_sep(text[end])) ++end;
      seg = text.substr(pos, end - pos);
      pos = end + 1;
      if (!seg.empty() && seg != ".") return true;
    }
    return false;
  }
};

}  // namespace

std::uint64_t path_key_hash(std::string_view path) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  auto feed = [&h](char c) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  };
  SegmentReader r{path};
  std::string_view seg;
  bool first = true;
  while (r.next(seg)) {
    // The separator goes between segments only, so "A\b" and "./a//B/" both hash as "a/b".
    if (!first) feed('/');
    first = false;
    for (char c : seg) feed(ascii_lower(c));
  }
  return h;
}

bool same_path_key(std::string_view a, std::string_view b) {
  SegmentReader ra{a}, rb{b};
  std::string_view sa, sb;
  while (true) {
    bool ha = ra.next(sa);
    bool hb = rb.next(sb);
    if (ha != hb) return false;
    if (!ha) return true;
    if (!iequals_ascii(sa, sb)) return false;
  }
}

PathIndex::PathIndex(std::size_t count, std::function<std::string_view(std::size_t)> path_of)
    : path_of_(std::move(path_of)) {
  table_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    table_.emplace_back(path_key_hash(path_of_(i)), static_cast<std::uint32_t>(i));
  }
  std::sort(table_.begin(), table_.end());
}

std::optional<std::size_t> PathIndex::find(std::string_view path) const {
  std::uint64_t h = path_key_hash(path);
  // Index 0 sorts lowest within a hash, so the scan starts at the first entry of the run and meets
  // equal paths in ascending index.
  auto it = std::lower_bound(table_.begin(), table_.end(), std::make_pair(h, std::uint32_t{0}));
  for (; it != table_.end() && it->first == h; ++it) {
    if (same_path_key(path_of_(it->second), path)) return it->second;
  }
  return std::nullopt;
}

}  // namespace tl::update
