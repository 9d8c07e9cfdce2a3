#include "base/glob.hpp"

#include "base/strings.hpp"

namespace tl {

namespace {

std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Splits at "/" (empty segments kept) into `out`.
void split_segments(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// One glob segment against one path segment; "*" is any run of characters.
bool segment_match(std::string_view glob, std::string_view seg) {
  std::size_t g = 0, s = 0;
  std::size_t star = std::string_view::npos, star_s = 0;
  while (s < seg.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = ++g;
      star_s = s;
    } else if (g < glob.size() && ascii_lower(glob[g]) == ascii_lower(seg[s])) {
      ++g;
      ++s;
    } else if (star != std::string_view::npos) {
      g = star;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// "**" behaves like "*" one level up: remember the last one and retry after it, consuming one
// more path segment each time (the classic greedy wildcard match, which is exact).
template <class GlobSegment>
bool segments_match(const std::vector<GlobSegment>& glob,
                    const std::vector<std::string_view>& path) {
  std::size_t g = 0, p = 0;
  std::size_t star_g = std::string_view::npos, star_p = 0;
  while (p < path.size()) {
    if (g < glob.size() && glob[g] == "**") {
      star_g = ++g;
      star_p = p;
    } else if (g < glob.size() && segment_match(glob[g], path[p])) {
      ++g;
      ++p;
    } else if (star_g != std::string_view::npos) {
      g = star_g;
      p = ++star_p;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == "**") ++g;
  return g == glob.size();
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view path) {
  std::vector<std::string_view> g, p;
  split_segments(strip_slashes(glob), g);
  split_segments(strip_slashes(path), p);
  return segments_match(g, p);
}

GlobSet::GlobSet(std::vector<std::string> globs) {
  std::vector<std::string_view> segments;
  for (const std::string& g : globs) {
    split_segments(strip_slashes(g), segments);
    globs_.emplace_back(segments.begin(), segments.end());
  }
}

bool GlobSet::any_match(std::string_view path) const {
  if (globs_.empty()) return false;
  thread_local std::vector<std::string_view> segments;
  split_segments(strip_slashes(path), segments);
  for (const auto& glob : globs_) {
    if (segments_match(glob, segments)) return true;
  }
  return false;
}

}  // namespace tl
