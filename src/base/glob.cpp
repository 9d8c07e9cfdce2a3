#include "base/glob.hpp"

#include <algorithm>

#include "base/strings.hpp"

namespace tl {

namespace {

// Segments of a path or pattern after removing its leading and trailing slashes; an empty text
// has no segments.
void split_segments(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// One pattern segment against one path segment. The text before the first "*" must begin the
// segment, the text after the last one must end it and the parts between must appear in order:
// matched greedily, retrying only from the last "*" seen, which finds a match whenever one exists.
bool segment_match(std::string_view pattern, std::string_view text) {
  // The usual shapes first: a plain name, and "*" followed by an ending ("*.bak").
  const std::size_t first_star = pattern.find('*');
  if (first_star == std::string_view::npos) return iequals_ascii(pattern, text);
  if (first_star == 0 && pattern.find('*', 1) == std::string_view::npos) {
    return iends_with_ascii(text, pattern.substr(1));
  }
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_t = t;
    } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The same greedy scheme one level up: "**" is a star over whole segments and every other
// pattern segment matches exactly one path segment.
template <class Segment>
bool segments_match(const std::vector<Segment>& pattern,
                    const std::vector<std::string_view>& path) {
  std::size_t g = 0, p = 0;
  std::size_t star = std::string_view::npos, star_p = 0;
  while (p < path.size()) {
    if (g < pattern.size() && pattern[g] == "**") {
      star = ++g;
      star_p = p;
    } else if (g < pattern.size() && segment_match(pattern[g], path[p])) {
      ++g;
      ++p;
    } else if (star != std::string_view::npos) {
      g = star;
      p = ++star_p;
    } else {
      return false;
    }
  }
  while (g < pattern.size() && pattern[g] == "**") ++g;
  return g == pattern.size();
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view path) {
  std::vector<std::string_view> g, p;
  split_segments(glob, g);
  split_segments(path, p);
  return segments_match(g, p);
}

GlobSet::GlobSet(const std::vector<std::string>& globs) {
  std::vector<std::string_view> segments;
  for (const std::string& glob : globs) {
    split_segments(glob, segments);
    Pattern& pattern = globs_.emplace_back();
    pattern.segments.assign(segments.begin(), segments.end());
    pattern.ending_only = !segments.empty() && segments.front() == "**" &&
                          std::find(segments.begin() + 1, segments.end(), "**") == segments.end();
  }
}

bool GlobSet::any_match(std::string_view path) const {
  if (globs_.empty()) return false;
  thread_local std::vector<std::string_view> segments;  // reused: no allocation per call
  split_segments(path, segments);
  for (const Pattern& glob : globs_) {
    if (glob.ending_only) {
      // "**" and then plain segments: the path's last segments must match those, one each.
      const std::size_t tail = glob.segments.size() - 1;
      if (segments.size() < tail) continue;
      const std::size_t from = segments.size() - tail;
      bool all = true;
      for (std::size_t i = 0; all && i < tail; ++i) {
        all = segment_match(glob.segments[1 + i], segments[from + i]);
      }
      if (all) return true;
    } else if (segments_match(glob.segments, segments)) {
      return true;
    }
  }
  return false;
}

}  // namespace tl
