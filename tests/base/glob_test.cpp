#include "base/glob.hpp"

#include <gtest/gtest.h>

namespace tl {
namespace {

struct GlobCase {
  const char* glob;
  const char* path;
  bool match;
};

TEST(Glob, MatchesSegmentBySegment) {
  const GlobCase cases[] = {
      // Literal segments: equal ignoring ASCII case, same number of segments.
      {"manifest.json", "manifest.json", true},
      {"manifest.json", "MANIFEST.JSON", true},
      {"manifest.json", "tidal/manifest.json", false},
      {"tidal/userdata", "tidal/userdata/x.ini", false},
      {"Ä.txt", "ä.txt", false},  // only ASCII letters fold
      // Leading and trailing slashes are ignored on both sides.
      {"/launcher/", "launcher", true},
      {"launcher", "/launcher/", true},
      // "**" spans any number of segments, none included.
      {"launcher/**", "launcher", true},
      {"launcher/**", "launcher/a/b/c.dll", true},
      {"launcher/**", "Launcher/skin/bg.png", true},
      {"launcher/**", "launchers/x", false},
      {"**/*.bak", "a.bak", true},
      {"**/*.bak", "x/y/a.BAK", true},
      {"**/*.bak", "x/y/a.bak/z", false},
      {"tidal/**/cache", "tidal/cache", true},
      {"tidal/**/cache", "tidal/a/b/cache", true},
      {"tidal/**/cache", "tidal/a/b/cache/x", false},
      {"**", "", true},
      {"**", "any/thing", true},
      {"**/**/x", "x", true},
      // "*" stays within one segment.
      {"tidal/*", "tidal/a.dll", true},
      {"tidal/*", "tidal", false},
      {"tidal/*", "tidal/x/a.dll", false},
      {"*", "", false},
      {"*.ghdl", ".ghdl", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},
      {"ab*ba", "aba", false},  // head and tail may not overlap
      {"*mid*", "xxMIDyy", true},
      {"*mid*", "xxmdyy", false},
      {"a**b", "aXYb", true},  // "**" inside a segment is two single stars
      {"a**b", "a/b", false},
      // "?" and brackets are ordinary characters.
      {"a?c", "abc", false},
      {"a?c", "a?c", true},
      {"[ab]", "a", false},
      // Endings: only the last segments count, one pattern segment each.
      {"**/tidal/*.bak", "tidal/a.bak", true},
      {"**/tidal/*.bak", "x/TIDAL/a.bak", true},
      {"**/tidal/*.bak", "tidal/x/a.bak", false},
      {"**/*.bak", "", false},
      {"*.bak", "bak", false},
      {"*.bak", ".bak.bak", true},
      {"**/a*", "x/A", true},
  };
  // A prepared set takes shortcuts for the usual shapes; both ways give the same answers.
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.glob, c.path), c.match)
        << "glob \"" << c.glob << "\" path \"" << c.path << "\"";
    EXPECT_EQ(GlobSet({c.glob}).any_match(c.path), c.match)
        << "set of glob \"" << c.glob << "\" path \"" << c.path << "\"";
  }
}

}  // namespace
}  // namespace tl
