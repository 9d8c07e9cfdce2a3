#include "base/glob.hpp"

#include <string>
#include <vector>

#include "base/strings.hpp"

namespace tl {

namespace {

// Segments of a path or pattern after removing its leading and trailing slashes; an empty text
// has no segments.
std::vector<std::string_view> segments(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// One pattern segment against one path segment.
bool segment_match(std::string_view pattern, std::string_view text) {
  if (pattern.find('*') == std::string_view::npos) return iequals_ascii(pattern, text);
  std::string p = ascii_lower(pattern);
  std::string t = ascii_lower(text);
  std::size_t first_star = p.find('*');
  std::size_t last_star = p.rfind('*');
  std::string_view head = std::string_view(p).substr(0, first_star);
  std::string_view tail = std::string_view(p).substr(last_star + 1);
  if (t.size() < head.size() + tail.size()) return false;
  if (t.compare(0, head.size(), head) != 0) return false;
  if (t.compare(t.size() - tail.size(), tail.size(), tail) != 0) return false;
  // The parts between the stars appear in order within what head and tail leave free.
  std::size_t pos = head.size();
  std::size_t end = t.size() - tail.size();
  std::size_t part_start = first_star + 1;
  while (part_start <= last_star) {
    std::size_t star = p.find('*', part_start);
    std::string_view part = std::string_view(p).substr(part_start, star - part_start);
    part_start = star + 1;
    if (part.empty()) continue;
    std::size_t found = t.find(part, pos);
    if (found == std::string::npos || found + part.size() > end) return false;
    pos = found + part.size();
  }
  return true;
}

}  // namespace

bool glob_match(std::string_view glob, std::string_view path) {
  auto g = segments(glob);
  auto p = segments(path);
  // matches[i][j]: pattern segments from i match path segments from j.
  std::vector<std::vector<char>> matches(g.size() + 1, std::vector<char>(p.size() + 1, 0));
  matches[g.size()][p.size()] = 1;
  for (std::size_t i = g.size(); i-- > 0;) {
    for (std::size_t j = p.size() + 1; j-- > 0;) {
      if (g[i] == "**") {
        matches[i][j] = matches[i + 1][j] || (j < p.size() && matches[i][j + 1]);
      } else {
        matches[i][j] = j < p.size() && matches[i + 1][j + 1] && segment_match(g[i], p[j]);
      }
    }
  }
  return matches[0][0] != 0;
}

}  // namespace tl
