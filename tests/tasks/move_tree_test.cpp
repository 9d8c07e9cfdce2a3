/*
 * Tests the three building blocks of a move: scan_tree lists a folder, check_room compares its
 * size with the free space, and copy_tree writes the listed entries to a new place. The listing
 * ties them together, since its totals feed the room check and the progress, and its order lets
 * folders be created before their content. Scan and copy share the same form of cancel flag, and a
 * cancelled copy leaves its partial result on disk.
 */
#include "tasks/move_tree.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <limits>

#include "support/links.hpp"
#include "support/release.hpp"
#include "support/sandbox.hpp"

namespace tl::tasks {
namespace {

using test::read_text;
using test::write_text;

// Writes folders as "d:path" and files as "f:path:size". The lines are sorted because the order in
// which a directory is read is not fixed.
std::vector<std::string> describe(const TreeListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) {
    out.push_back(e.folder ? "d:" + e.relative : "f:" + e.relative + ":" + std::to_string(e.size));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScanTree, ListsFoldersAndRegularFilesButNeitherLinksNorSpecialFiles) {
  test::TempDir dir;
  fs::path root = dir.path() / "game";
  write_text(root / "tidal/data/a.pck", "12345");
  write_text(root / "readme.txt", "abc");
  fs::create_directories(root / "empty");
  // If the scan followed the link to this folder, the 1000 bytes would show up in the total, which
  // has to be 5 + 3 = 8.
  write_text(dir.path() / "outside/big.bin", std::string(1000, 'x'));
  tl::test::make_directory_link(dir.path() / "outside", root / "linked-folder");
  if (tl::test::links_show_as_links())
    tl::test::make_file_link(root / "readme.txt", root / "tidal/linked-file");
#ifndef _WIN32
  ASSERT_EQ(mkfifo((root / "tidal/pipe").c_str(), 0600), 0);
#endif

  std::atomic<bool> cancel{false};
  auto listing = scan_tree(root, cancel);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(describe(*listing),
            (std::vector<std::string>{"d:empty", "d:tidal", "d:tidal/data", "f:readme.txt:3",
                                      "f:tidal/data/a.pck:5"}));
  EXPECT_EQ(listing->files, 2u);
  EXPECT_EQ(listing->bytes, 8u);
  // Every folder comes before what it holds.
  auto position = [&](const std::string& relative) {
    // Gives the index in the unsorted listing, or the number of entries when the path is absent.
    // The comparison with describe above has already checked that the paths are there.
    for (std::size_t i = 0; i < listing->entries.size(); ++i) {
      if (listing->entries[i].relative == relative) return i;
    }
    return listing->entries.size();
  };
  EXPECT_LT(position("tidal"), position("tidal/data"));
  EXPECT_LT(position("tidal/data"), position("tidal/data/a.pck"));

  cancel = true;
  auto cancelled = scan_tree(root, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "err.cancelled");
  // The flag is still set here, yet the missing root is what gets reported, so a bad root takes
  // precedence over a cancel.
  auto missing = scan_tree(dir.path() / "nothing-here", cancel);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            (dir.path() / "nothing-here").string() + ": No such file or directory");
}

TEST(CheckRoom, NeedsTheGameSizePlus64MiBAndNamesTheSizeWithoutTheMargin) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t mib = 1048576;
  struct Case {
    std::uint64_t total;
    std::optional<std::uint64_t> free;
    // A total of 100 MiB needs 164 MiB free. Exactly that passes and one byte less fails, though
    // the message rounds the free space back up to 164.0 MB. Near the top of the range, kMax - 10
    // plus the margin becomes kMax, so kMax - 1 free is too little and kMax is enough. Without
    // saturation the sum would wrap to just under 64 MiB and wrongly pass. Sizes there print as
    // 2^64 / 2^40 = 16777216 TB.
    std::string expected;  // "" for room enough
  } cases[] = {
      {100 * mib, 164 * mib, ""},
      {100 * mib, 164 * mib - 1, "err.noRoom|100.0 MB|164.0 MB"},
      {100 * mib, 120 * mib, "err.noRoom|100.0 MB|120.0 MB"},
      {0, 64 * mib, ""},
      {0, 63 * mib, "err.noRoom|0 B|63.0 MB"},
      // The sum saturates at the largest value instead of wrapping round to a small one.
      {kMax - 10, kMax - 1, "err.noRoom|16777216.0 TB|16777216.0 TB"},
      {kMax - 10, kMax, ""},
      {kMax, std::nullopt, ""},  // unknown free space: no check
  };
  for (const auto& c : cases) {
    Status st = check_room(c.total, c.free);
    EXPECT_EQ(st ? std::string() : st.error().wire(), c.expected) << c.total;
  }
}

// Fixture for copying from "from" to "to". The target folder is created up front, while each test
// fills the source itself.
class CopyTree : public ::testing::Test {
 protected:
  CopyTree() {
    from_ = dir_.path() / "from";
    to_ = dir_.path() / "to";
    fs::create_directories(to_);
  }
  Status copy(const TreeListing& listing, const PieceHook& hook = {}) {
    return copy_tree(listing, from_, to_, progress_, cancel_, hook);
  }

