#include "update/game_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "update_fixture.hpp"

namespace tl::update {
namespace {

// The walked paths come back exactly, with their metadata, whatever the mix of folders: files at
// the root, nested folders, a folder met again after another one, names sharing prefixes.
TEST(GameWalk, WalkedFilesGiveBackEveryPathAndItsMetadata) {
  const std::vector<std::string> paths = {"root.txt",   "a/b/c.bin",     "a/b/d.bin",
                                          "a/e.bin",    "a/b/again.bin", "top.cfg",
                                          "a/b/c.bin2", "x/y/z/deep.dat"};
  WalkedFiles files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::optional<FileMeta> meta;
    if (i % 3 != 1) meta = FileMeta{i * 10, 1700000000000 + i};
    files.add(paths[i], meta);
  }
  ASSERT_EQ(files.size(), paths.size());
  std::string buffer;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(files.path(i, buffer), paths[i]);
    auto meta = files.meta(i);
    ASSERT_EQ(meta.has_value(), i % 3 != 1) << paths[i];
    if (meta) {
      EXPECT_EQ(meta->size, i * 10);
      EXPECT_EQ(meta->mtime_ms, 1700000000000 + i);
    }
  }
}

// Enough files and long enough names to fill several pages of records and of names: names
// that do not fit at the end of a page, and folders whose names span pages, come back exactly.
TEST(GameWalk, WalkedFilesKeepPathsAcrossPages) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 9000; ++i) {
    std::string name(1 + (i * 37) % 250, static_cast<char>('a' + i % 26));
    name += std::to_string(i);
    paths.push_back(i % 700 < 350 ? "f" + std::to_string(i / 700) + "/" + name : name);
  }
  WalkedFiles files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::optional<FileMeta> meta;
    if (i % 5 != 0) meta = FileMeta{i, i + 1};
    files.add(paths[i], meta);
  }
  ASSERT_EQ(files.size(), paths.size());
  std::string buffer;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_EQ(files.path(i, buffer), paths[i]) << i;
    auto meta = files.meta(i);
    ASSERT_EQ(meta.has_value(), i % 5 != 0) << i;
    if (meta) {
      EXPECT_EQ(meta->mtime_ms, i + 1) << i;
    }
  }
}

TEST(GameWalk, WalkAndReadFindsRegularFilesBelowTheRoot) {
  TempDir tmp;
  const std::vector<std::string> written = {"a.txt", "tidal/data/b.pck", "tidal/data/c.pck",
                                            "tidal/d.bin", "skip/e.bin"};
  for (const std::string& p : written) test::write_text(tmp.path() / p, p);
  WalkedFiles files =
      walk_and_read(tmp.path(), [](std::string_view folder) { return folder == "skip"; }, {});
  ASSERT_TRUE(files.complete);
  std::vector<std::pair<std::string, std::uint64_t>> got;
  std::string buffer;
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(files.meta(i));
    got.emplace_back(std::string(files.path(i, buffer)), files.meta(i)->size);
  }
  std::sort(got.begin(), got.end());
  std::vector<std::pair<std::string, std::uint64_t>> want = {
      {"a.txt", 5}, {"tidal/d.bin", 11}, {"tidal/data/b.pck", 16}, {"tidal/data/c.pck", 16}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tl::update
