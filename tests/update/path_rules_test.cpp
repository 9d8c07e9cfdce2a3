/*
 * Checks the path patterns that decide which files an update may touch. One table of globs and
 * paths runs through both glob_match and a GlobSet, so the two matchers cannot drift apart
 * unnoticed. PathRules is then built from three pattern lists, and each question must be answered
 * from its own list.
 */
#include <gtest/gtest.h>

#include "base/glob.hpp"
#include "update/path_rules.hpp"

namespace tl::update {
namespace {

// The prepared form must agree with glob_match (whose own table is in tests/base).
TEST(GlobSet, AgreesWithGlobMatch) {
  // In the last row, "ab*ba" needs at least four characters: the text before and after the star
  // may not share the "b" of "aba".
  struct Case {
    const char* glob;
    const char* path;
    bool match;
  } cases[] = {
      {"manifest.json", "manifest.json", true},
      {"manifest.json", "MANIFEST.JSON", true},
      {"manifest.json", "tidal/manifest.json", false},
      {"launcher/**", "launcher", true},  // "**" also matches no segment
      {"launcher/**", "launcher/tarvel-launcher", true},
      {"launcher/**", "Launcher/a/b/c.dll", true},
      {"launcher/**", "launcherx/a", false},
      {"**/*.ghdl", "tidal/data/x.pck.ghdl", true},
      {"**/*.ghdl", "x.GHDL", true},
      {"**/*.ghdl", "tidal/x.ghdl/y", false},
      {"tidal/*/cfg", "tidal/a/cfg", true},
      {"tidal/*/cfg", "tidal/a/b/cfg", false},  // "*" stays within one segment
      {"tidal/**/cfg", "tidal/a/b/cfg", true},
      {"tidal/**/cfg", "tidal/cfg", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "acb", false},
      {"a*b*c", "abcabc", true},
      {"*.dll", "x.dll.bak", false},
      {"/tidal/userdata/", "tidal/userdata", true},  // surrounding slashes do not count
      {"tidal/userdata", "/tidal/userdata/", true},
      {"**", "anything/at/all", true},
      {"a/**/b/**/c", "a/x/b/y/z/c", true},
      {"a/**/b/**/c", "a/x/c", false},
      {"?.txt", "a.txt", false},  // no other wildcard characters
      {"?.txt", "?.txt", true},
      {"**", "", true},  // an empty path has no segments
      {"*", "", false},
      {"ab*ba", "aba", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.glob, c.path), c.match) << c.glob << " vs " << c.path;
    EXPECT_EQ(GlobSet({c.glob}).any_match(c.path), c.match) << c.glob << " vs " << c.path;
  }
  // One matching pattern is enough, whichever place it has in the set.
  GlobSet several({"launcher/**", "**/*.ghdl", "manifest.json"});
  EXPECT_TRUE(several.any_match("tidal/x.GHDL"));
  EXPECT_TRUE(several.any_match("/manifest.json"));
  EXPECT_FALSE(several.any_match("tidal/manifest.json"));
  // An empty set matches nothing, not even the empty path that "**" accepts.
  EXPECT_FALSE(GlobSet().any_match(""));
}

TEST(PathRules, ProtectSeedAndSyncListsAreSeparate) {
  // The arguments are the protect, seed and sync patterns, in that order.
  PathRules rules({"launcher/**", "tidal/userdata/**"}, {"tidal/cfg/*.ini"},
                  {"tidal/userdata/keep.dat"});
  EXPECT_TRUE(rules.is_protected("launcher/tarvel-launcher"));
  // keep.dat is on the sync list too and still counts as protected; callers that let sync win must
  // ask both questions.
  EXPECT_TRUE(rules.is_protected("tidal/userdata/keep.dat"));
  EXPECT_FALSE(rules.is_protected("tidal/data.pck"));
  EXPECT_TRUE(rules.is_seed("tidal/cfg/game.ini"));
  EXPECT_FALSE(rules.is_seed("tidal/cfg/sub/game.ini"));
  EXPECT_TRUE(rules.is_sync("TIDAL/userdata/keep.dat"));
}

}  // namespace
}  // namespace tl::update
