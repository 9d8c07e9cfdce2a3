#include "update/safe_path.hpp"

#include <gtest/gtest.h>

#include "support/links.hpp"
#include "support/sandbox.hpp"

namespace tl::update {
namespace {

using tl::test::TempDir;
using tl::test::write_text;

TEST(SafePath, NormalisesOrRejectsLexically) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"tidal/data.pck", "tidal/data.pck"},
      {"tidal\\sub\\x.dds", "tidal/sub/x.dds"},
      {"./tidal//x/./y", "tidal/x/y"},
      {"tidal/x/", "tidal/x"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"../x", std::nullopt},
      {"/etc/x", std::nullopt},
      {"\\etc\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"C:\\Windows\\x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/b/..", std::nullopt},
      {"tidal\\..\\x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},  // a NUL would cut the path short
      {"...", "..."},                          // only ".." itself is special
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_game_path(c.in), c.out) << c.in;
  }
}

TEST(SafePath, JoinStaysBelowTheGameFolder) {
  TempDir tmp;
  fs::path game = tmp.path() / "game";
  fs::create_directories(game / "tidal");
  SafeJoin join(game);
  EXPECT_EQ(join.join("tidal\\data.pck"), game / "tidal/data.pck");
  EXPECT_EQ(join.join("new/folder/x"), game / "new/folder/x");  // missing folders are fine
  for (const char* bad : {"../x", "/etc/x", "C:x", "a/../../x", "tidal\\..\\x"}) {
    EXPECT_FALSE(join.join(bad)) << bad;
  }
}

// Names that Windows reads as something other than a plain file: a device, a stream of another
// file, a name it trims. Linux file systems take them as they are.
TEST(SafePath, NamesWindowsReadsAsSomethingElseAreRefusedThere) {
  TempDir tmp;
  fs::path game = tmp.path() / "game";
  fs::create_directories(game);
  SafeJoin join(game);
#ifdef _WIN32
  constexpr bool kRefused = true;
#else
  constexpr bool kRefused = false;
#endif
  for (const char* name : {"CON", "tidal/nul.dat", "aux.txt/x", "COM1", "lpt9.log", "tidal/x.",
                           "tidal/x ", "dir./x", "a|b", "q?.dat", "star*.pck", "less<than"}) {
    EXPECT_EQ(join.join(name).has_value(), !kRefused) << name;
  }
  for (const char* name : {"console.txt", "com10", "tidal/.hidden", "a.b.c", "Тарвел.pck"}) {
    EXPECT_TRUE(join.join(name)) << name;
  }
}

TEST(SafePath, FolderLinkLeadingOutsideRejectsEverythingBelowIt) {
  TempDir tmp;
  fs::path game = tmp.path() / "game";
  fs::path outside = tmp.path() / "outside";
  write_text(outside / "victim.txt", "keep me");
  write_text(game / "tidal/real/x.dat", "x");
  tl::test::make_directory_link(outside, game / "tidal/escape");
  tl::test::make_directory_link("real", game / "tidal/inner");     // stays inside: allowed
  tl::test::make_directory_link(game, game / "tidal/root-again");  // the game folder itself

  SafeJoin join(game);
  EXPECT_FALSE(join.join("tidal/escape/victim.txt"));
  EXPECT_FALSE(join.join("tidal/escape/deeper/victim.txt"));
  EXPECT_EQ(join.join("tidal/inner/x.dat"), game / "tidal/inner/x.dat");
  EXPECT_TRUE(join.join("tidal/root-again/tidal/real/x.dat"));
  // The last component is not resolved: callers treat a link there as a missing file.
  EXPECT_EQ(join.join("tidal/escape"), game / "tidal/escape");

  // A dangling link cannot be shown to stay inside.
  if (!tl::test::links_show_as_links()) GTEST_SKIP() << tl::test::kWineLinks;
  tl::test::make_directory_link(tmp.path() / "nowhere", game / "dangling");
  EXPECT_FALSE(join.join("dangling/x"));
}

}  // namespace
}  // namespace tl::update
