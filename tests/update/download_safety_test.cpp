// What a download never does: follow a leftover temporary file or a swapped folder out of the
// game folder, hang on a silent connection, ignore a cancel, or replace a file that will not go.

#include <gtest/gtest.h>

#include <thread>

#include "download_world.hpp"
#include "support/links.hpp"

namespace tl::update::test {
namespace {

using Kind = ItemOutcome::Kind;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(DownloadSafety, LeftoverTemporaryThatIsNotAFileIsRemovedNeverFollowed) {
  if (!tl::test::links_show_as_links()) {
    GTEST_SKIP() << "wine opens what a Linux link to a folder leads to even when asked for the "
                    "link itself, so the link cannot be removed as itself (the launcher refuses "
                    "and reports err.write); and "
                 << tl::test::kWineLinks;
  }
  DownloadWorld w;
  fs::path outside = w.dir.path() / "outside";
  write_text(outside / "victim", "keep");
  std::string content = sample_bytes(5000, 11);
  FileEntry& linked = w.publish("a.pck", content);
  FileEntry& folder = w.publish("b.pck", content);
  FileEntry& packed = w.publish_gzip("c.pck", content);
  tl::test::make_file_link(outside / "victim", w.game / "a.pck.ghdl");
  write_text(w.game / "b.pck.ghdl/inner/file", "x");
  tl::test::make_directory_link(outside, w.game / "b.pck.ghdl/inner/out");
  tl::test::make_file_link(outside / "victim", w.game / "c.pck.ghraw");

  for (FileEntry* e : {&linked, &folder, &packed}) {
    ItemOutcome out = w.download(DownloadWorld::full(*e));
    ASSERT_EQ(out.kind, Kind::kInstalled) << e->path << ": " << out.cause;
    EXPECT_EQ(w.installed(e->path.str()), content);
  }
  EXPECT_EQ(read_text(outside / "victim"), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  // None was resumed from what the leftover pointed at.
  EXPECT_EQ(w.file_requests("a.pck").at(0).header("Range"), "");
}

TEST(DownloadSafety, FolderSwappedForALinkToElsewhereReceivesNothing) {
  DownloadWorld w;
  fs::path outside = w.dir.path() / "outside";
  fs::create_directories(outside);
  FileEntry& e = w.publish("tidal/a.pck", "abc");
  tl::test::make_directory_link(outside, w.game / "tidal");
  ItemOutcome out = w.download(DownloadWorld::full(e));
  EXPECT_EQ(out.kind, Kind::kFailed);
  EXPECT_EQ(out.cause, "err.badManifestPath");
  EXPECT_EQ(fs::directory_iterator(outside), fs::directory_iterator());
  EXPECT_TRUE(w.file_requests("tidal/a.pck").empty());
}

TEST(DownloadSafety, CancelStopsAStalledTransferWithinAFractionOfASecond) {
  DownloadWorld w;
  std::string content = sample_bytes(100000, 12);
  FileEntry& e = w.publish("a.pck", content);
  fixture::Fault f;
  f.stall_after = 30000;
  w.server.set_fault("/files/", f);
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    std::this_thread::sleep_for(400ms);
    cancelled_at = std::chrono::steady_clock::now();
    w.cancel = true;
  });
  ItemOutcome out = w.download(DownloadWorld::full(e));
  canceller.join();
  EXPECT_LT(seconds_since(cancelled_at), 0.3);
  EXPECT_EQ(out.kind, Kind::kCancelled);
  EXPECT_EQ(out.error, "err.cancelled");
  // What arrived is kept for the next run to resume.
  EXPECT_EQ(read_text(w.game / "a.pck.ghdl"), content.substr(0, 30000));
}

TEST(DownloadSafety, SilentTransferFailsAsNoServerAndIsRetried) {
  DownloadWorld w;
  w.ctx.timings.stall_limit = 1s;
  std::string content = sample_bytes(100000, 13);
  FileEntry& e = w.publish("a.pck", content);
  fixture::Fault f;
  f.stall_after = 40000;
  f.times = 1;
  w.server.set_fault("/files/", f);
  auto start = std::chrono::steady_clock::now();
  ItemOutcome out = w.download(DownloadWorld::full(e));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(out.retries, 1u);
  EXPECT_GT(seconds_since(start), 0.9);
  EXPECT_EQ(w.installed("a.pck"), content);
  EXPECT_EQ(w.file_requests("a.pck").at(1).header("Range"), "bytes=40000-");
}

// Interim answers are not progress: a server that repeats "100 Continue" and never sends a body
// byte stalls out like a silent one, and the retry gets the file.
TEST(DownloadSafety, EndlessInterimAnswersStallOutAndAreRetried) {
  DownloadWorld w;
  w.ctx.timings.stall_limit = 500ms;
  std::string content = sample_bytes(10000, 15);
  FileEntry& e = w.publish("a.pck", content);
  fixture::Fault f;
  f.interim_every = 50ms;
  f.times = 1;
  w.server.set_fault("/files/", f);
  // Without the fix the first attempt never ends; this ends it so the test fails instead.
  std::jthread watchdog([&](std::stop_token stop) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    if (!stop.stop_requested()) w.cancel = true;
  });
  ItemOutcome out = w.download(DownloadWorld::full(e));
  watchdog.request_stop();
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(out.retries, 1u);
  EXPECT_EQ(w.installed("a.pck"), content);
}

TEST(DownloadSafety, CancelDuringARetryPauseEndsTheTaskWithoutAnotherRequest) {
  DownloadWorld w;
  w.ctx.timings.retry_pauses = {5s, 5s, 5s};
  FileEntry& e = w.publish("a.pck", "abc");
  fixture::Fault f;
  f.status = 503;
  w.server.set_fault("/files/", f);
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    w.cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  ItemOutcome out = w.download(DownloadWorld::full(e));
  canceller.join();
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_EQ(out.kind, Kind::kCancelled);
  EXPECT_EQ(w.file_requests("a.pck").size(), 1u);

  // A task that gets its permit after the cancel makes no request at all.
  ItemOutcome later = w.download(DownloadWorld::full(e));
  EXPECT_EQ(later.kind, Kind::kCancelled);
  EXPECT_EQ(w.file_requests("a.pck").size(), 1u);
}

TEST(DownloadSafety, TargetThatCannotBeReplacedGivesErrReplaceAfterFiveTries) {
  DownloadWorld w;
  w.ctx.timings.rename_pause = 20ms;
  std::string content = sample_bytes(2000, 14);
  FileEntry& e = w.publish("tidal/a.pck", content);
  // rename(2) refuses to put a file over a folder that holds something.
  write_text(w.game / "tidal/a.pck/held", "x");
  auto start = std::chrono::steady_clock::now();
  ItemOutcome out = w.download(DownloadWorld::full(e));
  EXPECT_EQ(out.kind, Kind::kFailed);
  EXPECT_EQ(out.error, "err.file|tidal/a.pck");
#ifdef _WIN32
  const std::string reason = "Permission denied";  // MoveFileEx's answer for a folder
#else
  const std::string reason = "Is a directory";
#endif
  EXPECT_EQ(out.cause, "err.replace|" + (w.game / "tidal" / "a.pck").string() + "|" + reason);
  EXPECT_EQ(out.retries, 3u);
  // Four attempts, each with pauses of 1, 2, 3 and 4 × 20 ms between its five tries.
  EXPECT_GE(seconds_since(start), 0.8);
  EXPECT_EQ(read_text(w.game / "tidal/a.pck/held"), "x");
  EXPECT_FALSE(w.cached("tidal/a.pck"));
}

}  // namespace
}  // namespace tl::update::test