  test::TempDir dir_;
  fs::path from_;
  fs::path to_;
  std::vector<Json> events_;
  // The sink writes to events_, which is declared earlier and therefore destroyed after the
  // reporter.
  update::ProgressReporter progress_{
      EventSink([this](std::string_view, const Json& payload) { events_.push_back(payload); }),
      {},
      update::ProgressEventKind{"move:progress", false}};
  std::atomic<bool> cancel_{false};
};

TEST_F(CopyTree, KeepsContentPermissionsAndNanosecondTimes) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: POSIX permission bits and nanosecond times (Windows keeps 100 ns "
                  "and a read-only flag)";
#else
  // Two and a half pieces of varied bytes, so a piece that was swapped, repeated or cut short
  // would change the content.
  std::string big = test::pseudo_random_bytes(kMovePiece * 5 / 2, 7);
  write_text(from_ / "tidal/data/big.pck", big);
  write_text(from_ / "tidal/tidalclient.exe", "client");
  write_text(from_ / "sealed/inside.txt", "kept");
  fs::create_directories(from_ / "empty");
  fs::permissions(from_ / "tidal/tidalclient.exe", fs::perms(0750), fs::perm_options::replace);
  fs::permissions(from_ / "sealed/inside.txt", fs::perms(0600), fs::perm_options::replace);
  // A folder without write permission can take its file from an ordinary user just as long as the
  // mode is not yet applied, so the copy has to set folder permissions after filling the folder.
  fs::permissions(from_ / "sealed", fs::perms(0555), fs::perm_options::replace);
  // A time with nanoseconds: the hash cache compares milliseconds, the copy keeps every digit.
  auto stamp = fs::last_write_time(from_ / "tidal/data/big.pck") - std::chrono::hours(30) +
               std::chrono::nanoseconds(123456789);
  // Set after the file is written, because writing would replace the time. Going back 30 hours
  // keeps it clear of the time the copy itself is made.
  fs::last_write_time(from_ / "tidal/data/big.pck", stamp);

  std::atomic<bool> no_cancel{false};
  auto listing = scan_tree(from_, no_cancel);
  ASSERT_TRUE(listing);
  // The reporter gets its totals from the scan before the copy starts to add finished files and
  // bytes.
  progress_.set_totals(listing->files, listing->bytes);
  std::vector<std::string> pieces;
  ASSERT_TRUE(copy(*listing, [&](std::string_view file) { pieces.emplace_back(file); }));

  for (const char* file : {"tidal/data/big.pck", "tidal/tidalclient.exe", "sealed/inside.txt"}) {
    EXPECT_EQ(read_text(to_ / file), read_text(from_ / file)) << file;
    EXPECT_EQ(fs::last_write_time(to_ / file), fs::last_write_time(from_ / file)) << file;
    EXPECT_EQ(fs::status(to_ / file).permissions(), fs::status(from_ / file).permissions()) << file;
  }
  EXPECT_EQ(fs::last_write_time(to_ / "tidal/data/big.pck"), stamp);
  EXPECT_EQ(fs::status(to_ / "sealed").permissions(), fs::perms(0555));
  EXPECT_TRUE(fs::is_directory(to_ / "empty"));
  // 2.5 MiB in three pieces, one piece for each small file.
  EXPECT_EQ(std::count(pieces.begin(), pieces.end(), "tidal/data/big.pck"), 3);
  // Three pieces for the big file and one for each of the two small ones.
  EXPECT_EQ(pieces.size(), 5u);
  Json last = progress_.snapshot();
  EXPECT_EQ(last["filesDone"], 3);
  // The small files add "client" with 6 bytes and "kept" with 4.
  EXPECT_EQ(last["bytesDone"], big.size() + 10);
  EXPECT_FALSE(last.contains("detail"));
  std::string file = last["file"];
  // Which file comes last depends on the order in which the scan read the folders, so each of the
  // three is accepted.
  EXPECT_TRUE(file == "tidal/data/big.pck" || file == "tidal/tidalclient.exe" ||
              file == "sealed/inside.txt")
      << file;
#endif
}

TEST_F(CopyTree, StopsBeforeTheNextPieceOnceCancelledAndFailsOnUnreadableEntries) {
  write_text(from_ / "a/big.pck", std::string(kMovePiece * 3, 'g'));
  std::atomic<bool> no_cancel{false};
  auto listing = scan_tree(from_, no_cancel);
  ASSERT_TRUE(listing);
  // The hook runs after a piece has been written. Setting the flag in it lets the first piece
  // stand and stops the copy before the second, so the file at the target is one piece long.
  Status st = copy(*listing, [&](std::string_view) { cancel_ = true; });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "err.cancelled");
  EXPECT_EQ(fs::file_size(to_ / "a/big.pck"), kMovePiece);

  // A file that vanished (or turned into something else) since the scan ends the copy.
#ifndef _WIN32
  cancel_ = false;
  fs::remove_all(to_ / "a");
  fs::remove(from_ / "a/big.pck");
  // The listing still says regular file. A plain open of a pipe for reading waits for a writer, so
  // the copy has to notice the change of type and fail instead of hanging.
  ASSERT_EQ(mkfifo((from_ / "a/big.pck").c_str(), 0600), 0);
  Status special = copy(*listing);
  ASSERT_FALSE(special);
  EXPECT_EQ(special.error(), (from_ / "a/big.pck").string() + ": Invalid argument");
#endif
}

}  // namespace
}  // namespace tl::tasks
