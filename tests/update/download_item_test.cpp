// Full downloads against a loopback patch server: installation with hashes from the stream,
// resumption, and each server fault ending as it should.

#include <gtest/gtest.h>

#include "download_world.hpp"
#include "platform/files.hpp"

namespace tl::update::test {
namespace {

using Kind = ItemOutcome::Kind;

TEST(Download, InstallsVerifiesAndRecordsTheHashesOfTheInstalledFile) {
  // Each test builds its own world, so installed files, cache, progress and the request record
  // start out apart from those of other tests.
  DownloadWorld w;
  std::string content = sample_bytes(300000, 1);
  FileEntry& e = w.publish("tidal/data/a.pck", content, 65536);
  w.progress.set_totals(1, content.size());

  ItemOutcome out = w.download(DownloadWorld::full(e));
  // ASSERT stops the test here on a failed download, because the later checks read the installed
  // file and its cache entry; the cause is printed to show why.
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(w.installed("tidal/data/a.pck"), content);
  EXPECT_FALSE(w.exists("tidal/data/a.pck.ghdl"));
  EXPECT_EQ(w.bytes_done(), content.size());
  EXPECT_EQ(w.progress.snapshot()["filesDone"], 1u);
  // 300000 / 1024 = 292.97, shown with one decimal as 293.0.
  EXPECT_EQ(w.detail(), "293.0 KB");

  // The cache holds what hashing the installed file gives, and its current size and time.
  auto cached = w.cached("tidal/data/a.pck");
  ASSERT_TRUE(cached);
  // Hashing from disk with the same chunk size gives a second result that does not depend on the
  // digests taken during the transfer.
  auto hashed = hash_file(w.game / "tidal/data/a.pck", 65536);
  ASSERT_TRUE(hashed);
  EXPECT_TRUE(same_digest(cached->sha256, hashed->sha256));
  // Four full chunks cover 4 × 65536 = 262144 bytes and the remaining 37856 form a fifth, shorter
  // one. The size must be asserted before the loop below indexes both lists.
  ASSERT_EQ(cached->chunks.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(same_digest(cached->chunks[i], hashed->chunks[i]));
  EXPECT_EQ(cached->chunk, 65536u);
  auto meta = platform::node_status(w.game / "tidal/data/a.pck");
  EXPECT_EQ(cached->size, meta.size);
  EXPECT_EQ(cached->mtime, static_cast<std::uint64_t>(meta.mtime_ms));
  // No ticket, no query.
  EXPECT_EQ(w.file_requests("tidal/data/a.pck").at(0).query, "");
}

// A verified file's chunk digests are the entry's when it lists one for every chunk; otherwise
// they are computed from the bytes, and the cache never holds a short or foreign list.
TEST(Download, RecordsChunkDigestsFromTheEntryOnlyWhenItListsEveryChunk) {
  struct Case {
    const char* name;
    std::size_t size;
    int listed_delta;  // digests added to (+) or dropped from (-) the entry's list
  };
  // 300000 bytes make five chunks with a short last one; 262144 is exactly 4 × 65536, so four
  // digests must count as complete and no empty fifth chunk may be expected.
  const Case cases[] = {
      {"every chunk listed", 300000, 0},
      {"exact multiple of the chunk", 262144, 0},
      {"last digest missing", 300000, -1},
      {"one digest too many", 300000, +1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadWorld w;
    std::string content = sample_bytes(c.size, 4);
    FileEntry& e = w.publish("a.pck", content, 65536);
    auto& listed = e.transfer.edit().chunks;
    if (c.listed_delta < 0) listed.pop_back();
    // The extra digest is a copy of a real one, so only the count, six for five chunks, tells that
    // the list does not fit the file.
    if (c.listed_delta > 0) listed.push_back(listed.front());

    ItemOutcome out = w.download(DownloadWorld::full(e));
    ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
    auto hashed = hash_file(w.game / "a.pck", 65536);
    auto cached = w.cached("a.pck");
    ASSERT_TRUE(cached && hashed);
    // The count must follow the file and not the entry: five digests are expected whether the
    // entry lists four, five or six.
    ASSERT_EQ(cached->chunks.size(), hashed->chunks.size());
    for (std::size_t i = 0; i < hashed->chunks.size(); ++i) {
      EXPECT_TRUE(same_digest(cached->chunks[i], hashed->chunks[i])) << i;
    }
  }
}

TEST(Download, ResumesFromThePresentLengthAndHashesThePresentBytes) {
  DownloadWorld w;
  std::string content = sample_bytes(200000, 2);
  FileEntry& e = w.publish("a.pck", content, 65536);
  e.transfer.edit().chunks.pop_back();  // chunk digests are then computed, across the seam
  // The leftover ends inside chunk 1, which covers bytes 65536 to 131071: 54464 of its bytes come
  // from disk and 11072 from the server. It has to be a true prefix of the content, or the
  // finished file would not match its hash.
  write_text(w.game / "a.pck.ghdl", content.substr(0, 120000));
  w.progress.set_totals(1, content.size());

  ItemOutcome out = w.download(DownloadWorld::full(e));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(w.installed("a.pck"), content);
  auto requests = w.file_requests("a.pck");
  ASSERT_EQ(requests.size(), 1u);
  // Offsets count from zero, so the number of bytes present is also the offset of the first
  // missing one.
  EXPECT_EQ(requests[0].header("Range"), "bytes=120000-");
  EXPECT_EQ(w.bytes_done(), content.size());  // the present bytes count as done
  auto hashed = hash_file(w.game / "a.pck", 65536);
  auto cached = w.cached("a.pck");
  ASSERT_TRUE(cached && hashed);
  EXPECT_TRUE(same_digest(cached->sha256, hashed->sha256));
  EXPECT_TRUE(same_digest(cached->chunks.at(1), hashed->chunks.at(1)));  // spans the seam
}

TEST(Download, RestartsWhenTheServerIgnoresTheRangeOrTheLeftoverIsComplete) {
  struct Case {
    const char* name;
    std::size_t leftover;
    bool ignore_range;
    int range_status;  // every request with a Range header is answered so; 0: served
    const char* range_sent;
    std::size_t requests;
  };
  // Requests differ by how the restart happens. A 200 answer already carries the whole file, so
  // its body is used and one request is enough. A 416 brings no file data, so a second request
  // without a range follows. A leftover of 1000 or more bytes leaves nothing to ask for, so no
  // range is sent in the first place.
  for (const Case& c :
       {Case{"200 instead of 206", 600, true, 0, "bytes=600-", 1},
        // Resuming can never work: the leftover is dropped, not kept for every later run.
        Case{"416 to the resume request", 600, false, 416, "bytes=600-", 2},
        Case{"leftover as long as the file", 1000, false, 0, "", 1},
        Case{"leftover longer than the file", 1500, false, 0, "", 1}}) {
    SCOPED_TRACE(c.name);
    DownloadWorld w;
    std::string content = sample_bytes(1000, 3);
    FileEntry& e = w.publish("a.pck", content);
    // The filler differs from the content, so any leftover byte that survived the restart would
    // show in the installed file.
    write_text(w.game / "a.pck.ghdl", std::string(c.leftover, 'z'));
    fixture::Fault f;
    f.ignore_range = c.ignore_range;
    // Zero leaves the fault's own default in place instead of overwriting it with a status.
    if (c.range_status != 0) f.range_status = c.range_status;
    w.server.set_fault("/files/", f);
    w.progress.set_totals(1, content.size());
    ItemOutcome out = w.download(DownloadWorld::full(e));
    ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
    // Starting over happens within the same attempt and does not use up a retry, even when it
    // takes a second request.
    EXPECT_EQ(out.retries, 0u);
    EXPECT_EQ(w.installed("a.pck"), content);
    EXPECT_EQ(w.file_requests("a.pck").at(0).header("Range"), c.range_sent);
    EXPECT_EQ(w.file_requests("a.pck").size(), c.requests);
    // With the 600-byte leftover, counting the discarded part as well would give 1600 instead of
    // 1000.
    EXPECT_EQ(w.bytes_done(), content.size());  // the discarded part is not counted
  }
}

TEST(Download, InterruptedTransferKeepsItsBytesAndTheRetryResumes) {
  DownloadWorld w;
  std::string content = sample_bytes(500000, 4);
  FileEntry& e = w.publish("a.pck", content);
  fixture::Fault drop;
  drop.drop_after = 200000;
  // The fault hits one request, so the retry is served normally and can finish the file.
  drop.times = 1;
  w.server.set_fault("/files/", drop);
  w.progress.set_totals(1, content.size());

  ItemOutcome out = w.download(DownloadWorld::full(e));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(out.retries, 1u);
  EXPECT_EQ(w.installed("a.pck"), content);
  auto requests = w.file_requests("a.pck");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=200000-");
  EXPECT_EQ(w.bytes_done(), content.size());  // the failed attempt's bytes were taken back once
}

TEST(Download, WrongRangeFromTheServerStartsTheFileOver) {
  DownloadWorld w;
  std::string content = sample_bytes(4000, 5);
  FileEntry& e = w.publish("a.pck", content);
  // The leftover is correct data, so the restart checked below is caused by the server's answer
  // and not by bad bytes on disk.
  write_text(w.game / "a.pck.ghdl", content.substr(0, 1000));
  fixture::Fault f;
  f.wrong_range = true;
  f.times = 1;
  w.server.set_fault("/files/", f);

  ItemOutcome out = w.download(DownloadWorld::full(e));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(w.installed("a.pck"), content);
  auto requests = w.file_requests("a.pck");
  ASSERT_EQ(requests.size(), 2u);
  // An empty value means that no range was asked for: the 1000 bytes present were given up and the
  // file was fetched from its start.
  EXPECT_EQ(requests[1].header("Range"), "");
}

TEST(Download, FaultsEndWithTheRightErrorAfterTheRightRetries) {
  struct Case {
    const char* name;
    // Runs after the file is published and before the download. The content is passed in because
    // two cases build their answer from it.
    std::function<void(DownloadWorld&, const std::string&)> arrange;
    std::string cause;
    unsigned retries;
    // Requests that reached the server: one more than the retries, except when the server is
    // stopped and can record none.
    std::size_t requests;
  };
  std::string content = sample_bytes(3000, 6);
  std::vector<Case> cases{
      {"404 is final at once",
       [](DownloadWorld& w, const std::string&) {
         // No limit on the number of times is set, so each retry meets the same status.
         fixture::Fault f;
         f.status = 404;
         w.server.set_fault("/files/", f);
       },
       "err.serverStatus|404", 0, 1},
      {"503 is retried three times",
       [](DownloadWorld& w, const std::string&) {
         fixture::Fault f;
         f.status = 503;
         w.server.set_fault("/files/", f);
       },
       "err.serverStatus|503", 3, 4},
      {"one byte more than declared",
       [](DownloadWorld& w, const std::string& c) {
         // 3001 bytes against 3000 declared: both round to 2.9 KB, which is why the expected cause
         // shows two equal sizes.
         w.server.answer("/files/a.pck",
                         fixture::Response::text(200, c + "X", "application/octet-stream"));
       },
       "err.sizeMismatch|2.9 KB|2.9 KB", 3, 4},
      {"short body",
       [](DownloadWorld& w, const std::string& c) {
         // Dropping the first byte leaves 2999, which also shows as 2.9 KB.
         w.server.answer("/files/a.pck",
                         fixture::Response::text(200, c.substr(1), "application/octet-stream"));
       },
       "err.sizeMismatch|2.9 KB|2.9 KB", 3, 4},
      {"one corrupt byte",
       [](DownloadWorld& w, const std::string&) {
         fixture::Fault f;
         // The length stays right, so only the digest can reveal the damage.
         f.corrupt_at = 100;
         w.server.set_fault("/files/", f);
       },
       "err.checksum", 3, 4},
      {"no server", [](DownloadWorld& w, const std::string&) { w.server.stop(); }, "err.noServer",
       3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadWorld w;
    FileEntry& e = w.publish("a.pck", content);
    c.arrange(w, content);
    w.progress.set_totals(1, content.size());
    ItemOutcome out = w.download(DownloadWorld::full(e));
    EXPECT_EQ(out.kind, Kind::kFailed);
    EXPECT_EQ(out.error, "err.file|a.pck");
    EXPECT_EQ(out.cause, c.cause);
    EXPECT_EQ(out.retries, c.retries);
    EXPECT_EQ(w.file_requests("a.pck").size(), c.requests);
    EXPECT_FALSE(w.exists("a.pck"));
    EXPECT_FALSE(w.cached("a.pck"));
    EXPECT_EQ(w.bytes_done(), 0u);  // every attempt's bytes were taken back
    // A verified-bad or oversized body leaves no temporary file behind.
    if (c.cause != "err.noServer") {
      // The 404 and 503 cases pass through here too, so a refused request must not leave a
      // temporary file either.
      EXPECT_FALSE(w.exists("a.pck.ghdl"));
    }
  }
}

// The Windows tests have their server in the fixture host: folders, faults, fixed answers with
// any bytes and the request record cross its control connection intact.
TEST(Download, ServerInTheFixtureHostServesFaultsAndRecordsTheSame) {
  DownloadWorld w(tl::test::LoopbackServer::Place::kHost);
  std::string content = sample_bytes(500000, 8);
  FileEntry& a = w.publish("a.pck", content);
  write_text(w.game / "a.pck.ghdl", content.substr(0, 1000));
  fixture::Fault drop;
  drop.drop_after = 200000;
  drop.times = 1;
  // The path names one file, so the download of b.pck further down is not interrupted.
  w.server.set_fault("/files/a.pck", drop);
  std::string every_byte;
  // All 256 values include NUL, line breaks and bytes that are not valid UTF-8, so treating the
  // body as text on the way would change it.
  for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  FileEntry& b = w.publish("b.pck", every_byte);
  w.server.answer("/files/b.pck", fixture::Response::text(200, every_byte));
  fs::remove(w.served / "b.pck");  // only the fixed answer has it now

  ItemOutcome out = w.download(DownloadWorld::full(a));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(out.retries, 1u);
  EXPECT_EQ(w.installed("a.pck"), content);
  auto requests = w.file_requests("a.pck");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
  // The drop counts bytes sent in the answer, not the position in the file: 1000 present plus
  // 200000 received gives 201000.
  EXPECT_EQ(requests[1].header("Range"), "bytes=201000-");

  out = w.download(DownloadWorld::full(b));
  ASSERT_EQ(out.kind, Kind::kInstalled) << out.cause;
  EXPECT_EQ(w.installed("b.pck"), every_byte);

  // Clearing first removes the requests of the two downloads above, so the empty record at the end
  // shows that the stopped server received nothing.
  w.server.clear_requests();
  w.server.stop();
  out = w.download(DownloadWorld::full(b));
  EXPECT_EQ(out.cause, "err.noServer");
  EXPECT_TRUE(w.server.requests().empty());
}

TEST(Download, RetryPausesAreTwoFiveAndTenSecondsByDefault) {
  // Built directly and not taken from a world, so these are the defaults of the type. The three
  // pauses match the three retries that a lasting 503 gets above.
  DownloadTimings defaults;
  EXPECT_EQ(defaults.retry_pauses[0], 2s);
  EXPECT_EQ(defaults.retry_pauses[1], 5s);
  EXPECT_EQ(defaults.retry_pauses[2], 10s);
  EXPECT_EQ(defaults.rename_pause, 150ms);
  EXPECT_EQ(defaults.stall_limit, 60s);
}

TEST(Download, TicketIsAppendedAfterAQuestionMarkOrAnAmpersand) {
  // Only a question mark in the address decides the separator; the ampersand inside the ticket is
  // carried over unchanged.
  EXPECT_EQ(with_ticket("http://h/f/a.pck", "dt=x&y=z"), "http://h/f/a.pck?dt=x&y=z");
  EXPECT_EQ(with_ticket("http://h/f/a.pck?v=2", "dt=x"), "http://h/f/a.pck?v=2&dt=x");
  EXPECT_EQ(with_ticket("http://h/f/a.pck", std::nullopt), "http://h/f/a.pck");
}

TEST(Download, ForbiddenWithoutAnAccountIsFinal) {
  for (int status : {403, 410}) {
    DownloadWorld w;
    FileEntry& e = w.publish("a.pck", "abc");
    fixture::Fault f;
    f.status = status;
    w.server.set_fault("/files/", f);
    ItemOutcome out = w.download(DownloadWorld::full(e));
    EXPECT_EQ(out.kind, Kind::kFailed);
    EXPECT_EQ(out.error, "err.file|a.pck");
    // Unlike 404, which reports its status number, both of these are reported as a missing
    // account. The single request below shows that they are not retried.
    EXPECT_EQ(out.cause, "err.needAccount");
    EXPECT_EQ(w.file_requests("a.pck").size(), 1u);
  }
}

}  // namespace
}  // namespace tl::update::test
