// Glob patterns: the matcher agrees with a plain recursive definition of the rules, the prepared
// set agrees with the single matcher, and a pattern without "**" never matches across "/".

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/glob.hpp"
#include "fuzz_support.hpp"

namespace {

std::vector<std::string_view> segments(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  while (true) {
    std::size_t slash = text.find('/');
    out.push_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    text.remove_prefix(slash + 1);
  }
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Table of which pattern suffixes match which text suffixes: match[i][j] is true when p[i..]
// matches t[j..]. `star(i)` says whether p[i] is the wildcard, `one(i, j)` whether p[i] matches
// t[j] by itself.
template <class Star, class One>
bool table_match(std::size_t np, std::size_t nt, Star star, One one) {
  std::vector<std::vector<char>> match(np + 1, std::vector<char>(nt + 1, 0));
  match[np][nt] = 1;
  for (std::size_t i = np; i-- > 0;) {
    for (std::size_t j = nt + 1; j-- > 0;) {
      if (star(i)) {
        match[i][j] = match[i + 1][j] || (j < nt && match[i][j + 1]);
      } else {
        match[i][j] = j < nt && one(i, j) && match[i + 1][j + 1];
      }
    }
  }
  return match[0][0] != 0;
}

bool segment_matches(std::string_view p, std::string_view t) {
  return table_match(
      p.size(), t.size(), [&](std::size_t i) { return p[i] == '*'; },
      [&](std::size_t i, std::size_t j) { return lower(p[i]) == lower(t[j]); });
}

bool path_matches(const std::vector<std::string_view>& g, const std::vector<std::string_view>& p) {
  return table_match(
      g.size(), p.size(), [&](std::size_t i) { return g[i] == "**"; },
      [&](std::size_t i, std::size_t j) { return segment_matches(g[i], p[j]); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  // Input: the pattern, a 0x01 byte, the path.
  if (size > 1024) return 0;
  auto parts = tl::fuzz::split_parts(tl::fuzz::as_text(data, size), '\x01', 2);
  std::string_view glob = parts[0];
  std::string_view path = parts[1];

  bool matched = tl::glob_match(glob, path);
  auto g = segments(glob);
  auto p = segments(path);
  check(matched == path_matches(g, p), "the matcher follows the rules");
  check(tl::GlobSet({std::string(glob)}).any_match(path) == matched,
        "a prepared set agrees with the single matcher");
  if (matched && std::find(g.begin(), g.end(), "**") == g.end()) {
    check(g.size() == p.size(), "without \"**\" a pattern never matches across \"/\"");
  }
  return 0;
}
