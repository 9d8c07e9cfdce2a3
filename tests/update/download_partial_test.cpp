// Partial updates: only the changed ranges travel; they are written with the unchanged bytes into
// a copy that replaces the installed file once verified, so the installed file is never half
// patched; every failure falls back to a full download within the same attempt.

#include <gtest/gtest.h>

#include <thread>

#include "download_world.hpp"

namespace tl::update::test {
namespace {

using Kind = ItemOutcome::Kind;
constexpr std::uint64_t kChunk = 16384;

struct PartialWorld {
  DownloadWorld w;
  std::string fresh = sample_bytes(10 * kChunk, 7);
  std::string old = fresh;
  FileEntry& entry = w.publish("tidal/big.pck", fresh, kChunk);

  PartialWorld() {
    // Chunks 2, 3 and 7 changed since the installed copy.
    for (std::uint64_t c : {2, 3, 7})
      old[c * kChunk + 5] = static_cast<char>(old[c * kChunk + 5] ^ 1);
    write_text(w.game / "tidal/big.pck", old);
    w.progress.set_totals(1, 3 * kChunk);
  }
  DownloadItem item(std::vector<ByteRange> ranges) {
    std::uint64_t total = 0;
    for (auto& r : ranges) total += r.end - r.start + 1;
    return DownloadItem{&entry, std::move(ranges), total};
  }
  DownloadItem planned() {
    return item({{2 * kChunk, 4 * kChunk - 1}, {7 * kChunk, 8 * kChunk - 1}});
  }
};

TEST(PartialUpdate, FetchesOnlyTheChangedRangesAndWritesThemInPlace) {
  PartialWorld p;
  ItemOutcome out = p.w.download(p.planned());
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(p.w.installed("tidal/big.pck"), p.fresh);
  auto requests = p.w.file_requests("tidal/big.pck");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].header("Range"), "bytes=32768-65535");
  EXPECT_EQ(requests[2].header("Range"), "bytes=114688-131071");
  EXPECT_EQ(p.w.detail(), "detail.partial|48.0 KB");
  EXPECT_EQ(p.w.bytes_done(), 3 * kChunk);
  EXPECT_FALSE(p.w.exists("tidal/big.pck.ghdl"));
  EXPECT_FALSE(p.w.exists("tidal/big.pck.ghraw"));
  auto cached = p.w.cached("tidal/big.pck");
  ASSERT_TRUE(cached);
  EXPECT_TRUE(same_digest(cached->sha256, p.entry.sha256));
  EXPECT_EQ(cached->chunks.size(), 10u);
}

// A server that answers ranges by its own rules: announces them with `accept_ranges` ("": not
// at all), answers HEAD with `head_status` (204: a success without Content-Length), and sends
// `cut_range_by` bytes fewer than each range it names.
void serve_custom(PartialWorld& p, std::string accept_ranges, int head_status,
                  std::uint64_t cut_range_by) {
  fixture::Fault f;
  f.accept_ranges = std::move(accept_ranges);
  if (head_status != 200) f.head_status = head_status;
  f.short_range = cut_range_by;
  p.w.server.set_fault("/files/tidal/big.pck", f);
}

TEST(PartialUpdate, EveryFailureFallsBackToAFullDownloadInTheSameAttempt) {
  struct Case {
    const char* name;
    std::function<void(PartialWorld&)> arrange;
    std::function<DownloadItem(PartialWorld&)> item;
    std::size_t requests;  // including the fall-back GET
  };
  auto planned = [](PartialWorld& p) { return p.planned(); };
  std::vector<Case> cases{
      {"no Accept-Ranges", [](PartialWorld& p) { serve_custom(p, "", 200, 0); }, planned, 2},
      {"Accept-Ranges: none", [](PartialWorld& p) { serve_custom(p, "none", 200, 0); }, planned, 2},
      {"HEAD without Content-Length", [](PartialWorld& p) { serve_custom(p, "bytes", 204, 0); },
       planned, 2},
      {"200 instead of 206",
       [](PartialWorld& p) {
         fixture::Fault f;
         f.ignore_range = true;
         p.w.server.set_fault("/files/", f);
       },
       planned, 3},
      {"another range than asked",
       [](PartialWorld& p) {
         fixture::Fault f;
         f.wrong_range = true;
         p.w.server.set_fault("/files/", f);
       },
       planned, 3},
      {"short range", [](PartialWorld& p) { serve_custom(p, "bytes", 200, 10); }, planned, 3},
      {"ranges complete but the hash is wrong", [](PartialWorld&) {},
       [](PartialWorld& p) {
         return p.item({{2 * kChunk, 4 * kChunk - 1}});
       },
       3},
      {"installed file missing", [](PartialWorld& p) { fs::remove(p.w.game / "tidal/big.pck"); },
       planned, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartialWorld p;
    c.arrange(p);
    DownloadItem item = c.item(p);
    p.w.progress.set_totals(1, item.download_size);
    ItemOutcome out = p.w.download(item);
    ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
    EXPECT_EQ(out.retries, 0u);
    EXPECT_EQ(p.w.installed("tidal/big.pck"), p.fresh);
    EXPECT_EQ(p.w.detail(), "detail.noRanges");
    auto requests = p.w.file_requests("tidal/big.pck");
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().header("Range"), "");
    // The partial bytes were taken back and the total grew to the whole file: the progress
    // counts the full download once, against a total that includes it.
    EXPECT_EQ(p.w.bytes_done(), p.fresh.size());
    EXPECT_EQ(p.w.progress.snapshot()["bytesTotal"], p.fresh.size());
    EXPECT_FALSE(p.w.exists("tidal/big.pck.ghraw"));
  }
}

TEST(PartialUpdate, AFailureHalfWayLeavesTheInstalledFileAsItWas) {
  PartialWorld p;
  // Every answer breaks off after 1000 bytes: the ranges, and the full downloads after them.
  fixture::Fault f;
  f.drop_after = 1000;
  p.w.server.set_fault("/files/", f);
  ItemOutcome out = p.w.download(p.planned());
  EXPECT_EQ(out.kind, Kind::kFailed);
  EXPECT_EQ(p.w.installed("tidal/big.pck"), p.old);
  EXPECT_FALSE(p.w.exists("tidal/big.pck.ghraw"));
  EXPECT_FALSE(p.w.cached("tidal/big.pck"));
}

// A 206 that carries the range and then runs on without end: the transfer ends with the range.
TEST(PartialUpdate, AnAnswerThatRunsOnPastTheRangeEndsWithIt) {
  PartialWorld p;
  fixture::Fault endless;
  endless.endless = true;  // HEAD answers keep their Content-Length; bodies never end
  p.w.server.set_fault("/files/", endless);
  // Without the fix the first range is read for ever; this ends it so the test fails instead.
  std::jthread watchdog([&](std::stop_token stop) {
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    if (!stop.stop_requested()) p.w.cancel = true;
  });
  ItemOutcome out = p.w.download(p.planned());
  watchdog.request_stop();
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(p.w.installed("tidal/big.pck"), p.fresh);
  EXPECT_EQ(p.w.file_requests("tidal/big.pck").size(), 3u);  // HEAD and two ranges, no fall-back
  EXPECT_EQ(p.w.detail(), "detail.partial|48.0 KB");
  EXPECT_EQ(p.w.bytes_done(), 3 * kChunk);
}

}  // namespace
}  // namespace tl::update::test
