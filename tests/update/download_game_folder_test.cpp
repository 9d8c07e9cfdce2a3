// The game folder handle through which update runs write: links on the way are followed only
// while they stay inside the game folder, the last component never.

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "support/links.hpp"
#include "support/sandbox.hpp"

namespace tl::platform {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;
using Kind = NodeStatus::Kind;

struct Tree {
  TempDir dir;
  fs::path game = dir.path() / "Game";
  fs::path outside = dir.path() / "elsewhere";
  GameFolder folder;

  Tree() {
    fs::create_directories(game / "tidal/data");
    fs::create_directories(outside);
    write_text(outside / "victim.txt", "keep me");
    auto opened = GameFolder::open(game);
    EXPECT_TRUE(opened) << opened.error().message();
    if (opened) folder = std::move(*opened);
  }

  std::error_code write(const std::string& rel, const std::string& text) {
    auto f = folder.open_file(rel, FileOpen::kCreate);
    if (!f) return f.error();
    if (auto w = f->write(text.data(), text.size())) return w;
    return f->close();
  }

  // The error of opening `rel`; none when it opens.
  std::error_code open_error(const std::string& rel, FileOpen mode) const {
    auto f = folder.open_file(rel, mode);
    return f ? std::error_code() : f.error();
  }
};

TEST(GameFolder, WritesRenamesAndDeletesBelowTheFolder) {
  Tree t;
  ASSERT_FALSE(t.folder.make_folders("tidal/new/deep"));
  ASSERT_FALSE(t.write("tidal/new/deep/a.bin.ghdl", "abc"));
  EXPECT_EQ(t.folder.status("tidal/new/deep/a.bin.ghdl").kind, Kind::kFile);
  EXPECT_EQ(t.folder.status("tidal/new/deep/a.bin.ghdl").size, 3u);
  ASSERT_FALSE(t.folder.rename("tidal/new/deep/a.bin.ghdl", "tidal/new/deep/a.bin"));
  EXPECT_EQ(read_text(t.game / "tidal/new/deep/a.bin"), "abc");

  auto opened = t.folder.open_file("tidal/new/deep/a.bin", FileOpen::kUpdate);
  ASSERT_TRUE(opened);
  GameFile f = std::move(*opened);
  ASSERT_FALSE(f.write_at(1, "XY", 2));
  EXPECT_EQ(f.size(), 3u);
  ASSERT_FALSE(f.close());
  EXPECT_EQ(read_text(t.game / "tidal/new/deep/a.bin"), "aXY");

  // kUpdate never creates; kRead refuses a folder.
  EXPECT_EQ(t.open_error("tidal/missing.bin", FileOpen::kUpdate),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(t.open_error("tidal/data", FileOpen::kRead), std::errc::is_a_directory);

  ASSERT_FALSE(t.folder.remove_file("tidal/new/deep/a.bin"));
  EXPECT_EQ(t.folder.status("tidal/new/deep/a.bin").kind, Kind::kMissing);
}

TEST(GameFolder, FolderLinkLeadingOutsideIsNeverWrittenThrough) {
  Tree t;
  // A folder swapped for a link to elsewhere after the check, and a relative link climbing out.
  fs::remove_all(t.game / "tidal/data");
  tl::test::make_directory_link(t.outside, t.game / "tidal/data");
  tl::test::make_directory_link("../../elsewhere", t.game / "tidal/up");
  for (const char* rel : {"tidal/data/victim.txt", "tidal/up/victim.txt"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(t.write(rel, "overwritten"), std::errc::cross_device_link);
    EXPECT_EQ(t.folder.remove_file(rel), std::errc::cross_device_link);
    EXPECT_EQ(t.folder.remove_all(rel), std::errc::cross_device_link);
    EXPECT_EQ(t.folder.rename(rel, "tidal/stolen.txt"), std::errc::cross_device_link);
    EXPECT_EQ(t.folder.status(rel).kind, Kind::kMissing);
    EXPECT_EQ(t.folder.make_folders(std::string(rel) + "/x"), std::errc::cross_device_link);
  }
  EXPECT_EQ(read_text(t.outside / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::exists(t.outside / "victim.txt/x"));
  EXPECT_FALSE(fs::exists(t.game / "tidal/stolen.txt"));
}

TEST(GameFolder, LinksThatStayInsideAreFollowed) {
  Tree t;
  tl::test::make_directory_link("data", t.game / "tidal/alias");               // relative
  tl::test::make_directory_link(t.game / "tidal/data", t.game / "tidal/abs");  // absolute, inside
  ASSERT_FALSE(t.write("tidal/alias/a.txt", "one"));
  ASSERT_FALSE(t.write("tidal/abs/b.txt", "two"));
  EXPECT_EQ(read_text(t.game / "tidal/data/a.txt"), "one");
  EXPECT_EQ(read_text(t.game / "tidal/data/b.txt"), "two");
}

TEST(GameFolder, LastComponentIsNeverFollowed) {
  if (!tl::test::links_show_as_links()) GTEST_SKIP() << tl::test::kWineLinks;
  Tree t;
  tl::test::make_file_link(t.outside / "victim.txt", t.game / "tidal/a.bin.ghdl");
  EXPECT_EQ(t.open_error("tidal/a.bin.ghdl", FileOpen::kCreate),
            std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(t.folder.status("tidal/a.bin.ghdl").kind, Kind::kSymlink);
  // Deleting the link deletes the link, not its target; a folder goes with its contents, and a
  // link inside it is removed as itself.
  ASSERT_FALSE(t.folder.remove_all("tidal/a.bin.ghdl"));
  fs::create_directories(t.game / "tidal/b.bin.ghdl/sub");
  tl::test::make_directory_link(t.outside, t.game / "tidal/b.bin.ghdl/sub/out");
  ASSERT_FALSE(t.folder.remove_all("tidal/b.bin.ghdl"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.game / "tidal/a.bin.ghdl")));
  EXPECT_FALSE(fs::exists(t.game / "tidal/b.bin.ghdl"));
  EXPECT_EQ(read_text(t.outside / "victim.txt"), "keep me");
  // A rename over a link replaces the link.
  tl::test::make_file_link(t.outside / "victim.txt", t.game / "tidal/c.bin");
  ASSERT_FALSE(t.write("tidal/c.bin.ghdl", "new"));
  ASSERT_FALSE(t.folder.rename("tidal/c.bin.ghdl", "tidal/c.bin"));
  EXPECT_EQ(t.folder.status("tidal/c.bin").kind, Kind::kFile);
  EXPECT_EQ(read_text(t.outside / "victim.txt"), "keep me");
}

}  // namespace
}  // namespace tl::platform
