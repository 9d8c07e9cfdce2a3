#include "base/glob.hpp"

#include "base/strings.hpp"

namespace tl {

namespace {

std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// A cursor over the segments of a slash-separated text; no allocation.
struct Segments {
  std::string_view text;
  std::size_t pos = 0;  // start of the current segment; text.size() + 1 when exhausted

  bool done() const { return pos > text.size(); }
  std::string_view current() const {
    std::size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    return text.substr(pos, end - pos);
  }
  void next() {
    std::size_t end = text.find('/', pos);
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
  }
};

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

}  // namespace

bool glob_match(std::string_view glob, std::string_view path) {
  Segments g{strip_slashes(glob)};
  Segments p{strip_slashes(path)};
  // "**" behaves like "*" one level up: remember the last one and retry after it, consuming
  // one more path segment each time (the classic greedy wildcard match, which is exact).
  bool have_star = false;
  Segments star_g, star_p;
  while (!p.done()) {
    if (!g.done() && g.current() == "**") {
      g.next();
      have_star = true;
      star_g = g;
      star_p = p;
    } else if (!g.done() && segment_match(g.current(), p.current())) {
      g.next();
      p.next();
    } else if (have_star) {
      star_p.next();
      p = star_p;
      g = star_g;
    } else {
      return false;
    }
  }
  while (!g.done() && g.current() == "**") g.next();
  return g.done();
}

}  // namespace tl
